// Writes the seed corpora of the image-library fuzz targets with the
// library's own writers: small pictures of every depth in every variant.
// Usage: zevimg_fuzz_seeds <output directory>
#include "codec.h"
#include "formats/tiff.h"
#include "library.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <jpeglib.h>

using namespace zevimg;
namespace fs = std::filesystem;

namespace {

// The palette and the pixel noise draw from one generator, palette first, so the same arguments
// repeat the same picture, and a change in the number of palette draws shifts the noise. The
// braces around the Rgb values also fix the order of the three draws; function-call arguments
// would not.
Dib picture(int32_t w, int32_t h, uint16_t bits, uint32_t seed) {
  Dib d = *Dib::make(w, h, bits);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < d.palette.size(); ++i)
    d.palette[i] = Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  if (bits == 1)
    d.palette = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      if (bits == 24) {
        uint8_t *p = d.rowTop(y) + 3 * x;
        p[0] = uint8_t(x * 8), p[1] = uint8_t(y * 8), p[2] = uint8_t((x ^ y) * 4);
      } else {
        // Steps three pixels wide and two rows high, raised by one on about a third of the draws.
        // At x = 7, y = 5 the index is 2 + 2 = 4, or 5 with noise; at 1 bit these become 0 and 1.
        d.setIndex(x, y, uint8_t(((x / 3) + (y / 2) + (rng() % 3 == 0)) % (1u << bits)));
      }
    }
  return d;
}

void save(const fs::path &dir, const std::string &name, const std::vector<uint8_t> &bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// One progressive file, written with libjpeg directly since the library's
// writer makes baseline files only.
std::vector<uint8_t> progressiveJpeg() {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager must be in place before the compressor is created, since creation can
  // already report errors. The standard one ends the process on a fatal error, so no result has to
  // be checked below.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *buf = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the output itself and hands it to the caller to free.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = 24;
  c.image_height = 16;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space set above and clear any scan script, so the
  // progressive script has to follow them.
  jpeg_set_defaults(&c);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(24 * 3);
  // Writing a row advances next_scanline, which ends the loop after 16 rows.
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < 24; ++x)
      row[3 * x] = uint8_t(x * 10), row[3 * x + 1] = uint8_t(c.next_scanline * 15), row[3 * x + 2] = 128;
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  // The buffer pointer and size are final only after finishing. Destroying the compressor does not
  // free the buffer, so it can still be copied and then freed.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(buf, buf + size);
  free(buf);
  return out;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  const uint16_t depths[] = {1, 4, 8, 24};
  const std::pair<int32_t, int32_t> sizes[] = {{16, 12}, {33, 7}};
  int n = 0;
  auto write = [&](const std::string &family, int format, const Dib &d, const std::string &tag) {
    std::vector<uint8_t> bytes;
    WriteOptions opt;
    opt.jpegQuality = 90;
    // A variant that refuses a depth leaves no file and does not raise the count.
    if (encodeRows(rowsOf(d), format, opt, bytes) == kOk) {
      save(out / family, tag, bytes);
      ++n;
    }
  };
  for (auto [w, h] : sizes) {
    for (uint16_t bits : depths) {
      const Dib d = picture(w, h, bits, uint32_t(w + bits));
      const std::string tag = std::to_string(w) + "x" + std::to_string(h) + "-" + std::to_string(bits);
      for (int format : {0, 7, 8, 9, 10})
        write("tiff", format, d, "f" + std::to_string(format) + "-" + tag + ".tif");
      write("gif", 4, d, tag + ".gif");
      write("jpeg", 13, d, tag + ".jpg");
      write("pngwebp", kFormatPng, d, tag + ".png");
      write("pngwebp", kFormatWebp, d, tag + ".webp");
    }
  }
  // Multi-page TIFF in two variants.
  const Dib pages[] = {picture(8, 8, 1, 1), picture(12, 5, 8, 2), picture(5, 9, 24, 3)};
  std::vector<RowSource> sources;
  for (const Dib &p : pages)
    sources.push_back(rowsOf(p));
  std::vector<uint8_t> multi;
  if (writeTiffPages(sources, 9, multi) == kOk) {
    save(out / "tiff", "multi-lzw.tif", multi);
    ++n;
  }
  // Only the first page is passed because it is the 1-bit one, the depth that G4 fax coding takes.
  if (writeTiffPages(std::span(sources).first(1), 10, multi) == kOk) {
    save(out / "tiff", "single-g4.tif", multi);
    ++n;
  }
  save(out / "jpeg", "progressive.jpg", progressiveJpeg());
  ++n;
  std::printf("wrote %d seeds to %s\n", n, out.c_str());
  return 0;
}
