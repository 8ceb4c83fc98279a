// JPEG decoding from memory: full size, scaled for thumbnails, deferred
// (checked at a reduced size, full pixels later), and rewrite. A deferred
// load must succeed exactly when a full decode does, and give its pixels.
#include "formats/jpeg.h"
#include "fuzz_common.h"

#include <cstdlib>

namespace {

void previewSize(void *work, int32_t, int32_t, int32_t *minW, int32_t *minH) {
  const auto seed = *static_cast<const uint8_t *>(work);
  *minW = 1 + (seed & 0x0F) * 16;
  *minH = 1 + (seed >> 4) * 12;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zevimg::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  zevimg::fuzz::decodeAndRewrite(13, bytes);
  zevimg::Dib d;
  zevimg::readJpegScaled(bytes, 64, 48, d);

  zevimg::Dib full;
  const int fullResult = zevimg::codecFor(13)->read(bytes, 0, full);
  uint8_t seed = size > 0 ? data[size - 1] : 0;
  zevimg::DeferredPicture deferred;
  const int deferredResult =
      zevimg::readJpegDeferred(std::vector<uint8_t>(data, data + size), previewSize, &seed, deferred);
  if ((fullResult < 0) != (deferredResult < 0))
    std::abort(); // the check at load must answer as the full decode does
  if (deferredResult < 0)
    return 0;
  if (deferred.shell.width != full.width || deferred.shell.height != full.height ||
      deferred.shell.bits != full.bits || deferred.shell.palette != full.palette)
    std::abort();
  zevimg::Dib later;
  if (deferred.decode(deferred.source, later) < 0 || later.pixels != full.pixels)
    std::abort();
  return 0;
}
