// GIF decoding from memory, and rewrite.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zevimg::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zevimg::fuzz::decodeAndRewrite(4, std::span<const uint8_t>(data, size));
  return 0;
}
