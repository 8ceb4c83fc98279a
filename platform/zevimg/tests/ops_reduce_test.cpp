// Colour reductions: depths, palettes and the colours each may produce.
#include "ops/ops.h"
#include "ops/ops_common.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace zevimg {
namespace {

using test::colourDifference;
using test::makePicture;

// A true-colour picture with many colours (more than 256).
Dib rich(int32_t w = 40, int32_t h = 30) {
  Dib d = *Dib::make(w, h, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t *p = d.rowTop(y) + 3 * x;
      p[0] = uint8_t(x * 6);
      p[1] = uint8_t(y * 8);
      p[2] = uint8_t((x * y) % 251);
    }
  return d;
}

uint32_t key(Rgb c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

// Every pixel's index lies inside the palette.
void expectIndicesInPalette(const Dib &d) {
  for (int32_t y = 0; y < d.height; ++y)
    for (int32_t x = 0; x < d.width; ++x)
      ASSERT_LT(d.index(x, y), d.palette.size()) << x << "," << y;
}

TEST(OpsReduce, EachReductionGivesItsDepthAndOnlyPaletteColours) {
  struct Case {
    const char *name;
    int (*run)(const Dib &, Dib &);
    uint16_t bits;
    size_t maxColours;
  };
  const Case cases[] = {
      {"bayer mono", ops::bayerMono, 1, 2},      {"halftone", ops::halftone, 1, 2},
      {"diffusion mono", ops::diffusionMono, 1, 2}, {"bayer 16", ops::bayer16, 4, 16},
      {"diffusion colour", ops::diffusionColor, 8, 256}, {"popular", ops::popular, 8, 256},
      {"grayscale", ops::grayscale, 8, 256},     {"median cut", ops::medianCut, 8, 256},
  };
  for (const Case &c : cases)
    for (const Dib &src : {rich(), makePicture(17, 9, 8, 4), makePicture(16, 5, 4, 2), makePicture(9, 9, 1, 3)}) {
      SCOPED_TRACE(testing::Message() << c.name << " of " << src.bits << " bits");
      Dib out;
      ASSERT_EQ(c.run(src, out), kOk);
      EXPECT_EQ(out.bits, c.bits);
      EXPECT_EQ(out.width, src.width);
      EXPECT_EQ(out.height, src.height);
      EXPECT_LE(out.palette.size(), c.maxColours);
      expectIndicesInPalette(out);
      if (c.bits == 1) {
        EXPECT_EQ(out.palette, (std::vector<Rgb>{Rgb{0, 0, 0}, Rgb{255, 255, 255}}));
      }
    }
}

TEST(OpsReduce, MonoDithersFollowTheBrightness) {
  // Black stays black, white stays white, mid grey gives about half white.
  for (auto run : {ops::bayerMono, ops::halftone, ops::diffusionMono}) {
    for (uint8_t level : {uint8_t(0), uint8_t(128), uint8_t(255)}) {
      Dib grey = *Dib::make(32, 32, 24);
      std::fill(grey.pixels.begin(), grey.pixels.end(), level);
      Dib out;
      ASSERT_EQ(run(grey, out), kOk);
      int white = 0;
      for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
          white += out.index(x, y);
      const double share = white / 1024.0;
      if (level == 0)
        EXPECT_EQ(white, 0);
      else if (level == 255)
        EXPECT_EQ(white, 1024);
      else
        EXPECT_NEAR(share, 0.5, 0.07);
    }
  }
}

TEST(OpsReduce, GrayscaleIsExact) {
  Dib d = *Dib::make(3, 1, 24);
  const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {10, 20, 30}};
  for (int x = 0; x < 3; ++x) {
    d.rowTop(0)[3 * x] = colours[x].b;
    d.rowTop(0)[3 * x + 1] = colours[x].g;
    d.rowTop(0)[3 * x + 2] = colours[x].r;
  }
  Dib out;
  ASSERT_EQ(ops::grayscale(d, out), kOk);
  // (77 R + 150 G + 29 B + 128) / 256
  EXPECT_EQ(out.index(0, 0), (77 * 255 + 128) / 256);
  EXPECT_EQ(out.index(1, 0), (150 * 255 + 128) / 256);
  EXPECT_EQ(out.index(2, 0), (77 * 10 + 150 * 20 + 29 * 30 + 128) / 256);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(out.palette[size_t(i)], (Rgb{uint8_t(i), uint8_t(i), uint8_t(i)}));
}

TEST(OpsReduce, FewColoursAreKeptExactly) {
  // 200 distinct colours in true colour: median cut, popular and diffusion
  // colour all give them back exactly.
  Dib d = *Dib::make(20, 10, 24);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      uint8_t *p = d.rowTop(y) + 3 * x;
      p[0] = uint8_t(x * 12);
      p[1] = uint8_t(y * 25);
      p[2] = uint8_t(x * y);
    }
  for (auto run : {ops::medianCut, ops::popular, ops::diffusionColor}) {
    Dib out;
    ASSERT_EQ(run(d, out), kOk);
    EXPECT_EQ(colourDifference(d, out), "");
  }
}

TEST(OpsReduce, GreyTrueColourComesBackOverTheGreyRamp) {
  // As a decoded grey JPEG: 24 bits, every pixel grey, all 256 levels.
  Dib d = *Dib::make(16, 16, 24);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      std::fill(d.rowTop(y) + 3 * x, d.rowTop(y) + 3 * x + 3, uint8_t(y * 16 + x));
  Dib out;
  ASSERT_EQ(ops::medianCut(d, out), kOk);
  EXPECT_EQ(out.bits, 8);
  ASSERT_EQ(out.palette.size(), 256u);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      ASSERT_EQ(out.index(x, y), y * 16 + x);
  EXPECT_EQ(colourDifference(d, out), "");
}

TEST(OpsReduce, ManyColoursAreReducedCloseToTheOriginal) {
  // Popularity keeps the frequent colours and loses rare ones, so it is
  // allowed to stay further from the original than median cut.
  const Dib src = rich(64, 64);
  const std::pair<int (*)(const Dib &, Dib &), double> cases[] = {
      {ops::medianCut, 25.0}, {ops::diffusionColor, 23.0}, {ops::popular, 19.0}};
  for (auto [run, minPsnr] : cases) {
    Dib out;
    ASSERT_EQ(run(src, out), kOk);
    std::set<uint32_t> distinct;
    for (const Rgb &c : out.palette)
      distinct.insert(key(c));
    EXPECT_LE(distinct.size(), 256u);
    EXPECT_GT(test::psnr(src, out), minPsnr);
  }
}

TEST(OpsReduce, Bayer16UsesTheStandardColours) {
  Dib out;
  ASSERT_EQ(ops::bayer16(rich(), out), kOk);
  ASSERT_EQ(out.palette.size(), 16u);
  EXPECT_EQ(out.palette[0], (Rgb{0, 0, 0}));
  EXPECT_EQ(out.palette[15], (Rgb{255, 255, 255}));
  // Pure white and black stay pure.
  Dib white = *Dib::make(8, 8, 24);
  std::fill(white.pixels.begin(), white.pixels.end(), uint8_t(255));
  ASSERT_EQ(ops::bayer16(white, out), kOk);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      ASSERT_EQ(out.color(x, y), (Rgb{255, 255, 255}));
}

// The palette lookup against a search of every entry: a colour of the
// palette maps to its first entry, any other to the entry nearest to the
// centre of its 5-5-5 cell (weighted distance, the first of equals).
TEST(OpsReduce, PaletteLookupFindsTheNearestEntry) {
  std::mt19937 random(7);
  auto byte = [&random] { return uint8_t(random() & 0xFF); };
  for (size_t size : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, size_t{256}}) {
    std::vector<Rgb> palette;
    for (size_t i = 0; i < size; ++i)
      palette.push_back(i % 5 == 4 ? palette[i / 2] : Rgb{byte(), byte(), byte()});  // some repeated
    ops::PaletteMap map(palette);
    auto expected = [&palette](Rgb c) {
      for (size_t i = 0; i < palette.size(); ++i)
        if (palette[i].r == c.r && palette[i].g == c.g && palette[i].b == c.b)
          return uint8_t(i);
      const Rgb centre{uint8_t((c.r & 0xF8) | 4), uint8_t((c.g & 0xF8) | 4), uint8_t((c.b & 0xF8) | 4)};
      size_t best = 0;
      int bestDist = 1 << 30;
      for (size_t i = 0; i < palette.size(); ++i) {
        const int dr = centre.r - palette[i].r, dg = centre.g - palette[i].g, db = centre.b - palette[i].b;
        const int dist = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        if (dist < bestDist) {
          bestDist = dist;
          best = i;
        }
      }
      return uint8_t(best);
    };
    for (int n = 0; n < 20000; ++n) {
      const Rgb c = n % 10 == 0 ? palette[size_t(random()) % size] : Rgb{byte(), byte(), byte()};
      ASSERT_EQ(map.nearest(c), expected(c)) << size << " colours, " << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
  }
}

} // namespace
} // namespace zevimg
