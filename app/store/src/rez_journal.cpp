#include "rez_journal.h"

#include "zev/store/file_io.h"
#include "zev/store/text.h"

#include <zev/support/file_routines.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zev::journal {

namespace {

constexpr char kMagic[8] = {'Z', 'E', 'V', 'J', 'R', 'N', 'L', '1'};
constexpr size_t kFixed = 8 + 8 * 5 + 4 * 3 + 8;  // magic, 5 x 64, 3 x 32, tail length
constexpr uint32_t kAnchorBytes = 4096;
constexpr const char kTempMark[] = ".~rz.";

void Put64(std::vector<uint8_t> &b, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put32(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint64_t Get64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}
uint32_t Get32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool ReadAt(int fd, void *buffer, size_t count, int64_t offset) {
  auto *out = static_cast<uint8_t *>(buffer);
  while (count > 0) {
    const ssize_t n = FileIo().Pread(fd, out, count, offset);
    if (n <= 0) {
      if (n == 0)
        errno = EIO;
      return false;
    }
    out += n;
    count -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

bool WriteAt(int fd, const void *buffer, size_t count, int64_t offset) {
  const auto *in = static_cast<const uint8_t *>(buffer);
  while (count > 0) {
    const ssize_t n = FileIo().Pwrite(fd, in, count, offset);
    if (n <= 0) {
      if (n == 0)
        errno = ENOSPC;
      return false;
    }
    in += n;
    count -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

bool AnchorHash(int fd, int64_t start, uint32_t length, uint64_t &hash) {
  std::vector<uint8_t> bytes(length);
  if (length > 0 && !ReadAt(fd, bytes.data(), length, start))
    return false;
  hash = Hash(bytes.data(), bytes.size());
  return true;
}

std::vector<uint8_t> Encode(const Image &im) {
  std::vector<uint8_t> b(kMagic, kMagic + 8);
  b.reserve(kFixed + im.header.size() + im.tail.size() + 8);
  Put64(b, static_cast<uint64_t>(im.base));
  Put64(b, static_cast<uint64_t>(im.oldLength));
  Put64(b, static_cast<uint64_t>(im.tailStart));
  Put64(b, static_cast<uint64_t>(im.anchorStart));
  Put64(b, im.anchorHash);
  Put32(b, im.anchorLength);
  Put32(b, static_cast<uint32_t>(im.header.size()));
  Put32(b, 0);  // reserved
  Put64(b, im.tail.size());
  b.insert(b.end(), im.header.begin(), im.header.end());
  b.insert(b.end(), im.tail.begin(), im.tail.end());
  Put64(b, Hash(b.data(), b.size()));
  return b;
}

bool Decode(const std::vector<uint8_t> &b, Image &im) {
  if (b.size() < kFixed + 8 || std::memcmp(b.data(), kMagic, 8) != 0)
    return false;
  const uint8_t *p = b.data() + 8;
  im.base = static_cast<int64_t>(Get64(p));
  im.oldLength = static_cast<int64_t>(Get64(p + 8));
  im.tailStart = static_cast<int64_t>(Get64(p + 16));
  im.anchorStart = static_cast<int64_t>(Get64(p + 24));
  im.anchorHash = Get64(p + 32);
  im.anchorLength = Get32(p + 40);
  const uint32_t headerLength = Get32(p + 44);
  const uint64_t tailLength = Get64(p + 52);
  // A kept journal is written over in place: bytes after its end are
  // left from a longer one before.
  if (headerLength > 12 || tailLength > b.size() || kFixed + headerLength + tailLength + 8 > b.size())
    return false;
  const size_t length = kFixed + headerLength + tailLength + 8;
  if (Get64(b.data() + length - 8) != Hash(b.data(), length - 8))
    return false;
  if (im.base < 0 || im.oldLength < 0 || im.tailStart < 0 || im.anchorStart < 0 ||
      im.tailStart + static_cast<int64_t>(tailLength) != im.oldLength ||
      im.anchorStart + static_cast<int64_t>(im.anchorLength) > im.tailStart)
    return false;
  const uint8_t *data = b.data() + kFixed;
  im.header.assign(data, data + headerLength);
  im.tail.assign(data + headerLength, data + headerLength + tailLength);
  return true;
}

std::string BaseName(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

size_t NameMax(const std::string &dir) {
  const long n = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<size_t>(n) : 255;
}

// The database's name with `suffixBytes` more bytes still fits the
// directory: the name itself; else its start and a hash of the whole name.
std::string FittingStem(const std::string &realPath, size_t suffixBytes) {
  const std::string name = BaseName(realPath);
  // Every file system in use allows names of 128 bytes: only longer ones
  // need the directory's own limit.
  if (name.size() + suffixBytes <= 128)
    return name;
  const size_t max = NameMax(DirectoryOf(realPath));
  if (name.size() + suffixBytes <= max)
    return name;
  char hash[24];
  std::snprintf(hash, sizeof hash, "~%016llx",
                static_cast<unsigned long long>(Hash(reinterpret_cast<const uint8_t *>(name.data()), name.size())));
  const size_t room = max > suffixBytes + 17 + 1 ? max - suffixBytes - 17 : 1;
  return std::string(CutUtf8(name, std::min<size_t>(room, 64))) + hash;
}

std::string Join(const std::string &dir, const std::string &name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace

uint64_t Hash(const uint8_t *data, size_t size, uint64_t seed) {
  uint64_t h = seed;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string RealPathOf(int fd, const std::string &path) {
  char link[64], target[PATH_MAX + 1];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, PATH_MAX);
  if (n <= 0 || target[0] != '/')
    return zev::RealPath(path);
  return std::string(target, static_cast<size_t>(n));
}

std::string DirectoryOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string JournalPath(const std::string &realPath) {
  static constexpr char kSuffix[] = "-journal";
  return Join(DirectoryOf(realPath), FittingStem(realPath, sizeof kSuffix - 1) + kSuffix);
}

std::string CompactTempTemplate(const std::string &realPath) {
  return Join(DirectoryOf(realPath), FittingStem(realPath, sizeof kTempMark - 1 + 6) + kTempMark + "XXXXXX");
}

bool LockCompactTemp(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

void SweepCompactTemps(const std::string &realPath) {
  // Once per database and process: a directory may hold many files, and the
  // catalog opens its database once for every entry it lists.
  // (A forked process has a copy of this set: the pid keeps them apart.)
  static std::mutex mutex;
  static std::set<std::pair<pid_t, std::string>> swept;
  {
    std::lock_guard<std::mutex> hold(mutex);
    if (!swept.emplace(::getpid(), realPath).second)
      return;
  }
  const std::string dir = DirectoryOf(realPath);
  const std::string prefix = FittingStem(realPath, sizeof kTempMark - 1 + 6) + kTempMark;
  DIR *d = ::opendir(dir.c_str());
  if (!d)
    return;
  bool removed = false;
  while (const dirent *e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::string path = Join(dir, name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat st {};
    // A copy still being written is locked by its writer.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      removed = FileIo().Unlink(path) == 0 || removed;
    ::close(fd);
  }
  ::closedir(d);
  if (removed)
    FileIo().SyncDirectory(dir);
}

bool Capture(int fd, int64_t size, int64_t base, int64_t indexPos, Image &out) {
  out = Image{};
  out.base = base;
  out.oldLength = std::max<int64_t>(size, 0);
  const int64_t headerEnd = std::min(out.oldLength, base + 12);
  if (headerEnd > base) {
    out.header.resize(static_cast<size_t>(headerEnd - base));
    if (!ReadAt(fd, out.header.data(), out.header.size(), base))
      return false;
  }
  out.tailStart = std::clamp(base + indexPos, base, out.oldLength);
  out.tail.resize(static_cast<size_t>(out.oldLength - out.tailStart));
  if (!out.tail.empty() && !ReadAt(fd, out.tail.data(), out.tail.size(), out.tailStart))
    return false;
  out.anchorStart = std::max(base + 12, out.tailStart - static_cast<int64_t>(kAnchorBytes));
  if (out.anchorStart > out.tailStart)
    out.anchorStart = out.tailStart;
  out.anchorLength = static_cast<uint32_t>(out.tailStart - out.anchorStart);
  return AnchorHash(fd, out.anchorStart, out.anchorLength, out.anchorHash);
}

namespace {

// The journals this process keeps, by journal path.
struct Kept {
  std::string database;
  dev_t dev = 0;
  ino_t ino = 0;
  pid_t pid = 0;  // a forked child has a copy of the table that is not its own
  uint64_t length = 0;  // of the journal last written into it
  // As the file was after this process last wrote it: a file that another
  // process changed since (or a new file that got the same inode number) is
  // not ours.
  struct timespec changed {};
  off_t size = 0;
  bool cleared = false;  // its last step committed: nothing to roll back
};

// Never destroyed: the exit handler that removes the journals runs after
// the static objects are gone.
std::mutex &KeptMutex() {
  static auto *m = new std::mutex;
  return *m;
}

std::map<std::string, Kept> &KeptJournals() {
  static auto *kept = new std::map<std::string, Kept>;
  return *kept;
}

bool Matches(const Kept &k, const struct stat &st) {
  return k.pid == ::getpid() && k.dev == st.st_dev && k.ino == st.st_ino && S_ISREG(st.st_mode) &&
         k.size == st.st_size && k.changed.tv_sec == st.st_ctim.tv_sec && k.changed.tv_nsec == st.st_ctim.tv_nsec;
}

// Whether `st` is still the journal this process keeps at `journalPath`
// (and, with `cleared`, one whose last step committed).
bool IsKept(const std::string &journalPath, const struct stat &st, bool cleared = false) {
  std::lock_guard<std::mutex> hold(KeptMutex());
  const auto it = KeptJournals().find(journalPath);
  return it != KeptJournals().end() && Matches(it->second, st) && (!cleared || it->second.cleared);
}

bool IsKeptPath(const std::string &journalPath) {
  struct stat st {};
  return ::lstat(journalPath.c_str(), &st) == 0 && IsKept(journalPath, st);
}

}  // namespace

void RemoveKeptJournals() {
  std::lock_guard<std::mutex> hold(KeptMutex());
  auto &kept = KeptJournals();
  for (auto it = kept.begin(); it != kept.end();) {
    const Kept &k = it->second;
    if (k.pid != ::getpid()) {
      it = kept.erase(it);
      continue;
    }
    const int db = ::open(k.database.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (db >= 0 && ::flock(db, LOCK_EX | LOCK_NB) != 0) {
      ::close(db);  // in use: kept for now
      ++it;
      continue;
    }
    struct stat st {};
    if (::lstat(it->first.c_str(), &st) == 0 && Matches(k, st) && k.cleared)
      ::unlink(it->first.c_str());
    if (db >= 0)
      ::close(db);
    it = kept.erase(it);
  }
}

namespace {

// `st`: the file as this process left it, holding a journal of `length`.
void Keep(const std::string &journalPath, const std::string &databasePath, const struct stat &st, uint64_t length) {
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(RemoveKeptJournals); });
  std::lock_guard<std::mutex> hold(KeptMutex());
  KeptJournals()[journalPath] = Kept{databasePath, st.st_dev, st.st_ino, ::getpid(), length, st.st_ctim, st.st_size, false};
}

// After this process cleared the kept journal open on `fd`: the file as it
// now is.
void Rekeep(const std::string &journalPath, int fd) {
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  std::lock_guard<std::mutex> hold(KeptMutex());
  const auto it = KeptJournals().find(journalPath);
  if (it == KeptJournals().end())
    return;
  if (!stated) {
    KeptJournals().erase(it);
    return;
  }
  it->second.changed = st.st_ctim;
  it->second.size = st.st_size;
  it->second.cleared = true;
}

uint64_t KeptLength(const std::string &journalPath) {
  std::lock_guard<std::mutex> hold(KeptMutex());
  const auto it = KeptJournals().find(journalPath);
  return it == KeptJournals().end() ? 0 : it->second.length;
}

void Forget(const std::string &journalPath) {
  std::lock_guard<std::mutex> hold(KeptMutex());
  KeptJournals().erase(journalPath);
}

}  // namespace

bool IsIdle(const std::string &journalPath, const struct stat &js) {
  if (!S_ISREG(js.st_mode))
    return false;
  if (js.st_size == 0)
    return true;
  const int fd = ::open(journalPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(js.st_size));
  const bool read = ReadAt(fd, bytes.data(), bytes.size(), 0);
  ::close(fd);
  Image image;
  return read && !Decode(bytes, image);
}

bool IsKeptIdle(const std::string &journalPath, const struct stat &js) {
  // Known without reading it: the file is as this process left it when it
  // cleared it (every open of the database asks, so the journal, which holds
  // the whole index, is not read each time).
  return IsKept(journalPath, js, /*cleared=*/true);
}

bool Write(const std::string &journalPath, const Image &image, unsigned mode, const std::string &databasePath) {
  std::vector<uint8_t> bytes = Encode(image);
  const size_t length = bytes.size();
  // The kept journal is written over in place (its size only grows), so
  // syncing its data commits no metadata; a new one is made and its name
  // made durable.
  bool reused = IsKeptPath(journalPath);
  const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (reused ? 0 : O_CREAT | O_TRUNC);
  int fd = FileIo().Open(journalPath, flags, static_cast<mode_t>(mode & 0666));
  if (fd < 0 && reused) {
    reused = false;
    fd = FileIo().Open(journalPath, flags | O_CREAT | O_TRUNC, static_cast<mode_t>(mode & 0666));
  }
  if (fd < 0) {
    Forget(journalPath);
    return false;
  }
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  // The name is durable only if it is still the kept file (under the
  // database's lock nobody else makes it, but a removal is possible).
  reused = reused && stated && IsKept(journalPath, st);
  // A journal that must grow grows by a whole step, zeros after its end
  // (which no reader takes for part of it), so that the next ones fit in
  // place and their data syncs need not commit a new size each time the
  // index has grown by an entry. Where the disk has no room for the step,
  // the journal takes just what it needs.
  if (stated && static_cast<uint64_t>(st.st_size) < length) {
    constexpr size_t kGrowth = 64 * 1024;
    bytes.resize((length + kGrowth - 1) / kGrowth * kGrowth, 0);
  }
  bool wrote = stated && WriteAt(fd, bytes.data(), bytes.size(), 0);
  if (!wrote && stated && bytes.size() > length && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT))
    wrote = WriteAt(fd, bytes.data(), length, 0);
  bool ok = wrote && (reused ? FileIo().Fdatasync(fd) : FileIo().Fsync(fd)) == 0;
  int e = errno;
  struct stat written {};
  ok = ok && ::fstat(fd, &written) == 0;
  if (FileIo().Close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && (reused || FileIo().SyncDirectory(DirectoryOf(journalPath)) == 0)) {
    Keep(journalPath, databasePath, written, length);
    return true;
  }
  if (ok)
    e = errno;
  Forget(journalPath);
  FileIo().Unlink(journalPath);
  errno = e;
  return false;
}

bool Retire(const std::string &journalPath) {
  if (IsKeptPath(journalPath)) {
    // Its check sum cleared, in place: the journal no longer reads as one
    // and holds nothing to roll back. (Nothing the next journal written over
    // it puts back, in whatever part a power cut keeps, makes it whole.)
    const uint64_t length = KeptLength(journalPath);
    const int fd = FileIo().Open(journalPath, O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
      return false;
    static constexpr uint8_t kCleared[8] = {};
    const bool synced = length >= kFixed + 8 &&
                        WriteAt(fd, kCleared, sizeof kCleared, static_cast<int64_t>(length - 8)) &&
                        FileIo().Fdatasync(fd) == 0;
    const int e = errno;
    if (synced)
      Rekeep(journalPath, fd);
    if (FileIo().Close(fd) == 0 && synced)
      return true;
    // Not cleared, or not known to be: the step is undone instead.
    errno = e;
    return false;
  }
  return Remove(journalPath);
}

bool Restore(int fd, const Image &image) {
  if (!image.header.empty() && !WriteAt(fd, image.header.data(), image.header.size(), image.base))
    return false;
  if (!image.tail.empty() && !WriteAt(fd, image.tail.data(), image.tail.size(), image.tailStart))
    return false;
  return FileIo().Ftruncate(fd, static_cast<off_t>(image.oldLength)) == 0 && FileIo().Fsync(fd) == 0;
}

bool Remove(const std::string &journalPath) {
  Forget(journalPath);
  if (FileIo().Unlink(journalPath) != 0 && errno != ENOENT)
    return false;
  return FileIo().SyncDirectory(DirectoryOf(journalPath)) == 0;
}

State Find(const std::string &journalPath, int fd, Image &out) {
  struct stat js {};
  if (::lstat(journalPath.c_str(), &js) != 0)
    return errno == ENOENT ? State::None : State::Unreadable;
  if (!S_ISREG(js.st_mode))
    return State::Stale;
  const int jfd = FileIo().Open(journalPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (jfd < 0)
    return errno == ENOENT ? State::None : State::Unreadable;
  std::vector<uint8_t> bytes(static_cast<size_t>(js.st_size));
  const bool read = bytes.empty() || ReadAt(jfd, bytes.data(), bytes.size(), 0);
  const int e = errno;
  FileIo().Close(jfd);
  if (!read) {
    errno = e;
    return State::Unreadable;
  }
  if (!Decode(bytes, out))
    return State::Stale;
  // The file it was taken from: never shorter than it was (a step only
  // appends), and the bytes before the overwritten part unchanged.
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < out.oldLength)
    return State::Stale;
  uint64_t anchor = 0;
  if (!AnchorHash(fd, out.anchorStart, out.anchorLength, anchor))
    return State::Unreadable;
  return anchor == out.anchorHash ? State::Hot : State::Stale;
}

}  // namespace zev::journal
