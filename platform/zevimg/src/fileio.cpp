// Whole-file input and atomic output for the image library.
#include "library.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zevimg {
namespace {

// Equals 2147483648 bytes. A file of exactly that size still passes, because the checks refuse
// only what is larger.
constexpr size_t kMaxFileBytes = size_t(1) << 31;

// An exceeded quota counts as a full disk. Other codes, a read error half-way included, fall
// together as kCannotOpen, so the exact cause survives only where a caller logs strerror.
int errnoResult(int err) {
  switch (err) {
  case ENOSPC:
  case EDQUOT: return kDiskFull;
  case ENOMEM: return kOutOfMemory;
  default: return kCannotOpen;
  }
}

// Reads until end of file (or `limit` bytes), sequentially from the current offset.
int readRest(int fd, std::vector<uint8_t> &out, size_t limit = SIZE_MAX) {
  uint8_t chunk[65536];
  for (;;) {
    if (out.size() >= limit)
      return kOk;
    // The min keeps bytes past `limit` unread: with a limit of 100000 the largest requests are
    // 65536 and then 34464, after which the test above ends the loop.
    ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errnoResult(errno);
    }
    if (n == 0)
      return kOk;
    // Tested before the insert, so `out` never passes the cap even for a pipe or a file that grows
    // while it is read.
    if (out.size() + static_cast<size_t>(n) > kMaxFileBytes)
      return kTooLarge;
    out.insert(out.end(), chunk, chunk + n);
  }
}

// write() may take fewer bytes than asked, so `done` advances by what was accepted and the rest is
// sent again. `err` is set only when the result is false; an empty span succeeds without a write.
bool writeAll(int fd, std::span<const uint8_t> bytes, int &err) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      err = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

} // namespace

int readFileBytes(const std::string &path, std::vector<uint8_t> &out, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    trail("read", path + ": " + std::strerror(errno));
    return kCannotOpen;
  }
  std::vector<uint8_t> bytes;
  struct stat st{};
  int r = kOk;
  // Opening a directory read-only succeeds, so it has to be refused here. If fstat fails, `st`
  // stays zeroed and the file is read without a reservation.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    r = kCannotOpen;
  else {
    try {
      if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxFileBytes)
        bytes.reserve(std::min(static_cast<size_t>(st.st_size), limit));
      r = readRest(fd, bytes, limit);
    } catch (const std::bad_alloc &) {
      r = kOutOfMemory;
    }
  }
  ::close(fd);
  if (r == kOk)
    out = std::move(bytes);
  return r;
}

int readFdBytes(int fd, std::vector<uint8_t> &out) {
  if (fd < 0)
    return kBadHandle;
  // The page loader reads the file from its start whatever the offset.
  if (::lseek(fd, 0, SEEK_SET) < 0 && errno != ESPIPE)
    return kCannotOpen;
  // Collected locally so that the caller's `out` keeps its old contents unless the whole read
  // succeeds.
  std::vector<uint8_t> bytes;
  int r;
  try {
    // A regular file's size is known: one allocation instead of growing.
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxFileBytes)
      bytes.reserve(static_cast<size_t>(st.st_size));
    r = readRest(fd, bytes);
  } catch (const std::bad_alloc &) {
    r = kOutOfMemory;
  }
  if (r == kOk)
    out = std::move(bytes);
  return r;
}

int writeFileAtomic(const std::string &path, std::span<const uint8_t> bytes) {
  if (path.empty())
    return kCannotOpen;
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // For "a/b.png" the template is "a/.b.png.XXXXXX". The temporary shares the target's directory
  // because rename cannot cross file systems.
  std::string temp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
  // mkostemp overwrites the X's in place, so it needs a writable, null-terminated buffer; `name`
  // then holds the real path for rename and unlink.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    trail("write", path + ": cannot create temporary: " + std::strerror(err));
    return errnoResult(err);
  }
  // Keep the mode of a file being replaced; a new file gets 0666 less umask.
  struct stat st{};
  mode_t mode;
  if (::stat(path.c_str(), &st) == 0)
    mode = st.st_mode & 07777;
  else {
    // umask() reveals the old mask only by setting a new one, so it is put back at once. A mask of
    // 022 gives mode 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  int err = 0;
  (void)::fchmod(fd, mode); // a mode that cannot be set leaves 0600
  bool ok = writeAll(fd, bytes, err);
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (ok && ::fsync(fd) != 0) {
    err = errno;
    ok = false;
  }
  // Closes even after a failure, but keeps the first error in `err`.
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  if (ok && ::rename(name.data(), path.c_str()) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(name.data());
    trail("write", path + ": " + std::strerror(err));
    return errnoResult(err);
  }
  return kOk;
}

int writeFdBytes(int fd, std::span<const uint8_t> bytes) {
  const std::span<const uint8_t> pieces[] = {bytes};
  return writeFdPieces(fd, pieces);
}

int writeFdPieces(int fd, std::span<const std::span<const uint8_t>> pieces) {
  if (fd < 0)
    return kBadHandle;
  // A write that fails part-way is cut back off a regular file, so the
  // caller's file never ends in a partial picture.
  struct stat st{};
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && start >= 0;
  int err = 0;
  bool written = true;
  for (const auto &bytes : pieces)
    if (written && !writeAll(fd, bytes, err))
      written = false;
  // ftruncate leaves the offset alone, hence the seek after it: a write that began at 1000 and
  // failed 300 bytes later leaves both length and offset at 1000.
  if (!written) {
    if (regular && ::ftruncate(fd, start) == 0)
      (void)::lseek(fd, start, SEEK_SET);
    trail("write", std::string("descriptor: ") + std::strerror(err));
    return errnoResult(err);
  }
  return kOk;
}

} // namespace zevimg
