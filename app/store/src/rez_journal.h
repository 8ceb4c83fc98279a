// The rollback journal of a database file and the other files that live
// beside it. Before a write step overwrites anything in the database (its
// 12-byte header, or the live index and the stale bytes after it, where the
// next record goes), the bytes it can overwrite and the file's old length are
// written to NAME-journal and made durable; the step's final sync is followed
// by removing the journal, which is the moment the step counts as done. An
// open that finds a complete journal that belongs to the file puts those
// bytes back first, so a crash at any instant leaves the file as of the last
// completed step. A journal that is incomplete was never synced, so the file
// was never touched: it is only removed.
//
// Compaction writes its copy to a temporary file in the database's
// directory, locked while its writer lives; the ones of dead writers are
// swept at the next open.
#ifndef ZEV_STORE_REZ_JOURNAL_H
#define ZEV_STORE_REZ_JOURNAL_H

#include <cstdint>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace zev::journal {

// The same for the file open on `fd` at `path` (asked of the system's
// descriptor table, which is one call instead of one per path component).
std::string RealPathOf(int fd, const std::string &path);
std::string DirectoryOf(const std::string &path);
// NAME-journal beside the database; a name too long for the directory is cut
// and given a hash of the whole name instead.
std::string JournalPath(const std::string &realPath);
// The mkstemp template of a compaction copy of the database (same directory,
// a name that fits, ending in XXXXXX).
std::string CompactTempTemplate(const std::string &realPath);
// Removes the compaction copies of the database whose writers are gone (a
// copy that another process still holds locked is left alone), once per
// database in a process.
void SweepCompactTemps(const std::string &realPath);
// Locks a compaction copy for as long as `fd` stays open.
bool LockCompactTemp(int fd);

// What a journal holds: the bytes a step can overwrite.
struct Image {
  int64_t base = 0;
  int64_t oldLength = 0;
  std::vector<uint8_t> header;  // the bytes at base (up to 12; fewer in a short file)
  int64_t tailStart = 0;        // base + index pos, at most the old length
  std::vector<uint8_t> tail;    // the bytes from tailStart to the old length
  // A fingerprint of the bytes before tailStart, which no step changes: a
  // journal applies only to the file it was taken from.
  int64_t anchorStart = 0;
  uint32_t anchorLength = 0;
  uint64_t anchorHash = 0;
};

// Reads what a step starting at index pos `indexPos` can overwrite from the
// database open on `fd` (`size` bytes long).
bool Capture(int fd, int64_t size, int64_t base, int64_t indexPos, Image &out);
// Writes the journal and syncs it; a new journal's directory is synced too.
// On failure nothing is left behind (the partial journal is removed) and
// errno tells why. `databasePath` names the database it belongs to.
//
// A journal this process made is kept between steps, its check sum
// cleared, instead of being removed and made again: its name is already
// durable and it is written over in place, so a step costs two data syncs
// of the journal and no directory sync or metadata commit. The kept journals are removed
// when the process exits (under the database's lock); an emptied journal
// holds nothing to roll back, and the next open of any other process
// removes one it finds.
bool Write(const std::string &journalPath, const Image &image, unsigned mode, const std::string &databasePath);
// The commit of a step: the kept journal's check sum is cleared and synced
// (any other journal is removed and its directory synced). False when that
// failed: the journal may still hold the step.
bool Retire(const std::string &journalPath);
// Removes each kept journal that is still empty and still ours, with its
// database locked so that no other process is in a step that uses the same
// name (a database that is locked, also by this process, keeps its journal:
// an empty journal does no harm and the next open removes it). Runs at exit.
void RemoveKeptJournals();
// Whether the file `js` (lstat of `journalPath`) holds no journal (no bytes,
// a cleared one, or one cut short or damaged): nothing to roll back.
bool IsIdle(const std::string &journalPath, const struct stat &js);
// Whether it is the emptied journal this process keeps.
bool IsKeptIdle(const std::string &journalPath, const struct stat &js);
// Puts the journal's bytes back into the database open on `fd`, truncates it
// to its old length and syncs it.
bool Restore(int fd, const Image &image);
// Removes the journal and syncs the directory.
bool Remove(const std::string &journalPath);

enum class State {
  None,       // no journal
  Hot,        // complete and belonging to the file: must be restored
  Stale,      // incomplete, damaged or not this file's: only removed
  Unreadable, // there but cannot be read (errno)
};
// Looks for the journal of the database open on `fd`.
State Find(const std::string &journalPath, int fd, Image &out);

// A hash of bytes (64-bit FNV-1a), used for the journal's check sum.
uint64_t Hash(const uint8_t *data, size_t size, uint64_t seed = 0xcbf29ce484222325ull);

}  // namespace zev::journal

#endif  // ZEV_STORE_REZ_JOURNAL_H
