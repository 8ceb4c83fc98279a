// PCX pictures (format 2) and DCX page containers (format 11).
#include "formats/own/dcx.h"
#include "formats/own/pcx.h"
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
using test::pagesAs;
using test::put;

// A PCX header for w x h with the given layout; the caller appends data.
std::vector<uint8_t> pcxHeader(int w, int h, int bpp, int planes, int bytesPerLine, int encoding = 1) {
  // Fields not set below stay zero, including the left and top corner in bytes 4 to 7.
  std::vector<uint8_t> f(128, 0);
  f[0] = 0x0A;
  f[1] = 5;
  f[2] = uint8_t(encoding);
  f[3] = uint8_t(bpp);
  // PCX stores the last column and row, not the size, low byte first. A width of 60000 is stored
  // as 59999, bytes 0x5F and 0xEA.
  f[8] = uint8_t(w - 1);
  f[9] = uint8_t((w - 1) >> 8);
  f[10] = uint8_t(h - 1);
  f[11] = uint8_t((h - 1) >> 8);
  f[65] = uint8_t(planes);
  f[66] = uint8_t(bytesPerLine);
  f[67] = uint8_t(bytesPerLine >> 8);
  return f;
}

TEST(OwnPcx, EveryDepthRoundTrips) {
  for (uint16_t bits : {1, 4, 8, 24})
    for (int32_t w : {1, 7, 8, 9, 16, 31, 200})
      for (bool grey : {false, true}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, width " << w << (grey ? " grey" : ""));
        const Dib src = makePicture(w, 6, bits, uint32_t(w), grey);
        std::vector<uint8_t> file;
        ASSERT_EQ(encodeAs(2, src, file), kOk);
        EXPECT_EQ(identifyBytes(file, true), 2);
        Dib back;
        ASSERT_EQ(decodeAs(2, file, back), kOk);
        // Matching colours alone would not show a picture that came back at another depth.
        EXPECT_EQ(back.bits, bits);
        EXPECT_EQ(colourDifference(src, back), "");
      }
}

TEST(OwnPcx, RunsCrossingLinesAndOtherLayoutsDecode) {
  // 4 x 2 at 8 bits, bytes per line 4: one run of 8 bytes covering both
  // lines, no palette at the end (grey ramp).
  auto a = pcxHeader(4, 2, 8, 1, 4);
  put(a, {0xC8, 0x33});
  // 4 x 1 at 2 bits (CGA layout): indices 0 1 2 3 in one byte.
  auto b = pcxHeader(4, 1, 2, 1, 2);
  // 0x1B is 00 01 10 11 in binary, one pixel per pair from the left. The second byte only fills
  // the line to its 2 bytes.
  put(b, {0x1B, 0x00});
  // 3 x 1 at 1 bit in 3 planes: pixel 0 = 1 (plane 0), pixel 1 = 6 (planes 1, 2).
  auto c = pcxHeader(3, 1, 1, 3, 2);
  // Each plane has 2 bytes per line. Bit 0x40 is pixel 1, set in planes 1 and 2, which gives 2 + 4
  // = 6. All values are below 0xC0, so they stand for themselves and not for runs.
  put(c, {0x80, 0, 0x40, 0, 0x40, 0});
  Dib d;
  ASSERT_EQ(decodeAs(2, a, d), kOk);
  EXPECT_EQ(d.index(3, 1), 0x33);
  EXPECT_EQ(d.color(0, 0), (Rgb{0x33, 0x33, 0x33}));
  ASSERT_EQ(decodeAs(2, b, d), kOk);
  // The 2-bit pixels are widened to a 4-bit picture with their indices unchanged.
  EXPECT_EQ(d.bits, 4);
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(d.index(x, 0), x);
  ASSERT_EQ(decodeAs(2, c, d), kOk);
  EXPECT_EQ(d.index(0, 0), 1);
  EXPECT_EQ(d.index(1, 0), 6);
  EXPECT_EQ(d.index(2, 0), 0);
}

TEST(OwnPcx, BadHeadersAndShortDataAreRefused) {
  Dib d;
  auto narrow = pcxHeader(100, 2, 8, 1, 10); // bytes per line below the width
  // 272 bytes of data follow the header, more than the 2 lines of 10 bytes it declares, so the
  // refusal must come from the header and not from missing data.
  narrow.resize(400, 0);
  EXPECT_EQ(decodeAs(2, narrow, d), kBadFormat);
  auto huge = pcxHeader(60000, 60000, 8, 1, 60000);
  put(huge, {0xC1, 0});
  EXPECT_LT(decodeAs(2, huge, d), 0);
  auto big = pcxHeader(5000, 5000, 8, 1, 5000); // allowed size, a few bytes of data
  // Each pair is a run of 63 zeros, so 126 bytes stand against the 25,000,000 declared.
  put(big, {0xFF, 0, 0xFF, 0});
  EXPECT_EQ(decodeAs(2, big, d), kBadData);
  std::vector<uint8_t> file;
  ASSERT_EQ(encodeAs(2, makePicture(21, 9, 24), file), kOk);
  test::expectEveryCutRefused(2, file);
}

TEST(OwnDcx, PageCountsAndEachPage) {
  // Sizes and depths all differ, so a page returned in place of another would show up in the
  // comparison.
  const std::vector<Dib> pictures{makePicture(13, 5, 1, 1), makePicture(7, 9, 8, 2), makePicture(6, 3, 24, 3),
                                  makePicture(9, 9, 4, 4)};
  for (size_t n = 1; n <= pictures.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<std::vector<uint8_t>> pages(n);
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(own::writePcx(pictures[i], pages[i]), kOk);
    const auto file = own::buildDcx(pages);
    EXPECT_EQ(identifyBytes(file, false), 11);
    EXPECT_EQ(pagesAs(11, file), int(n));
    EXPECT_EQ(pageCountBytes(file), int(n));
    for (size_t i = 0; i < n; ++i) {
      Dib back;
      ASSERT_EQ(decodeAs(11, file, back, int(i)), kOk);
      EXPECT_EQ(colourDifference(pictures[i], back), "") << "page " << i;
    }
    Dib none;
    // Pages count from 0, so n is the first number past the end.
    EXPECT_EQ(decodeAs(11, file, none, int(n)), kNoSuchPage);
    EXPECT_EQ(decodeAs(11, file, none, -1), kNoSuchPage);
  }
}

TEST(OwnDcx, WriterMakesOnePageFile) {
  const Dib src = makePicture(17, 4, 8, 5);
  std::vector<uint8_t> file;
  ASSERT_EQ(encodeAs(11, src, file), kOk);
  EXPECT_EQ(pagesAs(11, file), 1);
  Dib back;
  ASSERT_EQ(decodeAs(11, file, back), kOk);
  EXPECT_EQ(colourDifference(src, back), "");
}

TEST(OwnDcx, DamagedOffsetTablesAreRefused) {
  std::vector<std::vector<uint8_t>> pages(2);
  ASSERT_EQ(own::writePcx(makePicture(5, 5, 8), pages[0]), kOk);
  ASSERT_EQ(own::writePcx(makePicture(5, 5, 8), pages[1]), kOk);
  const auto good = own::buildDcx(pages);
  // Entry i of the offset table sits at 4 + 4 * i, after the 4-byte signature, low byte first;
  // entry 1 is bytes 8 to 11. Each call changes a fresh copy, so every case has just one wrong
  // offset.
  auto setOffset = [&](size_t i, uint32_t v) {
    auto f = good;
    f[4 + 4 * i] = uint8_t(v);
    f[5 + 4 * i] = uint8_t(v >> 8);
    f[6 + 4 * i] = uint8_t(v >> 16);
    f[7 + 4 * i] = uint8_t(v >> 24);
    return f;
  };
  const std::vector<std::vector<uint8_t>> bad{
      setOffset(1, uint32_t(good.size() + 10)), // beyond the file
      setOffset(0, 8),                          // inside the offset table
      setOffset(1, 4200),                       // second page before the first ends... backwards
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    Dib d;
    // A refusal may come from counting the pages or from decoding page 1; either one passes.
    // Decoding is tried only when the count succeeds.
    EXPECT_LT(pagesAs(11, bad[i]) < 0 ? -1 : decodeAs(11, bad[i], d, 1), 0) << i;
  }
  // The signature is followed by a single offset, 16, and the file ends without the zero entry
  // that closes the table.
  std::vector<uint8_t> unterminated{0xB1, 0x68, 0xDE, 0x3A, 0x10, 0, 0, 0};
  EXPECT_EQ(pagesAs(11, unterminated), kBadData);
}

} // namespace
} // namespace zevimg
