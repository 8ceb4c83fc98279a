// File routines shared by the program and the launcher: file copy with its
// result codes, existence and same-file tests, deletion, descriptor counts
// and large-block transfers. Paths are POSIX paths. No routine shows a
// message or throws; results and codes say what happened.
#ifndef ZEV_SUPPORT_FILE_ROUTINES_H
#define ZEV_SUPPORT_FILE_ROUTINES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zev {

// Results of CopyFile.
enum CopyResult : int16_t {
  kCopyOk = 0,
  kCopySourceOpen = 1,    // source missing, unreadable or not a regular file
  kCopyTargetCreate = 2,  // target cannot be created
  kCopyRead = 3,          // read error (target removed)
  kCopyWrite = 4,         // failed or short write (target removed)
  kCopyGetTime = 5,       // source time stamp unreadable (target removed)
  kCopySetTime = 6,       // target time stamp not settable (target removed)
  kCopyClose = 7,         // flushing or closing the copy failed (copy removed)
};

// Copies `source` onto `target` (replacing it) through `buffer` of `size`
// bytes; the target gets the source's modification time and permission bits.
// The copy is written to a new file beside the target, flushed to disk and
// renamed over it, so on any failure (codes 2 to 7) an existing target is
// left as it was and no partial copy remains. A null buffer or size 0 uses
// an internal 4096-byte buffer. Copying a file onto itself is refused with
// code 2. A target that is a symbolic link is replaced by the copy.
int16_t CopyFile(const std::string &source, const std::string &target, void *buffer, size_t size);

// True when `path` names an existing file that is not a directory; false for "".
bool FileExists(const std::string &path);
// The file `path` names through any symbolic links (its real path); `path`
// itself when it cannot be resolved (a file that does not exist yet).
std::string RealPath(const std::string &path);

// True when `path` is a directory that can be entered (searched). The
// current directory is not changed.
bool DirectoryUsable(const std::string &path);

// True when both names denote one file (same device and inode). `error`:
// 0, 1 when `a` cannot be examined, 2 when `b` cannot be examined for a
// reason other than not existing. A missing `b` gives false with error 0.
bool SameFile(const std::string &a, const std::string &b, int &error);

// Free bytes for an unprivileged user on the file system holding `path`
// (a file or directory), or -1 when it cannot be measured.
int64_t FreeDiskSpace(const std::string &path);

// Deletes the file: 0, or the system's error number negated.
int DeleteFile(const std::string &path);

// Drive letter of the current directory. Linux has one file tree without
// drive letters; it is reported as drive "C" (number 3).
char CurrentDrive();
int CurrentDriveNumber();  // A = 1

// Number of file descriptors the process has open (from /proc/self/fd),
// the three standard ones counted only when asked; 0 when unknown.
int OpenHandles(bool includeStandard);

// Number of further files the process could open, at most 255 (found by
// opening /dev/null until an open fails, then closing all again).
int HandlesLeft();

// The process's descriptor limit (soft limit), at least 1.
int DescriptorLimit();

// Moves up to `count` bytes between a descriptor and memory, retrying on
// interruption; a short transfer ends it. Returns the bytes moved (0 on a
// bad argument or an immediate error).
int64_t ReadLargeBlock(int fd, void *data, int64_t count);
int64_t WriteLargeBlock(int fd, const void *data, int64_t count);
// The same on a stdio stream. Where the old program stopped with a run-time
// error, this returns the bytes written before the error (ferror is set).
int64_t WriteLargeBlock(std::FILE *file, const void *data, int64_t count);

}  // namespace zev

#endif  // ZEV_SUPPORT_FILE_ROUTINES_H
