// Sharpening, contrast and brightness.
#include "ops/ops.h"
#include "pictures.h"

#include <gtest/gtest.h>

namespace zevimg {
namespace {

using test::colourDifference;
using test::makePicture;

// Builds a one-row 24-bit picture with one pixel for each level. All three bytes of a pixel get
// the same value, so the channel order does not matter to the tests that use it.
Dib greyLevels(std::initializer_list<uint8_t> levels) {
  Dib d = *Dib::make(int32_t(levels.size()), 1, 24);
  int32_t x = 0;
  for (uint8_t v : levels) {
    std::fill(d.rowTop(0) + 3 * x, d.rowTop(0) + 3 * x + 3, v);
    ++x;
  }
  return d;
}

// Contrast scales the distance from 128 and brightness is then added, with the result held to
// 0..255. At contrast -64, level 64 gives 128 - 64/2 = 96. At brightness 50, level 255 would be
// 305 and becomes 255. Contrast -128 flattens everything to 128.
TEST(OpsAdjust, ContrastAndBrightnessTable) {
  struct Case {
    int contrast, brightness;
    std::vector<uint8_t> want; // for grey levels 0, 64, 128, 192, 255
  };
  const Case cases[] = {
      {0, 0, {0, 64, 128, 192, 255}},
      {0, 50, {50, 114, 178, 242, 255}},
      {0, -128, {0, 0, 0, 64, 127}},
      {-64, 0, {64, 96, 128, 160, 192}},  // half contrast
      {64, 0, {0, 0, 128, 255, 255}},     // double contrast
      {-128, 0, {128, 128, 128, 128, 128}},
      {128, 0, {0, 0, 128, 255, 255}},
  };
  const Dib src = greyLevels({0, 64, 128, 192, 255});
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.contrast << "/" << c.brightness);
    Dib out;
    ASSERT_EQ(ops::contrastBrightness(src, c.contrast, c.brightness, out), kOk);
    for (int32_t x = 0; x < 5; ++x)
      EXPECT_EQ(out.color(x, 0), (Rgb{c.want[size_t(x)], c.want[size_t(x)], c.want[size_t(x)]})) << x;
  }
}

TEST(OpsAdjust, PalettePicturesKeepDepthAndIndices) {
  const Dib src = makePicture(8, 3, 4, 2);
  Dib out;
  ASSERT_EQ(ops::contrastBrightness(src, 20, -10, out), kOk);
  EXPECT_EQ(out.bits, 4);
  // With a palette the adjustment goes into the palette entries, so the index data must come back
  // byte for byte.
  EXPECT_EQ(out.pixels, src.pixels);
  EXPECT_NE(out.palette, src.palette);
}

TEST(OpsAdjust, ValuesOutOfRangeAreRefused) {
  Dib out;
  // 129 and -129 lie one step outside the range, as the table above has contrast accepted at both
  // -128 and 128.
  for (auto [c, b] : {std::pair{129, 0}, std::pair{0, -129}, std::pair{-200, 0}})
    EXPECT_EQ(ops::contrastBrightness(makePicture(2, 2, 24), c, b, out), kBadHandle);
  EXPECT_EQ(ops::sharpen(makePicture(2, 2, 24), -1, out), kBadHandle);
  EXPECT_EQ(ops::sharpen(makePicture(2, 2, 24), 256, out), kBadHandle);
}

TEST(OpsAdjust, SharpenRaisesEdgesAndLeavesFlatAreas) {
  // A step from 100 to 150: sharpening makes the dark side darker and the
  // light side lighter at the edge, and leaves the flat parts alone.
  const Dib step = greyLevels({100, 100, 100, 150, 150, 150});
  Dib out;
  ASSERT_EQ(ops::sharpen(step, 16, out), kOk);
  EXPECT_EQ(out.bits, 24);
  EXPECT_EQ(out.color(0, 0).r, 100);
  // Pixels 2 and 3 are the two sides of the step. Pixels 0 and 5 have only neighbours of their own
  // level and must keep it.
  EXPECT_LT(out.color(2, 0).r, 100);
  EXPECT_GT(out.color(3, 0).r, 150);
  EXPECT_EQ(out.color(5, 0).r, 150);
  Dib more;
  ASSERT_EQ(ops::sharpen(step, 64, more), kOk);
  // A larger amount must push the dark side further down than 16 did.
  EXPECT_LT(more.color(2, 0).r, out.color(2, 0).r);
  // Amount 0 changes nothing but the depth.
  const Dib pal = makePicture(6, 4, 8, 1);
  ASSERT_EQ(ops::sharpen(pal, 0, out), kOk);
  EXPECT_EQ(colourDifference(pal, out), "");
}

} // namespace
} // namespace zevimg
