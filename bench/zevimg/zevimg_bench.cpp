// JPEG and TIFF (LZW, Group IV) through the image library beside the same
// work done by calling libjpeg-turbo and libtiff directly, plus the time of a
// 64 x 48 thumbnail from a 12-megapixel JPEG. Pairs are printed as ratios
// (library time / direct time) after the run. ZEV_BENCH_SMOKE=1 uses tiny
// pictures so that CTest can run it in seconds.
#include <zevimg/zevimg.h>

#include "codec.h"
#include "formats/tiff.h"
#include "library.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include <jpeglib.h>
#include <tiffio.h>

using namespace zevimg;

namespace {

// Set, non-empty and not beginning with '0' turns the tiny pictures on, so "1" and "yes" do and
// "0" or an empty value doesn't.
bool smoke() {
  const char *s = std::getenv("ZEV_BENCH_SMOKE");
  return s && *s && *s != '0';
}
int32_t W() { return smoke() ? 256 : 4000; }
int32_t H() { return smoke() ? 192 : 3000; }

// A photo-like picture: smooth shading with mild noise.
const Dib &photo() {
  // Built on the first call and shared by reference afterwards. The fixed generator seed gives the
  // same pixels in every run, so file sizes and timings stay comparable.
  static const Dib d = [] {
    Dib p = *Dib::make(W(), H(), 24);
    std::mt19937 rng(1);
    for (int32_t y = 0; y < p.height; ++y) {
      uint8_t *row = p.rowTop(y);
      for (int32_t x = 0; x < p.width; ++x) {
        // One noise value from -4 to 4 is used for all three channels of a pixel. The clamp is
        // needed because the sum can leave the byte range: at x = 0 a noise of -4 would otherwise
        // wrap to 252.
        const int n = int(rng() % 9) - 4;
        row[3 * x] = uint8_t(std::clamp(x * 255 / p.width + n, 0, 255));
        row[3 * x + 1] = uint8_t(std::clamp(y * 255 / p.height + n, 0, 255));
        // A checkerboard of 50-pixel squares at levels 60 and 180, which gives the coders hard
        // edges beside the smooth gradients of the other two channels.
        row[3 * x + 2] = uint8_t(std::clamp(((x / 50 + y / 50) % 2) * 120 + 60 + n, 0, 255));
      }
    }
    return p;
  }();
  return d;
}

// A scanned-page-like 1-bit picture: text-like blocks on white.
const Dib &page() {
  static const Dib d = [] {
    Dib p = *Dib::make(W(), H(), 1);
    p.palette = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
    std::mt19937 rng(2);
    for (int32_t y = 0; y < p.height; ++y)
      for (int32_t x = 0; x < p.width; ++x) {
        // Each 14 x 40 cell holds a 9 x 24 block of ink. Cells whose sum is a multiple of 11 stay
        // blank like spaces between words: the cell at column 0, row 0 gives 0 and is blank, the
        // next one gives 7 and is inked. About one ink pixel in five is dropped at random, which
        // breaks up the runs.
        const bool ink = (y % 40) < 24 && (x % 14) < 9 && ((x / 14 * 7 + y / 40 * 3) % 11) != 0 &&
                         rng() % 5 != 0;
        p.setIndex(x, y, ink ? 0 : 1);
      }
    return p;
  }();
  return d;
}

// Ends the whole program on failure, because a benchmark fed an empty file would report a
// meaningless time.
std::vector<uint8_t> encodeOrDie(const Dib &d, int format) {
  std::vector<uint8_t> out;
  WriteOptions opt;
  opt.jpegQuality = 97;
  if (encodeRows(rowsOf(d), format, opt, out) != kOk) {
    std::fprintf(stderr, "encoding format %d failed\n", format);
    std::exit(1);
  }
  return out;
}

const std::vector<uint8_t> &photoJpeg() {
  static const std::vector<uint8_t> b = encodeOrDie(photo(), 13);
  return b;
}

// ---- JPEG -------------------------------------------------------------------

void BM_JpegDecode_Zevimg(benchmark::State &state) {
  for (auto _ : state) {
    Dib d;
    if (decodeBytes(photoJpeg(), 0, d) != kOk)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(d.pixels.data());
  }
}

// Does by hand what the library's decoder is measured on: BGR output, rows padded to four bytes,
// last picture row first in memory. A change to this layout would make the two sides do different
// work.
void BM_JpegDecode_Direct(benchmark::State &state) {
  const auto &bytes = photoJpeg();
  for (auto _ : state) {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before the create call, which may already report
    // through it. The standard manager ends the process on a fatal error, so no return codes are
    // checked below.
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&c, TRUE);
    // Set after the header is read, since reading it chooses a default output space, and before
    // decompression starts, which fixes the conversion.
    c.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&c);
    // Rounds the row up to a multiple of four bytes: 5 pixels take 15 bytes and become 16, while
    // 4000 pixels take 12000 and stay so.
    const size_t stride = (size_t(c.output_width) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> out(stride * c.output_height);
    // Offers up to 16 row pointers, but libjpeg may fill fewer in one call. Each round therefore
    // starts again from output_scanline instead of adding n. Scanline 0 goes to the last row of
    // the buffer, which turns the picture bottom-up.
    while (c.output_scanline < c.output_height) {
      JSAMPROW rows[16];
      int n = 0;
      for (; n < 16 && c.output_scanline + n < c.output_height; ++n)
        rows[n] = out.data() + stride * (c.output_height - 1 - c.output_scanline - n);
      jpeg_read_scanlines(&c, rows, n);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_JpegEncode_Zevimg(benchmark::State &state) {
  WriteOptions opt;
  opt.jpegQuality = 97;
  for (auto _ : state) {
    std::vector<uint8_t> out;
    encodeRows(rowsOf(photo()), 13, opt, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_JpegEncode_Direct(benchmark::State &state) {
  const Dib &d = photo();
  for (auto _ : state) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // With a null buffer and size 0 libjpeg allocates the output itself and enlarges it as needed.
    // The final pointer is stored when compression finishes, and the caller must then release it
    // with free.
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(d.width);
    c.image_height = JDIMENSION(d.height);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    // Needs in_color_space to be set already, and resets the quality, so the quality call has to
    // follow it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 97, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      // The cast is only there because libjpeg's row type isn't const; compression reads the row.
      // Rows go in from the top, one per call.
      JSAMPROW row = const_cast<uint8_t *>(d.rowTop(int32_t(c.next_scanline)));
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    benchmark::DoNotOptimize(buf);
    free(buf);
  }
}

// Has the same signature as photoJpeg, so thumbnail can be given either function.
const std::vector<uint8_t> &photoJpegQ90() {
  static const std::vector<uint8_t> b = [] {
    std::vector<uint8_t> out;
    WriteOptions opt;
    opt.jpegQuality = 90;
    encodeRows(rowsOf(photo()), 13, opt, out);
    return out;
  }();
  return b;
}

// Thumbnail of the quality-97 file (the program's default factor 3) and of a
// quality-90 file (typical of cameras).
void thumbnail(benchmark::State &state, const std::vector<uint8_t> &(*file)()) {
  // Fetched before the loop, so that encoding the file can't fall into the measured time.
  const auto &bytes = file();
  std::vector<uint32_t> argb(64 * 48);
  for (auto _ : state) {
    // Times the full path from file bytes to screen pixels: a load that is told the wanted size,
    // then a render into 64 x 48 pixels of four bytes, 256 bytes a row. A failed load skips the
    // render.
    const int16_t h = zevimg_load_memory_scaled(bytes.data(), bytes.size(), 64, 48);
    if (h < 0 || zevimg_render_argb(h, 64, 48, argb.data(), 64 * 4) != 0)
      state.SkipWithError("thumbnail failed");
    zevimg_delete(h);
    benchmark::DoNotOptimize(argb.data());
  }
  state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

// ---- TIFF -------------------------------------------------------------------

struct Mem {
  // The in-memory file behind the TIFF callbacks. Writing uses out and leaves in null; reading
  // sets in and size and leaves out null. The buffers are borrowed and must outlive the TIFF
  // handle.
  std::vector<uint8_t> *out;
  const uint8_t *in;
  uint64_t size, pos;
};
extern "C" tmsize_t mRead(thandle_t h, void *b, tmsize_t n) {
  auto *m = static_cast<Mem *>(h);
  // Cuts the request to what is left: with size 100 and pos 90, asking for 50 gives 10. A position
  // at or past the end gives 0 instead of an unsigned wrap.
  uint64_t take = std::min<uint64_t>(uint64_t(n), m->size > m->pos ? m->size - m->pos : 0);
  std::memcpy(b, (m->in ? m->in : m->out->data()) + m->pos, take);
  m->pos += take;
  return tmsize_t(take);
}
extern "C" tmsize_t mWrite(thandle_t h, void *b, tmsize_t n) {
  auto *m = static_cast<Mem *>(h);
  // Grows the file only when the write passes its end. libtiff also seeks back to patch offsets it
  // wrote earlier, and those writes must overwrite in place without shortening the file.
  if (m->pos + uint64_t(n) > m->out->size())
    m->out->resize(m->pos + uint64_t(n));
  std::memcpy(m->out->data() + m->pos, b, size_t(n));
  m->pos += uint64_t(n);
  m->size = m->out->size();
  return n;
}
extern "C" toff_t mSeek(thandle_t h, toff_t off, int whence) {
  auto *m = static_cast<Mem *>(h);
  // Offsets are unsigned, so a negative move arrives as a huge number and wraps to the right
  // position in the addition. The position may pass the end; mRead and mWrite both cope with that.
  m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->size + off;
  return m->pos;
}
extern "C" int mClose(thandle_t) { return 0; }
extern "C" toff_t mSize(thandle_t h) { return static_cast<Mem *>(h)->size; }
// Returning 0 tells libtiff that no mapping is available, so data goes through mRead.
extern "C" int mMap(thandle_t, void **, toff_t *) { return 0; }
extern "C" void mUnmap(thandle_t, void *, toff_t) {}

// Writes the picture as the library does (same tags, strips and predictor).
std::vector<uint8_t> tiffDirect(const Dib &d, uint16_t compression) {
  std::vector<uint8_t> out;
  Mem m{&out, nullptr, 0, 0};
  TIFF *t = TIFFClientOpen("bench", "w", &m, mRead, mWrite, mSeek, mClose, mSize, mMap, mUnmap);
  const bool bilevel = d.bits == 1;
  // TIFFSetField is variadic and converts nothing, hence the casts to each tag's own type.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(d.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(d.height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bilevel ? 1 : 8));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(bilevel ? 1 : 3));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, bilevel ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  // Must come before the predictor, a tag that exists only once a codec supporting it has been
  // chosen.
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (!bilevel)
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // The default strip size is worked out from the width, depth and sample count, so those tags
  // must be set first. A 1-bit page goes into a single strip.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, bilevel ? uint32_t(d.height) : TIFFDefaultStripSize(t, 0));
  std::vector<uint8_t> line(size_t(d.width) * 3);
  for (int32_t y = 0; y < d.height; ++y) {
    const uint8_t *src = d.rowTop(y);
    if (!bilevel) {
      for (int32_t x = 0; x < d.width; ++x) {
        line[3 * x] = src[3 * x + 2];
        line[3 * x + 1] = src[3 * x + 1];
        line[3 * x + 2] = src[3 * x];
      }
      TIFFWriteScanline(t, line.data(), uint32_t(y), 0);
    } else {
      TIFFWriteScanline(t, const_cast<uint8_t *>(src), uint32_t(y), 0);
    }
  }
  // Closing flushes the last strip and writes the directory; until then out isn't a complete file.
  TIFFClose(t);
  return out;
}

// Reads all strips into a bottom-up picture buffer, as the library does.
void tiffReadDirect(const std::vector<uint8_t> &bytes) {
  Mem m{nullptr, bytes.data(), bytes.size(), 0};
  TIFF *t = TIFFClientOpen("bench", "rm", &m, mRead, mWrite, mSeek, mClose, mSize, mMap, mUnmap);
  uint32_t w = 0, h = 0, rps = 0;
  uint16_t spp = 1, bps = 1;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
  // A file without this tag reports a huge default, which would make the strip buffer below
  // enormous.
  rps = std::min(rps, h);
  const tmsize_t line = TIFFScanlineSize(t);
  // Rows padded to 32 bits: 4000 pixels of 1 bit make 125 words or 500 bytes, and 4000 of 24 bits
  // make 12000 bytes.
  const size_t stride = ((size_t(w) * spp * bps + 31) / 32) * 4;
  std::vector<uint8_t> out(stride * h);
  std::vector<uint8_t> strip(size_t(line) * rps);
  // s counts strips while the inner loop advances y. The last strip may be short: 192 rows in
  // strips of 10 leave 2 for the twentieth.
  for (uint32_t y = 0, s = 0; y < h; ++s) {
    const uint32_t rows = std::min(rps, h - y);
    TIFFReadEncodedStrip(t, s, strip.data(), line * tmsize_t(rows));
    for (uint32_t k = 0; k < rows; ++k, ++y) {
      uint8_t *dst = out.data() + stride * (h - 1 - y);
      const uint8_t *src = strip.data() + size_t(line) * k;
      if (spp == 3) {
        for (uint32_t x = 0; x < w; ++x) {
          dst[3 * x] = src[3 * x + 2];
          dst[3 * x + 1] = src[3 * x + 1];
          dst[3 * x + 2] = src[3 * x];
        }
      } else {
        std::memcpy(dst, src, size_t(line));
      }
    }
  }
  TIFFClose(t);
  benchmark::DoNotOptimize(out.data());
}

// Ties the library's format number to the libtiff compression that does the same work; a ratio
// means something only while the two agree. The picture is a function, so nothing is built during
// static initialisation.
struct TiffCase {
  const Dib &(*picture)();
  int format;
  uint16_t compression;
};
const TiffCase kLzw{photo, 9, COMPRESSION_LZW};
const TiffCase kG4{page, 10, COMPRESSION_CCITTFAX4};

void tiffEncodeZevimg(benchmark::State &state, const TiffCase &c) {
  for (auto _ : state) {
    std::vector<uint8_t> out;
    encodeRows(rowsOf(c.picture()), c.format, WriteOptions{}, out);
    benchmark::DoNotOptimize(out.data());
  }
}
void tiffEncodeDirect(benchmark::State &state, const TiffCase &c) {
  for (auto _ : state) {
    std::vector<uint8_t> out = tiffDirect(c.picture(), c.compression);
    benchmark::DoNotOptimize(out.data());
  }
}
void tiffDecodeZevimg(benchmark::State &state, const TiffCase &c) {
  // Both decode benchmarks read a file written by tiffDirect, prepared outside the loop, so they
  // are compared on identical bytes.
  const std::vector<uint8_t> bytes = tiffDirect(c.picture(), c.compression);
  for (auto _ : state) {
    Dib d;
    if (decodeBytes(bytes, 0, d) != kOk)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(d.pixels.data());
  }
}
void tiffDecodeDirect(benchmark::State &state, const TiffCase &c) {
  const std::vector<uint8_t> bytes = tiffDirect(c.picture(), c.compression);
  for (auto _ : state)
    tiffReadDirect(bytes);
}

// Collects real times so the pairs can be printed as ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    // Single runs, or the median when repetitions are asked for.
    for (const Run &r : runs) {
      if (r.error_occurred)
        continue;
      // Keeps the first plain run of each name; a median, reported after the repetitions, replaces
      // it. The stored figure is CPU time per iteration in the benchmark's unit, milliseconds for
      // all those registered below.
      if (r.run_type == Run::RT_Iteration && !times.contains(r.run_name.function_name))
        times[r.run_name.function_name] = r.GetAdjustedCPUTime();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        times[r.run_name.function_name] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nlibrary / direct, CPU time (goal: at most 1.10)\n");
    for (const auto &[name, t] : times) {
      // Pairs are found by name alone: "BM_JpegDecode_Zevimg" looks up "BM_JpegDecode_Direct" and
      // prints as "JpegDecode". If the partner is absent, or was left out because it failed, the
      // plain time is printed instead.
      const auto pos = name.find("_Zevimg");
      if (pos == std::string::npos)
        continue;
      std::string direct = name;
      direct.replace(pos, 7, "_Direct");
      auto it = times.find(direct);
      if (it != times.end() && it->second > 0)
        std::printf("  %-28s %.3f\n", name.substr(3, pos - 3).c_str(), t / it->second);
      else
        std::printf("  %-28s %.3f ms (no direct pair)\n", name.substr(3, pos - 3).c_str(), t);
    }
  }
  std::map<std::string, double> times;
};

} // namespace

BENCHMARK(BM_JpegDecode_Zevimg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncode_Zevimg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncode_Direct)->Unit(benchmark::kMillisecond);
// The explicit name replaces the generated one, which lacks the "_Zevimg" or "_Direct" ending that
// RatioReporter pairs by.
BENCHMARK_CAPTURE(tiffEncodeZevimg, Lzw, kLzw)->Name("BM_TiffLzwEncode_Zevimg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tiffEncodeDirect, Lzw, kLzw)->Name("BM_TiffLzwEncode_Direct")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tiffDecodeZevimg, Lzw, kLzw)->Name("BM_TiffLzwDecode_Zevimg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tiffDecodeDirect, Lzw, kLzw)->Name("BM_TiffLzwDecode_Direct")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tiffEncodeZevimg, G4, kG4)->Name("BM_TiffG4Encode_Zevimg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tiffEncodeDirect, G4, kG4)->Name("BM_TiffG4Encode_Direct")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tiffDecodeZevimg, G4, kG4)->Name("BM_TiffG4Decode_Zevimg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tiffDecodeDirect, G4, kG4)->Name("BM_TiffG4Decode_Direct")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thumbnail, Q97, photoJpeg)->Name("BM_Thumbnail64x48Q97_Zevimg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(thumbnail, Q90, photoJpegQ90)->Name("BM_Thumbnail64x48Q90_Zevimg")->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  setTrailEnabled(false);
  benchmark::Initialize(&argc, argv);
  // Make the inputs before timing anything.
  photo();
  // These pictures and files are built on first use, so without these calls the first benchmark to
  // need one could be charged for it.
  page();
  photoJpeg();
  photoJpegQ90();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
