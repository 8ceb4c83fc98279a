// Rebuilding a damaged index from what the file still holds: the sound
// records and the last index that can still be read. The rebuild only adds:
// every record that reads soundly and is live is kept, and an entry that a
// readable index had deleted or replaced is not brought back.
#ifndef ZEV_STORE_REZ_REBUILD_H
#define ZEV_STORE_REZ_REBUILD_H

#include <cstdint>
#include <string>
#include <vector>

#include "zev/store/rez_index.h"
#include "zev/store/stream.h"

namespace zev {

struct TRebuiltIndex {
  std::vector<TIndexItem> items;  // the live entries, each pointing at a sound record
  // What cannot be kept: keys whose records are damaged, runs of bytes that
  // are neither sound records nor an index, entries beyond the index limit.
  std::vector<std::string> lost;
  int32_t baseIndexPos = -1;  // the readable index the rebuild started from, -1 none
  int32_t chainEnd = 0;       // end of the last sound record
  int soundRecords = 0;       // sound records found in the file
  bool recordAtStart = false;  // a sound record lies right behind the header
  bool typeAtStart = false;    // the bytes behind the header start with the entry type
};

// Reads the records and indexes of the database at `base` (the stream is
// `size` bytes long; `headerIndexPos` is what the header says). Nothing is
// written.
TRebuiltIndex RebuildIndex(TStream &s, int64_t base, int64_t size, int32_t headerIndexPos);

// True when the header's resource size and index position fit the file.
bool HeaderSizesFit(int64_t base, int64_t size, int32_t resourceSize, int32_t headerIndexPos);
// True when a sound entry record lies right behind the header.
bool SoundRecordAtStart(TStream &s, int64_t base, int64_t size);

// True when a file whose "FBPR" header was found but whose index is damaged
// still counts as a database (and may be repaired): a sound record lies
// right behind the header, or the header's sizes fit the file and the
// record area starts with the entry type or holds at least one sound
// record. Anything else is not a database and is never written.
bool LooksLikeDatabase(const TRebuiltIndex &rebuilt, bool sizesFit);

}  // namespace zev

#endif  // ZEV_STORE_REZ_REBUILD_H
