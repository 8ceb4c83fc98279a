// Pictures, scratch directory and database files made by code for the
// entry object's tests.
#ifndef ZEV_OBJECTS_TESTS_PICTURE_FIXTURE_H
#define ZEV_OBJECTS_TESTS_PICTURE_FIXTURE_H

#include <gtest/gtest.h>

#include <zevimg/zevimg.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zev/objects/bitmap_obj.h"
#include "zev/store/registry.h"

namespace zev::test {

// A private scratch directory and the entry type registered for the whole
// test program.
class ObjectsEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    char pattern[] = "/tmp/zev-objects-XXXXXX";
    const char *dir = ::mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    root_ = dir;
    std::filesystem::create_directories(root_ / "scratch");
    ::setenv("ZEVPIX_SCRATCH_DIR", (root_ / "scratch").c_str(), 1);
    StreamTypes().ClearForTests();
    ASSERT_TRUE(RegisterObjectTypes());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  static std::filesystem::path Root() { return root_; }

private:
  static inline std::filesystem::path root_;
};

inline std::string TempPath(const std::string &name) { return (ObjectsEnvironment::Root() / name).string(); }

// Palettes of 1-bit pictures.
enum class Mono { WhiteBlack, BlackWhite, Coloured };

// A picture of `bits` (1, 4, 8 or 24) per pixel with a pattern in every
// colour the depth allows: a smooth ramp for 8 and 24 bits, a finer pattern
// for 1 and 4 bits.
inline int16_t MakePicture(int bits, int32_t width, int32_t height, Mono mono = Mono::WhiteBlack) {
  const size_t stride = bits == 24 ? static_cast<size_t>(width) * 3 : static_cast<size_t>(width);
  std::vector<ZevImgColor> palette;
  if (bits <= 8) {
    const int colours = 1 << bits;
    for (int i = 0; i < colours; ++i) {
      const auto b = static_cast<uint8_t>(i * 255 / (colours - 1));
      palette.push_back({b, static_cast<uint8_t>(255 - b), static_cast<uint8_t>(b / 2 + 40), 0});
    }
    if (bits == 1 && mono != Mono::Coloured) {
      const ZevImgColor white{255, 255, 255, 0}, black{0, 0, 0, 0};
      palette = mono == Mono::WhiteBlack ? std::vector<ZevImgColor>{white, black}
                                         : std::vector<ZevImgColor>{black, white};
    }
  }
  // Packed rows for 1 and 4 bits.
  const size_t packedStride = bits == 24  ? stride
                              : bits == 8 ? stride
                                          : (static_cast<size_t>(width) * bits + 7) / 8;
  std::vector<uint8_t> packed(packedStride * static_cast<size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      if (bits == 24) {
        uint8_t *p = &packed[static_cast<size_t>(y) * packedStride + static_cast<size_t>(x) * 3];
        p[0] = static_cast<uint8_t>(x * 2 + y);
        p[1] = static_cast<uint8_t>(y * 3);
        p[2] = static_cast<uint8_t>(255 - x);
        continue;
      }
      const unsigned value = bits == 8 ? static_cast<unsigned>((x + y) % 256)
                                       : static_cast<unsigned>((x / 3 + y / 2 + x * y) % (1 << bits));
      const size_t bit = static_cast<size_t>(x) * bits;
      uint8_t &byte = packed[static_cast<size_t>(y) * packedStride + bit / 8];
      byte |= static_cast<uint8_t>(value << (8 - bits - bit % 8));
    }
  return zevimg_from_pixels(width, height, bits, packed.data(), packedStride,
                            palette.empty() ? nullptr : palette.data(), static_cast<int>(palette.size()));
}

// The picture as 0xAARRGGBB values at its own size.
inline std::vector<uint32_t> Render(int16_t handle) {
  int32_t w = 0, h = 0, bits = 0;
  zev_mem_free(zevimg_info(handle, &w, &h, &bits));
  std::vector<uint32_t> argb(static_cast<size_t>(w) * static_cast<size_t>(h));
  if (argb.empty() || zevimg_render_argb(handle, w, h, argb.data(), static_cast<size_t>(w) * 4) < 0)
    return {};
  return argb;
}

inline int PictureBits(int16_t handle) {
  int32_t bits = 0;
  zev_mem_free(zevimg_info(handle, nullptr, nullptr, &bits));
  return bits;
}

// Mean absolute difference per channel of two renderings of equal size.
inline double MeanDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  if (a.size() != b.size() || a.empty())
    return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift : {0, 8, 16})
      sum += std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF));
  return sum / (3.0 * static_cast<double>(a.size()));
}

// Writes a picture file of `format` and returns its path.
inline std::string WritePictureFile(int bits, int32_t width, int32_t height, const std::string &name,
                                    int format, Mono mono = Mono::WhiteBlack) {
  const int16_t h = MakePicture(bits, width, height, mono);
  EXPECT_GE(h, 0);
  const std::string path = TempPath(name);
  EXPECT_GE(zevimg_save(h, path.c_str(), format), 0);
  zevimg_delete(h);
  return path;
}

}  // namespace zev::test

#endif  // ZEV_OBJECTS_TESTS_PICTURE_FIXTURE_H
