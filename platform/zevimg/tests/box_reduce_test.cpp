// Box reduction (the first step of a small rendering such as a thumbnail):
// every output pixel is the rounded average of its box, the partial boxes at
// the right and bottom edges included, at every depth.
#include "box_reduce.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <random>

namespace zevimg {
namespace {

// Noise in every channel, so that a box, a channel or a row taken for
// another shows.
Dib noisePicture(int32_t w, int32_t h, uint16_t bits, uint32_t seed) {
  if (bits != 24)
    return test::makePicture(w, h, bits, seed);
  Dib d = *Dib::make(w, h, 24);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < 3 * w; ++x)
      d.rowTop(y)[x] = static_cast<uint8_t>(rng());
  return d;
}

// The average of one box, pixel by pixel.
QRgb boxAverage(const Dib &d, int32_t f, int32_t ox, int32_t oy) {
  uint64_t r = 0, g = 0, b = 0, n = 0;
  for (int32_t y = oy * f; y < std::min(d.height, (oy + 1) * f); ++y)
    for (int32_t x = ox * f; x < std::min(d.width, (ox + 1) * f); ++x) {
      const Rgb c = d.color(x, y);
      r += c.r;
      g += c.g;
      b += c.b;
      ++n;
    }
  return qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n));
}

TEST(BoxReduce, EveryPixelIsTheRoundedAverageOfItsBox) {
  struct Case {
    int32_t w, h;
    uint16_t bits;
    int32_t f;
  };
  const Case cases[] = {
      {64, 48, 24, 2},  {61, 47, 24, 4},  {200, 150, 24, 12}, {7, 5, 24, 3}, {5, 9, 24, 10},
      {33, 17, 8, 4},   {30, 20, 4, 3},   {45, 13, 1, 5},     {16, 16, 24, 1},
      // Bands of more than 257 rows need wider column sums.
      {523, 270, 24, 258}, {300, 600, 8, 290},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.bits << " bits, boxes of " << c.f);
    const Dib d = noisePicture(c.w, c.h, c.bits, static_cast<uint32_t>(c.w * 31 + c.h));
    const QImage out = boxReduced(d, c.f);
    ASSERT_EQ(out.width(), (c.w + c.f - 1) / c.f);
    ASSERT_EQ(out.height(), (c.h + c.f - 1) / c.f);
    for (int32_t oy = 0; oy < out.height(); ++oy)
      for (int32_t ox = 0; ox < out.width(); ++ox)
        ASSERT_EQ(out.pixel(ox, oy), boxAverage(d, c.f, ox, oy)) << "at " << ox << "," << oy;
  }
}

} // namespace
} // namespace zevimg
