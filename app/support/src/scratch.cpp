// The private scratch directory and numbered temporary names.
#include <zev/support/scratch.h>

#include <zev/support/diagnostics.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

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

// True when `dir` is a real directory of this user with mode 0700.
bool securePrivateDir(const std::string &dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return false;
  return true;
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

}  // namespace

std::string ScratchDir() {
  const std::string dir = scratchRoot();
  if (dir.empty()) {
    RecordDiagnostic("ScratchDir", "no home directory for the scratch directory", 0);
    return {};
  }
  // Scratch names are asked for several times per stored picture: the
  // directory is made (and its mode narrowed) only when it is not ready.
  if (!readyPrivateDir(dir) && (!makeDirs(dir) || !securePrivateDir(dir))) {
    const int error = errno;
    RecordDiagnostic("ScratchDir", "scratch directory not usable: " + dir, error);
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

std::string TempFileName(std::string_view prefix, unsigned number) {
  if (!validPrefix(prefix))
    return {};
  const std::string dir = ScratchDir();
  if (dir.empty())
    return {};
  if ((number & 0xFFFFu) != 0)
    return numberedName(dir, prefix, number);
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
