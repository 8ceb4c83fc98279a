// The packed form of a picture: written layout, and reading the bitmap
// variants other programs produce (top-down rows, 16 and 32 bits, bit fields).
#include "bytes.h"
#include "dib.h"
#include "pictures.h"

#include <gtest/gtest.h>

namespace zevimg {
namespace {

std::vector<uint8_t> header(int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                            uint32_t colors = 0) {
  std::vector<uint8_t> out;
  putLe32(out, 40);
  putLe32(out, uint32_t(w));
  putLe32(out, uint32_t(h));
  putLe16(out, 1);
  putLe16(out, bits);
  putLe32(out, compression);
  putLe32(out, 0);
  putLe32(out, 2835);
  putLe32(out, 2835);
  putLe32(out, colors);
  putLe32(out, 0);
  return out;
}

TEST(Dib, PackedLayoutHasAFullColourTableAndRoundTrips) {
  for (uint16_t bits : {uint16_t(1), uint16_t(4), uint16_t(8), uint16_t(24)}) {
    Dib d = test::makePicture(11, 5, bits);
    d.palette.resize(bits == 24 ? 0 : 2); // fewer entries than the depth allows
    const std::vector<uint8_t> p = d.packed();
    const size_t colors = bits == 24 ? 0 : size_t(1) << bits;
    ASSERT_EQ(p.size(), 40 + 4 * colors + d.stride() * 5);
    EXPECT_EQ(le32(&p[0]), 40u);
    EXPECT_EQ(le16(&p[14]), bits);
    EXPECT_EQ(le32(&p[20]), d.stride() * 5);
    EXPECT_EQ(le32(&p[32]), 0u); // colours used: the whole table
    std::optional<Dib> back = Dib::fromPacked(p);
    ASSERT_TRUE(back);
    EXPECT_EQ(test::colourDifference(d, *back), "");
  }
}

TEST(Dib, TopDownAndTrueColourVariantsBecomeBottomUp24Bits) {
  // 2 x 2 pictures: top-left red, top-right green, bottom-left blue, bottom-right white.
  const Rgb expect[2][2] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 255}}};
  struct Variant {
    const char *name;
    uint16_t bits;
    uint32_t compression;
    bool topDown;
    std::vector<uint32_t> masks; // after the header (bit fields)
  } variants[] = {
      {"24 bottom-up", 24, 0, false, {}},
      {"24 top-down", 24, 0, true, {}},
      {"32 plain", 32, 0, false, {}},
      {"16 plain 555", 16, 0, true, {}},
      {"16 bit fields 565", 16, 3, false, {0xF800, 0x07E0, 0x001F}},
      {"32 bit fields", 32, 3, true, {0x00FF0000, 0x0000FF00, 0x000000FF}},
  };
  for (const Variant &v : variants) {
    SCOPED_TRACE(v.name);
    std::vector<uint8_t> b = header(2, v.topDown ? -2 : 2, v.bits, v.compression);
    for (uint32_t m : v.masks)
      putLe32(b, m);
    for (int stored = 0; stored < 2; ++stored) {
      const int y = v.topDown ? stored : 1 - stored;
      std::vector<uint8_t> row;
      for (int x = 0; x < 2; ++x) {
        const Rgb c = expect[y][x];
        if (v.bits == 24) {
          row.insert(row.end(), {c.b, c.g, c.r});
        } else if (v.bits == 32) {
          putLe32(row, uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        } else if (v.masks.empty()) {
          putLe16(row, uint16_t((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3)));
        } else {
          putLe16(row, uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3)));
        }
      }
      while (row.size() % 4)
        row.push_back(0);
      b.insert(b.end(), row.begin(), row.end());
    }
    std::optional<Dib> d = Dib::fromPacked(b);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bits, 24);
    EXPECT_EQ(d->xPelsPerMeter, 2835);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        EXPECT_EQ(d->color(x, y), expect[y][x]) << x << "," << y;
  }
}

TEST(Dib, ShortColourTablesAreHonoured) {
  std::vector<uint8_t> b = header(4, 1, 8, 0, 3);
  for (uint8_t i = 0; i < 3; ++i)
    b.insert(b.end(), {uint8_t(i * 10), uint8_t(i * 20), uint8_t(i * 30), 0});
  b.insert(b.end(), {0, 1, 2, 1});
  std::optional<Dib> d = Dib::fromPacked(b);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->palette.size(), 3u);
  EXPECT_EQ(d->color(2, 0), (Rgb{60, 40, 20}));
}

} // namespace
} // namespace zevimg
