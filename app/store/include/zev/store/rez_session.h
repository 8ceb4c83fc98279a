// The current database: its path and the bracket (OpenRezFile, operate,
// CloseRezFile) around every access, plus the whole-file operations built on
// it: check, repair and compaction.
//
// One database at a time. OpenRezFile refuses a file that holds no database
// (the catalog then shows System Error page 1); a damaged index is rebuilt
// and the user is told how many entries were recovered.
#ifndef ZEV_STORE_REZ_SESSION_H
#define ZEV_STORE_REZ_SESSION_H

#include <memory>
#include <string>

#include "zev/store/rez_file.h"

namespace zev {

// The current database path (the full path; nothing is cut).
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
// What the latest OpenRezFile found.
const TRezOpenReport &LastOpenReport();

// Checks the file's header and index without writing anything.
struct TRezCheck {
  bool sound = false;  // a database (or an empty file) with a sound index
  TRezOpenReport report;
};
TRezCheck CheckRezFile(const std::string &path);
// Rebuilds a damaged index of the file from its records and writes it.
// True when the file now holds a sound database; `report` says what was done.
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
