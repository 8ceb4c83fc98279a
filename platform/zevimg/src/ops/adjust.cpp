// Sharpening and contrast/brightness.
#include "ops.h"

#include "ops_common.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zevimg::ops {

// Unsharp masking over the 3 x 3 neighbourhood: each channel moves away
// from the mean of its eight neighbours by amount/16 of the difference
// (edges repeat their border pixels).
int sharpen(const Dib &in, int amount, Dib &out) {
  if (amount < 0 || amount > 255)
    return kBadHandle;
  Dib src;
  if (int rc = toTrue(in, src); rc < 0)
    return rc;
  if (amount == 0) {
    out = std::move(src);
    return kOk;
  }
  Dib d;
  if (int rc = blank(in, in.width, in.height, 24, d); rc < 0)
    return rc;
  const int w = src.width, h = src.height;
  for (int y = 0; y < h; ++y) {
    const uint8_t *rows[3] = {src.rowTop(std::max(y - 1, 0)), src.rowTop(y), src.rowTop(std::min(y + 1, h - 1))};
    uint8_t *dst = d.rowTop(y);
    for (int x = 0; x < w; ++x) {
      const int xs[3] = {std::max(x - 1, 0), x, std::min(x + 1, w - 1)};
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 3; ++i)
            sum += rows[j][3 * xs[i] + c];
        const int centre = rows[1][3 * x + c];
        const int neighbours = sum - centre;
        // centre + amount/16 * (centre - neighbours/8), rounded
        const int v = centre + int(std::lround(double(amount) * (8 * centre - neighbours) / 128.0));
        dst[3 * x + c] = uint8_t(std::clamp(v, 0, 255));
      }
    }
  }
  out = std::move(d);
  return kOk;
}

// Contrast scales each channel about the middle grey: factor (128 + c) / 128
// below zero (-128 gives flat grey), 128 / (128 - c) above (128 gives a
// hard threshold); brightness is then added. Both clamp at 0 and 255.
int contrastBrightness(const Dib &in, int contrast, int brightness, Dib &out) {
  if (contrast < -128 || contrast > 128 || brightness < -128 || brightness > 128)
    return kBadHandle;
  const double f = contrast >= 0 ? (contrast == 128 ? 256.0 : 128.0 / (128 - contrast)) : (128.0 + contrast) / 128.0;
  std::array<uint8_t, 256> lut{};
  for (int v = 0; v < 256; ++v)
    lut[size_t(v)] = uint8_t(std::clamp(std::lround((v - 128) * f + 128 + brightness), 0L, 255L));
  Dib d;
  if (int rc = copyOf(in, d); rc < 0)
    return rc;
  if (d.bits == 24) {
    for (int32_t y = 0; y < d.height; ++y) {
      uint8_t *row = d.rowTop(y);
      for (size_t i = 0; i < 3 * size_t(d.width); ++i)
        row[i] = lut[row[i]];
    }
  } else {
    for (Rgb &c : d.palette)
      c = Rgb{lut[c.r], lut[c.g], lut[c.b]};
  }
  out = std::move(d);
  return kOk;
}

} // namespace zevimg::ops
