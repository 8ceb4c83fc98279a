// Fuzz target: the image library's own codecs of formats 3.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zevfuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zevfuzz::exercise(data, size, {3});
  return 0;
}
