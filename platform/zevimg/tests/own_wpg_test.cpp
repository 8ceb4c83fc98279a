// WordPerfect Graphics (format 5): raster records read and written.
#include "library.h"
#include "own_helpers.h"
#include "pictures.h"

#include <gtest/gtest.h>

namespace zevimg {
namespace {

using test::colourDifference;
using test::decodeAs;
using test::encodeAs;
using test::makePicture;
using test::put;

// Tests WordPerfect Graphics reading and writing: palette pictures survive a round trip at their
// own depth, and true colour comes back through a palette. Hand-built files chain this 16-byte
// header with records appended by record(), which lets a test choose the exact row packing. Type
// 0x0B carries the raster, between an optional 0x0F start and 0x10 end. Files without a raster
// must be recognised and still fail to decode.
std::vector<uint8_t> wpgHeader(int major = 1) {
  std::vector<uint8_t> f;
  put(f, {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, major, 0, 0, 0, 0, 0});
  return f;
}

// The length is written as one byte, so a body must stay below 255 bytes, the value WPG reserves
// for announcing a longer length field.
void record(std::vector<uint8_t> &f, int type, const std::vector<uint8_t> &body) {
  f.push_back(uint8_t(type));
  f.push_back(uint8_t(body.size()));
  f.insert(f.end(), body.begin(), body.end());
}

TEST(OwnWpg, PaletteDepthsRoundTripAndTrueColourIsReduced) {
  for (uint16_t bits : {1, 4, 8})
    for (int32_t w : {1, 9, 300}) {
      SCOPED_TRACE(testing::Message() << bits << " bits w " << w);
      const Dib src = makePicture(w, 7, bits, uint32_t(w));
      std::vector<uint8_t> file;
      ASSERT_EQ(encodeAs(5, src, file), kOk);
      EXPECT_EQ(identifyBytes(file, true), 5);
      Dib back;
      ASSERT_EQ(decodeAs(5, file, back), kOk);
      EXPECT_EQ(back.bits, bits);
      EXPECT_EQ(colourDifference(src, back), "");
    }
  // True colour with few colours comes back exactly, through 8 bits.
  Dib few = *Dib::make(6, 6, 24);
  // Each pixel gets 200 in one channel picked by (x + y) % 3, so neighbours differ in colour and
  // no run is longer than one pixel.
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x)
      few.rowTop(y)[3 * x + (x + y) % 3] = 200;
  std::vector<uint8_t> file;
  ASSERT_EQ(encodeAs(5, few, file), kOk);
  Dib back;
  ASSERT_EQ(decodeAs(5, file, back), kOk);
  EXPECT_EQ(back.bits, 8);
  EXPECT_EQ(colourDifference(few, back), "");
}

TEST(OwnWpg, RepeatedRowsAndFillRunsDecode) {
  // 8 x 3 at 1 bit: row 0 literal 0xA5; then "repeat previous row twice".
  std::vector<uint8_t> body;
  // The first ten bytes are width, height, depth and two resolutions, low byte first. Then 0x01
  // copies one byte, and 0x00 0x02 adds two rows, giving 1 + 2 = 3.
  put(body, {8, 0, 3, 0, 1, 0, 75, 0, 75, 0, 0x01, 0xA5, 0x00, 0x02});
  auto f = wpgHeader();
  record(f, 0x0F, {1, 0, 0, 0, 0, 0});
  record(f, 0x0B, body);
  record(f, 0x10, {});
  Dib d;
  ASSERT_EQ(decodeAs(5, f, d), kOk);
  for (int y = 0; y < 3; ++y)
    EXPECT_EQ(d.rowTop(y)[0], 0xA5) << y;
  // 0x80 0x02: two bytes of 0xFF.
  std::vector<uint8_t> fill;
  put(fill, {16, 0, 1, 0, 1, 0, 75, 0, 75, 0, 0x80, 0x02});
  // This file has neither start nor end record; the raster alone must be enough.
  auto g = wpgHeader();
  record(g, 0x0B, fill);
  ASSERT_EQ(decodeAs(5, g, d), kOk);
  EXPECT_EQ(d.rowTop(0)[0], 0xFF);
  EXPECT_EQ(d.rowTop(0)[1], 0xFF);
  EXPECT_EQ(d.color(0, 0), (Rgb{255, 255, 255}));
}

TEST(OwnWpg, VectorOnlyAndVersionTwoFilesGiveTheWordPerfectCode) {
  auto vec = wpgHeader();
  record(vec, 0x0F, {1, 0, 0, 0, 0, 0});
  record(vec, 0x07, {0, 0, 0, 0, 10, 0, 10, 0}); // a rectangle
  record(vec, 0x10, {});
  Dib d;
  EXPECT_EQ(identifyBytes(vec, false), 5);
  EXPECT_EQ(decodeAs(5, vec, d), kBadFormat);
  auto v2 = wpgHeader(2);
  put(v2, {0x01, 0x0F, 0x00});
  EXPECT_EQ(decodeAs(5, v2, d), kBadFormat);
}

TEST(OwnWpg, DamagedRasterIsRefused) {
  std::vector<uint8_t> file;
  ASSERT_EQ(encodeAs(5, makePicture(40, 12, 8), file), kOk);
  test::expectEveryCutRefused(5, file, file.size() - 2); // the end record is optional
  std::vector<uint8_t> repeatFirst;
  put(repeatFirst, {8, 0, 2, 0, 1, 0, 75, 0, 75, 0, 0x00, 0x02}); // nothing to repeat yet
  auto f = wpgHeader();
  record(f, 0x0B, repeatFirst);
  Dib d;
  EXPECT_EQ(decodeAs(5, f, d), kBadData);
  std::vector<uint8_t> huge;
  // A 65535 x 65535 raster at 8 bits needs about 4.3 GB, while the data is a single fill of count
  // zero.
  put(huge, {0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 75, 0, 75, 0, 0x80, 0x00});
  auto h = wpgHeader();
  record(h, 0x0B, huge);
  EXPECT_LT(decodeAs(5, h, d), 0);
}

} // namespace
} // namespace zevimg
