#include "media_chunks.h"

#include <algorithm>

#include "zev/objects/file_helpers.h"

namespace zev::media {

bool ChunkCountFits(int32_t size) {
  return size >= 0 && size / kChunk + 1 <= 0xFFFF;
}

void WriteChunks(TStream &s, const uint8_t *data, int32_t size) {
  const int64_t count = size / kChunk + 1;
  s.WriteU16(static_cast<uint16_t>(count));
  int64_t done = 0;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t n = std::min<int64_t>(kChunk, size - done);
    s.Write(data + done, static_cast<size_t>(n));
    done += n;
  }
}

ChunkRead ReadChunks(TStream &s, int32_t size, uint8_t *dest) {
  const int64_t count = s.ReadU16();
  // The whole run must be there (a count short of the size only leaves
  // the rest zero): summary and full reading agree on what is damaged.
  if (size < 0 || size > s.Remaining())
    return ChunkRead::Damaged;
  const int64_t wanted = std::min<int64_t>(size, count * kChunk);
  const int64_t here = s.GetPos();
  if (here < 0 || wanted > s.Remaining())
    return ChunkRead::Damaged;
  if (dest == nullptr) {
    s.Seek(here + wanted);
    return ChunkRead::Ok;
  }
  int64_t done = 0;
  while (done < wanted) {
    const int64_t n = std::min<int64_t>(kChunk, wanted - done);
    s.Read(dest + done, static_cast<size_t>(n));
    done += n;
  }
  return ChunkRead::Ok;
}

ChunkRead LoadChunks(TStream &s, int32_t size, ZevMem &block, bool &noMemory) {
  block = 0;
  noMemory = false;
  // A run longer than what is left of the stream cannot be a stored one:
  // it is not allocated (the count and what follows decide the outcome).
  if (size < 0 || static_cast<int64_t>(size) + 2 > s.Remaining()) {
    (void)s.ReadU16();
    return ChunkRead::Damaged;
  }
  TMemBlock fresh(zev_mem_alloc(static_cast<size_t>(size) + 1));
  TMemLock lock(fresh.get());
  if (!lock.Holds(static_cast<size_t>(size) + 1)) {
    noMemory = true;
    return ReadChunks(s, size, nullptr);
  }
  const ChunkRead r = ReadChunks(s, size, lock.data());
  if (r == ChunkRead::Ok)
    block = fresh.release();
  return r;
}

}  // namespace zev::media
