// The diagnostic trail, checkpoints, the resource monitor, the image-result
// mapping and the store's error hooks.
#include <zev/support/diagnostics.h>

#include <zev/host.h>
#include <zev/support/file_routines.h>
#include <zev/support/ui_seam.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <time.h>
#include <utility>

namespace zev {

namespace {

std::mutex stateMutex;
// The latest line of this OS thread: packing workers keep their own, which
// travels back with their result.
thread_local std::string lastDiagnostic;
std::string startupDirectory;    // guarded by stateMutex
bool startupKnown = false;       // guarded by stateMutex
std::string resourceStateText;   // guarded by stateMutex
unsigned previousLow = 0;        // guarded by stateMutex
unsigned resourceThreshold = 15; // guarded by stateMutex
ResourceProbe probeOverride;     // guarded by stateMutex

std::string currentDirectory() {
  std::string dir(4096, '\0');
  if (::getcwd(dir.data(), dir.size()) == nullptr)
    return "/";
  dir.resize(std::char_traits<char>::length(dir.c_str()));
  return dir;
}

std::string startupDirectoryLocked() {
  if (!startupKnown) {
    startupDirectory = currentDirectory();
    startupKnown = true;
  }
  return startupDirectory;
}

// Reads one "Key:   value kB" line of /proc/meminfo, in bytes; -1 when absent.
int64_t meminfoBytes(std::string_view key) {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':') {
      long long kib = 0;
      if (std::sscanf(line.c_str() + key.size() + 1, "%lld", &kib) == 1 && kib >= 0)
        return static_cast<int64_t>(kib) * 1024;
    }
  }
  return -1;
}

int64_t systemFreeMemory() {
  int64_t available = meminfoBytes("MemAvailable");
  if (available >= 0)
    return available;
  long pages = ::sysconf(_SC_AVPHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<int64_t>(pages) * pageSize : 0;
}

unsigned systemMemoryPercent() {
  int64_t total = meminfoBytes("MemTotal");
  if (total <= 0)
    return 0;
  int64_t available = std::clamp<int64_t>(systemFreeMemory(), 0, total);
  return static_cast<unsigned>(available * 100 / total);
}

unsigned systemDescriptorPercent() {
  const int64_t limit = DescriptorLimit();
  const int64_t open = std::clamp<int64_t>(OpenHandles(true), 0, limit);
  return static_cast<unsigned>((limit - open) * 100 / limit);
}

// Descriptors the process can still open, at most 255: the free numbers
// below the soft limit (a new descriptor takes the lowest free number, so
// open ones above the limit take no place), found from /proc/self/fd
// instead of opening descriptors until an open fails. Without /proc the
// count falls back to opening them.
int systemHandlesLeft() {
  constexpr int kMaxLeft = 255;
  DIR *dir = ::opendir("/proc/self/fd");
  if (dir == nullptr)
    return HandlesLeft();
  const int64_t limit = DescriptorLimit();
  const int own = ::dirfd(dir);
  int64_t below = 0;
  while (struct dirent *entry = ::readdir(dir)) {
    char *end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own)
      continue;  // "." and "..", and the listing's own descriptor
    if (fd < limit)
      ++below;
  }
  ::closedir(dir);
  return static_cast<int>(std::clamp<int64_t>(limit - below, 0, kMaxLeft));
}

int64_t systemFreeDisk() {
  std::string dir;
  {
    std::lock_guard lock(stateMutex);
    dir = startupDirectoryLocked();
  }
  return std::max<int64_t>(FreeDiskSpace(dir), 0);
}

// The probe in force: the override's members where set, else the system's.
ResourceProbe activeProbe() {
  ResourceProbe probe = SystemResourceProbe();
  std::lock_guard lock(stateMutex);
  if (probeOverride.gdiPercent) probe.gdiPercent = probeOverride.gdiPercent;
  if (probeOverride.userPercent) probe.userPercent = probeOverride.userPercent;
  if (probeOverride.freeMemory) probe.freeMemory = probeOverride.freeMemory;
  if (probeOverride.freeDisk) probe.freeDisk = probeOverride.freeDisk;
  if (probeOverride.handlesLeft) probe.handlesLeft = probeOverride.handlesLeft;
  if (probeOverride.openHandles) probe.openHandles = probeOverride.openHandles;
  return probe;
}

// The trail holds one line per diagnostic: control characters of a message
// (which may carry keys or file names) are written as escapes, so no text
// can start a line of its own.
std::string trailText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", b);
      out += esc;
    } else {
      out += c;
    }
  }
  return out;
}

int32_t tickCount() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<int32_t>(static_cast<uint32_t>(ms));  // wraps like a 32-bit tick counter
}

}  // namespace

void RecordDiagnostic(std::string_view location, std::string_view message, int32_t code) {
  std::string line(message);
  if (code != 0 && code != -1)
    line += " (" + std::to_string(code) + ") ";
  const std::string where = trailText(location), trailed = trailText(line);
  lastDiagnostic = line;
  zev_trail_write(where.c_str(), trailed.c_str());
}

void RecordCheckpoint(std::string_view label) {
  const ResourceProbe probe = activeProbe();
  char text[128];
  std::snprintf(text, sizeof text, "Disk=%" PRId64 ", Heap=%" PRId64 ", FL: %d", probe.freeDisk(),
                probe.freeMemory(), probe.handlesLeft());
  RecordDiagnostic(label, text, tickCount());
}

const std::string &LastDiagnostic() { return lastDiagnostic; }

void RememberStartupDirectory() {
  std::lock_guard lock(stateMutex);
  startupDirectory = currentDirectory();
  startupKnown = true;
}

void SetStartupDirectory(std::string directory) {
  std::lock_guard lock(stateMutex);
  startupDirectory = std::move(directory);
  startupKnown = true;
}

const std::string &StartupDirectory() {
  std::lock_guard lock(stateMutex);
  startupDirectoryLocked();
  return startupDirectory;
}

bool CheckImageResult(int16_t result) {
  if (result >= 0)
    return true;
  if (result == -1)
    Ui().ShowSystemNote(kPageResourcesLow);
  else if (result == -10)
    Ui().ShowSystemError(kPageDiskSpace);
  else
    Ui().ShowSystemError(kPageFormatNotAllowed);  // -2 to -9 and every other error
  return false;
}

ResourceProbe SystemResourceProbe() {
  ResourceProbe probe;
  probe.gdiPercent = systemMemoryPercent;
  probe.userPercent = systemDescriptorPercent;
  probe.freeMemory = systemFreeMemory;
  probe.freeDisk = systemFreeDisk;
  probe.handlesLeft = systemHandlesLeft;
  probe.openHandles = [] { return OpenHandles(true); };
  return probe;
}

void SetResourceProbe(ResourceProbe probe) {
  std::lock_guard lock(stateMutex);
  probeOverride = std::move(probe);
}

void SetResourceThreshold(unsigned percent) {
  std::lock_guard lock(stateMutex);
  resourceThreshold = percent;
}

unsigned ResourceThreshold() {
  std::lock_guard lock(stateMutex);
  return resourceThreshold;
}

bool CheckResourceState() {
  const ResourceProbe probe = activeProbe();
  const unsigned gdi = probe.gdiPercent(), user = probe.userPercent();
  const unsigned low = std::min(gdi, user);
  const int64_t heap = probe.freeMemory();
  const int64_t disk = probe.freeDisk();
  {
    std::lock_guard lock(stateMutex);
    if (low == previousLow && heap > 1000000 && disk > 1000000)
      return false;
    previousLow = low;
  }
  const int freeHandles = probe.handlesLeft();
  std::string text = "Resource State -> ";
  char part[96];
  if (freeHandles <= 0) {
    std::snprintf(part, sizeof part, "Files Open: %d ", probe.openHandles());
    text += part;
    std::snprintf(part, sizeof part, "Handle Left: %d ", freeHandles);
    text += part;
  }
  std::snprintf(part, sizeof part, "GDI: %u%%, ", gdi);
  text += part;
  std::snprintf(part, sizeof part, "USER: %u%%, ", user);
  text += part;
  std::snprintf(part, sizeof part, "Heap: %" PRId64 " bytes free", heap);
  text += part;
  std::lock_guard lock(stateMutex);
  resourceStateText = std::move(text);
  return low <= resourceThreshold || freeHandles <= 0;
}

const std::string &ResourceStateText() {
  std::lock_guard lock(stateMutex);
  return resourceStateText;
}

void ResetResourceMonitor() {
  std::lock_guard lock(stateMutex);
  previousLow = 0;
  resourceStateText.clear();
}

void ReportStreamError(int code, int info) {
  const std::string text = "Code = " + std::to_string(code) + ", Info = " + std::to_string(info) + ", ";
  static constexpr std::string_view kLocations[] = {
      "TSafeStream.Error (stError)",     "TSafeStream.Error (stInitError)",
      "TSafeStream.Error (stReadError)", "TSafeStream.Error (stWriteError)",
      "TSafeStream.Error (stGetError)",  "TSafeStream.Error (stPutError)",
  };
  if (code <= -1 && code >= -6)
    RecordDiagnostic(kLocations[-code - 1], text, code);
  else
    RecordDiagnostic("TSafeStream.Error (unknown)", text, info);
}

void ReportCollectionError(std::string_view title, int code, int info) {
  RecordDiagnostic(title, "Code", code);
  RecordDiagnostic(title, "Info", info);
}

}  // namespace zev
