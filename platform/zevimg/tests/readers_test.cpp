// Files in layouts the library's own writers do not make, written here with
// the real libraries, read back as the pictures they hold: progressive and
// CMYK JPEG, interlaced GIF, and TIFF layouts (2-bit, inverted grey, extra
// alpha, tiles, separate planes, 16-bit samples).
#include "codec.h"
#include "library.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>

namespace zevimg {
namespace {

// ---- JPEG ---------------------------------------------------------------

std::vector<uint8_t> jpegWith(int components, J_COLOR_SPACE space, bool progressive,
                              const std::function<void(int x, int y, uint8_t *px)> &pixel) {
  // Compresses a 48 x 32 picture in memory, asking the callback for each pixel's samples. The
  // calls must keep libjpeg's order: error handler, create, destination, image description,
  // defaults, overrides, then start. The standard error handler ends the process on a fatal error,
  // so there is no failure result to test.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // A null buffer with size zero makes jpeg_mem_dest allocate the output itself; this function
  // then has to free it.
  unsigned char *buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = 48;
  c.image_height = 32;
  c.input_components = components;
  c.in_color_space = space;
  // The defaults depend on in_color_space and overwrite earlier settings, so quality, marker and
  // progression have to come after this call.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (space == JCS_CMYK)
    c.write_Adobe_marker = TRUE;
  if (progressive)
    jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(48 * size_t(components));
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop and also supplies y
  // to the callback.
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < 48; ++x)
      pixel(x, int(c.next_scanline), &row[size_t(x) * components]);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The pointer and size are final only after jpeg_finish_compress, so the copy has to wait until
  // here.
  std::vector<uint8_t> out(buf, buf + size);
  free(buf);
  return out;
}

// The tolerance applies to each channel separately and is inclusive; a difference in one channel
// is not made up for by the others.
bool near(const Rgb &a, const Rgb &b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

TEST(Readers, ProgressiveJpegInColourAndGrey) {
  const auto colour = jpegWith(3, JCS_RGB, true, [](int x, int y, uint8_t *p) {
    p[0] = uint8_t(x * 5), p[1] = uint8_t(y * 7), p[2] = 100;
  });
  Dib d;
  ASSERT_EQ(decodeBytes(colour, 0, d), kOk);
  EXPECT_EQ(d.bits, 24);
  // At (20, 10) the source is 20 * 5 = 100 and 10 * 7 = 70, with blue fixed at 100. The margin of
  // 8 allows for JPEG loss.
  EXPECT_TRUE(near(d.color(20, 10), Rgb{100, 70, 100}, 8));
  const auto grey = jpegWith(1, JCS_GRAYSCALE, true, [](int x, int, uint8_t *p) { p[0] = uint8_t(x * 5); });
  ASSERT_EQ(decodeBytes(grey, 0, d), kOk);
  EXPECT_EQ(d.bits, 8);
  // A one-component file must come back with the full grey ramp as its palette, so an index is
  // also its grey value.
  EXPECT_EQ(d.palette, greyPalette());
  EXPECT_TRUE(near(d.color(30, 5), Rgb{150, 150, 150}, 6));
}

TEST(Readers, AdobeCmykJpegBecomesRgb) {
  // Adobe files store CMYK inverted: 255 means no ink. Pure cyan ink on
  // the left half, no ink on the right.
  const auto cmyk = jpegWith(4, JCS_CMYK, false, [](int x, int, uint8_t *p) {
    // Magenta, yellow and black stay at 255, no ink, so cyan alone decides the colour: full cyan
    // ink removes red and leaves (0, 255, 255).
    p[0] = x < 24 ? 0 : 255, p[1] = 255, p[2] = 255, p[3] = 255;
  });
  Dib d;
  ASSERT_EQ(decodeBytes(cmyk, 0, d), kOk);
  EXPECT_EQ(d.bits, 24);
  EXPECT_TRUE(near(d.color(5, 5), Rgb{0, 255, 255}, 12));
  EXPECT_TRUE(near(d.color(40, 5), Rgb{255, 255, 255}, 12));
}

// ---- GIF ----------------------------------------------------------------

extern "C" int toVector(GifFileType *g, const GifByteType *b, int n) {
  // giflib keeps the pointer passed to EGifOpen in UserData. Returning n reports that all bytes
  // were taken; a smaller number would count as a failed write.
  auto *v = static_cast<std::vector<uint8_t> *>(g->UserData);
  v->insert(v->end(), b, b + n);
  return n;
}

TEST(Readers, InterlacedGifRowsLandInPlace) {
  std::vector<uint8_t> file;
  int err = 0;
  GifFileType *g = EGifOpen(&file, toVector, &err);
  ASSERT_NE(g, nullptr);
  ColorMapObject *map = GifMakeMapObject(4, nullptr);
  for (int i = 0; i < 4; ++i)
    map->Colors[i] = GifColorType{uint8_t(i * 80), uint8_t(255 - i * 60), uint8_t(i * 30)};
  const int w = 7, h = 19;
  ASSERT_NE(EGifPutScreenDesc(g, w, h, 2, 0, map), GIF_ERROR);
  ASSERT_NE(EGifPutImageDesc(g, 0, 0, w, h, true, nullptr), GIF_ERROR);
  // These are the four GIF interlace passes. For 19 rows they store 0, 8, 16, then 4, 12, then 2,
  // 6, 10, 14, 18, then the nine odd rows, so each row is written once.
  static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int p = 0; p < 4; ++p)
    for (int y = start[p]; y < h; y += step[p]) {
      // The index encodes the row's true position. The sixth stored line is row 2 with index 2;
      // left in stored order it would sit at row 5, where 1 is expected.
      std::vector<GifPixelType> line(w, GifPixelType(y % 4));
      ASSERT_NE(EGifPutLine(g, line.data(), w), GIF_ERROR);
    }
  // Closing writes the GIF trailer, so the bytes are complete only after this. The map is freed
  // separately because giflib made its own copy for the screen.
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  Dib d;
  ASSERT_EQ(decodeBytes(file, 0, d), kOk);
  // Four colours need 2 bits, which are held in a 4-bit picture.
  EXPECT_EQ(d.bits, 4);
  for (int y = 0; y < h; ++y)
    EXPECT_EQ(d.index(3, y), y % 4) << y;
}

// ---- TIFF ---------------------------------------------------------------

// libtiff writes through a temporary file here; the library reads the bytes.
struct TiffFile {
  std::string path;
  // Open from construction until finish() closes it, and null when TIFFOpen failed, which the test
  // checks before writing.
  TIFF *t;
  TiffFile() {
    // mkstemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zevimg-reader-XXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    path = tmpl;
    t = TIFFOpen(path.c_str(), "w");
  }
  std::vector<uint8_t> finish() {
    // TIFFClose writes out the pending data and the directory, so the file can be read only
    // afterwards. The handle is invalid from here on, so finish() may be called once per object.
    TIFFClose(t);
    std::vector<uint8_t> bytes;
    readFileBytes(path, bytes);
    std::remove(path.c_str());
    return bytes;
  }
};

// Sets the tags shared by the layouts. It runs before any layout-specific tag, since libtiff sizes
// the colour map from the bits per sample already set.
void basicTags(TIFF *t, uint32_t w, uint32_t h, uint16_t bps, uint16_t spp, uint16_t photometric,
               uint16_t planar = PLANARCONFIG_CONTIG) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
}

TEST(Readers, TiffLayoutsBeyondOurWriters) {
  const uint32_t w = 10, h = 6;
  // One row of the table: write fills an open TIFF, bits is the depth the decoded picture must
  // have, and expect gives the colour wanted at each position.
  struct Layout {
    const char *name;
    std::function<void(TIFF *)> write;
    uint16_t bits;
    std::function<Rgb(int x, int y)> expect;
  } layouts[] = {
      {"2-bit palette",
       [&](TIFF *t) {
         basicTags(t, w, h, 2, 1, PHOTOMETRIC_PALETTE);
         // TIFF colour maps hold 16-bit values in three separate arrays, each with 1 << 2 = 4
         // entries here; 65535 must come back as 255.
         uint16_t r[4] = {0, 65535, 0, 0}, g[4] = {0, 0, 65535, 0}, b[4] = {0, 0, 0, 65535};
         TIFFSetField(t, TIFFTAG_COLORMAP, r, g, b);
         for (uint32_t y = 0; y < h; ++y) {
           uint8_t line[3] = {0b00011011, 0b00011011, 0b00010000}; // 0 1 2 3 0 1 2 3 0 1
           TIFFWriteScanline(t, line, y, 0);
         }
       },
       4,
       [](int x, int) {
         static const Rgb c[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
         return c[x % 4];
       }},
      {"8-bit inverted grey",
       [&](TIFF *t) {
         // Zero means white in this layout, so the reader has to invert: at x = 3 the stored 60
         // must show as 195.
         basicTags(t, w, h, 8, 1, PHOTOMETRIC_MINISWHITE);
         for (uint32_t y = 0; y < h; ++y) {
           uint8_t line[w];
           for (uint32_t x = 0; x < w; ++x)
             line[x] = uint8_t(x * 20);
           TIFFWriteScanline(t, line, y, 0);
         }
       },
       8, [](int x, int) { uint8_t v = uint8_t(255 - x * 20); return Rgb{v, v, v}; }},
      {"RGB with alpha",
       [&](TIFF *t) {
         basicTags(t, w, h, 8, 4, PHOTOMETRIC_RGB);
         // Declares the fourth sample as alpha not multiplied into the colours, so the reader has
         // to step 4 bytes per pixel and return three channels.
         uint16_t extra = EXTRASAMPLE_UNASSALPHA;
         TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
         for (uint32_t y = 0; y < h; ++y) {
           uint8_t line[w * 4];
           for (uint32_t x = 0; x < w; ++x)
             line[4 * x] = uint8_t(x * 10), line[4 * x + 1] = uint8_t(y * 10), line[4 * x + 2] = 7,
             line[4 * x + 3] = 255;
           TIFFWriteScanline(t, line, y, 0);
         }
       },
       24, [](int x, int y) { return Rgb{uint8_t(x * 10), uint8_t(y * 10), 7}; }},
      {"separate planes",
       [&](TIFF *t) {
         basicTags(t, w, h, 8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE);
         for (uint16_t s = 0; s < 3; ++s)
           for (uint32_t y = 0; y < h; ++y) {
             // Each line holds one channel, and the last argument of TIFFWriteScanline names its
             // plane: 0 is red, 1 green, 2 blue.
             uint8_t line[w];
             for (uint32_t x = 0; x < w; ++x)
               line[x] = uint8_t(s == 0 ? x * 10 : s == 1 ? y * 10 : 200);
             TIFFWriteScanline(t, line, y, s);
           }
       },
       24, [](int x, int y) { return Rgb{uint8_t(x * 10), uint8_t(y * 10), 200}; }},
      {"16-bit grey",
       [&](TIFF *t) {
         basicTags(t, w, h, 16, 1, PHOTOMETRIC_MINISBLACK);
         for (uint32_t y = 0; y < h; ++y) {
           uint16_t line[w];
           for (uint32_t x = 0; x < w; ++x)
             line[x] = uint16_t(x * 20 * 257);
           TIFFWriteScanline(t, line, y, 0);
         }
       },
       24, [](int x, int) { uint8_t v = uint8_t(x * 20); return Rgb{v, v, v}; }},
      {"tiled RGB",
       [&](TIFF *t) {
         // A 20 x 20 picture in 16 x 16 tiles needs four, three of them reaching past the edge.
         // The values beyond column or row 19 are padding and must not appear in the result.
         basicTags(t, 20, 20, 8, 3, PHOTOMETRIC_RGB);
         TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
         TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
         std::vector<uint8_t> tile(16 * 16 * 3);
         for (uint32_t ty = 0; ty < 20; ty += 16)
           for (uint32_t tx = 0; tx < 20; tx += 16) {
             for (uint32_t y = 0; y < 16; ++y)
               for (uint32_t x = 0; x < 16; ++x) {
                 uint8_t *p = &tile[(y * 16 + x) * 3];
                 p[0] = uint8_t((tx + x) * 10), p[1] = uint8_t((ty + y) * 10), p[2] = 1;
               }
             TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
           }
       },
       24, [](int x, int y) { return Rgb{uint8_t(x * 10), uint8_t(y * 10), 1}; }},
  };
  for (const Layout &l : layouts) {
    SCOPED_TRACE(l.name);
    TiffFile f;
    ASSERT_NE(f.t, nullptr);
    l.write(f.t);
    const std::vector<uint8_t> bytes = f.finish();
    Dib d;
    ASSERT_EQ(decodeBytes(bytes, 0, d), kOk);
    EXPECT_EQ(d.bits, l.bits);
    // The bounds come from the decoded picture because the tiled layout is larger than the others.
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x)
        ASSERT_EQ(d.color(x, y), l.expect(x, y)) << x << "," << y;
  }
}

} // namespace
} // namespace zevimg
