#include "fuzz_common.h"

#include "codec.h"
#include "library.h"

#include <cstdlib>
#include <span>
#include <vector>

namespace zevfuzz {

void setUp() {
  // Small pictures only: the fuzzer explores formats, not allocation.
  zevimg::setPixelLimit(uint64_t(1) << 20);
  zevimg::setTrailEnabled(false);
}

void exercise(const uint8_t *data, size_t size, std::initializer_list<int> formats) {
  const std::span<const uint8_t> bytes(data ? data : reinterpret_cast<const uint8_t *>(""), size);
  (void)zevimg::identifyBytes(bytes, true);
  for (int format : formats) {
    const zevimg::Codec *codec = zevimg::codecFor(format);
    if (!codec)
      std::abort();
    (void)codec->sniff(bytes);
    const int pages = codec->pages ? codec->pages(bytes) : 1;
    for (int page = 0; page < (pages > 0 ? pages : 1) && page < 4; ++page) {
      zevimg::Dib picture;
      if (codec->read(bytes, page, picture) < 0)
        continue;
      if (picture.width <= 0 || picture.height <= 0 || picture.pixels.size() != picture.stride() * size_t(picture.height))
        std::abort();
      if (uint64_t(picture.width) * uint64_t(picture.height) > (uint64_t(1) << 16))
        continue; // large pictures: decoding is the point, writing them only slows the run
      std::vector<uint8_t> written;
      if (!codec->write || codec->write(zevimg::rowsOf(picture), zevimg::WriteOptions{}, written) < 0)
        continue; // a depth the format cannot hold
      zevimg::Dib again;
      if (codec->read(written, 0, again) < 0 || again.width != picture.width || again.height != picture.height)
        std::abort();
    }
  }
}

} // namespace zevfuzz
