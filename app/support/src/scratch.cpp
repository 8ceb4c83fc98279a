// The private scratch directory and numbered temporary names.
#include <zev/support/scratch.h>

#include <zev/support/diagnostics.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string_view>

namespace zev {

namespace {

std::string envDir(const char *name) {
  const char *value = std::getenv(name);
  return (value && value[0] == '/') ? std::string(value) : std::string();
}

std::string homeDir() {
  std::string home = envDir("HOME");
  if (!home.empty())
    return home;
  if (struct passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
    return pw->pw_dir;
  return {};
}

// Makes every missing directory of `path` with mode 0700.
bool makeDirs(const std::string &path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/')
      continue;
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
  }
  return true;
}

// True when `dir` is already a real directory of this user with mode 0700:
// the usual case, answered without making or changing anything.
bool readyPrivateDir(const std::string &dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// True when `dir` is a real directory of this user that nobody else may
// write to, so no one else can plant or replace names in it.
bool ownUnwritableDir(const std::string &dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

// The directory that serves as the scratch root for the configured `dir`.
// A directory of this user that only the user may write to (not a link) is
// used as it is, and a missing one is made with mode 0700. An existing
// directory that others may write to or that belongs to someone else is
// never changed: a private "zevpix-<uid>" directory inside it is used
// instead (made here when missing). "" with the reason in `why` when neither
// can be had.
std::string privateRoot(const std::string &dir, std::string &why) {
  if (ownUnwritableDir(dir))
    return dir;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT || !makeDirs(dir)) {
      why = std::string("cannot be made: ") + std::strerror(errno);
      return {};
    }
    if (ownUnwritableDir(dir))
      return dir;
    why = "was made but is not private";
    return {};
  }
  if (!S_ISDIR(st.st_mode)) {
    why = S_ISLNK(st.st_mode) ? "is a symbolic link" : "is not a directory";
    return {};
  }
  const std::string inner = dir + "/zevpix-" + std::to_string(static_cast<unsigned long>(::geteuid()));
  if (!ownUnwritableDir(inner) && ::mkdir(inner.c_str(), 0700) != 0 && errno != EEXIST) {
    why = std::string("is shared with other users and no private folder can be made in it: ") +
          std::strerror(errno);
    return {};
  }
  if (!ownUnwritableDir(inner)) {
    why = "is shared with other users and " + inner + " in it is not a folder only this user may write to";
    return {};
  }
  return inner;
}

// Says once per directory why the scratch directory cannot be used: in the
// diagnostic trail and on the standard error stream, since every operation
// that needs a scratch file fails until the setting is corrected.
void refuseScratchRoot(const std::string &root, const std::string &why) {
  static std::mutex mutex;
  static std::string said;
  const std::string message = "scratch directory " + root + " " + why;
  RecordDiagnostic("ScratchDir", message, 0);
  std::lock_guard<std::mutex> hold(mutex);
  if (said != root) {
    said = root;
    std::fprintf(stderr, "zevpix: %s; set ZEVPIX_SCRATCH_DIR to a private directory\n", message.c_str());
  }
}

std::string scratchRoot() {
  std::string dir = envDir("ZEVPIX_SCRATCH_DIR");
  if (dir.empty()) {
    std::string cache = envDir("XDG_CACHE_HOME");
    if (cache.empty()) {
      const std::string home = homeDir();
      if (home.empty())
        return {};
      cache = home + "/.cache";
    }
    dir = cache + "/zevpix/scratch";
  }
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  return dir;
}

bool validPrefix(std::string_view prefix) {
  if (prefix.empty() || prefix.size() > 3)
    return false;
  for (char c : prefix)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

std::string numberedName(const std::string &dir, std::string_view prefix, unsigned number) {
  char tail[16];
  std::snprintf(tail, sizeof tail, "%04X.tmp", number & 0xFFFFu);
  return dir + "~" + std::string(prefix) + tail;
}

// Every process that stores or expands pictures uses the same numbered
// names, so two processes sharing one scratch directory would overwrite
// each other's files. The first process holds a lock on ".lock" in the
// scratch directory and uses the directory itself; while it runs, any other
// process takes a private "run-" directory inside it, locked the same way,
// and removes it at exit. A "run-" directory whose lock is free belongs to a
// process that ended without removing it, and is cleared when a process
// next claims a directory; so are the scratch files left in the scratch
// directory itself when its lock is found free.
constexpr const char *kLockName = ".lock";
constexpr const char *kRunPrefix = "run-";
// A run directory is set up under this prefix and renamed into place.
constexpr std::string_view kStagingPrefix = ".new-";

// Takes the lock file of `dir` (made when missing); the open descriptor that
// holds the lock, or -1 when another process holds it or it cannot be had.
int takeLock(const std::string &dir) {
  const std::string path = dir + "/" + kLockName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True for the files a process leaves in its directory only while it works:
// the numbered and random scratch names ("~AVs0001.tmp", "~ICO_1A2B3C4D.tmp")
// and the temporary copies that writers make beside them before renaming
// ("~MET0001.tmp.XXXXXX", ".~AVd0002.tmp.XXXXXX", ".~AVd0002.tmp.zevsave-...",
// ".lh5pack-...tmp", ".zevcopy-..."), and the lock. Anything else (a kept
// backup copy) is left for the user.
bool transientName(const char *name) {
  const std::string_view n(name);
  if (n == kLockName)
    return true;
  if (n.size() > 4 && n[0] == '~' && n.find(".tmp") != std::string_view::npos)
    return true;
  return n.rfind(".~", 0) == 0 || n.rfind(".lh5pack-", 0) == 0 || n.rfind(".zevcopy-", 0) == 0 ||
         (n[0] == '.' && n.find(".zevsave-") != std::string_view::npos);
}

// Removes the transient files of `dir` (links themselves, never what they
// name; directories are left alone).
void removeTransientFiles(const std::string &dir) {
  if (DIR *d = ::opendir(dir.c_str())) {
    while (const dirent *e = ::readdir(d))
      if (transientName(e->d_name) && std::strcmp(e->d_name, kLockName) != 0)
        ::unlink((dir + "/" + e->d_name).c_str());
    ::closedir(d);
  }
}

// Removes the transient files of the run directory `dir`, then the
// directory itself when nothing else is left in it.
void clearRunDir(const std::string &dir) {
  removeTransientFiles(dir);
  ::unlink((dir + "/" + kLockName).c_str());
  ::rmdir(dir.c_str());
}

// True for the name of a run directory still being set up (".new-PID-...")
// by a process that no longer exists. Its owner takes the lock only just
// after making it, so a free lock alone does not tell that it has ended.
bool stagingOfEndedProcess(const char *name) {
  const std::string_view n(name);
  if (n.rfind(kStagingPrefix, 0) != 0)
    return false;
  long pid = 0;
  const char *first = name + kStagingPrefix.size();
  const auto [end, ec] = std::from_chars(first, name + n.size(), pid);
  if (ec != std::errc() || end == first || *end != '-' || pid <= 0)
    return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Clears the run directories under `root` whose processes have ended, and
// those that a process was killed while setting up.
void sweepEndedRuns(const std::string &root, const std::string &own) {
  DIR *d = ::opendir(root.c_str());
  if (!d)
    return;
  while (const dirent *e = ::readdir(d)) {
    if (std::strncmp(e->d_name, kRunPrefix, std::strlen(kRunPrefix)) != 0 && !stagingOfEndedProcess(e->d_name))
      continue;
    const std::string dir = root + "/" + e->d_name;
    if (dir == own || !readyPrivateDir(dir))
      continue;
    const int fd = takeLock(dir);
    if (fd < 0)
      continue;
    clearRunDir(dir);
    ::close(fd);
  }
  ::closedir(d);
}

// Makes a run directory of this process under `root`, holding its lock in
// `*lockFd`; "" when none can be made. It is set up under a name the sweep
// ignores and renamed into place only once locked, so a sweep never takes
// a directory that is still being made for its owner.
std::string makeRunDir(const std::string &root, int *lockFd) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[40];
    std::snprintf(tail, sizeof tail, "%ld-%08X", static_cast<long>(::getpid()), static_cast<unsigned>(rng()));
    const std::string staging = root + "/" + std::string(kStagingPrefix) + tail, dir = root + "/" + kRunPrefix + tail;
    if (::mkdir(staging.c_str(), 0700) != 0) {
      if (errno == EEXIST)
        continue;
      return {};
    }
    const int fd = takeLock(staging);
    if (fd >= 0 && ::rename(staging.c_str(), dir.c_str()) == 0) {
      *lockFd = fd;
      return dir;
    }
    if (fd >= 0)
      ::close(fd);
    clearRunDir(staging);
  }
  return {};
}

// The directory this process uses under a scratch root, claimed once per
// root (and again in a forked child, whose parent holds the claim).
class ScratchClaim {
public:
  // At exit: a run directory goes away with its process.
  void releaseAtExit() {
    std::lock_guard<std::mutex> hold(mutex_);
    release();
  }

  std::string dirFor(const std::string &root) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (root == root_ && ::getpid() == pid_ && !dir_.empty())
      return dir_;
    release();
    int fd = takeLock(root);
    std::string dir = root;
    if (fd < 0) {
      dir = makeRunDir(root, &fd);
      if (dir.empty())
        return {};
      ownRun_ = true;
    } else {
      // The lock was free, so whatever process worked here last has ended:
      // the scratch files it left (a killed import's packer output, its
      // thumbnails) are of no use to anyone.
      removeTransientFiles(root);
    }
    sweepEndedRuns(root, dir);
    root_ = root;
    dir_ = dir;
    lockFd_ = fd;
    pid_ = ::getpid();
    return dir_;
  }

private:
  void release() {
    // A forked child neither removes its parent's directory nor drops the
    // parent's lock (closing its copy of the descriptor leaves the lock).
    if (ownRun_ && pid_ == ::getpid())
      clearRunDir(dir_);
    if (lockFd_ >= 0)
      ::close(lockFd_);
    lockFd_ = -1;
    ownRun_ = false;
    root_.clear();
    dir_.clear();
  }

  std::mutex mutex_;
  std::string root_, dir_;
  int lockFd_ = -1;
  bool ownRun_ = false;
  pid_t pid_ = 0;
};

// Never destroyed, so that code running at exit (after the claim is let
// go) can still ask for scratch names.
ScratchClaim &Claim() {
  static ScratchClaim *claim = [] {
    auto *made = new ScratchClaim;
    std::atexit([] { Claim().releaseAtExit(); });
    return made;
  }();
  return *claim;
}

}  // namespace

std::string ScratchDir() {
  const std::string root = scratchRoot();
  if (root.empty()) {
    RecordDiagnostic("ScratchDir", "no home directory for the scratch directory", 0);
    return {};
  }
  // Scratch names are asked for several times per stored picture: the usual
  // private directory is answered without making or changing anything.
  std::string why;
  const std::string base = privateRoot(root, why);
  if (base.empty()) {
    refuseScratchRoot(root, why);
    return {};
  }
  const std::string dir = Claim().dirFor(base);
  if (dir.empty()) {
    RecordDiagnostic("ScratchDir", "no private run directory in " + root, errno);
    return {};
  }
  return dir + "/";
}

std::string ScratchPath(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return {};
  const std::string dir = ScratchDir();
  return dir.empty() ? std::string() : dir + std::string(name);
}

namespace {
// The scratch slot of this OS thread (0: the program's own names).
thread_local unsigned scratchSlot = 0;
}  // namespace

ScopedScratchSlot::ScopedScratchSlot(unsigned slot) : previous_(scratchSlot) { scratchSlot = slot & 0xFFu; }

ScopedScratchSlot::~ScopedScratchSlot() { scratchSlot = previous_; }

std::string TempFileName(std::string_view prefix, unsigned number) {
  if (!validPrefix(prefix))
    return {};
  const std::string dir = ScratchDir();
  if (dir.empty())
    return {};
  if ((number & 0xFFFFu) != 0) {
    if (scratchSlot != 0 && (number & 0xFFFFu) < 0x100u)
      number = (number & 0xFFu) | (scratchSlot << 8);
    return numberedName(dir, prefix, number);
  }
  // Number 0: a fresh file under a random name of its own form, so that it
  // never meets one of the stable numbered names.
  static thread_local std::mt19937 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[24];
    std::snprintf(tail, sizeof tail, "_%08X.tmp", static_cast<unsigned>(rng()));
    const std::string path = dir + "~" + std::string(prefix) + tail;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST)
      return {};
  }
  return {};
}

int CreateScratchFile(const std::string &path) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return -1;
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

std::string ProgramTempFileName(std::string_view prefix, unsigned number) {
  if ((number & 0xFFFFu) == 0)
    return {};
  ScopedScratchSlot program(0);
  return TempFileName(prefix, number);
}

bool RemoveTempFile(std::string_view prefix, unsigned number) {
  if (number == 0)
    return false;
  const std::string path = TempFileName(prefix, number);
  if (path.empty())
    return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

void RemoveCatalogScratch() {
  RemoveTempFile("AVx", 4);
  RemoveTempFile("WVx", 1);
}

}  // namespace zev
