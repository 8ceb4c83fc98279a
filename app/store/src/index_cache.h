// The index cache: the parsed and checked index of recently opened database
// files, keyed by the file's identity (device, inode), size, modification
// and change times in nanoseconds, and its 12 header bytes. Opening an
// unchanged file then costs a stat and one small read instead of reading
// and checking its whole index, so one bracket per entry stays cheap.
#ifndef ZEV_STORE_INDEX_CACHE_H
#define ZEV_STORE_INDEX_CACHE_H

#include <cstdint>
#include <memory>
#include <optional>

#include "zev/store/rez_index.h"

namespace zev::IndexCache {

struct Hit {
  int64_t base = 0;
  int32_t indexPos = 0;
  std::shared_ptr<TRezIndex> index;  // shared: the file copies it before changing it
};

// The cached index of the file open on `fd`, when the file is unchanged.
std::optional<Hit> Lookup(int fd);
// Remembers the index of the file open on `fd` as it is on disk now.
void Remember(int fd, int64_t base, int32_t indexPos, std::shared_ptr<TRezIndex> index);
// Forgets everything (tests).
void Clear();

}  // namespace zev::IndexCache

#endif  // ZEV_STORE_INDEX_CACHE_H
