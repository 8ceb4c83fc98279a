// Diagnostics of the program: the last recorded diagnostic line with its
// trail file, resource checkpoints, the resource monitor behind the
// low-resource warning, the mapping of image-library results to System Error
// pages, the System Error page texts, and the error hooks of the store's
// stream and collections.
//
// Everything here runs on the main thread or inside the cooperative
// compression thread (which runs only between the main thread's messages).
// The recorders guard their state, so recording from another OS thread is
// safe; the texts returned by reference are meant to be read on the thread
// that records. Nothing here throws and nothing here ends the program.
#ifndef ZEV_SUPPORT_DIAGNOSTICS_H
#define ZEV_SUPPORT_DIAGNOSTICS_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zev {

// ---- Diagnostic trail --------------------------------------------------------

// Records an internal failure. LastDiagnostic becomes `message`, followed by
// " (%ld) " of `code` when the code is neither 0 nor -1. The line (location
// first, control characters escaped) also goes to the trail file of
// zev/host.h. Shows nothing.
void RecordDiagnostic(std::string_view location, std::string_view message, int32_t code);

// Records "Disk=%ld, Heap=%ld, FL: %d" (free bytes of the start-up
// directory's file system, available memory, file descriptors still free)
// under `label`, with the monotonic millisecond tick as code.
void RecordCheckpoint(std::string_view label);

// The latest line kept by RecordDiagnostic on this OS thread ("" before the
// first one).
const std::string &LastDiagnostic();

// The directory whose file system RecordCheckpoint and CheckResourceState
// measure. Taken from the current directory the first time it is needed,
// unless the program remembers it at start-up (or a test sets one).
void RememberStartupDirectory();
void SetStartupDirectory(std::string directory);
const std::string &StartupDirectory();

// ---- System Error pages ---------------------------------------------------------

// First string number of a System Error page (page 1 -> 170, ..., any page not
// in the table -> 100).
int SystemPageFirstString(int page);
// Text of string-table entry `number`, or "" when that number has no string.
std::string_view SystemPageString(int number);
// The nine lines of a page: the strings from its first string number on.
std::array<std::string, 9> SystemPageLines(int page);

// Pages used by the program.
enum SystemPage : int {
  kPageDatabaseOpen = 1,
  kPageFormatNotAllowed = 2,
  kPageCannotExport = 3,
  kPageCompacting = 4,
  kPageResourcesLow = 5,
  kPageCompressionFailure = 6,
  kPageDiskSpace = 7,
  kPageVideoOnly = 9,
  kPageWordPerfect = 10,
  kPageMetafilePrinting = 11,
};

// Maps a result of the image-format library: result >= 0 gives true.
// Otherwise false, after showing a page through the UI seam: -1 the
// resources-low note (5), -10 the disk-space page (7), any other negative
// value the format page (2).
bool CheckImageResult(int16_t result);

// ---- Resource monitor -------------------------------------------------------------

// What the monitor measures. "GDI" is free memory in percent of total memory,
// "USER" free file descriptors in percent of the descriptor limit, handles
// left the descriptors that can still be opened (at most 255).
struct ResourceProbe {
  std::function<unsigned()> gdiPercent;
  std::function<unsigned()> userPercent;
  std::function<int64_t()> freeMemory;  // bytes
  std::function<int64_t()> freeDisk;    // bytes, start-up directory's file system
  std::function<int()> handlesLeft;
  std::function<int()> openHandles;  // open descriptors (standard ones included)
};
// Replaces the measurements (tests); empty members keep the system's values.
void SetResourceProbe(ResourceProbe probe);
// The system's measurements.
ResourceProbe SystemResourceProbe();

// The resource threshold (15 unless the frame sets another).
void SetResourceThreshold(unsigned percent);
unsigned ResourceThreshold();

// Checks the resources; true when there is a problem to warn about (the
// smaller percentage is at most the threshold, or no descriptor is left).
// When the smaller percentage equals the previous check's and memory and disk
// both have more than 1,000,000 bytes free, returns false at once and keeps
// ResourceStateText. Otherwise recomputes ResourceStateText:
// "Resource State -> [Files Open: %d Handle Left: %d ]GDI: %u%%, USER: %u%%, Heap: %ld bytes free".
bool CheckResourceState();
// The latest resource-state line ("" before the first full check).
const std::string &ResourceStateText();
// Forgets the previous low and the state text (start of a run; tests).
void ResetResourceMonitor();

// ---- Error hooks of the store --------------------------------------------------

// The stream's error hook: records "Code = %d, Info = %d, " under
// "TSafeStream.Error (stError)" ... "(stPutError)" for codes -1 ... -6 with
// the code, or under "TSafeStream.Error (unknown)" with the info. Resetting
// the stream's status to 0 is the stream's own step.
void ReportStreamError(int code, int info);

// A collection's error hook: records (title, "Code", code) and (title,
// "Info", info), title being "TSafeSortedCollection.Error" or
// "TResourceCollection.Error". Never ends the program: the caller refuses the
// operation that failed.
void ReportCollectionError(std::string_view title, int code, int info);

}  // namespace zev

#endif  // ZEV_SUPPORT_DIAGNOSTICS_H
