// Runs an outside converter program for a filter: found by its bare name on
// the search path, started with an argument list (never through a shell) in
// a process group of its own with no input and its output discarded, and the
// whole group killed when it outlives its time limit.
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace zev::filters {

enum class RunResult { Ok, Failed, TimedOut, NotStarted };

// The full path of the program `name` on the converter search path
// (ZEVPIX_CONVERTER_PATH when set, else PATH), or "" when it is not there.
std::string FindConverter(const std::string &name);

// The time limit of one conversion: ZEVPIX_CONVERTER_TIMEOUT_MS when set,
// else `fallback`.
std::chrono::milliseconds ConverterTimeLimit(std::chrono::milliseconds fallback);

// Runs `argv` (argv[0] a full path) in `workDir` and waits at most `limit`.
// Ok when it exited with status 0.
RunResult RunConverter(const std::vector<std::string> &argv, const std::string &workDir,
                       std::chrono::milliseconds limit);

// A private folder under the temporary directory (mode 0700), removed with
// everything in it when the object goes.
class PrivateDir {
public:
  PrivateDir();
  ~PrivateDir();
  PrivateDir(const PrivateDir &) = delete;
  PrivateDir &operator=(const PrivateDir &) = delete;
  const std::string &path() const { return path_; }
  bool ok() const { return !path_.empty(); }

private:
  std::string path_;
};

}  // namespace zev::filters
