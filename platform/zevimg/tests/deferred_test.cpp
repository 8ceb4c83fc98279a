// Deferred JPEG loading (the full pixels decoded only when first needed)
// and drawing at reduced sizes: a deferred handle must be indistinguishable
// from a full load wherever its pixels are used.
#include <zevimg/operations.h>
#include <zevimg/zevimg.h>

#include "handles.h"
#include "library.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace zevimg {
namespace {

namespace fs = std::filesystem;
using test::makePicture;

// The size rule the program uses for thumbnails: at least 64 x 48 (here
// fixed; records the size it was asked about).
struct SizeRule {
  int32_t askedW = 0, askedH = 0, minW = 64, minH = 48;
};
void sizeFor(void *work, int32_t w, int32_t h, int32_t *minW, int32_t *minH) {
  auto *rule = static_cast<SizeRule *>(work);
  rule->askedW = w;
  rule->askedH = h;
  *minW = rule->minW;
  *minH = rule->minH;
}

// A smooth 8-bit grey picture (JPEG keeps it as grey).
Dib greyRamp(int32_t w, int32_t h) {
  Dib d = makePicture(w, h, 8, 1, true);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      d.setIndex(x, y, uint8_t((x + 2 * y) * 255 / (w + 2 * h)));
  return d;
}

class Deferred : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zevimg-deferred-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Writes `bytes` to a file and opens it.
  int fileWith(const std::vector<uint8_t> &bytes) {
    const std::string p = (dir / ("f" + std::to_string(++files))).string();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  }
  int16_t loadDeferred(const std::vector<uint8_t> &bytes, SizeRule *rule, int page = 0) {
    const int fd = fileWith(bytes);
    const int16_t h = zevimg_load_page_fd_deferred(fd, page, rule ? sizeFor : nullptr, rule);
    ::close(fd);
    return h;
  }
  int16_t loadFull(const std::vector<uint8_t> &bytes, int page = 0) {
    const int fd = fileWith(bytes);
    const int16_t h = zevimg_load_page_fd(fd, page);
    ::close(fd);
    return h;
  }
  static std::vector<uint8_t> infoBytes(int16_t h) {
    const ZevMem block = zevimg_info(h, nullptr, nullptr, nullptr);
    if (!block)
      return {};
    const auto *p = static_cast<const uint8_t *>(zev_mem_lock(block));
    std::vector<uint8_t> out(p, p + zev_mem_size(block));
    zev_mem_unlock(block);
    zev_mem_free(block);
    return out;
  }
  static std::vector<uint8_t> headerBytes(int16_t h) {
    std::vector<uint8_t> out(static_cast<size_t>(std::max(zevimg_header_size(h), 0)));
    if (zevimg_header(h, out.data(), out.size()) < 0)
      out.clear();
    return out;
  }
  static std::vector<uint8_t> jpegOf(const Dib &d) {
    std::vector<uint8_t> out;
    EXPECT_EQ(encodeRows(rowsOf(d), 13, WriteOptions{}, out), kOk);
    return out;
  }
  fs::path dir;
  int files = 0;
};

TEST_F(Deferred, JpegHandleMatchesAFullLoadAndDecodesOnlyWhenPixelsAreUsed) {
  struct Case {
    const char *name;
    Dib picture;
  } cases[] = {{"colour", makePicture(640, 480, 24)}, {"grey", greyRamp(333, 201)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> jpeg = jpegOf(c.picture);
    SizeRule rule;
    const int16_t lazy = loadDeferred(jpeg, &rule);
    const int16_t full = loadFull(jpeg);
    ASSERT_GT(lazy, 0);
    ASSERT_GT(full, 0);
    EXPECT_EQ(rule.askedW, c.picture.width);
    EXPECT_EQ(rule.askedH, c.picture.height);
    // Header facts without decoding.
    EXPECT_EQ(headerBytes(lazy), headerBytes(full));
    EXPECT_TRUE(isDeferred(lazy));
    // Drawing at the reduced size or below does not decode; it looks like
    // the full picture drawn at that size.
    std::vector<uint32_t> a(64 * 48), b(64 * 48);
    ASSERT_EQ(zevimg_render_argb(lazy, 64, 48, a.data(), 64 * 4), 0);
    ASSERT_EQ(zevimg_render_argb(full, 64, 48, b.data(), 64 * 4), 0);
    EXPECT_TRUE(isDeferred(lazy));
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
      for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    EXPECT_LE(worst, 24);
    // The pixels come out exactly as from a full load.
    EXPECT_EQ(infoBytes(lazy), infoBytes(full));
    EXPECT_FALSE(isDeferred(lazy));
    zevimg_delete(lazy);
    zevimg_delete(full);
  }
}

TEST_F(Deferred, EveryUseOfThePixelsDecodesFirst) {
  const std::vector<uint8_t> jpeg = jpegOf(makePicture(200, 120, 24));
  const int16_t full = loadFull(jpeg);
  const std::string fullSaved = (dir / "full.bmp").string();
  ASSERT_EQ(zevimg_save(full, fullSaved.c_str(), 1), 0);
  // A larger drawing, a save, an operation: each on a fresh deferred handle.
  {
    const int16_t h = loadDeferred(jpeg, nullptr);
    std::vector<uint32_t> argb(150 * 90);
    ASSERT_EQ(zevimg_render_argb(h, 150, 90, argb.data(), 150 * 4), 0);
    EXPECT_FALSE(isDeferred(h));
    zevimg_delete(h);
  }
  {
    const int16_t h = loadDeferred(jpeg, nullptr);
    const std::string saved = (dir / "lazy.bmp").string();
    ASSERT_EQ(zevimg_save(h, saved.c_str(), 1), 0);
    std::ifstream x(fullSaved, std::ios::binary), y(saved, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(x), {}), std::string(std::istreambuf_iterator<char>(y), {}));
    zevimg_delete(h);
  }
  {
    const int16_t h = loadDeferred(jpeg, nullptr);
    ASSERT_EQ(zevimg_invert(h), 0);
    ASSERT_EQ(zevimg_invert(full), 0);
    EXPECT_EQ(infoBytes(h), infoBytes(full));
    zevimg_delete(h);
  }
  // Deleting a handle that was never decoded.
  const int16_t h = loadDeferred(jpeg, nullptr);
  EXPECT_EQ(zevimg_delete(h), 0);
  EXPECT_EQ(zevimg_delete(h), ZEVIMG_E_ARG);
  zevimg_delete(full);
}

TEST_F(Deferred, DamagedFilesPagesAndOtherFormatsAnswerAsAFullLoad) {
  const std::vector<uint8_t> jpeg = jpegOf(makePicture(320, 240, 24));
  std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() * 2 / 3));
  std::vector<uint8_t> flipped = jpeg;
  for (size_t i = flipped.size() / 2; i < flipped.size() / 2 + 64; ++i)
    flipped[i] ^= 0x5A;
  for (const auto *bytes : {&cut, &flipped}) {
    SizeRule rule;
    const int16_t expected = loadFull(*bytes);
    const int16_t got = loadDeferred(*bytes, &rule);
    if (expected > 0) {
      // Damage the decoder tolerates gives the same picture either way.
      ASSERT_GT(got, 0);
      EXPECT_EQ(infoBytes(got), infoBytes(expected));
      zevimg_delete(expected);
      zevimg_delete(got);
    } else {
      EXPECT_EQ(got, expected);
    }
  }
  EXPECT_LT(loadFull(cut), 0);
  EXPECT_EQ(loadDeferred(jpeg, nullptr, 1), ZEVIMG_E_PAGE);
  EXPECT_EQ(zevimg_load_page_fd_deferred(-1, 0, nullptr, nullptr), ZEVIMG_E_ARG);

  // A bitmap file loads in full.
  std::vector<uint8_t> bmp;
  ASSERT_EQ(encodeRows(rowsOf(makePicture(30, 20, 4)), 1, WriteOptions{}, bmp), kOk);
  const int16_t h = loadDeferred(bmp, nullptr);
  ASSERT_GT(h, 0);
  EXPECT_FALSE(isDeferred(h));
  const int16_t f = loadFull(bmp);
  EXPECT_EQ(infoBytes(h), infoBytes(f));
  zevimg_delete(h);
  zevimg_delete(f);
}

// Drawing much smaller averages boxes first: solid areas keep their exact
// colour, and a palette picture draws as the same picture at 24 bits.
TEST_F(Deferred, ReducedDrawingKeepsColours) {
  Dib quads = *Dib::make(400, 300, 4);
  quads.palette = {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}, Rgb{250, 250, 10}};
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 400; ++x)
      quads.setIndex(x, y, uint8_t((y >= 150) * 2 + (x >= 200)));
  Dib wide = *Dib::make(400, 300, 24);
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 400; ++x) {
      const Rgb c = quads.color(x, y);
      uint8_t *p = wide.rowTop(y) + 3 * x;
      p[0] = c.b, p[1] = c.g, p[2] = c.r;
    }
  const int16_t a = storePicture(Dib(quads)), b = storePicture(std::move(wide));
  std::vector<uint32_t> pa(40 * 30), pb(40 * 30);
  ASSERT_EQ(zevimg_render_argb(a, 40, 30, pa.data(), 160), 0);
  ASSERT_EQ(zevimg_render_argb(b, 40, 30, pb.data(), 160), 0);
  EXPECT_EQ(pa, pb);
  EXPECT_EQ(pa[0], 0xFFFF0000u);
  EXPECT_EQ(pa[39], 0xFF00FF00u);
  EXPECT_EQ(pa[29 * 40], 0xFF0000FFu);
  EXPECT_EQ(pa[29 * 40 + 39], 0xFFFAFA0Au);
  // An odd size leaves smaller boxes at the edges; still solid there.
  std::vector<uint32_t> odd(37 * 23);
  ASSERT_EQ(zevimg_render_argb(a, 37, 23, odd.data(), 37 * 4), 0);
  EXPECT_EQ(odd[36], 0xFF00FF00u);
  EXPECT_EQ(odd[22 * 37 + 36], 0xFFFAFA0Au);
  zevimg_delete(a);
  zevimg_delete(b);
}

} // namespace
} // namespace zevimg
