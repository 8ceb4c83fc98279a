// Resizing to an exact size. Each axis has its own filter: where it
// shrinks, every result pixel is the area-weighted average of the source
// pixels it covers (no source pixel is skipped, so fine detail does not
// alias); where it grows, bilinear interpolation between pixel centres.
// Only the horizontally resampled source rows that the current result row
// reads are kept, so memory stays at a few rows besides the result.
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

// Weights are never negative, so the sums are too: adding a half and
// truncating rounds them.
inline uint8_t clampByte(float v) {
  const int i = int(v + 0.5f);
  return uint8_t(i > 255 ? 255 : i);
}

// The taps of all result positions in one array, `first[i]` .. `first[i + 1]`.
struct TapTable {
  std::vector<uint32_t> first;
  std::vector<Tap> taps;
  explicit TapTable(const std::vector<std::vector<Tap>> &w) {
    first.reserve(w.size() + 1);
    for (const auto &t : w) {
      first.push_back(uint32_t(taps.size()));
      taps.insert(taps.end(), t.begin(), t.end());
    }
    first.push_back(uint32_t(taps.size()));
  }
};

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
    // Horizontal pass first, one source row at a time and only for the rows
    // the current result row reads (rows behind it are dropped), then the
    // vertical blend over contiguous rows.
    const TapTable wx(weights(src->width, width));
    const TapTable wy(weights(src->height, height));
    const size_t n = 3 * size_t(width);
    std::vector<std::vector<float>> rows(size_t(src->height));
    int32_t dropped = 0;
    auto horizontal = [&](int32_t j) -> const float * {
      std::vector<float> &row = rows[size_t(j)];
      if (row.empty()) {
        row.resize(n);
        const uint8_t *in = src->rowTop(j);
        for (int32_t x = 0; x < width; ++x) {
          float b = 0, g = 0, r = 0;
          for (uint32_t k = wx.first[size_t(x)]; k < wx.first[size_t(x) + 1]; ++k) {
            const Tap &t = wx.taps[k];
            const uint8_t *p = in + 3 * size_t(t.index);
            b += t.weight * p[0];
            g += t.weight * p[1];
            r += t.weight * p[2];
          }
          row[3 * size_t(x)] = b;
          row[3 * size_t(x) + 1] = g;
          row[3 * size_t(x) + 2] = r;
        }
      }
      return row.data();
    };
    std::vector<float> acc(n);
    for (int32_t y = 0; y < height; ++y) {
      const uint32_t from = wy.first[size_t(y)], to = wy.first[size_t(y) + 1];
      const int32_t lowest = wy.taps[from].index;
      for (; dropped < lowest; ++dropped)
        std::vector<float>().swap(rows[size_t(dropped)]);
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (uint32_t k = from; k < to; ++k) {
        const float wgt = wy.taps[k].weight;
        const float *h = horizontal(wy.taps[k].index);
        for (size_t i = 0; i < n; ++i)
          acc[i] += wgt * h[i];
      }
      uint8_t *dst = d.rowTop(y);
      for (size_t i = 0; i < n; ++i)
        dst[i] = clampByte(acc[i]);
    }
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
  out = std::move(d);
  return kOk;
}

} // namespace zevimg::ops
