// Fuzz target: the image library's own codecs of formats 2, 11.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zevfuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zevfuzz::exercise(data, size, {2, 11});
  return 0;
}
