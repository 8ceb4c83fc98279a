// File routines shared by the program and the launcher.
#include <zev/support/file_routines.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace zev {

namespace {

// Wraps POSIX file calls for copying, testing, comparing and deleting files, moving large blocks
// and counting descriptors. No function keeps state between calls, and each failure shows only in
// the result: a copy code, false, -1, a negative errno or a short byte count. CopyFile is the one
// long sequence: it fills a temporary file through writeAll, stamps it, flushes it and renames it
// over the target. The block functions split big transfers into pieces and leave it to the caller
// to compare the total with the count asked for.
constexpr size_t kDefaultCopyBuffer = 4096;
// Bounds both the probe in HandlesLeft and its array on the stack, so the answer never exceeds 255
// however high the descriptor limit is.
constexpr int kMaxHandlesLeft = 255;
// Largest piece handed to one read or write call.
constexpr size_t kMaxPiece = size_t{1} << 30;

// A close may change errno, so the earlier value is put back and the caller can still report the
// failure that came before.
int closeKeepingErrno(int fd) {
  int saved = errno;
  int rc = ::close(fd);
  errno = saved;
  return rc;
}

// Writes all of `size` bytes; false on an error or a write that moves nothing.
bool writeAll(int fd, const char *data, size_t size) {
  // A short write only advances the pointer: if 1000 of 4096 bytes go out, the next round offers
  // the other 3096.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string directoryOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

}  // namespace

// A null buffer or a zero size selects a local buffer of 4096 bytes; otherwise the caller's buffer
// is used and overwritten.
int16_t CopyFile(const std::string &source, const std::string &target, void *buffer, size_t size) {
  std::vector<char> own;
  if (buffer == nullptr || size == 0) {
    own.resize(kDefaultCopyBuffer);
    buffer = own.data();
    size = own.size();
  }
  if (source.empty())
    return kCopySourceOpen;
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return kCopySourceOpen;
  struct stat st {};
  // The check is made on the open descriptor, so it concerns the very file that will be read.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return kCopySourceOpen;
  }
  // Copying a file onto itself would truncate it before it is read.
  struct stat existing {};
  // Device and inode together identify a file, so a hard link or symbolic link to the source is
  // refused too.
  if (target.empty() ||
      (::stat(target.c_str(), &existing) == 0 && existing.st_dev == st.st_dev &&
       existing.st_ino == st.st_ino)) {
    ::close(in);
    return kCopyTargetCreate;
  }
  // The copy is written beside the target and renamed over it at the end, so
  // a failed copy leaves an existing target as it was.
  std::string temp = directoryOf(target) + "/.zevcopy-XXXXXX";
  // mkostemp replaces the XXXXXX in place, so from here on temp holds the real name that unlink
  // and rename need.
  int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    return kCopyTargetCreate;
  }
  // Usable only while out is open. Failures after the close clean up by themselves, as a second
  // close could hit a reused descriptor number.
  auto fail = [&](int16_t code) {
    ::close(out);
    ::unlink(temp.c_str());
    ::close(in);
    return code;
  };
  char *bytes = static_cast<char *>(buffer);
  for (;;) {
    ssize_t n = ::read(in, bytes, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return fail(kCopyRead);
    if (n == 0)
      break;
    if (!writeAll(out, bytes, static_cast<size_t>(n)))
      return fail(kCopyWrite);
  }
  struct stat now {};
  if (::fstat(in, &now) != 0)
    return fail(kCopyGetTime);
  const struct timespec times[2] = {now.st_atim, now.st_mtim};
  // The times are set after the last write, because a further write would move the modification
  // time again.
  if (::futimens(out, times) != 0)
    return fail(kCopySetTime);
  ::fchmod(out, now.st_mode & 0777);
  // The data is flushed before the rename, so that the target name is not switched to contents
  // still waiting to be stored.
  if (::fsync(out) != 0) {
    ::close(out);
    ::unlink(temp.c_str());
    ::close(in);
    return kCopyClose;
  }
  // Some file systems report a delayed write error only at close, so a failure here still discards
  // the copy.
  if (::close(out) != 0) {
    ::unlink(temp.c_str());
    ::close(in);
    return kCopyClose;
  }
  ::close(in);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return kCopyTargetCreate;
  }
  return kCopyOk;
}

// Devices and pipes count as files here, only directories do not. A dangling link gives false
// because stat follows links.
bool FileExists(const std::string &path) {
  if (path.empty())
    return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A path that cannot be resolved comes back unchanged, so the result alone does not tell whether
// resolving worked.
std::string RealPath(const std::string &path) {
  char *real = ::realpath(path.c_str(), nullptr);
  if (!real)
    return path;
  std::string out(real);
  std::free(real);
  return out;
}

// X_OK on a directory is the right to reach names inside it; the rights to list it or write to it
// are not tested.
bool DirectoryUsable(const std::string &path) {
  if (path.empty())
    return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// False with error 0 means two different files or a missing b; error 1 means a could not be
// examined, and error 2 the same for b.
bool SameFile(const std::string &a, const std::string &b, int &error) {
  error = 0;
  struct stat sa {}, sb {};
  if (a.empty() || ::stat(a.c_str(), &sa) != 0) {
    error = 1;
    return false;
  }
  if (b.empty() || ::stat(b.c_str(), &sb) != 0) {
    if (!b.empty() && errno != ENOENT && errno != ENOTDIR)
      error = 2;
    return false;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int64_t FreeDiskSpace(const std::string &path) {
  struct statvfs fs {};
  if (path.empty() || ::statvfs(path.c_str(), &fs) != 0)
    return -1;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000.
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

int DeleteFile(const std::string &path) {
  if (path.empty())
    return -ENOENT;
  return ::unlink(path.c_str()) == 0 ? 0 : -errno;
}

char CurrentDrive() { return 'C'; }
int CurrentDriveNumber() { return 3; }

int OpenHandles(bool includeStandard) {
  DIR *dir = ::opendir("/proc/self/fd");
  if (dir == nullptr)
    return 0;
  // Listing the directory takes a descriptor of its own, which shows up in the list and must not
  // be counted.
  const int own = ::dirfd(dir);
  int count = 0;
  while (struct dirent *entry = ::readdir(dir)) {
    char *end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0')
      continue;  // "." and ".."
    if (fd == own)
      continue;
    if (!includeStandard && fd <= 2)
      continue;
    ++count;
  }
  ::closedir(dir);
  return count;
}

// Counts by opening /dev/null until that fails. All descriptors stay open until the end, since one
// closed early would be handed out again and counted twice.
int HandlesLeft() {
  int fds[kMaxHandlesLeft];
  int opened = 0;
  while (opened < kMaxHandlesLeft) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      break;
    fds[opened++] = fd;
  }
  for (int i = 0; i < opened; ++i)
    closeKeepingErrno(fds[i]);
  return opened;
}

// The result is the soft limit, kept between 1 and INT_MAX; a failed query gives 1.
int DescriptorLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == 0)
    return 1;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(INT_MAX))
    return INT_MAX;
  return static_cast<int>(limit.rlim_cur);
}

int64_t ReadLargeBlock(int fd, void *data, int64_t count) {
  if (fd < 0 || data == nullptr || count <= 0)
    return 0;
  char *p = static_cast<char *>(data);
  int64_t total = 0;
  while (total < count) {
    // A count of 2.5 GiB is read as two pieces of 1 GiB and one of 0.5 GiB.
    size_t piece = static_cast<size_t>(std::min<int64_t>(count - total, static_cast<int64_t>(kMaxPiece)));
    ssize_t n = ::read(fd, p + total, piece);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    total += n;
    // A short read ends the loop, so a pipe returns what it had at hand rather than waiting for
    // the full count.
    if (static_cast<size_t>(n) < piece)
      break;
  }
  return total;
}

int64_t WriteLargeBlock(int fd, const void *data, int64_t count) {
  if (fd < 0 || data == nullptr || count <= 0)
    return 0;
  const char *p = static_cast<const char *>(data);
  int64_t total = 0;
  while (total < count) {
    size_t piece = static_cast<size_t>(std::min<int64_t>(count - total, static_cast<int64_t>(kMaxPiece)));
    ssize_t n = ::write(fd, p + total, piece);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    total += n;
    // Unlike writeAll, a short write is not continued; the total tells the caller how far it got.
    if (static_cast<size_t>(n) < piece)
      break;
  }
  return total;
}

// The total counts bytes the stream accepted. They may still sit in its buffer, as nothing is
// flushed here.
int64_t WriteLargeBlock(std::FILE *file, const void *data, int64_t count) {
  if (file == nullptr || data == nullptr || count <= 0)
    return 0;
  const char *p = static_cast<const char *>(data);
  int64_t total = 0;
  while (total < count) {
    size_t piece = static_cast<size_t>(std::min<int64_t>(count - total, static_cast<int64_t>(kMaxPiece)));
    size_t n = std::fwrite(p + total, 1, piece, file);
    total += static_cast<int64_t>(n);
    if (n < piece)
      break;
  }
  return total;
}

}  // namespace zev
