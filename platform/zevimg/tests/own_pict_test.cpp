// Macintosh PICT (format 15): raster pictures written and read back.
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

void be16(std::vector<uint8_t> &f, int v) { put(f, {(v >> 8) & 255, v & 255}); }
void rect(std::vector<uint8_t> &f, int t, int l, int b, int r) {
  be16(f, t);
  be16(f, l);
  be16(f, b);
  be16(f, r);
}

TEST(OwnPict, EveryDepthRoundTrips) {
  for (uint16_t bits : {1, 4, 8, 24})
    for (int32_t w : {1, 3, 16, 70, 300}) {
      SCOPED_TRACE(testing::Message() << bits << " bits w " << w);
      const Dib src = makePicture(w, 5, bits, uint32_t(w * 3 + bits));
      std::vector<uint8_t> file;
      ASSERT_EQ(encodeAs(15, src, file), kOk);
      EXPECT_EQ(identifyBytes(file, true), 15);
      Dib back;
      ASSERT_EQ(decodeAs(15, file, back), kOk);
      EXPECT_EQ(back.bits, bits);
      EXPECT_EQ(colourDifference(src, back), "");
      // Also without the 512-byte file header, as pictures come from memory.
      std::vector<uint8_t> bare(file.begin() + 512, file.end());
      ASSERT_EQ(decodeAs(15, bare, back), kOk);
      EXPECT_EQ(colourDifference(src, back), "");
    }
}

TEST(OwnPict, VersionOneBitMapIsBlackOnWhite) {
  // Version 1: frame 0,0,2,8; BitsRect (0x90) with rowBytes 2, two rows.
  std::vector<uint8_t> f(512, 0);
  be16(f, 0);
  rect(f, 0, 0, 2, 8);
  put(f, {0x11, 0x01, 0x90});
  be16(f, 2);
  rect(f, 0, 0, 2, 8); // bounds
  rect(f, 0, 0, 2, 8); // source
  rect(f, 0, 0, 2, 8); // destination
  be16(f, 0);          // mode
  put(f, {0xF0, 0x00, 0x0F, 0x00, 0xFF});
  Dib d;
  ASSERT_EQ(decodeAs(15, f, d), kOk);
  EXPECT_EQ(d.color(0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(d.color(7, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(d.color(7, 1), (Rgb{0, 0, 0}));
}

TEST(OwnPict, BandsArePutTogetherInTheFrame) {
  // Two 1-bit bands written by our writer (4 x 2 and 4 x 3) spliced into one
  // picture with a 4 x 5 frame, the second band placed at rows 2..4.
  const Dib top = makePicture(4, 2, 1, 1), bottom = makePicture(4, 3, 1, 2);
  std::vector<uint8_t> a, b;
  ASSERT_EQ(encodeAs(15, top, a), kOk);
  ASSERT_EQ(encodeAs(15, bottom, b), kOk);
  const size_t op = 512 + 2 + 8 + 4 + 2 + 24 + 2 + 2 + 10; // the bit-image opcode
  ASSERT_EQ(a[op + 1], 0x98);
  const size_t dstAt = op + 2 + 2 + 8 + 36 + 8 + 8 * 2 + 8;
  std::vector<uint8_t> f(a.begin(), a.begin() + long(op));
  f[512 + 6] = 0;
  f[512 + 7] = 5; // frame bottom
  f.insert(f.end(), a.begin() + long(op), a.end() - 2);
  std::vector<uint8_t> band(b.begin() + long(op), b.end() - 2);
  band[dstAt - op + 1] = 2; // destination top
  band[dstAt - op + 5] = 5; // destination bottom
  f.insert(f.end(), band.begin(), band.end());
  f.insert(f.end(), {0x00, 0xFF});
  Dib d;
  ASSERT_EQ(decodeAs(15, f, d), kOk);
  ASSERT_EQ(d.width, 4);
  ASSERT_EQ(d.height, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 4; ++x)
      ASSERT_EQ(d.color(x, y), y < 2 ? top.color(x, y) : bottom.color(x, y - 2)) << x << "," << y;
}

TEST(OwnPict, VectorOnlyPicturesAndDamageAreRefused) {
  std::vector<uint8_t> f(512, 0);
  be16(f, 0);
  rect(f, 0, 0, 10, 10);
  put(f, {0x00, 0x11, 0x02, 0xFF});
  be16(f, 0x0031); // paintRect
  rect(f, 1, 1, 5, 5);
  be16(f, 0x00FF);
  Dib d;
  EXPECT_EQ(identifyBytes(f, false), 15);
  EXPECT_EQ(decodeAs(15, f, d), kUnsupported);
  std::vector<uint8_t> file;
  ASSERT_EQ(encodeAs(15, makePicture(30, 9, 24), file), kOk);
  test::expectEveryCutRefused(15, file, file.size() - 2);
}

} // namespace
} // namespace zevimg
