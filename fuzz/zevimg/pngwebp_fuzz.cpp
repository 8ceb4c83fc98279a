// PNG and WebP decoding from memory (the first byte's signature decides
// which reader sees most inputs; both run on every input), and rewrite.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zevimg::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  zevimg::fuzz::decodeAndRewrite(zevimg::kFormatPng, bytes);
  zevimg::fuzz::decodeAndRewrite(zevimg::kFormatWebp, bytes);
  return 0;
}
