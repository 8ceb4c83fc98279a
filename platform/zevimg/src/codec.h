// The contract between the image library's front end (handles, dispatch by
// format code) and the individual file-format codecs. Each codec reads from
// a file's bytes in memory and writes into a byte vector; the front end does
// the file I/O, so disk-full and out-of-memory are reported in one place.
#pragma once

#include "dib.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace zevimg {

// Result codes shared by every codec and by the library's exports.
// Non-negative values are success; the negative values keep the meanings the
// program relies on: -1 out of memory, -2 .. -9 a problem with the format or
// the data, -10 disk full.
enum Result : int {
  kOk = 0,
  kOutOfMemory = -1,
  kBadFormat = -2,       // not a file of this format / unknown format
  kBadData = -3,         // damaged or truncated data
  kUnsupported = -4,     // a variant of the format this library does not handle
  kNoSuchPage = -5,      // page number beyond the file's pages
  kTooLarge = -6,        // declared size above kMaxPixels or not fitting the file
  kBadDepth = -7,        // the target format cannot hold this depth
  kCannotOpen = -8,      // file cannot be opened or read
  kBadHandle = -9,       // no picture behind the handle / bad argument
  kDiskFull = -10,
};

// Where a writer gets the picture from: its size, depth and palette, and one
// call per row, top row first (the save bridge feeds rows from the cooperative
// thread through this). `row` fills `stride` bytes in the packed layout of the
// depth (24 bits: B, G, R) and returns false to abandon the write.
struct RowSource {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits = 24;
  std::span<const Rgb> palette;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  std::function<bool(int32_t yFromTop, uint8_t *dst)> row;

  size_t stride() const { return Dib::strideFor(width, bits); }
};

// A row source over a picture in memory.
RowSource rowsOf(const Dib &dib);

struct WriteOptions {
  int jpegQuality = 97;   // codec quality 1..100
};

// One file format. `read` makes page `page` (0-based) of the file; `pages`
// counts pages (1 for single-page formats). `write` appends the whole file to
// `out`. Functions a format does not offer are null.
struct Codec {
  int format;            // the format code (0..15, library-own codes from 16 on)
  const char *name;
  bool (*sniff)(std::span<const uint8_t> bytes);
  int (*pages)(std::span<const uint8_t> bytes);
  int (*read)(std::span<const uint8_t> bytes, int page, Dib &out);
  int (*write)(const RowSource &src, const WriteOptions &opt, std::vector<uint8_t> &out);
};

} // namespace zevimg

namespace zevimg {

// Codecs register themselves at load time, so the front end finds every
// format linked into the library without a central list:
//   static const Codec kPcx{2, "PCX PaintBrush", ...};
//   ZEVIMG_REGISTER_CODEC(kPcx);
void registerCodec(const Codec &codec);
// All registered codecs, in registration order.
std::span<const Codec *const> registeredCodecs();
// The codec of a format code, or null.
const Codec *codecFor(int format);

struct CodecRegistrar {
  explicit CodecRegistrar(const Codec &codec) { registerCodec(codec); }
};

} // namespace zevimg

#define ZEVIMG_CONCAT_(a, b) a##b
#define ZEVIMG_CONCAT(a, b) ZEVIMG_CONCAT_(a, b)
#define ZEVIMG_REGISTER_CODEC(codec)                                                              \
  static const ::zevimg::CodecRegistrar ZEVIMG_CONCAT(zevimgRegistrar_, __LINE__) { codec }
