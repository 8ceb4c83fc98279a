// Compaction of the catalog's database when the catalog closes: the live
// records are copied into the scratch file "RezPack.~rz", which then
// replaces the database by a rename (by a durable copy and rename when the
// scratch directory is on another file system). The database is never
// deleted first, so a failure at any step leaves it as it was.
#ifndef ZEV_CATALOG_ZEV_DLG_PURGE_H
#define ZEV_CATALOG_ZEV_DLG_PURGE_H

#include <string>

namespace zev {

struct PurgeResult {
  bool compacted = false;  // the database now holds the compacted copy
  // When the compacted copy could not replace the database: where it is kept
  // ("RezPack.~bk" in the scratch directory); empty otherwise.
  std::string keptCopy;
};

// Compacts the current database at `path` (no bracket may be open).
PurgeResult PurgeDatabase(const std::string &path);

}  // namespace zev

#endif  // ZEV_CATALOG_ZEV_DLG_PURGE_H
