// Windows bitmap files: plain (format 1) and RLE4/RLE8 (format 12).
#include "own_helpers.h"
#include "library.h"
#include "pictures.h"

#include <gtest/gtest.h>

namespace zevimg {
namespace {

using test::colourDifference;
using test::decodeAs;
using test::encodeAs;
using test::makePicture;
using test::put;

// A bitmap file with a 40-byte header, the given colour table (BGR0) and
// pixel data as given.
std::vector<uint8_t> bitmapFile(int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                                const std::vector<Rgb> &palette, const std::vector<uint8_t> &data,
                                std::vector<uint8_t> masks = {}) {
  std::vector<uint8_t> f{'B', 'M'};
  const uint32_t off = uint32_t(14 + 40 + masks.size() + 4 * palette.size());
  putLe32(f, uint32_t(off + data.size()));
  putLe32(f, 0);
  putLe32(f, off);
  putLe32(f, 40);
  putLe32(f, uint32_t(w));
  putLe32(f, uint32_t(h));
  putLe16(f, 1);
  putLe16(f, bits);
  putLe32(f, compression);
  putLe32(f, uint32_t(data.size()));
  putLe32(f, 2835);
  putLe32(f, 2835);
  putLe32(f, uint32_t(palette.size()));
  putLe32(f, 0);
  f.insert(f.end(), masks.begin(), masks.end());
  for (Rgb c : palette)
    put(f, {c.b, c.g, c.r, 0});
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

std::vector<Rgb> sixteen() {
  std::vector<Rgb> p;
  for (int i = 0; i < 16; ++i)
    p.push_back(Rgb{uint8_t(i * 16), uint8_t(255 - i), uint8_t(i)});
  return p;
}

// Indices of a decoded picture, top row first.
std::vector<std::vector<int>> indices(const Dib &d) {
  std::vector<std::vector<int>> rows(size_t(d.height));
  for (int32_t y = 0; y < d.height; ++y)
    for (int32_t x = 0; x < d.width; ++x)
      rows[size_t(y)].push_back(d.index(x, y));
  return rows;
}

TEST(OwnBmp, EveryDepthAndOddWidthRoundTrips) {
  struct Case {
    int format;
    uint16_t bits;
  };
  for (Case c : {Case{1, 1}, Case{1, 4}, Case{1, 8}, Case{1, 24}, Case{12, 1}, Case{12, 4}, Case{12, 8}})
    for (int32_t w : {1, 2, 3, 7, 8, 9, 33, 257})
      for (int32_t h : {1, 5}) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " bits " << c.bits << " " << w << "x" << h);
        const Dib src = makePicture(w, h, c.bits, uint32_t(w + h));
        std::vector<uint8_t> file;
        ASSERT_EQ(encodeAs(c.format, src, file), kOk);
        EXPECT_EQ(identifyBytes(file, true), c.format);
        Dib back;
        ASSERT_EQ(decodeAs(c.format, file, back), kOk);
        EXPECT_EQ(colourDifference(src, back), "");
        if (c.format == 12) { // RLE8 for 8 bits, RLE4 otherwise
          EXPECT_EQ(le32(&file[30]), c.bits == 8 ? 1u : 2u);
        }
      }
}

TEST(OwnBmp, RleRunsShrinkFlatPictures) {
  Dib flat = *Dib::make(200, 50, 8);
  flat.palette[0] = Rgb{1, 2, 3};
  std::vector<uint8_t> plain, rle;
  ASSERT_EQ(encodeAs(1, flat, plain), kOk);
  ASSERT_EQ(encodeAs(12, flat, rle), kOk);
  // One run and one end of line a row.
  EXPECT_EQ(rle.size() - 14 - 40 - 1024, 50u * 4);
  EXPECT_EQ(plain.size() - 14 - 40 - 1024, 50u * 200);
}

TEST(OwnBmp, TrueColourHasNoRunLengthForm) {
  std::vector<uint8_t> out;
  EXPECT_EQ(encodeAs(12, makePicture(4, 4, 24), out), kBadDepth);
}

TEST(OwnBmp, Rle8CommandsDecodeAsDrawn) {
  // 6 x 4, data bottom row first:
  //  row 3 (bottom): run of 3 x index 1, absolute 1 2 3 (padded), end of line
  //  row 2: delta (2, 1) moves to x 2 of row 1 -- row 2 stays 0
  //  row 1: run 2 x 5 from x 2, end of line
  //  row 0 (top): absolute 4 pixels 6 7 8 9, run 2 x 4, end of bitmap
  std::vector<uint8_t> data;
  put(data, {3, 1, 0, 3, 1, 2, 3, 0, 0, 0});
  put(data, {0, 2, 2, 1});
  put(data, {2, 5, 0, 0});
  put(data, {0, 4, 6, 7, 8, 9, 2, 4, 0, 1});
  std::vector<Rgb> pal(10);
  const auto file = bitmapFile(6, 4, 8, 1, pal, data);
  EXPECT_EQ(identifyBytes(file, false), 12);
  Dib d;
  ASSERT_EQ(decodeAs(12, file, d), kOk);
  const std::vector<std::vector<int>> want{
      {6, 7, 8, 9, 4, 4}, {0, 0, 5, 5, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 2, 3}};
  EXPECT_EQ(indices(d), want);
}

TEST(OwnBmp, Rle4OddWidthsAndNibbleRuns) {
  // 5 x 2: bottom row an encoded run of 5 alternating 1/2, end of line;
  // top row absolute 3 nibbles A B C (2 bytes, padded to 2), run 2 of 0xFF, end.
  std::vector<uint8_t> data;
  put(data, {5, 0x12, 0, 0});
  put(data, {0, 3, 0xAB, 0xC0, 2, 0xFF, 0, 1});
  const auto file = bitmapFile(5, 2, 4, 2, sixteen(), data);
  Dib d;
  ASSERT_EQ(decodeAs(12, file, d), kOk);
  const std::vector<std::vector<int>> want{{10, 11, 12, 15, 15}, {1, 2, 1, 2, 1}};
  EXPECT_EQ(indices(d), want);
}

TEST(OwnBmp, RleWithoutEndMarkIsAcceptedOnlyWhenEveryRowIsThere) {
  std::vector<uint8_t> complete, incomplete;
  put(complete, {4, 1, 0, 0, 4, 2}); // two rows, no end of bitmap
  put(incomplete, {4, 1, 0, 0});     // second row missing
  std::vector<Rgb> pal(4);
  Dib d;
  EXPECT_EQ(decodeAs(12, bitmapFile(4, 2, 8, 1, pal, complete), d), kOk);
  EXPECT_EQ(d.index(0, 0), 2);
  EXPECT_EQ(decodeAs(12, bitmapFile(4, 2, 8, 1, pal, incomplete), d), kBadData);
}

TEST(OwnBmp, DamagedRleIsRefused) {
  const std::vector<std::vector<uint8_t>> damaged{
      {0, 5, 1, 2},          // absolute run cut short
      {0, 2, 9, 0},          // delta past the right edge
      {0, 2, 0, 7},          // delta below the last row
      {9, 1, 0, 1},          // run far past the row end
      {0, 2, 1},             // delta without its bytes
      {4},                   // half a command
  };
  std::vector<Rgb> pal(4);
  for (const auto &data : damaged) {
    Dib d;
    d.width = 77; // must stay untouched on failure
    EXPECT_EQ(decodeAs(12, bitmapFile(4, 2, 8, 1, pal, data), d), kBadData) << int(data[0]) << "," << data.size();
    EXPECT_EQ(d.width, 77);
  }
}

TEST(OwnBmp, TrueColourVariantsAndTopDownRows) {
  // 2 x 2: 16-bit 5-5-5, 16-bit 5-6-5 bit fields, 32-bit, and a top-down
  // 24-bit picture; all give the same colours.
  const Rgb tl{248, 0, 0}, tr{0, 248, 0}, bl{0, 0, 248}, br{248, 248, 248};
  auto p555 = [](Rgb c) { return uint16_t(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3)); };
  auto p565 = [](Rgb c) { return uint16_t(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); };
  std::vector<uint8_t> d555, d565, d32, d24;
  for (Rgb c : {bl, br, tl, tr}) { // bottom row first
    putLe16(d555, p555(c));
    putLe16(d565, p565(c));
    put(d32, {c.b, c.g, c.r, 0});
  }
  for (Rgb c : {tl, tr}) // top-down: top row first
    put(d24, {c.b, c.g, c.r});
  put(d24, {0, 0});
  for (Rgb c : {bl, br})
    put(d24, {c.b, c.g, c.r});
  put(d24, {0, 0});
  std::vector<uint8_t> masks;
  putLe32(masks, 0xF800);
  putLe32(masks, 0x07E0);
  putLe32(masks, 0x001F);
  const std::vector<std::vector<uint8_t>> files{bitmapFile(2, 2, 16, 0, {}, d555),
                                                bitmapFile(2, 2, 16, 3, {}, d565, masks),
                                                bitmapFile(2, 2, 32, 0, {}, d32), bitmapFile(2, -2, 24, 0, {}, d24)};
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    Dib d;
    ASSERT_EQ(decodeAs(1, files[i], d), kOk);
    ASSERT_EQ(d.bits, 24);
    auto near = [](Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8; };
    EXPECT_TRUE(near(d.color(0, 0), tl));
    EXPECT_TRUE(near(d.color(1, 0), tr));
    EXPECT_TRUE(near(d.color(0, 1), bl));
    EXPECT_TRUE(near(d.color(1, 1), br));
  }
}

TEST(OwnBmp, DeclaredSizesBeyondTheFileOrTheLimitAreRefused) {
  struct Case {
    int32_t w, h;
    uint16_t bits;
    uint32_t compression;
    int want;
  };
  const Case cases[] = {
      {60000, 60000, 24, 0, kTooLarge},  // above the pixel limit
      {10000, 10000, 24, 0, kBadData},   // allowed, but the file holds a few bytes
      {10000, 10000, 8, 1, kBadData},    // RLE rows far beyond what the data can reach
      {4, 4, 7, 0, kUnsupported},        // no such depth
      {4, 4, 8, 2, kBadData},            // RLE4 declared on 8 bits
      {0, 4, 8, 0, kBadData},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.bits);
    std::vector<uint8_t> data(16, 0);
    Dib d;
    EXPECT_EQ(decodeAs(1, bitmapFile(c.w, c.h, c.bits, c.compression, std::vector<Rgb>(c.bits <= 8 ? 2 : 0), data), d),
              c.want);
  }
}

TEST(OwnBmp, TruncatedFilesAreRefused) {
  for (int format : {1, 12}) {
    std::vector<uint8_t> file;
    ASSERT_EQ(encodeAs(format, makePicture(13, 7, 8, 3), file), kOk);
    test::expectEveryCutRefused(format, file, file.size() - (format == 12 ? 2 : 0));
  }
}

TEST(OwnBmp, SniffersTellPlainFromRunLengthFiles) {
  std::vector<uint8_t> plain, rle;
  ASSERT_EQ(encodeAs(1, makePicture(5, 5, 8), plain), kOk);
  ASSERT_EQ(encodeAs(12, makePicture(5, 5, 8), rle), kOk);
  EXPECT_TRUE(codecFor(1)->sniff(plain));
  EXPECT_FALSE(codecFor(12)->sniff(plain));
  EXPECT_TRUE(codecFor(12)->sniff(rle));
  EXPECT_FALSE(codecFor(1)->sniff(rle));
  EXPECT_EQ(codecFor(1)->pages(plain), 1);
  Dib d;
  EXPECT_EQ(decodeAs(1, plain, d, 1), kNoSuchPage);
}

} // namespace
} // namespace zevimg
