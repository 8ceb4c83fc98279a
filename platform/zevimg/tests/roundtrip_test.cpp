// Every format and depth the library writes reads back as the same picture
// (lossless formats) or a close one (JPEG), and identifies as its own code.
#include "codec.h"
#include "formats/tiff.h"
#include "library.h"
#include "pictures.h"

#include <gtest/gtest.h>

namespace zevimg {
namespace {

using test::colourDifference;
using test::makePicture;

// Tests that pictures survive encoding and decoding through the library's general entry points,
// with the format found from the bytes. Sources come from makePicture and pass through rowsOf to
// encodeRows or writeTiffPages; decodeBytes then loads a page for comparison. Lossless formats
// must match colour for colour, while JPEG is judged by signal-to-noise ratio or by the depth
// returned. Further tests cover page numbers, reduced JPEG loading, and refusals that must leave
// the output empty.
struct LosslessCase {
  int format;
  uint16_t bits;
  bool grey;
  uint16_t readBits; // depth of the decoded picture
};

std::string caseName(const LosslessCase &c) {
  return "format " + std::to_string(c.format) + ", " + std::to_string(c.bits) + " bits" +
         (c.grey ? " grey" : "");
}

TEST(RoundTrip, LosslessFormatsGiveBackTheSamePixels) {
  // Formats 7, 8 and 10 are listed with the black and white palette alone, at 1 bit. WebP returns
  // 24 bits even from an 8-bit source, so there the colours are compared and not the indices.
  const LosslessCase cases[] = {
      {0, 1, true, 1},   {0, 1, false, 1},  {0, 4, false, 4},  {0, 4, true, 4},
      {0, 8, false, 8},  {0, 8, true, 8},   {0, 24, false, 24}, {9, 1, true, 1},
      {9, 1, false, 1},  {9, 4, false, 4},  {9, 8, false, 8},  {9, 8, true, 8},
      {9, 24, false, 24}, {7, 1, true, 1},  {8, 1, true, 1},   {10, 1, true, 1},
      {4, 1, false, 1},  {4, 4, false, 4},  {4, 8, false, 8},  {4, 8, true, 8},
      {kFormatPng, 1, false, 1}, {kFormatPng, 4, false, 4}, {kFormatPng, 8, false, 8},
      {kFormatPng, 24, false, 24}, {kFormatWebp, 24, false, 24}, {kFormatWebp, 8, false, 24},
  };
  // Odd widths exercise row padding and partial bytes at 1 and 4 bits.
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {37, 23}, {300, 7}};
  for (const LosslessCase &c : cases) {
    for (auto [w, h] : sizes) {
      SCOPED_TRACE(caseName(c) + ", " + std::to_string(w) + "x" + std::to_string(h));
      // The seed mixes width and format, so palette pictures vary between cases but are the same
      // on every run.
      Dib src = makePicture(w, h, c.bits, uint32_t(w * 7 + c.format), c.grey);
      std::vector<uint8_t> file;
      ASSERT_EQ(encodeRows(rowsOf(src), c.format, WriteOptions{}, file), kOk);
      EXPECT_EQ(identifyBytes(file, true), c.format);
      Dib back;
      ASSERT_EQ(decodeBytes(file, 0, back), kOk);
      EXPECT_EQ(back.bits, c.readBits);
      EXPECT_EQ(colourDifference(src, back), "");
    }
  }
}

TEST(RoundTrip, ResolutionSurvivesTiff) {
  Dib src = makePicture(16, 16, 8);
  // The two axes differ on purpose, so swapped values would show. 300 / 0.0254 is 11811.02, and
  // the tolerance of 1 absorbs the rounding between metres and inches.
  src.xPelsPerMeter = 11811; // 300 dpi
  src.yPelsPerMeter = 5906;
  std::vector<uint8_t> file;
  ASSERT_EQ(encodeRows(rowsOf(src), 9, WriteOptions{}, file), kOk);
  Dib back;
  ASSERT_EQ(decodeBytes(file, 0, back), kOk);
  EXPECT_NEAR(back.xPelsPerMeter, 11811, 1);
  EXPECT_NEAR(back.yPelsPerMeter, 5906, 1);
}

TEST(RoundTrip, JpegGivesACloseColourPicture) {
  Dib src = makePicture(320, 240, 24);
  for (int quality : {97, 75, 30}) {
    std::vector<uint8_t> file;
    WriteOptions opt;
    opt.jpegQuality = quality;
    ASSERT_EQ(encodeRows(rowsOf(src), 13, opt, file), kOk);
    EXPECT_EQ(identifyBytes(file, false), 13);
    Dib back;
    ASSERT_EQ(decodeBytes(file, 0, back), kOk);
    ASSERT_EQ(back.bits, 24);
    const double db = test::psnr(src, back);
    std::printf("JPEG quality %d: PSNR %.1f dB, %zu bytes\n", quality, db, file.size());
    RecordProperty("psnr_q" + std::to_string(quality), std::to_string(db));
    // Quality 97 must exceed 40 dB; 75 and 30 share the lower limit of 30 dB.
    EXPECT_GT(db, quality >= 90 ? 40.0 : 30.0);
  }
}

TEST(RoundTrip, GreyPalettesBecomeGreyJpegAndComeBackAsEightBitGrey) {
  for (uint16_t bits : {uint16_t(8), uint16_t(4)}) {
    Dib src = makePicture(64, 48, bits, 3, true);
    std::vector<uint8_t> file;
    ASSERT_EQ(encodeRows(rowsOf(src), 13, WriteOptions{}, file), kOk);
    Dib back;
    ASSERT_EQ(decodeBytes(file, 0, back), kOk);
    EXPECT_EQ(back.bits, 8);
    // Even the 4-bit source, whose 16 greys are 17 apart, must return with the full 256-step grey
    // palette.
    EXPECT_EQ(back.palette, greyPalette());
    std::printf("grey JPEG from %d bits: PSNR %.1f dB\n", bits, test::psnr(src, back));
    EXPECT_GT(test::psnr(src, back), 25.0); // random runs are hard for JPEG
  }
}

TEST(RoundTrip, ColourPaletteJpegComesBackAsTrueColour) {
  // A JPEG has no palette, so coloured entries have to be stored as true colour and cannot return
  // as 8-bit indices.
  Dib src = makePicture(64, 48, 8, 5, false);
  std::vector<uint8_t> file;
  ASSERT_EQ(encodeRows(rowsOf(src), 13, WriteOptions{}, file), kOk);
  Dib back;
  ASSERT_EQ(decodeBytes(file, 0, back), kOk);
  EXPECT_EQ(back.bits, 24);
}

TEST(RoundTrip, FaxAndGifRefuseDepthsTheyCannotHold) {
  const std::pair<int, uint16_t> refused[] = {{7, 8}, {8, 4}, {10, 24}, {4, 24}};
  for (auto [format, bits] : refused) {
    SCOPED_TRACE(format);
    std::vector<uint8_t> file;
    EXPECT_EQ(encodeRows(rowsOf(makePicture(8, 8, bits)), format, WriteOptions{}, file), kBadDepth);
    // A refusal must leave no partial file behind, so the output is checked as well as the code.
    EXPECT_TRUE(file.empty());
  }
}

TEST(RoundTrip, MultiPageTiffCountsAndLoadsEachPage) {
  // Every page has its own size and seed, so loading the wrong page cannot pass as the right one.
  // All are black and white at 1 bit, which the fax formats need.
  const Dib pages[] = {makePicture(40, 30, 1, 1, true), makePicture(17, 9, 1, 2, true),
                       makePicture(64, 64, 1, 3, true), makePicture(5, 80, 1, 4, true)};
  for (int format : {0, 9, 10, 8}) {
    SCOPED_TRACE(format);
    std::vector<RowSource> sources;
    for (const Dib &p : pages)
      sources.push_back(rowsOf(p));
    std::vector<uint8_t> file;
    ASSERT_EQ(writeTiffPages(sources, format, file), kOk);
    EXPECT_EQ(identifyBytes(file, false), format);
    EXPECT_EQ(pageCountBytes(file), 4);
    for (int i = 0; i < 4; ++i) {
      Dib back;
      ASSERT_EQ(decodeBytes(file, i, back), kOk) << "page " << i;
      EXPECT_EQ(colourDifference(pages[i], back), "") << "page " << i;
    }
    Dib none;
    // Pages count from zero, so with four pages index 4 is the first one past the end.
    EXPECT_EQ(decodeBytes(file, 4, none), kNoSuchPage);
    EXPECT_EQ(decodeBytes(file, -1, none), kNoSuchPage);
  }
}

TEST(RoundTrip, MixedDepthPagesInOneTiff) {
  const Dib pages[] = {makePicture(20, 10, 24), makePicture(20, 10, 4), makePicture(9, 3, 8)};
  std::vector<RowSource> sources;
  for (const Dib &p : pages)
    sources.push_back(rowsOf(p));
  std::vector<uint8_t> file;
  ASSERT_EQ(writeTiffPages(sources, 9, file), kOk);
  EXPECT_EQ(pageCountBytes(file), 3);
  for (int i = 0; i < 3; ++i) {
    Dib back;
    ASSERT_EQ(decodeBytes(file, i, back), kOk);
    // Each page must keep its own depth, here 24, 4 and 8 bits, and not take over that of the
    // first page.
    EXPECT_EQ(back.bits, pages[i].bits);
    EXPECT_EQ(colourDifference(pages[i], back), "");
  }
}

TEST(RoundTrip, SingleImageFormatsHaveOnlyPageZero) {
  for (int format : {4, 13, kFormatPng}) {
    std::vector<uint8_t> file;
    ASSERT_EQ(encodeRows(rowsOf(makePicture(8, 8, 8, 1, true)), format, WriteOptions{}, file), kOk);
    EXPECT_EQ(pageCountBytes(file), 1);
    Dib d;
    EXPECT_EQ(decodeBytes(file, 1, d), kNoSuchPage);
  }
}

TEST(RoundTrip, ScaledJpegKeepsAtLeastTheAskedSize) {
  std::vector<uint8_t> file;
  ASSERT_EQ(encodeRows(rowsOf(makePicture(800, 600, 24)), 13, WriteOptions{}, file), kOk);
  // The expected sizes are eighths of 800 x 600, the smallest that covers both minimums. A width
  // of 101 is just over 1/8 (100), so 2/8 gives 200 x 150; 700 fits 7/8 exactly, and 701 needs the
  // full size. A request beyond the original is not enlarged.
  struct Case {
    int32_t minW, minH, w, h;
  } cases[] = {{64, 48, 100, 75}, {101, 10, 200, 150}, {200, 150, 200, 150},
               {700, 100, 700, 525}, {701, 100, 800, 600}, {2000, 2000, 800, 600}};
  for (const Case &c : cases) {
    Dib d;
    ASSERT_EQ(decodeBytesScaled(file, c.minW, c.minH, d), kOk);
    EXPECT_EQ(d.width, c.w) << c.minW << "x" << c.minH;
    EXPECT_EQ(d.height, c.h) << c.minW << "x" << c.minH;
  }
  // Other formats load in full.
  std::vector<uint8_t> tiff;
  ASSERT_EQ(encodeRows(rowsOf(makePicture(80, 60, 8)), 9, WriteOptions{}, tiff), kOk);
  Dib d;
  ASSERT_EQ(decodeBytesScaled(tiff, 8, 6, d), kOk);
  EXPECT_EQ(d.width, 80);
}

TEST(RoundTrip, AbandonedRowSourceWritesNothing) {
  Dib src = makePicture(32, 32, 8);
  RowSource rows = rowsOf(src);
  // The original callback is copied before it is replaced, and the lambda holds that copy; calling
  // rows.row from inside would call the wrapper itself again.
  auto inner = rows.row;
  // Rows 0 to 9 are delivered and row 10 fails, so the writer is stopped after it has already
  // accepted data.
  rows.row = [inner](int32_t y, uint8_t *dst) { return y < 10 && inner(y, dst); };
  for (int format : {0, 4, 9, 13, kFormatPng, kFormatWebp}) {
    std::vector<uint8_t> file;
    // Any negative code counts as failure, since the formats need not agree on which one they
    // return.
    EXPECT_LT(encodeRows(rows, format, WriteOptions{}, file), 0) << format;
    EXPECT_TRUE(file.empty()) << format;
  }
}

} // namespace
} // namespace zevimg
