// Expands arbitrary bytes as a packed file held in memory. The expander must
// stay inside its buffers, never produce more than the header's unpacked
// size, and produce exactly that much whenever it reports success.
#include <cstddef>
#include <cstdint>

#include "lh5unpack/extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto r = lh5unpack::expandMemory({data, size}, size_t{1} << 18);
  if (r.member && r.data.size() > r.header.unpackedSize)
    __builtin_trap();
  if (r.result == 1 && r.data.size() != r.header.unpackedSize)
    __builtin_trap();
  return 0;
}
