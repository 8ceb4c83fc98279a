// Resizing to an exact size. Each axis has its own filter: where it
// shrinks, every result pixel is the area-weighted average of the source
// pixels it covers (no source pixel is skipped, so fine detail does not
// alias); where it grows, bilinear interpolation between pixel centres.
// Only the horizontally resampled source rows that the current result row
// reads are kept (a small ring), so memory stays at a few rows besides the
// result.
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

// Weights in fixed point: 16 fraction bits, rounded so that the taps of
// every result position sum to exactly 1 (a flat picture stays flat).
constexpr int kWeightBits = 16;
constexpr uint32_t kOne = uint32_t(1) << kWeightBits;

struct FixedTap {
  int32_t index;
  uint32_t weight;
};

// The taps of all result positions in one array, `first[i]` .. `first[i + 1]`.
struct TapTable {
  std::vector<uint32_t> first;
  std::vector<FixedTap> taps;
  explicit TapTable(const std::vector<std::vector<Tap>> &w) {
    first.reserve(w.size() + 1);
    for (const auto &t : w) {
      first.push_back(uint32_t(taps.size()));
      uint32_t sum = 0;
      size_t largest = taps.size();
      for (const Tap &tap : t) {
        const uint32_t v = uint32_t(std::lround(double(tap.weight) * kOne));
        if (largest == taps.size() || v > taps[largest].weight)
          largest = taps.size();
        taps.push_back({tap.index, v});
        sum += v;
      }
      taps[largest].weight += kOne - sum; // wraps correctly when the sum is above 1
    }
    first.push_back(uint32_t(taps.size()));
  }
};


// The horizontal filter in the form one source row is resampled with. When
// no result pixel reads more than two source pixels (every enlargement) the
// taps are kept as flat arrays of byte offsets and weights, one pair a pixel.
struct HorizontalPlan {
  const TapTable &taps;
  bool twoTaps = true;
  std::vector<uint32_t> at0, at1; // byte offsets of the two source pixels
  std::vector<uint32_t> w0, w1;
  HorizontalPlan(const TapTable &t, int32_t width) : taps(t) {
    for (int32_t x = 0; x < width && twoTaps; ++x)
      twoTaps = t.first[size_t(x) + 1] - t.first[size_t(x)] <= 2;
    if (!twoTaps)
      return;
    at0.resize(size_t(width));
    at1.resize(size_t(width));
    w0.resize(size_t(width));
    w1.resize(size_t(width));
    for (size_t x = 0; x < size_t(width); ++x) {
      const FixedTap &a = t.taps[t.first[x]];
      const bool two = t.first[x + 1] - t.first[x] == 2;
      const FixedTap &b = two ? t.taps[t.first[x] + 1] : a;
      at0[x] = 3 * uint32_t(a.index);
      at1[x] = 3 * uint32_t(b.index);
      w0[x] = a.weight;
      w1[x] = two ? b.weight : 0;
    }
  }

  // One source row resampled into `row` (3 values a pixel, 8 fraction bits).
  void row(const uint8_t *in, int32_t width, uint16_t *out) const {
    constexpr uint32_t half = uint32_t(1) << (kWeightBits - 9);
    constexpr int shift = kWeightBits - 8;
    if (twoTaps) {
      for (size_t x = 0; x < size_t(width); ++x) {
        const uint8_t *p = in + at0[x], *q = in + at1[x];
        const uint32_t a = w0[x], b = w1[x];
        out[3 * x] = uint16_t((a * p[0] + b * q[0] + half) >> shift);
        out[3 * x + 1] = uint16_t((a * p[1] + b * q[1] + half) >> shift);
        out[3 * x + 2] = uint16_t((a * p[2] + b * q[2] + half) >> shift);
      }
      return;
    }
    for (int32_t x = 0; x < width; ++x) {
      uint32_t b = 0, g = 0, r = 0;
      for (uint32_t k = taps.first[size_t(x)]; k < taps.first[size_t(x) + 1]; ++k) {
        const FixedTap &t = taps.taps[k];
        const uint8_t *p = in + 3 * size_t(t.index);
        b += t.weight * p[0];
        g += t.weight * p[1];
        r += t.weight * p[2];
      }
      out[3 * size_t(x)] = uint16_t((b + half) >> shift);
      out[3 * size_t(x) + 1] = uint16_t((g + half) >> shift);
      out[3 * size_t(x) + 2] = uint16_t((r + half) >> shift);
    }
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
    // the current result row reads, kept with 8 fraction bits; then the
    // vertical blend. The rows one result row reads are consecutive and move
    // forward only, so a ring of as many rows as the widest vertical filter
    // holds every row that is still needed.
    const TapTable wx(weights(src->width, width));
    const TapTable wy(weights(src->height, height));
    const HorizontalPlan plan(wx, width);
    const size_t n = 3 * size_t(width);
    size_t ringRows = 1;
    for (size_t y = 0; y < size_t(height); ++y)
      ringRows = std::max<size_t>(ringRows, wy.first[y + 1] - wy.first[y]);
    std::vector<uint16_t> ring(ringRows * n);
    std::vector<int32_t> held(ringRows, -1);
    auto horizontal = [&](int32_t j) -> const uint16_t * {
      const size_t slot = size_t(j) % ringRows;
      uint16_t *row = ring.data() + slot * n;
      if (held[slot] != j) {
        held[slot] = j;
        plan.row(src->rowTop(j), width, row);
      }
      return row;
    };
    std::vector<uint32_t> acc(n);
    for (int32_t y = 0; y < height; ++y) {
      const uint32_t from = wy.first[size_t(y)], to = wy.first[size_t(y) + 1];
      uint8_t *dst = d.rowTop(y);
      if (to - from == 1) {
        const uint16_t *h = horizontal(wy.taps[from].index);
        for (size_t i = 0; i < n; ++i)
          dst[i] = uint8_t(std::min<uint32_t>((uint32_t(h[i]) + 128) >> 8, 255));
        continue;
      }
      if (to - from == 2) {
        const uint32_t w0 = wy.taps[from].weight, w1 = wy.taps[from + 1].weight;
        const uint16_t *h0 = horizontal(wy.taps[from].index);
        const uint16_t *h1 = horizontal(wy.taps[from + 1].index);
        constexpr uint32_t half = uint32_t(1) << (kWeightBits + 7);
        for (size_t i = 0; i < n; ++i)
          dst[i] = uint8_t(std::min<uint32_t>((w0 * h0[i] + w1 * h1[i] + half) >> (kWeightBits + 8), 255));
        continue;
      }
      std::fill(acc.begin(), acc.end(), 0u);
      for (uint32_t k = from; k < to; ++k) {
        const uint32_t wgt = wy.taps[k].weight;
        const uint16_t *h = horizontal(wy.taps[k].index);
        for (size_t i = 0; i < n; ++i)
          acc[i] += wgt * h[i];
      }
      // Weights sum to 1 and are not negative, so a sum is at most
      // 0xFF00 << 16 and rounding it still fits 32 bits.
      constexpr uint32_t half = uint32_t(1) << (kWeightBits + 7);
      for (size_t i = 0; i < n; ++i)
        dst[i] = uint8_t(std::min<uint32_t>((acc[i] + half) >> (kWeightBits + 8), 255));
    }
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
  out = std::move(d);
  return kOk;
}

} // namespace zevimg::ops
