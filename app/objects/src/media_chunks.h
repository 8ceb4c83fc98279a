// Chunked byte runs of the sound and video records: a 16-bit chunk count,
// then chunks of at most 16384 bytes. Reading is bounded by the bytes left
// in the stream; nothing is allocated from a size the stream cannot hold.
#ifndef ZEV_OBJECTS_MEDIA_CHUNKS_H
#define ZEV_OBJECTS_MEDIA_CHUNKS_H

#include <cstdint>

#include <zev/host.h>

#include "zev/store/stream.h"

namespace zev::media {

inline constexpr int32_t kChunk = 16384;

// True when `size` bytes can be written with a 16-bit chunk count.
bool ChunkCountFits(int32_t size);

// Writes the chunk count size div 16384 + 1 and `size` bytes from `data`
// (which must hold them) in chunks.
void WriteChunks(TStream &stream, const uint8_t *data, int32_t size);

// How reading the chunks of a `size`-byte run ended.
enum class ChunkRead {
  Ok,
  Damaged,  // negative size, or a run longer than the rest of the stream
};

// Reads the chunk count and the chunks of a `size`-byte run into `dest`
// (at least `size` bytes), or skips them when `dest` is null. Chunks past
// the size are empty; a count short of the size leaves the rest of `dest`
// as it is. When damaged the stream is left just after the count.
ChunkRead ReadChunks(TStream &stream, int32_t size, uint8_t *dest);

// Reads the chunks of a `size`-byte run into a new zero-filled block of
// size + 1 bytes, which `block` receives (0 when the run was skipped or
// could not be read). `noMemory` is set when the block could not be had
// (the chunks are then skipped, keeping the place in the stream).
ChunkRead LoadChunks(TStream &stream, int32_t size, ZevMem &block, bool &noMemory);

}  // namespace zev::media

#endif  // ZEV_OBJECTS_MEDIA_CHUNKS_H
