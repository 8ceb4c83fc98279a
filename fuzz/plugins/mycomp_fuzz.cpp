// The sample codec on payload blocks as they come from a database file: any
// size variable, any contents. Success must give a new block with the same
// bytes and the old one freed; failure must leave everything as it was.
#include "transform.h"

#include <zev/host.h>

#include <cstdlib>
#include <cstring>

namespace {
int quiet(void *, const char *, const char *, unsigned) { return ZEV_IDOK; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zev_set_message_box_hook(quiet, nullptr);
  if (size < 5)
    return 0;
  const bool compress = data[0] & 1;
  int32_t declared;
  std::memcpy(&declared, data + 1, 4);
  const uint8_t *payload = data + 5;
  const size_t payloadSize = size - 5;

  const size_t live = zev_mem_live_blocks();
  ZevMem block = zev_mem_alloc(payloadSize);
  if (!block)
    return 0;
  std::memcpy(zev_mem_lock(block), payload, payloadSize);
  zev_mem_unlock(block);

  ZevMem handle = block;
  int32_t count = declared;
  const bool ok = usercodec::transformPayload(usercodec::hostMemory(), &handle, &count, compress);
  const bool inRange = declared >= 0 && size_t(declared) <= payloadSize;
  if (ok != inRange)
    std::abort();
  if (ok) {
    if (handle == block || count != declared || zev_mem_size(block) != 0 ||
        zev_mem_size(handle) < size_t(count) + ZEV_MEM_SLACK)
      std::abort();
    if (count && std::memcmp(zev_mem_lock(handle), payload, size_t(count)) != 0)
      std::abort();
    if (count)
      zev_mem_unlock(handle);
  } else {
    if (handle != block || count != declared ||
        std::memcmp(zev_mem_lock(block), payload, payloadSize) != 0 || zev_mem_unlock(block) != 0)
      std::abort();
  }
  zev_mem_free(handle);
  if (zev_mem_live_blocks() != live)
    std::abort();
  return 0;
}
