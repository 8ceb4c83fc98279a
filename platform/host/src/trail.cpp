// The diagnostic trail: a bounded, rotated log file in the per-user state directory.
#include "zev/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Appends one timestamped line per call to a log file, creating its directory and rotating it when
// needed. The directory is worked out from the environment on every call, and one mutex serializes
// the threads of this process.
constexpr off_t kTrailLimit = 1 << 20;

std::mutex gTrailMutex;

// Creates each level in turn: "/a/b" makes "/a", then "/a/b". Existing levels are fine.
bool makeDirs(const std::string &path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      partial = path.substr(0, i);
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    }
  }
  return true;
}

std::string stateDir() {
  if (const char *override = std::getenv("ZEVPIX_STATE_DIR"); override && *override)
    return override;
  std::string base;
  // Relative values are ignored, so the log does not depend on the working directory.
  if (const char *xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
    base = xdg;
  else if (const char *home = std::getenv("HOME"); home && *home == '/')
    base = std::string(home) + "/.local/state";
  else
    return {};
  return base + "/zevpix";
}

std::string &trailPath() {
  static std::string path;
  return path;
}

} // namespace

extern "C" {

const char *zev_trail_path(void) {
  std::lock_guard lock(gTrailMutex);
  std::string dir = stateDir();
  // Kept in a static string so the returned pointer outlives the call; the next call may
  // invalidate it.
  trailPath() = dir.empty() ? std::string() : dir + "/diagnostics.log";
  return trailPath().c_str();
}

void zev_trail_write(const char *location, const char *message) {
  std::lock_guard lock(gTrailMutex);
  std::string dir = stateDir();
  if (dir.empty() || !makeDirs(dir))
    return;
  std::string path = dir + "/diagnostics.log";
  struct stat st {};
  // Checked before appending, so the last line may pass the limit. The rename replaces an older
  // ".1" copy.
  if (::stat(path.c_str(), &st) == 0 && st.st_size >= kTrailLimit)
    std::rename(path.c_str(), (path + ".1").c_str());
  std::FILE *f = std::fopen(path.c_str(), "a");
  if (!f)
    return;
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(f, "%s [%d] %s: %s\n", stamp, static_cast<int>(::getpid()),
               location ? location : "", message ? message : "");
  std::fclose(f);
}

} // extern "C"
