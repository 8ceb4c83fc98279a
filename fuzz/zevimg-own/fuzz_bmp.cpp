// Fuzz target: the image library's own codecs of formats 1, 12.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zevfuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zevfuzz::exercise(data, size, {1, 12});
  return 0;
}
