// Resizing to an exact size.
#include "library.h"
#include "ops/ops.h"
#include "pictures.h"

#include <gtest/gtest.h>

namespace zevimg {
namespace {

using test::makePicture;

TEST(OpsResize, GivesExactlyTheAskedSizeInTrueColour) {
  for (uint16_t bits : {1, 4, 8, 24})
    for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 50}, std::pair{200, 7}, std::pair{17, 17}}) {
      SCOPED_TRACE(testing::Message() << bits << " bits to " << w << "x" << h);
      Dib out;
      ASSERT_EQ(ops::resize(makePicture(23, 11, bits, 3), w, h, out), kOk);
      EXPECT_EQ(out.width, w);
      EXPECT_EQ(out.height, h);
      EXPECT_EQ(out.bits, 24);
    }
}

TEST(OpsResize, SameSizeKeepsEveryPixel) {
  const Dib src = makePicture(19, 8, 8, 9);
  Dib out;
  ASSERT_EQ(ops::resize(src, 19, 8, out), kOk);
  EXPECT_EQ(test::colourDifference(src, out), "");
}

TEST(OpsResize, ShrinkingAveragesAreas) {
  // A 4 x 2 checkerboard of black and white shrinks to 2 x 1 mid grey: the
  // average of the areas, not a sample of one pixel.
  Dib board = *Dib::make(4, 2, 24);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x)
      if ((x + y) % 2)
        std::fill(board.rowTop(y) + 3 * x, board.rowTop(y) + 3 * x + 3, uint8_t(255));
  Dib out;
  ASSERT_EQ(ops::resize(board, 2, 1, out), kOk);
  EXPECT_EQ(out.color(0, 0), (Rgb{128, 128, 128}));
  EXPECT_EQ(out.color(1, 0), (Rgb{128, 128, 128}));
  // Shrinking by a non-integer factor keeps a flat picture flat.
  Dib flat = *Dib::make(10, 10, 24);
  std::fill(flat.pixels.begin(), flat.pixels.end(), uint8_t(77));
  ASSERT_EQ(ops::resize(flat, 3, 7, out), kOk);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 3; ++x)
      ASSERT_EQ(out.color(x, y), (Rgb{77, 77, 77}));
}

TEST(OpsResize, GrowingInterpolatesBetweenPixels) {
  // 2 x 1, black then white, grown to 4 x 1: the ends keep their colour, the
  // middle two lie in between, rising left to right.
  Dib two = *Dib::make(2, 1, 24);
  std::fill(two.rowTop(0) + 3, two.rowTop(0) + 6, uint8_t(255));
  Dib out;
  ASSERT_EQ(ops::resize(two, 4, 1, out), kOk);
  EXPECT_EQ(out.color(0, 0).r, 0);
  EXPECT_EQ(out.color(3, 0).r, 255);
  EXPECT_GT(out.color(1, 0).r, 0);
  EXPECT_LT(out.color(1, 0).r, out.color(2, 0).r);
  EXPECT_LT(out.color(2, 0).r, 255);
  EXPECT_EQ(int(out.color(1, 0).r) + out.color(2, 0).r, 255);
}

TEST(OpsResize, ExtremeRatiosKeepAFlatPictureFlat) {
  struct Case {
    int32_t fromW, fromH, toW, toH;
  };
  for (Case c : {Case{70000, 1, 1, 1}, Case{1, 2, 3000, 7}, Case{997, 3, 13, 1000}, Case{5, 5, 4, 4}}) {
    SCOPED_TRACE(testing::Message() << c.fromW << "x" << c.fromH << " to " << c.toW << "x" << c.toH);
    Dib flat = *Dib::make(c.fromW, c.fromH, 24);
    for (int32_t y = 0; y < c.fromH; ++y)
      for (int32_t x = 0; x < c.fromW; ++x) {
        uint8_t *p = flat.rowTop(y) + 3 * size_t(x);
        p[0] = 255;
        p[1] = 1;
        p[2] = 133;
      }
    Dib out;
    ASSERT_EQ(ops::resize(flat, c.toW, c.toH, out), kOk);
    for (int32_t y = 0; y < c.toH; ++y)
      for (int32_t x = 0; x < c.toW; ++x)
        ASSERT_EQ(out.color(x, y), (Rgb{133, 1, 255})) << x << "," << y;
  }
}

TEST(OpsResize, BadSizesAreRefused) {
  Dib out;
  out.width = 3;
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, -1}, std::pair{70000, 70000}})
    EXPECT_LT(ops::resize(makePicture(4, 4, 24), w, h, out), 0) << w << "x" << h;
  EXPECT_EQ(out.width, 3);
}

} // namespace
} // namespace zevimg
