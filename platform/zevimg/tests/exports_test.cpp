// The C exports: handles, loading by path, descriptor and memory, saving with
// atomic replacement, the JPEG factor, row-fed writing, information and header.
#include <zevimg/zevimg.h>

#include "bytes.h"
#include "formats/tiff.h"
#include "handles.h"
#include "library.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace zevimg {
namespace {

namespace fs = std::filesystem;
using test::colourDifference;
using test::makePicture;

class Exports : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zevimg-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("ZEVPIX_STATE_DIR", (dir / "state").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string path(const std::string &name) const { return (dir / name).string(); }
  void writeBytes(const std::string &p, const std::vector<uint8_t> &b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
      if (e.path().filename() != "state")
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir;
};

TEST_F(Exports, HandlesArePositiveAndStaleOnesAreRefused) {
  const int16_t a = storePicture(makePicture(4, 4, 8));
  const int16_t b = storePicture(makePicture(4, 4, 24));
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(zevimg_delete(a), 0);
  EXPECT_EQ(zevimg_delete(a), ZEVIMG_E_ARG);
  EXPECT_EQ(findPicture(a), nullptr);
  // A freed handle is not handed out again straight away.
  const int16_t c = storePicture(makePicture(4, 4, 1));
  EXPECT_NE(c, a);
  EXPECT_TRUE(replacePicture(c, makePicture(9, 2, 4)));
  EXPECT_EQ(findPicture(c)->width, 9);
  EXPECT_FALSE(replacePicture(a, makePicture(1, 1, 1)));
  for (int16_t bad : {int16_t(0), int16_t(-1), int16_t(-32768), int16_t(32767)}) {
    EXPECT_EQ(zevimg_delete(bad), ZEVIMG_E_ARG);
    EXPECT_EQ(zevimg_info(bad, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(zevimg_save(bad, path("x.tif").c_str(), 9), ZEVIMG_E_ARG);
  }
  zevimg_delete(b);
  zevimg_delete(c);
}

TEST_F(Exports, AFullTableGivesOutOfMemoryUntilAHandleIsFreed) {
  std::vector<int16_t> held;
  for (;;) {
    const int16_t h = storePicture(makePicture(1, 1, 1));
    if (h < 0) {
      EXPECT_EQ(h, ZEVIMG_E_NOMEM);
      break;
    }
    held.push_back(h);
    ASSERT_LE(held.size(), 32767u);
  }
  EXPECT_GE(held.size(), 32760u); // other tests may hold a few
  EXPECT_EQ(zevimg_from_pixels(1, 1, 24, "abc", 3, nullptr, 0), ZEVIMG_E_NOMEM);
  ASSERT_EQ(zevimg_delete(held.back()), 0);
  held.pop_back();
  const int16_t again = storePicture(makePicture(1, 1, 1));
  EXPECT_GT(again, 0);
  held.push_back(again);
  for (int16_t h : held)
    zevimg_delete(h);
}

TEST_F(Exports, IdentifyReadsTheContentNotTheName) {
  struct Case {
    int format;
    uint16_t bits;
    const char *name; // deliberately misleading
    int expected;
  } cases[] = {{0, 8, "a.jpg", 0},    {7, 1, "b.gif", 7},  {8, 1, "c.png", 8},
               {9, 24, "d.bmp", 9},   {10, 1, "e.txt", 10}, {4, 8, "f.tif", 4},
               {13, 24, "g.tif", 13}, {kFormatPng, 8, "h.gif", ZEVIMG_NOT_A_PICTURE},
               {kFormatWebp, 24, "i.jpg", ZEVIMG_NOT_A_PICTURE}};
  for (const Case &c : cases) {
    std::vector<uint8_t> file;
    ASSERT_EQ(encodeRows(rowsOf(makePicture(8, 8, c.bits, 1, c.bits == 1)), c.format, WriteOptions{}, file), kOk);
    writeBytes(path(c.name), file);
    EXPECT_EQ(zevimg_identify(path(c.name).c_str()), c.expected) << c.name;
    EXPECT_EQ(zevimg_identify_memory(file.data(), file.size(), 1), c.format) << c.name;
  }
  // A TIFF larger than what identify reads first, its directory at the end.
  std::vector<uint8_t> large;
  ASSERT_EQ(encodeRows(rowsOf(makePicture(1500, 1500, 1, 3, true)), 7, WriteOptions{}, large), kOk);
  ASSERT_GT(large.size(), 100000u);
  ASSERT_GT(le32(&large[4]), large.size() / 2);
  writeBytes(path("large.tif"), large);
  EXPECT_EQ(zevimg_identify(path("large.tif").c_str()), 7);
  writeBytes(path("notes.tif"), {'n', 'o', 't', 'e', 's'});
  EXPECT_EQ(zevimg_identify(path("notes.tif").c_str()), ZEVIMG_NOT_A_PICTURE);
  EXPECT_EQ(zevimg_identify(path("missing.tif").c_str()), ZEVIMG_NOT_A_PICTURE);
  EXPECT_EQ(zevimg_identify(dir.c_str()), ZEVIMG_NOT_A_PICTURE);
  EXPECT_EQ(zevimg_identify(nullptr), ZEVIMG_NOT_A_PICTURE);
}

TEST_F(Exports, SaveByCodeAndByExtensionReadsBack) {
  struct Case {
    const char *name;
    int format;
    uint16_t bits;
    int identified;
  } cases[] = {{"by-ext.tif", ZEVIMG_BY_EXTENSION, 8, 9},  {"fax.TIFF", ZEVIMG_BY_EXTENSION, 1, 10},
               {"pic.gif", ZEVIMG_BY_EXTENSION, 4, 4},     {"pic.jpg", ZEVIMG_BY_EXTENSION, 24, 13},
               {"plain.tif", 0, 24, 0},                    {"huff.tif", 7, 1, 7},
               {"g3.tif", 8, 1, 8},                        {"any-name", 9, 4, 9},
               {"pic.png", ZEVIMG_BY_EXTENSION, 8, ZEVIMG_NOT_A_PICTURE}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Dib src = makePicture(33, 21, c.bits, 4, c.bits == 1);
    const int16_t h = storePicture(Dib(src));
    ASSERT_GT(h, 0);
    ASSERT_EQ(zevimg_save(h, path(c.name).c_str(), c.format), 0);
    EXPECT_EQ(zevimg_identify(path(c.name).c_str()), c.identified);
    const int16_t back = zevimg_load(path(c.name).c_str());
    ASSERT_GT(back, 0);
    if (c.identified != 13) {
      EXPECT_EQ(colourDifference(src, *findPicture(back)), "");
    }
    zevimg_delete(back);
    zevimg_delete(h);
  }
  const int16_t h = storePicture(makePicture(4, 4, 8));
  EXPECT_EQ(zevimg_save(h, path("noext").c_str(), ZEVIMG_BY_EXTENSION), ZEVIMG_E_FORMAT);
  EXPECT_EQ(zevimg_save(h, path("x.unknown").c_str(), ZEVIMG_BY_EXTENSION), ZEVIMG_E_FORMAT);
  EXPECT_EQ(zevimg_save(h, path("x.tif").c_str(), 99), ZEVIMG_E_FORMAT);
  zevimg_delete(h);
}

TEST_F(Exports, FailedSaveLeavesNoPartialFileAndKeepsTheOldOne) {
  writeBytes(path("keep.gif"), {'o', 'l', 'd'});
  const int16_t h = storePicture(makePicture(8, 8, 24));
  // A 24-bit picture cannot be a GIF: the old file stays as it was.
  EXPECT_EQ(zevimg_save(h, path("keep.gif").c_str(), 4), ZEVIMG_E_DEPTH);
  EXPECT_EQ(zevimg_save(h, path("fax.tif").c_str(), 10), ZEVIMG_E_DEPTH);
  EXPECT_EQ(zevimg_save(h, (dir / "no-such-dir" / "x.tif").c_str(), 9), ZEVIMG_E_OPEN);
  EXPECT_EQ(files(), std::vector<std::string>{"keep.gif"});
  std::ifstream in(path("keep.gif"));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
  // A successful save replaces it and leaves no temporary behind.
  const int16_t p = storePicture(makePicture(8, 8, 8));
  ASSERT_EQ(zevimg_save(p, path("keep.gif").c_str(), 4), 0);
  EXPECT_EQ(files(), std::vector<std::string>{"keep.gif"});
  EXPECT_EQ(zevimg_identify(path("keep.gif").c_str()), 4);
  zevimg_delete(h);
  zevimg_delete(p);
}

// Saving to a descriptor writes the very bytes a save by path writes, at
// the descriptor's offset, and refuses what a save by path refuses.
TEST_F(Exports, SaveToADescriptorWritesTheSameFile) {
  Dib wide = makePicture(37, 21, 24);
  wide.xPelsPerMeter = 2835;
  wide.yPelsPerMeter = 3780;
  const int16_t pictures[] = {storePicture(makePicture(37, 21, 8)), storePicture(std::move(wide))};
  for (int16_t h : pictures)
    for (int format : {1, 4, 9, 13}) {
      SCOPED_TRACE(format);
      const int byPath = zevimg_save(h, path("by-path").c_str(), format);
      const int fd = ::open(path("by-fd").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, "xy", 2), 2);
      EXPECT_EQ(zevimg_save_fd(h, fd, format), byPath);
      ::close(fd);
      if (byPath < 0) {
        EXPECT_EQ(fs::file_size(path("by-fd")), 2u);  // nothing written after the offset
        continue;
      }
      std::ifstream a(path("by-path"), std::ios::binary), b(path("by-fd"), std::ios::binary);
      EXPECT_EQ("xy" + std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
    }
  const int16_t h = pictures[1];
  EXPECT_EQ(zevimg_save_fd(h, -1, 1), ZEVIMG_E_ARG);
  EXPECT_EQ(zevimg_save_fd(h, 1, ZEVIMG_BY_EXTENSION), ZEVIMG_E_ARG);
  EXPECT_EQ(zevimg_save_fd(0, 1, 1), ZEVIMG_E_ARG);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full >= 0) {
    for (int format : {1, 13})
      EXPECT_EQ(zevimg_save_fd(h, full, format), ZEVIMG_E_DISKFULL);
    ::close(full);
  }
  for (int16_t p : pictures)
    zevimg_delete(p);
}

TEST_F(Exports, FullDeviceGivesDiskFull) {
  std::vector<uint8_t> bytes(100000, 1);
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(writeFdBytes(fd, bytes), kDiskFull);
  Dib src = makePicture(64, 64, 24);
  std::vector<uint8_t> header = src.packed();
  header.resize(40);
  auto rows = [](void *work, uint8_t *dst, int32_t row, uint32_t count) {
    const Dib *d = static_cast<const Dib *>(work);
    std::memcpy(dst, d->rowTop(row), count);
  };
  EXPECT_EQ(zevimg_write_rows(fd, header.data(), 9, rows, &src), ZEVIMG_E_DISKFULL);
  ::close(fd);
}

TEST_F(Exports, WritesCutShortLeaveNothingBehind) {
  // A file size limit makes every write past 2000 bytes fail part-way.
  Dib src = makePicture(300, 200, 24);
  std::vector<uint8_t> header = src.packed();
  header.resize(40);
  auto rows = [](void *work, uint8_t *dst, int32_t row, uint32_t count) {
    std::memcpy(dst, static_cast<const Dib *>(work)->rowTop(row), count);
  };
  const std::string p = path("limited.tif");
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "keep", 4), 4);
  const int16_t h = storePicture(Dib(src));
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 2000;
  setrlimit(RLIMIT_FSIZE, &small);
  const int viaRows = zevimg_write_rows(fd, header.data(), 0, rows, &src);
  const int viaSave = zevimg_save(h, path("saved.tif").c_str(), 0);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_LT(viaRows, 0);
  EXPECT_LT(viaSave, 0);
  // The descriptor's file is cut back to what it held before the write.
  EXPECT_EQ(::lseek(fd, 0, SEEK_END), 4);
  ::close(fd);
  EXPECT_EQ(files(), std::vector<std::string>{"limited.tif"});
  zevimg_delete(h);
}

TEST_F(Exports, JpegFactorIsACompressionFactor) {
  Dib src = makePicture(200, 150, 24);
  const int16_t h = storePicture(Dib(src));
  EXPECT_EQ(zevimg_set_jpeg_factor(3), 3); // the default
  std::vector<uintmax_t> sizes;
  for (int factor : {3, 50, 99, 100, 250}) {
    zevimg_set_jpeg_factor(factor);
    const std::string p = path("f" + std::to_string(factor) + ".jpg");
    ASSERT_EQ(zevimg_save(h, p.c_str(), 13), 0) << factor;
    sizes.push_back(fs::file_size(p));
  }
  // Higher factor, smaller file; 99 and above all end at quality 1.
  EXPECT_GT(sizes[0], sizes[1]);
  EXPECT_GT(sizes[1], sizes[2]);
  EXPECT_EQ(sizes[2], sizes[3]);
  EXPECT_EQ(sizes[3], sizes[4]);
  EXPECT_EQ(zevimg_set_jpeg_factor(3), 100); // clamped
  // Quality 97 from the default factor matches the codec asked directly.
  std::vector<uint8_t> direct;
  WriteOptions opt;
  opt.jpegQuality = 97;
  ASSERT_EQ(encodeRows(rowsOf(src), 13, opt, direct), kOk);
  EXPECT_EQ(direct.size(), sizes[0]);
  zevimg_delete(h);
}

TEST_F(Exports, WriteRowsAsksTopRowFirstAndWritesAWholeFile) {
  for (uint16_t bits : {uint16_t(1), uint16_t(4), uint16_t(8), uint16_t(24)}) {
    SCOPED_TRACE(bits);
    Dib src = makePicture(45, 30, bits, 2, bits == 1);
    std::vector<uint8_t> header = src.packed();
    header.resize(zevimg::kInfoHeaderSize + (bits <= 8 ? 4u << bits : 0u));
    struct Work {
      const Dib *dib;
      std::vector<int32_t> rows;
      uint32_t count = 0;
    } work{&src, {}, 0};
    auto rows = [](void *w, uint8_t *dst, int32_t row, uint32_t count) {
      auto *k = static_cast<Work *>(w);
      k->rows.push_back(row);
      k->count = count;
      std::memcpy(dst, k->dib->rowTop(row), count);
    };
    const std::string p = path("rows.tif");
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const int format = bits == 1 ? 10 : bits == 24 ? 9 : 4;
    EXPECT_EQ(zevimg_write_rows(fd, header.data(), format, rows, &work), 0);
    // The descriptor stays open and usable.
    EXPECT_EQ(::write(fd, "", 0), 0);
    ::close(fd);
    ASSERT_EQ(work.rows.size(), 30u);
    for (int32_t i = 0; i < 30; ++i)
      EXPECT_EQ(work.rows[i], i);
    EXPECT_EQ(work.count, src.stride());
    const int16_t back = zevimg_load(p.c_str());
    ASSERT_GT(back, 0);
    EXPECT_EQ(colourDifference(src, *findPicture(back)), "");
    zevimg_delete(back);
  }
  EXPECT_EQ(zevimg_write_rows(-1, "", 9, nullptr, nullptr), ZEVIMG_E_ARG);
}

TEST_F(Exports, PagesLoadFromADescriptorAndCount) {
  const Dib pages[] = {makePicture(10, 10, 1, 1, true), makePicture(20, 5, 1, 2, true),
                       makePicture(3, 30, 1, 3, true)};
  std::vector<RowSource> sources;
  for (const Dib &p : pages)
    sources.push_back(rowsOf(p));
  std::vector<uint8_t> file;
  ASSERT_EQ(writeTiffPages(sources, 10, file), kOk);
  writeBytes(path("fax.tif"), file);
  EXPECT_EQ(zevimg_page_count(path("fax.tif").c_str()), 3);
  const int fd = ::open(path("fax.tif").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // As the program counts pages: load page n until the first failure.
  int count = 0;
  for (;; ++count) {
    const int16_t h = zevimg_load_page_fd(fd, count);
    if (h < 0) {
      EXPECT_EQ(h, ZEVIMG_E_PAGE);
      break;
    }
    EXPECT_EQ(colourDifference(pages[count], *findPicture(h)), "");
    zevimg_delete(h);
  }
  EXPECT_EQ(count, 3);
  ::close(fd);
  EXPECT_EQ(zevimg_load_page_fd(-1, 0), ZEVIMG_E_ARG);
  writeBytes(path("big.dat"), std::vector<uint8_t>(300000, 'x'));
  EXPECT_EQ(zevimg_load(path("big.dat").c_str()), ZEVIMG_E_FORMAT);
  EXPECT_EQ(zevimg_load(dir.c_str()), ZEVIMG_E_OPEN);
  EXPECT_EQ(zevimg_page_count(path("missing").c_str()), ZEVIMG_E_OPEN);
  EXPECT_EQ(zevimg_load(path("missing").c_str()), ZEVIMG_E_OPEN);
}

TEST_F(Exports, InfoHeaderAndPackedCreationAgree) {
  for (uint16_t bits : {uint16_t(1), uint16_t(4), uint16_t(8), uint16_t(24)}) {
    SCOPED_TRACE(bits);
    Dib src = makePicture(13, 7, bits);
    src.xPelsPerMeter = 3780;
    const std::vector<uint8_t> packed = src.packed();
    const int16_t h = zevimg_from_packed(packed.data(), packed.size());
    ASSERT_GT(h, 0);
    int32_t w = 0, hh = 0, b = 0;
    const ZevMem block = zevimg_info(h, &w, &hh, &b);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(w, 13);
    EXPECT_EQ(hh, 7);
    EXPECT_EQ(b, bits);
    ASSERT_EQ(zev_mem_size(block), packed.size());
    const auto *p = static_cast<const uint8_t *>(zev_mem_lock(block));
    EXPECT_EQ(std::vector<uint8_t>(p, p + packed.size()), packed);
    zev_mem_unlock(block);
    zev_mem_free(block);

    const int need = zevimg_header_size(h);
    EXPECT_EQ(need, int(40 + (bits <= 8 ? 4 << bits : 0)));
    std::vector<uint8_t> header(size_t(need) + 8, 0xEE);
    EXPECT_EQ(zevimg_header(h, header.data(), header.size()), need);
    EXPECT_TRUE(std::equal(header.begin(), header.begin() + need, packed.begin()));
    EXPECT_EQ(header[size_t(need)], 0xEE); // nothing written past it
    EXPECT_EQ(zevimg_header(h, header.data(), size_t(need) - 1), ZEVIMG_E_ARG);
    zevimg_delete(h);
  }
  EXPECT_EQ(zevimg_from_packed("short", 5), ZEVIMG_E_DATA);
}

TEST_F(Exports, PixelsAndPaletteMakeAPicture) {
  // 3 x 2, top row first, 32-bit B, G, R, x.
  const uint8_t bgrx[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0};
  const int16_t h = zevimg_from_pixels(3, 2, 32, bgrx, 12, nullptr, 0);
  ASSERT_GT(h, 0);
  const Dib *d = findPicture(h);
  EXPECT_EQ(d->bits, 24);
  EXPECT_EQ(d->color(0, 0), (Rgb{3, 2, 1}));
  EXPECT_EQ(d->color(2, 1), (Rgb{18, 17, 16}));
  zevimg_delete(h);

  const uint8_t idx[] = {0, 1, 2, 9, 9, 1, 0, 2, 9, 9}; // stride 5, 2 rows
  const ZevImgColor pal[3] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
  const int16_t p = zevimg_from_pixels(3, 2, 8, idx, 5, pal, 3);
  ASSERT_GT(p, 0);
  EXPECT_EQ(findPicture(p)->color(0, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(findPicture(p)->color(0, 1), (Rgb{0, 255, 0}));
  EXPECT_EQ(findPicture(p)->color(2, 1), (Rgb{0, 0, 255}));
  zevimg_delete(p);

  EXPECT_EQ(zevimg_from_pixels(3, 2, 8, idx, 2, pal, 3), ZEVIMG_E_ARG);   // stride too small
  EXPECT_EQ(zevimg_from_pixels(4, 2, 8, idx, 5, pal, 300), ZEVIMG_E_ARG); // too many colours
  EXPECT_EQ(zevimg_from_pixels(4, 2, 16, idx, 8, nullptr, 0), ZEVIMG_E_ARG);
  EXPECT_EQ(zevimg_from_pixels(0, 2, 8, idx, 5, pal, 3), ZEVIMG_E_TOOLARGE);
  EXPECT_EQ(zevimg_from_pixels(70000, 70000, 1, idx, 8750, pal, 2), ZEVIMG_E_TOOLARGE);
}

TEST_F(Exports, MemoryLoadsAndScaledLoadsMakeHandles) {
  std::vector<uint8_t> jpeg;
  ASSERT_EQ(encodeRows(rowsOf(makePicture(640, 480, 24)), 13, WriteOptions{}, jpeg), kOk);
  const int16_t full = zevimg_load_memory(jpeg.data(), jpeg.size());
  ASSERT_GT(full, 0);
  EXPECT_EQ(findPicture(full)->width, 640);
  const int16_t small = zevimg_load_memory_scaled(jpeg.data(), jpeg.size(), 64, 48);
  ASSERT_GT(small, 0);
  EXPECT_EQ(findPicture(small)->width, 80);
  writeBytes(path("p.jpg"), jpeg);
  const int16_t fromFile = zevimg_load_scaled(path("p.jpg").c_str(), 64, 48);
  ASSERT_GT(fromFile, 0);
  EXPECT_EQ(findPicture(fromFile)->height, 60);
  EXPECT_EQ(zevimg_load_memory(jpeg.data(), jpeg.size() / 2), ZEVIMG_E_DATA);
  EXPECT_EQ(zevimg_load_memory(nullptr, 0), ZEVIMG_E_ARG);
  for (int16_t h : {full, small, fromFile})
    zevimg_delete(h);
}

TEST_F(Exports, RenderScalesIntoAnArgbBuffer) {
  Dib d = *Dib::make(2, 2, 4);
  d.palette = {Rgb{255, 0, 0}, Rgb{0, 0, 255}};
  d.setIndex(1, 0, 1);
  d.setIndex(0, 1, 1);
  const int16_t h = storePicture(std::move(d));
  std::vector<uint32_t> argb(2 * 2);
  ASSERT_EQ(zevimg_render_argb(h, 2, 2, argb.data(), 8), 0);
  EXPECT_EQ(argb[0], 0xFFFF0000u);
  EXPECT_EQ(argb[1], 0xFF0000FFu);
  EXPECT_EQ(argb[2], 0xFF0000FFu);
  EXPECT_EQ(argb[3], 0xFFFF0000u);
  std::vector<uint32_t> big(40 * 30);
  ASSERT_EQ(zevimg_render_argb(h, 40, 30, big.data(), 160), 0);
  EXPECT_EQ(big[0] >> 24, 0xFFu);
  EXPECT_EQ(zevimg_render_argb(h, 40, 30, big.data(), 100), ZEVIMG_E_ARG);
  zevimg_delete(h);
}

} // namespace
} // namespace zevimg
