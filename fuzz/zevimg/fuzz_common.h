// Shared set-up of the image-library fuzz targets: a lower pixel limit (so
// inputs explore instead of allocating), no diagnostic trail writes, and a
// re-encode of small decoded pictures through the same family's writer.
#pragma once

#include "codec.h"
#include "library.h"

#include <cstdlib>

namespace zevimg::fuzz {

inline void setUp() {
  setPixelLimit(uint64_t(1) << 22);
  setTrailEnabled(false);
}

// Decodes with the codec of `format`; a picture that comes back is checked
// for consistency and, when small, written again and read back.
inline void decodeAndRewrite(int format, std::span<const uint8_t> bytes, int page = 0) {
  const Codec *codec = codecFor(format);
  if (!codec || !codec->read)
    std::abort();
  Dib d;
  if (codec->read(bytes, page, d) < 0)
    return;
  if (d.pixels.size() != d.stride() * size_t(d.height))
    std::abort(); // a codec returned an inconsistent picture
  if (uint64_t(d.width) * uint64_t(d.height) > 1u << 16 || !codec->write)
    return;
  std::vector<uint8_t> again;
  if (encodeRows(rowsOf(d), format, WriteOptions{}, again) < 0)
    return;
  Dib back;
  if (decodeBytes(again, 0, back) < 0 || back.width != d.width || back.height != d.height)
    std::abort(); // our own file must read back
}

} // namespace zevimg::fuzz
