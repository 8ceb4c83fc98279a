// Resizing to an exact size. Each axis has its own filter: where it
// shrinks, every result pixel is the area-weighted average of the source
// pixels it covers (no source pixel is skipped, so fine detail does not
// alias); where it grows, bilinear interpolation between pixel centres.
// The vertical pass runs one result row at a time, so memory stays at a
// row of the source besides the result.
#include "ops.h"

#include "ops_common.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace zevimg::ops {
namespace {

struct Tap {
  int32_t index;
  float weight;
};

// For every result position, the source positions it reads and their
// weights (summing to 1).
std::vector<std::vector<Tap>> weights(int32_t from, int32_t to) {
  std::vector<std::vector<Tap>> w(static_cast<size_t>(to));
  if (to == from) {
    for (int32_t i = 0; i < to; ++i)
      w[size_t(i)] = {{i, 1.0f}};
    return w;
  }
  const double scale = double(from) / to;
  for (int32_t i = 0; i < to; ++i) {
    auto &taps = w[size_t(i)];
    if (to < from) {
      const double lo = i * scale, hi = (i + 1) * scale;
      for (int32_t j = int32_t(lo); j < from && j < hi; ++j) {
        const double cover = std::min<double>(hi, j + 1) - std::max<double>(lo, j);
        if (cover > 0)
          taps.push_back({j, float(cover / scale)});
      }
    } else {
      const double centre = (i + 0.5) * scale - 0.5;
      int32_t j0 = int32_t(std::floor(centre));
      const double f = centre - j0;
      const int32_t a = std::clamp(j0, 0, from - 1), b = std::clamp(j0 + 1, 0, from - 1);
      if (a == b || f == 0)
        taps.push_back({a, 1.0f});
      else
        taps = {{a, float(1 - f)}, {b, float(f)}};
    }
  }
  return w;
}

inline uint8_t clampByte(float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

} // namespace

int resize(const Dib &in, int32_t width, int32_t height, Dib &out) {
  if (width <= 0 || height <= 0)
    return kBadHandle;
  Dib converted;
  const Dib *src = &in;
  if (in.bits != 24) {
    if (int rc = toTrue(in, converted); rc < 0)
      return rc;
    src = &converted;
  }
  Dib d;
  if (int rc = blank(in, width, height, 24, d); rc < 0)
    return rc;
  try {
    const auto wx = weights(src->width, width);
    const auto wy = weights(src->height, height);
    std::vector<float> acc(3 * size_t(src->width));
    for (int32_t y = 0; y < height; ++y) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (const Tap &t : wy[size_t(y)]) {
        const uint8_t *row = src->rowTop(t.index);
        for (size_t i = 0; i < acc.size(); ++i)
          acc[i] += t.weight * row[i];
      }
      uint8_t *dst = d.rowTop(y);
      for (int32_t x = 0; x < width; ++x) {
        float b = 0, g = 0, r = 0;
        for (const Tap &t : wx[size_t(x)]) {
          const float *p = acc.data() + 3 * size_t(t.index);
          b += t.weight * p[0];
          g += t.weight * p[1];
          r += t.weight * p[2];
        }
        dst[3 * size_t(x)] = clampByte(b);
        dst[3 * size_t(x) + 1] = clampByte(g);
        dst[3 * size_t(x) + 2] = clampByte(r);
      }
    }
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
  out = std::move(d);
  return kOk;
}

} // namespace zevimg::ops
