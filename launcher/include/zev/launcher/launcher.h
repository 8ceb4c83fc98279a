// The launcher's logic, kept apart from main() so that tests can run it on
// temporary directories with a stand-in main program: single-instance lock,
// preparing the second image-library copy, and starting the main program.
#ifndef ZEV_LAUNCHER_LAUNCHER_H
#define ZEV_LAUNCHER_LAUNCHER_H

#include <functional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace zev::launcher {

inline constexpr const char *kCaption = "Zevpix v2.0";
inline constexpr const char *kAlreadyRunning = "Already running!";
inline constexpr const char *kLockFileName = "zevload.lock";
// Environment variable that tells the started program which inherited
// descriptor holds the single-instance lock.
inline constexpr const char *kLockFdVariable = "ZEVPIX_LOCK_FD";

// Exit codes of the launcher.
inline constexpr int kExitStarted = 0;
inline constexpr int kExitAlreadyRunning = 1;
inline constexpr int kExitStartFailed = 2;

// Where the launcher looks for things.
struct Paths {
  std::string lockDir;     // directory of the lock file (created 0700 if missing)
  std::string libraryDir;  // holds libzevimg1.so and libzevimg2.so
  std::string program;     // the main program to start
};

// Outcome of starting the main program.
struct StartResult {
  bool started = false;
  pid_t pid = -1;
  std::string reason;  // why it could not be started
};

// Starts `program`. `lockFd` is the descriptor holding the
// lock (-1 when none) and must reach the program open.
using Starter = std::function<StartResult(const std::string &program, int lockFd)>;
// Shows a message to the user (text, caption).
using Notifier = std::function<void(const std::string &text, const std::string &caption)>;

// Lock directory for the given environment values (null or empty = unset):
// $XDG_RUNTIME_DIR/zevpix, else $XDG_CACHE_HOME/zevpix/run, else
// $HOME/.cache/zevpix/run; empty when none of them is known.
std::string LockDirFor(const char *runtimeDir, const char *cacheHome, const char *home);

// Default paths of an installed or built tree: the program's own directory
// (from /proc/self/exe, never the current directory or PATH), its
// ../lib/zevpix and the lock directory from the process environment.
Paths DefaultPaths();

// Starts the program with posix_spawn: the lock descriptor is inherited
// (it is not close-on-exec) and its number given in ZEVPIX_LOCK_FD, so the
// lock stays held while the main program runs. A program that is missing or
// cannot be executed is reported with the system's reason.
// The `arguments` (for example a database a file manager asks to open) are
// handed on to the program unchanged, as separate arguments (no shell).
StartResult SpawnProgram(const std::string &program, int lockFd,
                         const std::vector<std::string> &arguments = {});

// Copies libzevimg1.so to libzevimg2.so in `libraryDir` when only the first
// exists, keeping its time stamp and mode. Returns true when a copy was made;
// a failed copy leaves no partial file and is not an error.
bool PrepareSecondLibrary(const std::string &libraryDir);

// The whole launcher: returns the exit code. A second instance (lock held
// elsewhere) gets "Already running!" and nothing is started; a program that
// cannot be started gets "Zevpix could not be started: <reason>".
int Run(const Paths &paths, const Starter &start, const Notifier &notify);

}  // namespace zev::launcher

#endif  // ZEV_LAUNCHER_LAUNCHER_H
