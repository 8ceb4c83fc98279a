// Rotations, flips and inversion: exact pixels at every depth.
#include "ops/ops.h"
#include "pictures.h"

#include <gtest/gtest.h>

namespace zevimg {
namespace {

using test::colourDifference;
using test::makePicture;

// The colour that (x, y) of the result must show, read from the source.
using Mapping = Rgb (*)(const Dib &src, int32_t x, int32_t y);

// Each case gives the inverse mapping: for a position in the result, expected reads the source
// pixel that belongs there. For a quarter turn of a 3 x 2 picture, result (0, 0) reads source (0,
// 2 - 1 - 0) = (0, 1), the bottom left pixel. Turns by -90 and 270 share one mapping, and 360 must
// give a plain copy.
TEST(OpsGeometry, RotationsAndFlipsMovePixelsExactly) {
  struct Case {
    const char *name;
    int (*run)(const Dib &, Dib &);
    bool swapsSides;
    Mapping expected;
  };
  const Case cases[] = {
      {"rotate 90", [](const Dib &i, Dib &o) { return ops::rotate(i, 90, o); }, true,
       [](const Dib &s, int32_t x, int32_t y) { return s.color(y, s.height - 1 - x); }},
      {"rotate 180", [](const Dib &i, Dib &o) { return ops::rotate(i, 180, o); }, false,
       [](const Dib &s, int32_t x, int32_t y) { return s.color(s.width - 1 - x, s.height - 1 - y); }},
      {"rotate 270", [](const Dib &i, Dib &o) { return ops::rotate(i, 270, o); }, true,
       [](const Dib &s, int32_t x, int32_t y) { return s.color(s.width - 1 - y, x); }},
      {"rotate -90", [](const Dib &i, Dib &o) { return ops::rotate(i, -90, o); }, true,
       [](const Dib &s, int32_t x, int32_t y) { return s.color(s.width - 1 - y, x); }},
      {"rotate 360", [](const Dib &i, Dib &o) { return ops::rotate(i, 360, o); }, false,
       [](const Dib &s, int32_t x, int32_t y) { return s.color(x, y); }},
      {"flip x", ops::flipX, false,
       [](const Dib &s, int32_t x, int32_t y) { return s.color(s.width - 1 - x, y); }},
      {"flip y", ops::flipY, false,
       [](const Dib &s, int32_t x, int32_t y) { return s.color(x, s.height - 1 - y); }},
  };
  // The sizes strain the row packing at low depths. 7 pixels fill neither a byte at 1 bit nor
  // whole bytes at 4 bits, 33 pixels go one past 32, and 1 x 9 turns a column into a row.
  for (const Case &c : cases)
    for (uint16_t bits : {1, 4, 8, 24})
      for (auto [w, h] : {std::pair{7, 3}, std::pair{1, 9}, std::pair{33, 2}}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << bits << " bits, " << w << "x" << h);
        const Dib src = makePicture(w, h, bits, uint32_t(w * h + bits));
        Dib out;
        ASSERT_EQ(c.run(src, out), kOk);
        ASSERT_EQ(out.bits, bits);
        // The size is asserted before the pixels are compared, because with wrong sides the
        // mapping would read outside the source.
        ASSERT_EQ(out.width, c.swapsSides ? h : w);
        ASSERT_EQ(out.height, c.swapsSides ? w : h);
        for (int32_t y = 0; y < out.height; ++y)
          for (int32_t x = 0; x < out.width; ++x)
            ASSERT_EQ(out.color(x, y), c.expected(src, x, y)) << x << "," << y;
      }
}

TEST(OpsGeometry, RotateNinetyOnATinyPicture) {
  // 3 x 2 (top row a b c, bottom d e f) turns clockwise into 2 x 3: d a / e b / f c.
  Dib src = *Dib::make(3, 2, 8);
  // Stores a to f as indices 1 to 6, row by row: i = 4 goes to (1, 1) and holds 5, which is e.
  for (int i = 0; i < 6; ++i)
    src.setIndex(i % 3, i / 3, uint8_t(i + 1));
  Dib out;
  ASSERT_EQ(ops::rotate(src, 90, out), kOk);
  // Rows of the result from top to bottom, so it is read as want[y][x].
  const int want[3][2] = {{4, 1}, {5, 2}, {6, 3}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(out.index(x, y), want[y][x]);
}

TEST(OpsGeometry, OtherAnglesAreRefused) {
  Dib out;
  // A marker value: a refused rotation must leave the output picture as it was, which the last
  // check confirms.
  out.width = 5;
  for (int degrees : {45, 1, -30, 100})
    EXPECT_EQ(ops::rotate(makePicture(4, 4, 8), degrees, out), kBadHandle) << degrees;
  EXPECT_EQ(out.width, 5);
}

TEST(OpsGeometry, TwoFlipsOrFourQuarterTurnsGiveTheOriginal) {
  const Dib src = makePicture(13, 6, 4, 7);
  Dib a, b;
  ASSERT_EQ(ops::flipX(src, a), kOk);
  ASSERT_EQ(ops::flipX(a, b), kOk);
  // Compares the whole buffers and not just colours, so unused bits at the end of a row count too.
  // 13 pixels of 4 bits end in half a byte.
  EXPECT_EQ(b.pixels, src.pixels);
  Dib r = src;
  for (int i = 0; i < 4; ++i) {
    Dib next;
    ASSERT_EQ(ops::rotate(r, 90, next), kOk);
    // Each turn writes to a separate picture, which then becomes the input of the next. The sides
    // go 13 x 6, 6 x 13 and back, twice.
    r = std::move(next);
  }
  EXPECT_EQ(r.pixels, src.pixels);
}

TEST(OpsGeometry, InvertChangesColoursNotIndices) {
  for (uint16_t bits : {1, 4, 8, 24}) {
    SCOPED_TRACE(bits);
    const Dib src = makePicture(9, 4, bits, bits);
    Dib out;
    ASSERT_EQ(ops::invert(src, out), kOk);
    EXPECT_EQ(out.bits, bits);
    for (int32_t y = 0; y < src.height; ++y)
      for (int32_t x = 0; x < src.width; ++x) {
        const Rgb c = src.color(x, y);
        // Colours are compared through the palette where there is one: a red of 10 must become
        // 245.
        ASSERT_EQ(out.color(x, y), (Rgb{uint8_t(255 - c.r), uint8_t(255 - c.g), uint8_t(255 - c.b)}));
      }
    // At 24 bits the pixels are the colours and have to change. At lower depths only the palette
    // may be inverted, since altering the indices as well would pick other entries.
    if (bits != 24) {
      EXPECT_EQ(out.pixels, src.pixels);
    }
  }
}

} // namespace
} // namespace zevimg
