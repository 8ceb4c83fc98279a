// Writes the seed corpus of the own-codec fuzz targets: small pictures at
// every depth, written by the library's own writers.
//   zevimg_own_seeds <folder>   (makes <folder>/bmp, pcx, tga, misc)
#include "codec.h"
#include "formats/own/dcx.h"
#include "formats/own/pcx.h"
#include "formats/own/tga.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Uses no random source, so a rerun gives the same pixels. Size and depth must be ones Dib::make
// accepts, since its result is dereferenced at once.
zevimg::Dib picture(int32_t w, int32_t h, uint16_t bits) {
  zevimg::Dib d = *zevimg::Dib::make(w, h, bits);
  // Values wrap at a byte: entry 7 has 7 * 37 = 259, stored as 3.
  for (size_t i = 0; i < d.palette.size(); ++i)
    d.palette[i] = zevimg::Rgb{uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 5)};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      if (bits == 24) {
        uint8_t *p = d.rowTop(y) + 3 * size_t(x);
        p[0] = uint8_t(x * 40);
        p[1] = uint8_t(y * 50);
        p[2] = uint8_t(x < 3 ? 200 : x * y * 9);
      } else {
        // Pixels come in equal pairs, and each row starts one index further on. For the sizes used
        // at 4 and 8 bits the sum stops at 7, so the modulo only folds values at 1 bit.
        d.setIndex(x, y, uint8_t((x / 2 + y) % (1 << bits)));
      }
    }
  return d;
}

void save(const std::filesystem::path &dir, const std::string &name, const std::vector<uint8_t> &bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  struct Family {
    const char *dir;
    std::vector<int> formats;
  };
  const Family families[] = {{"bmp", {1, 12}}, {"pcx", {2, 11}}, {"tga", {3}}, {"misc", {5, 14, 15, 6}}};
  int written = 0;
  for (const Family &f : families)
    for (int format : f.formats)
      for (uint16_t bits : {1, 4, 8, 24}) {
        // Thirteen 1-bit pixels fill one byte and five bits of a second, so the row ends inside a
        // byte; seven 4-bit pixels end on a half byte.
        const zevimg::Dib d = picture(bits == 1 ? 13 : 7, 5, bits);
        std::vector<uint8_t> out;
        const zevimg::Codec *c = zevimg::codecFor(format);
        // A missing codec or a failed write gives no seed and is not counted.
        if (!c || c->write(zevimg::rowsOf(d), zevimg::WriteOptions{}, out) < 0)
          continue;
        save(root / f.dir, "f" + std::to_string(format) + "_" + std::to_string(bits), out);
        ++written;
      }
  for (uint16_t bits : {8, 24}) {
    std::vector<uint8_t> out;
    zevimg::own::writeTga(picture(9, 4, bits), true, out);
    save(root / "tga", "rle_" + std::to_string(bits), out);
    ++written;
  }
  // The pages differ in size and depth, so a reader cannot carry either over from one page to the
  // next.
  std::vector<std::vector<uint8_t>> pages(3);
  zevimg::own::writePcx(picture(13, 5, 1), pages[0]);
  zevimg::own::writePcx(picture(7, 5, 8), pages[1]);
  zevimg::own::writePcx(picture(6, 3, 24), pages[2]);
  save(root / "pcx", "dcx_3pages", zevimg::own::buildDcx(pages));
  ++written;
  std::printf("%d seeds\n", written);
  return 0;
}
