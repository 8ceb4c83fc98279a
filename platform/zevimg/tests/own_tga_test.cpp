// TARGA pictures (format 3): plain and run-length, mapped, true colour, grey.
#include "formats/own/tga.h"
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

// Tests the TARGA reader and writer from two sides: made pictures go through the writer and back,
// and hand-built files go straight to the reader. The hand-built ones start from the 18-byte
// header made here, to which a test appends pixels or packets. Decoding goes through decodeAs with
// format 3. The run-length writer is called directly, since encoding through the codec yields
// plain files.
std::vector<uint8_t> tgaHeader(int type, int w, int h, int depth, int descriptor, int mapLength = 0) {
  std::vector<uint8_t> f;
  put(f, {0, mapLength ? 1 : 0, type, 0, 0, mapLength & 255, mapLength >> 8, mapLength ? 24 : 0, 0, 0, 0, 0,
          w & 255, w >> 8, h & 255, h >> 8, depth, descriptor});
  return f;
}

TEST(OwnTga, PlainAndRunLengthRoundTripAtEveryDepth) {
  // Widths 130 and 300 exceed the 128 pixels one TARGA packet can hold, so a row there cannot fit
  // in a single packet.
  for (bool rle : {false, true})
    for (uint16_t bits : {1, 4, 8, 24})
      for (bool grey : {false, true})
        for (int32_t w : {1, 3, 130, 300}) {
          SCOPED_TRACE(testing::Message() << (rle ? "rle " : "plain ") << bits << " bits w " << w << (grey ? " grey" : ""));
          const Dib src = makePicture(w, 4, bits, uint32_t(w + bits), grey);
          std::vector<uint8_t> file;
          ASSERT_EQ(own::writeTga(src, rle, file), kOk);
          EXPECT_EQ(identifyBytes(file, true), 3);
          Dib back;
          ASSERT_EQ(decodeAs(3, file, back), kOk);
          EXPECT_EQ(back.bits, bits == 24 ? 24 : 8);
          EXPECT_EQ(colourDifference(src, back), "");
        }
}

TEST(OwnTga, CodecWritesPlainFiles) {
  std::vector<uint8_t> file;
  ASSERT_EQ(encodeAs(3, makePicture(5, 5, 24), file), kOk);
  // Byte 2 is the image type: 2 is plain true colour, where run-length would give 10.
  EXPECT_EQ(file[2], 2);
  Dib back;
  ASSERT_EQ(decodeAs(3, file, back), kOk);
  EXPECT_EQ(colourDifference(makePicture(5, 5, 24), back), "");
}

TEST(OwnTga, OrientationBitsAnd16BitPixels) {
  // 2 x 2 at 16 bits (5-5-5), top-down and right-to-left: the first stored
  // pixel is the top right one.
  auto f = tgaHeader(2, 2, 2, 16, 0x30);
  // Stored order fills (1,0), (0,0), (1,1), (0,1). A full 5-bit channel must widen to 255, so
  // 0x7C00 reads as red 255.
  for (uint16_t v : {uint16_t(0x7C00), uint16_t(0x03E0), uint16_t(0x001F), uint16_t(0x7FFF)})
    putLe16(f, v);
  Dib d;
  ASSERT_EQ(decodeAs(3, f, d), kOk);
  EXPECT_EQ(d.color(1, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(d.color(0, 0), (Rgb{0, 255, 0}));
  EXPECT_EQ(d.color(1, 1), (Rgb{0, 0, 255}));
  EXPECT_EQ(d.color(0, 1), (Rgb{255, 255, 255}));
}

TEST(OwnTga, RunPacketsMayCrossRows) {
  // 3 x 2 grey, run-length: one run of 4 x 10, one raw packet 20 30.
  auto f = tgaHeader(11, 3, 2, 8, 0x20);
  // 0x83 has the run bit set and a count of 3 + 1 = 4: three pixels fill row 0 and the fourth is
  // (0,1).
  put(f, {0x83, 10, 0x01, 20, 30});
  Dib d;
  ASSERT_EQ(decodeAs(3, f, d), kOk);
  EXPECT_EQ(d.index(2, 0), 10);
  EXPECT_EQ(d.index(0, 1), 10);
  EXPECT_EQ(d.index(1, 1), 20);
  EXPECT_EQ(d.index(2, 1), 30);
}

TEST(OwnTga, DamagedFilesAreRefused) {
  Dib d;
  auto shortRun = tgaHeader(10, 4, 4, 24, 0);
  put(shortRun, {0x8F, 1, 2}); // run pixel cut short
  EXPECT_EQ(decodeAs(3, shortRun, d), kBadData);
  auto missing = tgaHeader(10, 4, 4, 24, 0);
  put(missing, {0x83, 1, 2, 3}); // 4 of 16 pixels
  EXPECT_EQ(decodeAs(3, missing, d), kBadData);
  // At 3 bytes a pixel this claims about 12.9 GB; any negative code is accepted as the refusal.
  auto huge = tgaHeader(10, 65535, 65535, 24, 0);
  put(huge, {0xFF, 1, 2, 3});
  EXPECT_LT(decodeAs(3, huge, d), 0);
  // The header asks for 300 MB of pixels, while the one packet supplies 128 pixels.
  auto bigRle = tgaHeader(10, 10000, 10000, 24, 0); // allowed size, tiny data
  put(bigRle, {0xFF, 1, 2, 3});
  EXPECT_EQ(decodeAs(3, bigRle, d), kBadData);
  std::vector<uint8_t> file;
  ASSERT_EQ(own::writeTga(makePicture(9, 9, 8), true, file), kOk);
  test::expectEveryCutRefused(3, file, file.size() - 26); // the footer is optional
}

TEST(OwnTga, SnifferOnlyTakesConsistentHeaders) {
  const std::vector<std::vector<uint8_t>> notTarga{
      tgaHeader(4, 2, 2, 24, 0),          // no such image type
      tgaHeader(1, 2, 2, 8, 0),           // colour-mapped without a map
      tgaHeader(2, 2, 2, 12, 0),          // no such depth
      tgaHeader(2, 0, 2, 24, 0),          // no width
      tgaHeader(2, 2, 2, 24, 0),          // pixels missing
  };
  for (size_t i = 0; i < notTarga.size(); ++i)
    EXPECT_FALSE(codecFor(3)->sniff(notTarga[i])) << i;
}

} // namespace
} // namespace zevimg
