// A colour channel of a bit-field pixel (16- or 32-bit bitmaps): where its
// bits lie and how a pixel's value scales to 8 bits.
#pragma once

#include <bit>
#include <cstdint>

namespace zevimg {

struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int width = 0;
  explicit Channel(uint32_t m) : mask(m) {
    if (m) {
      shift = std::countr_zero(m);
      width = std::popcount(m);
    }
  }
  // Masks must be one run of set bits.
  bool contiguous() const { return mask == 0 || ((mask >> shift) & ((mask >> shift) + 1)) == 0; }
  uint8_t value(uint32_t pixel) const {
    if (!mask)
      return 0;
    uint32_t v = (pixel & mask) >> shift;
    if (width >= 8)
      return uint8_t(v >> (width - 8));
    // Replicate the high bits into the low ones so full scale maps to 255.
    uint32_t maxv = (uint32_t(1) << width) - 1;
    return uint8_t((v * 255 + maxv / 2) / maxv);
  }
};

} // namespace zevimg
