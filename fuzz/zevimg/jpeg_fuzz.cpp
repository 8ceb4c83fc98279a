// JPEG decoding from memory: full size, scaled for thumbnails, and rewrite.
#include "formats/jpeg.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zevimg::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  zevimg::fuzz::decodeAndRewrite(13, bytes);
  zevimg::Dib d;
  zevimg::readJpegScaled(bytes, 64, 48, d);
  return 0;
}
