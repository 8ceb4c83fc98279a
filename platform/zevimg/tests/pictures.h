// Pictures made by code for the image library's tests, and comparisons.
#pragma once

#include "dib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace zevimg::test {

// A picture of the given depth with varied content: a smooth gradient at 24
// bits, random indices over a distinct palette at 1, 4 and 8 bits (grey
// ramp when `grey`).
inline Dib makePicture(int32_t w, int32_t h, uint16_t bits, uint32_t seed = 1, bool grey = false) {
  Dib d = *Dib::make(w, h, bits);
  std::mt19937 rng(seed);
  if (bits == 24) {
    for (int32_t y = 0; y < h; ++y) {
      uint8_t *row = d.rowTop(y);
      for (int32_t x = 0; x < w; ++x) {
        row[3 * x] = uint8_t(x * 255 / std::max(1, w - 1));
        row[3 * x + 1] = uint8_t(y * 255 / std::max(1, h - 1));
        row[3 * x + 2] = uint8_t((x + y) * 127 / std::max(1, w + h - 2) + 64);
      }
    }
    return d;
  }
  const size_t n = size_t(1) << bits;
  for (size_t i = 0; i < n; ++i) {
    if (grey) {
      const uint8_t v = uint8_t(i * 255 / (n - 1));
      d.palette[i] = Rgb{v, v, v};
    } else {
      d.palette[i] = Rgb{uint8_t(i * 37 + 11), uint8_t(255 - i * 13), uint8_t(i * 91 + 7)};
    }
  }
  if (bits == 1 && grey)
    d.palette = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
  // Runs of equal pixels (as real pictures have) with random breaks.
  std::uniform_int_distribution<int> pick(0, int(n) - 1), run(1, 9);
  for (int32_t y = 0; y < h; ++y) {
    int32_t x = 0;
    while (x < w) {
      const int v = pick(rng), len = run(rng);
      for (int k = 0; k < len && x < w; ++k, ++x)
        d.setIndex(x, y, uint8_t(v));
    }
  }
  return d;
}

// First differing pixel colour as text, or "" when both show the same colours.
inline std::string colourDifference(const Dib &a, const Dib &b) {
  if (a.width != b.width || a.height != b.height)
    return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " vs " +
           std::to_string(b.width) + "x" + std::to_string(b.height);
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x)
      if (!(a.color(x, y) == b.color(x, y)))
        return "pixel " + std::to_string(x) + "," + std::to_string(y);
  return "";
}

// Peak signal-to-noise ratio over the three colour channels, in dB.
inline double psnr(const Dib &a, const Dib &b) {
  double sum = 0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x) {
      Rgb p = a.color(x, y), q = b.color(x, y);
      sum += double(p.r - q.r) * (p.r - q.r) + double(p.g - q.g) * (p.g - q.g) +
             double(p.b - q.b) * (p.b - q.b);
    }
  const double mse = sum / (3.0 * a.width * a.height);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace zevimg::test
