// The current database: its path and the bracket (OpenRezFile, operate,
// CloseRezFile) around every access, plus the whole-file operations built on
// it: check, repair and compaction.
//
// One database at a time. OpenRezFile refuses a file that holds no database
// (the catalog then shows System Error page 1). When the index is damaged it
// asks the user: Yes repairs the file (RepairRezFile) and opens it, No opens
// it read-only for as long as the path stays current, Cancel opens nothing.
#ifndef ZEV_STORE_REZ_SESSION_H
#define ZEV_STORE_REZ_SESSION_H

#include <memory>
#include <string>

#include "zev/store/rez_file.h"

namespace zev {

// The current database path (the full path; nothing is cut). Setting it
// ends a read-only session of the previous one.
void SetDatabasePath(std::string path);
const std::string &DatabasePath();

// If a database is current, true. Otherwise opens the current path for
// reading and writing (a missing or 0-byte file is an empty database) and
// makes it current. False, with a diagnostic, when the file holds no
// database; LastOpenReport() then says why.
bool OpenRezFile();
// The same with the given mode (the catalog creates a new database with
// TSafeStream::Mode::Create).
bool OpenRezFile(TSafeStream::Mode mode);
// Flushes and closes the current database. False when none is current or
// its index could not be written.
bool CloseRezFile();
// The current database, null when closed.
TRezFile *CurrentRezFile();
// What the latest OpenRezFile found (Rebuilt after a repair, Cancelled when
// the user chose not to open a damaged database).
const TRezOpenReport &LastOpenReport();
// True when the user chose to open the damaged current database read-only:
// every bracket then opens it read-only and every write is refused.
bool DatabaseReadOnly();

// Checks the file's header and index without writing anything.
struct TRezCheck {
  bool sound = false;  // a database (or an empty file) with a sound index
  TRezOpenReport report;
};
TRezCheck CheckRezFile(const std::string &path);
// Repairs a damaged index: the index rebuilt from the last readable index
// and the sound records written after it (nothing that reads soundly is
// dropped, nothing deleted comes back) is written with the live records
// into a new file, which is read back and checked and only then renamed
// over the file (the real file, when the path is a symbolic link). When
// anything could not be recovered the original is kept as NAME.bak
// (report->backup; report->lost says what). True when the file now holds a
// sound database (also when it was sound or empty already); a file that
// is not a database is never written.
bool RepairRezFile(const std::string &path, TRezOpenReport *report = nullptr);

// Compacts the file: the live records are copied in key order into a
// temporary file beside it (beside the file a symlinked path names), which
// is made durable and then renamed over the original. The original stays
// untouched and the copy is removed on any failure. No database may be
// current. False (with `error` filled in) on failure; `sizes` gets the file's
// size before and after, both taken while other processes are kept out.
struct TCompactSizes {
  int64_t before = -1;
  int64_t after = -1;
};
bool CompactRezFile(const std::string &path, std::string *error = nullptr, TCompactSizes *sizes = nullptr);

}  // namespace zev

#endif  // ZEV_STORE_REZ_SESSION_H
