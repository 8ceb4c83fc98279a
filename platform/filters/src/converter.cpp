// Starting, watching and stopping outside converter programs.
#include <zev/filters/converter.h>

#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Finds converter programs, runs them with a deadline and gives them temporary folders. A caller
// takes an absolute path from FindConverter, puts it first in argv and passes a PrivateDir's path
// as the working folder. RunConverter blocks until the process has ended or been killed, and
// reports only how it ended; what the program produced has to be looked for in the folder. The
// child receives this process's environment through environ.
extern char **environ;

namespace zev::filters {

namespace fs = std::filesystem;

std::string FindConverter(const std::string &name) {
  if (name.empty() || name.find('/') != std::string::npos)
    return {};
  const char *custom = std::getenv("ZEVPIX_CONVERTER_PATH");
  // The custom variable replaces PATH rather than adding to it; set but empty, it yields no folder
  // and nothing is found.
  const char *path = custom ? custom : std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // In "/usr/bin:/bin", 13 characters long, the second entry starts at 9 and ends at 13; start
  // then becomes 14 and the loop ends.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos)
      end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    // Only absolute folders: an empty or relative entry would mean the
    // working directory.
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/" + name;
      struct stat st {};
      // Folders can carry the execute bit too, so the regular-file test is needed beside access.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return {};
}

std::chrono::milliseconds ConverterTimeLimit(std::chrono::milliseconds fallback) {
  if (const char *v = std::getenv("ZEVPIX_CONVERTER_TIMEOUT_MS")) {
    char *end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    // Text without a leading number, zero and negative values leave the fallback in force; digits
    // followed by other text count as the number.
    if (end != v && ms > 0)
      return std::chrono::milliseconds(ms);
  }
  return fallback;
}

RunResult RunConverter(const std::vector<std::string> &argv, const std::string &workDir,
                       std::chrono::milliseconds limit) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
    return RunResult::NotStarted;
  std::vector<char *> args;
  // The pointers refer to the strings in argv, which outlive the spawn call; posix_spawn needs the
  // closing null.
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With all three streams on the null device the child cannot wait for input or block on a full
  // pipe.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!workDir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so helpers the converter starts are stopped with it;
  // default signal handling, whatever the program set up.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0)
    return RunResult::NotStarted;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child runs, which leads on to the deadline test and a 10 ms
    // sleep.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
      break;
    if (done < 0 && errno != EINTR)
      return RunResult::Failed;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends soon and reaps the child, leaving no
      // zombie.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return RunResult::TimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Helpers left behind by the converter go with it.
  ::kill(-pid, SIGKILL);
  // Death by a signal counts as failure, as does any exit code but 0.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? RunResult::Ok : RunResult::Failed;
}

PrivateDir::PrivateDir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec)
    base = "/tmp";
  std::string pattern = (base / "zevpix-filter-XXXXXX").string();
  // mkdtemp replaces the X characters in place and creates the folder for this user alone. On
  // failure path_ stays empty and the destructor has nothing to remove.
  if (::mkdtemp(pattern.data()))
    path_ = pattern;
}

PrivateDir::~PrivateDir() {
  if (path_.empty())
    return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace zev::filters
