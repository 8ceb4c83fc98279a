// The launcher's steps: single-instance lock, second image-library copy,
// start of the main program.
#include "zev/launcher/launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "zev/support/file_routines.h"

extern char **environ;

namespace zev::launcher {
namespace {

// The launcher copies the library in small pieces; the file is a few MiB at most.
constexpr size_t kCopyBuffer = 1024;

bool IsSet(const char *value) { return value != nullptr && *value != '\0'; }

// Creates `dir` (and missing parents) and makes sure it is a real directory
// owned by this user and closed to others, so the lock cannot be taken over
// or replaced by someone else.
bool MakePrivateDir(const std::string &dir) {
  if (dir.empty() || dir.front() != '/') return false;
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

// Opens the lock file. Not close-on-exec on purpose: the descriptor is
// handed to the main program. -1 when no lock file can be had.
int OpenLockFile(const std::string &dir) {
  if (!MakePrivateDir(dir)) return -1;
  const std::string path = dir + "/" + kLockFileName;
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
}

std::string DirectoryOf(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string LockDirFor(const char *runtimeDir, const char *cacheHome, const char *home) {
  if (IsSet(runtimeDir)) return std::string(runtimeDir) + "/zevpix";
  if (IsSet(cacheHome)) return std::string(cacheHome) + "/zevpix/run";
  if (IsSet(home)) return std::string(home) + "/.cache/zevpix/run";
  return {};
}

Paths DefaultPaths() {
  Paths paths;
  std::array<char, 4096> buffer{};
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  const std::string exe = n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
  const std::string binDir = exe.empty() ? std::string() : DirectoryOf(exe);
  paths.program = binDir.empty() ? std::string() : binDir + "/zevpix";
  paths.libraryDir = binDir.empty() ? std::string() : binDir + "/../lib/zevpix";
  paths.lockDir = LockDirFor(std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
  return paths;
}

StartResult SpawnProgram(const std::string &program, int lockFd, const std::vector<std::string> &arguments) {
  StartResult result;
  if (program.empty()) {
    result.reason = "the program's own directory is unknown";
    return result;
  }
  // The environment of the launcher, with the lock's descriptor number.
  std::vector<std::string> env;
  const std::string_view prefix = std::string_view(kLockFdVariable);
  for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view item(*entry);
    if (item.size() > prefix.size() && item.substr(0, prefix.size()) == prefix && item[prefix.size()] == '=') continue;
    env.emplace_back(item);
  }
  if (lockFd >= 0) {
    const int flags = ::fcntl(lockFd, F_GETFD);
    if (flags >= 0) ::fcntl(lockFd, F_SETFD, flags & ~FD_CLOEXEC);
    env.push_back(std::string(kLockFdVariable) + "=" + std::to_string(lockFd));
  }
  std::vector<char *> envp;
  envp.reserve(env.size() + 1);
  for (auto &item : env) envp.push_back(item.data());
  envp.push_back(nullptr);
  std::vector<std::string> args;
  args.reserve(arguments.size() + 1);
  args.push_back(program);
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  argv.reserve(args.size() + 1);
  for (auto &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) {
    result.reason = std::strerror(rc);
    return result;
  }
  result.started = true;
  result.pid = pid;
  return result;
}

bool PrepareSecondLibrary(const std::string &libraryDir) {
  const std::string first = libraryDir + "/libzevimg1.so";
  const std::string second = libraryDir + "/libzevimg2.so";
  if (FileExists(second) || !FileExists(first)) return false;
  std::array<char, kCopyBuffer> buffer{};
  return CopyFile(first, second, buffer.data(), buffer.size()) == kCopyOk;
}

int Run(const Paths &paths, const Starter &start, const Notifier &notify) {
  // The lock is held for the life of the main program: it inherits the
  // descriptor, so closing ours below does not release it.
  int lockFd = OpenLockFile(paths.lockDir);
  if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(lockFd);
    lockFd = -1;
    if (held) {
      notify(kAlreadyRunning, kCaption);
      return kExitAlreadyRunning;
    }
  }
  // Without a usable lock directory the program is still started: a
  // missing single-instance check must not keep the user from the program.

  PrepareSecondLibrary(paths.libraryDir);

  const StartResult started = start(paths.program, lockFd);
  if (lockFd >= 0) ::close(lockFd);
  if (!started.started) {
    notify("Zevpix could not be started: " + started.reason, kCaption);
    return kExitStartFailed;
  }
  return kExitStarted;
}

}  // namespace zev::launcher
