// TIFF decoding from memory: page count, first and second page, and rewrite
// in the variant the file identifies as.
#include "fuzz_common.h"
#include "formats/tiff.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zevimg::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  int format = zevimg::tiffFormatOf(bytes);
  if (format < 0)
    format = 0; // let libtiff refuse it
  const zevimg::Codec *codec = zevimg::codecFor(format);
  if (codec->pages(bytes) > 1) {
    zevimg::Dib d;
    codec->read(bytes, 1, d);
  }
  // A fax variant refuses to write pages deeper than 1 bit; the rewrite is
  // then skipped.
  zevimg::fuzz::decodeAndRewrite(format, bytes);
  return 0;
}
