// The size arithmetic: rounding, the placeable size rule, the shrinking fit
// (with the boxes where shrinking can no longer change the size) and the
// extent and device conversions.
#include <zev/metafile/meta_fit.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace zev {
namespace {

TEST(MulDivRound, RoundsHalvesAwayFromZero) {
  struct Case {
    int64_t value, num, den, expected;
  };
  const Case cases[] = {
      {15, 1, 2, 8},    {-15, 1, 2, -8}, {14, 1, 2, 7},   {-14, 1, 2, -7}, {3, -1, 2, -2},
      {-3, -1, 2, 2},   {3, 1, -2, -2},  {10, 95, 100, 10}, {9, 95, 100, 9}, {11, 95, 100, 10},
      {1440, 96, 1440, 96}, {720, 96, 1440, 48}, {7, 96, 1440, 0}, {8, 96, 1440, 1},
      {0, -5, 3, 0},    {5, 0, 3, 0},    {42, 7, 0, 42},
      // Products beyond 64 bits are exact and saturate only in the result.
      {std::numeric_limits<int64_t>::max(), 2, 2, std::numeric_limits<int64_t>::max()},
      {std::numeric_limits<int64_t>::min(), 1, 1, -std::numeric_limits<int64_t>::max()},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MulDivRound(c.value, c.num, c.den), c.expected) << c.value << " x " << c.num << " / " << c.den;
}

TEST(MulDivRound, SixteenBitFormSaturates) {
  EXPECT_EQ(MulDivRound16(32767, 96, 1), 32767);
  EXPECT_EQ(MulDivRound16(-32768, 96, 1), -32768);
  EXPECT_EQ(MulDivRound16(1000, 96, 1440), 67);
}

TEST(PlaceableScreenSize, FollowsTheBoxAndItsUnits) {
  struct Case {
    int16_t left, top, right, bottom;
    int upi;
    QSize dpi, expected;
  };
  const Case cases[] = {
      // A box from (0, 0) is taken as it stands, whatever its units.
      {0, 0, 1000, 500, 1440, {96, 96}, {1000, 500}},
      {0, 0, 1000, 500, 1, {96, 96}, {1000, 500}},
      {0, 0, 1000, 500, 0, {120, 72}, {1000, 500}},
      // Any other box: right and bottom scaled to the screen.
      {10, 10, 1440, 720, 1440, {96, 96}, {96, 48}},
      {0, 5, 1440, 720, 1440, {120, 72}, {120, 36}},
      {-100, 0, 2540, 1270, 2540, {96, 96}, {96, 48}},
      {10, 10, 15, 15, 10, {1, 1}, {2, 2}},  // 1.5 rounds away from zero
      // Units per inch below 1: factor 1.
      {10, 10, 300, 200, 0, {96, 96}, {300, 200}},
      // Results beyond 16 bits saturate.
      {1, 1, 32767, -32768, 1, {96, 96}, {32767, -32768}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PlaceableScreenSize(c.left, c.top, c.right, c.bottom, c.upi, c.dpi), c.expected)
        << c.left << "," << c.top << "," << c.right << "," << c.bottom << " upi " << c.upi;
}

TEST(FitPlaceable, ShrinksInFivePercentStepsAndCentres) {
  struct Case {
    QSize picture, box;
    QSize size;
    QPoint origin;
    int steps;
    bool fits;
  };
  const Case cases[] = {
      // 1000 x 500 into 202 x 202: shrunk until the width is below 200.
      {{1000, 500}, {202, 202}, {194, 97}, {3, 51}, 32, true},
      {{500, 1000}, {202, 202}, {97, 194}, {51, 3}, 32, true},
      // A picture that fits is not enlarged, only centred.
      {{96, 48}, {262, 224}, {96, 48}, {82, 87}, 0, true},
      {{300, 200}, {262, 224}, {257, 172}, {1, 25}, 3, true},
      // Equal to the box is not inside the box less 2.
      {{262, 224}, {262, 224}, {249, 213}, {5, 4}, 1, true},
      {{32767, 32767}, {262, 224}, {215, 215}, {22, 3}, 98, true},
      // A negative width always counts as fitting; the height decides.
      {{-500, 1000}, {202, 202}, {-97, 194}, {148, 3}, 32, true},
  };
  for (const Case &c : cases) {
    const TMetaFit fit = FitPlaceable(c.picture, c.box);
    EXPECT_EQ(fit.size, c.size) << c.picture.width() << "x" << c.picture.height();
    EXPECT_EQ(fit.origin, c.origin) << c.picture.width() << "x" << c.picture.height();
    EXPECT_EQ(fit.steps, c.steps) << c.picture.width() << "x" << c.picture.height();
    EXPECT_EQ(fit.fits, c.fits) << c.picture.width() << "x" << c.picture.height();
  }
}

TEST(FitPlaceable, SmallBoxesEndWhereRoundingStopsTheShrinking) {
  struct Case {
    QSize picture, box;
    QSize size;
    QPoint origin;
    int steps;
  };
  const Case cases[] = {
      // 10 x 0.95 rounds back to 10: a box of 12 can never be reached.
      {{100, 100}, {12, 12}, {10, 10}, {0, 0}, 43},
      {{10, 10}, {12, 12}, {10, 10}, {0, 0}, 0},
      {{20, 20}, {10, 10}, {10, 10}, {-1, -1}, 10},
      {{1000, 1000}, {0, 0}, {10, 10}, {-6, -6}, 88},
      // A zero width never gets below a box width of 2 less 2.
      {{0, 1000}, {2, 202}, {0, 10}, {0, 95}, 88},
      {{0, 0}, {1, 1}, {0, 0}, {0, 0}, 0},
      {{5, 3}, {-40, -40}, {5, 3}, {-23, -22}, 0},
  };
  for (const Case &c : cases) {
    const TMetaFit fit = FitPlaceable(c.picture, c.box);
    EXPECT_FALSE(fit.fits);
    EXPECT_EQ(fit.size, c.size) << c.picture.width() << "x" << c.picture.height() << " in " << c.box.width();
    EXPECT_EQ(fit.origin, c.origin) << c.picture.width() << "x" << c.picture.height() << " in " << c.box.width();
    EXPECT_EQ(fit.steps, c.steps) << c.picture.width() << "x" << c.picture.height() << " in " << c.box.width();
  }
}

TEST(FitPlaceable, EndsForEveryBoxAndNeverEnlarges) {
  // Every picture size class against every small box: the loop ends, the
  // result is either inside the box or a size that no step changes, and no
  // value grows.
  const int sizes[] = {-32768, -1000, -11, -10, -1, 0, 1, 9, 10, 11, 12, 13, 21, 100, 1000, 32767};
  for (int bw = -3; bw <= 30; ++bw)
    for (int bh = -3; bh <= 30; bh += 3)
      for (int w : sizes)
        for (int h : sizes) {
          const TMetaFit fit = FitPlaceable(QSize(w, h), QSize(bw, bh));
          ASSERT_LE(fit.steps, 400);
          EXPECT_LE(std::abs(fit.size.width()), std::abs(w));
          EXPECT_LE(std::abs(fit.size.height()), std::abs(h));
          const bool inside = fit.size.width() < bw - 2 && fit.size.height() < bh - 2;
          EXPECT_EQ(inside, fit.fits) << w << "x" << h << " in " << bw << "x" << bh;
          if (!fit.fits) {
            EXPECT_EQ(MulDivRound(fit.size.width(), 95, 100), fit.size.width());
            EXPECT_EQ(MulDivRound(fit.size.height(), 95, 100), fit.size.height());
          }
        }
}

TEST(ExtentAndDevice, ConvertBetweenUnitsAndPixels) {
  // Pixels on a 96-dpi screen to a box in 1440 units per inch, and back.
  EXPECT_EQ(ExtentForPixels(QSize(96, 48), 1440, QSize(96, 96)), QSize(1440, 720));
  EXPECT_EQ(ExtentForPixels(QSize(200, 100), 2540, QSize(96, 120)), QSize(5292, 2117));
  // Saturated to 16 bits rather than wrapped.
  EXPECT_EQ(ExtentForPixels(QSize(5000, 5000), 1440, QSize(96, 96)), QSize(32767, 32767));
  // No screen resolution: the pixels stand.
  EXPECT_EQ(ExtentForPixels(QSize(30, 40), 1440, QSize(0, 0)), QSize(30, 40));

  EXPECT_EQ(ScaleToDevice(QSize(1440, 720), 1440, QSize(300, 600)), QSize(300, 300));
  EXPECT_EQ(ScaleToDevice(QSize(2400, 3300), 1440, QSize(300, 300)), QSize(500, 688));
  EXPECT_EQ(ScaleToDevice(QSize(2400, 3300), 0, QSize(300, 300)), QSize(2400, 3300));
}

}  // namespace
}  // namespace zev
