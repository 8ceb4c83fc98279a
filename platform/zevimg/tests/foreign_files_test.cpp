// Picture files written by ImageMagick's convert (made in the set-up), as a
// user brings them: identified from their start whatever their length, and
// loaded as the pictures they hold.
#include <zev/host.h>
#include <zevimg/zevimg.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ForeignFiles : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "zevimg-foreign.XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Runs convert with `args` and the output file `name`; its path, or "".
  static std::string Convert(const std::string &args, const std::string &name) {
    const std::string path = (fs::path(dir_) / name).string();
    const std::string command = "convert " + args + " '" + path + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !fs::exists(path))
      return {};
    return path;
  }

  static std::string dir_;
};

std::string ForeignFiles::dir_;

struct Case {
  const char *name;     // output file
  const char *args;     // convert's arguments before it
  int format;           // what zevimg_identify_file reports (library codes)
  int width, height, bits;
};

// Uncompressed TARGA files beyond the 64 KiB the identification reads, in the
// two layouts ImageMagick writes them; the other formats the library takes
// from other programs, PNG and WebP among them.
const Case kCases[] = {
    {"true24.tga", "-size 200x150 gradient:red-blue -type TrueColor", ZEVIMG_TARGA, 200, 150, 24},
    {"mapped8.tga", "-size 400x200 gradient:red-blue -type Palette", ZEVIMG_TARGA, 400, 200, 8},
    {"rle.tga", "-size 300x200 gradient:red-blue -type TrueColor -compress RLE", ZEVIMG_TARGA, 300, 200, 24},
    {"big.bmp", "-size 300x300 gradient:green-yellow -type TrueColor", ZEVIMG_DIB, 300, 300, 24},
    {"big.pcx", "-size 300x300 gradient:green-yellow -type TrueColor", ZEVIMG_PCX, 300, 300, 24},
    {"photo.png", "-size 320x200 gradient:white-navy", ZEVIMG_PNG, 320, 200, 24},
    {"photo.webp", "-size 320x200 gradient:white-navy -quality 90", ZEVIMG_WEBP, 320, 200, 24},
};

TEST_F(ForeignFiles, IdentifiedAndLoadedWhateverTheirLength) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = Convert(c.args, c.name);
    ASSERT_FALSE(path.empty()) << "convert (ImageMagick) could not write " << c.name;
    const int expected = c.format < ZEVIMG_NOT_A_PICTURE ? c.format : ZEVIMG_NOT_A_PICTURE;
    EXPECT_EQ(zevimg_identify(path.c_str()), expected);
    EXPECT_EQ(zevimg_identify_file(path.c_str(), 1), c.format);
    const int16_t handle = zevimg_load(path.c_str());
    ASSERT_GE(handle, 0);
    int32_t width = 0, height = 0, bits = 0;
    const ZevMem packed = zevimg_info(handle, &width, &height, &bits);
    ASSERT_NE(packed, 0);
    zev_mem_free(packed);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(bits == 8 ? 8 : 24, c.bits);
    zevimg_delete(handle);
  }
}

TEST_F(ForeignFiles, EveryImageOfAMultiImageFileIsAPage) {
  for (const char *name : {"three.tif", "three.gif"}) {
    SCOPED_TRACE(name);
    const std::string path = Convert("-size 30x20 xc:red -size 40x30 xc:blue -size 50x40 xc:green", name);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(zevimg_page_count(path.c_str()), 3);
    for (int page = 0; page < 3; ++page) {
      const int16_t handle = zevimg_load_page(path.c_str(), page);
      ASSERT_GE(handle, 0) << page;
      int32_t width = 0, height = 0, bits = 0;
      const ZevMem packed = zevimg_info(handle, &width, &height, &bits);
      ASSERT_NE(packed, 0);
      zev_mem_free(packed);
      EXPECT_EQ(width, 30 + 10 * page);
      EXPECT_EQ(height, 20 + 10 * page);
      zevimg_delete(handle);
    }
    EXPECT_LT(zevimg_load_page(path.c_str(), 3), 0);
  }
}

TEST_F(ForeignFiles, ACutOffTargaIsStillRefused) {
  // The length check is what tells a TARGA file from noise: a file that
  // lacks part of its pixels stays unknown.
  const std::string path = Convert("-size 200x150 gradient:red-blue -type TrueColor", "cut.tga");
  ASSERT_FALSE(path.empty());
  fs::resize_file(path, fs::file_size(path) / 2);
  EXPECT_EQ(zevimg_identify(path.c_str()), ZEVIMG_NOT_A_PICTURE);
  EXPECT_LT(zevimg_load(path.c_str()), 0);
}

}  // namespace
