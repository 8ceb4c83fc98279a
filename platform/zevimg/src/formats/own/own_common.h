// Shared pieces of the library's own codecs: a bounds-checked reader over a
// file's bytes, big- and little-endian writers, collecting a writer's rows
// into a picture, and the packed-bitmap decoder used by the bitmap file and
// the metafile codecs.
#pragma once

#include "bytes.h"
#include "codec.h"
#include "dib.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zevimg::own {

// Reads fields from a byte span; every read past the end sets `failed` and
// yields zero, so a parser checks `ok()` once after a group of fields.
class Reader {
public:
  explicit Reader(std::span<const uint8_t> bytes, size_t pos = 0) : bytes_(bytes), pos_(pos) {
    if (pos_ > bytes_.size())
      failed_ = true;
  }
  bool ok() const { return !failed_; }
  size_t pos() const { return pos_; }
  size_t left() const { return failed_ ? 0 : bytes_.size() - pos_; }
  bool seek(size_t pos) {
    if (pos > bytes_.size())
      return fail();
    pos_ = pos;
    return true;
  }
  bool skip(size_t n) {
    if (n > left())
      return fail();
    pos_ += n;
    return true;
  }
  uint8_t u8() {
    if (left() < 1)
      return fail(), 0;
    return bytes_[pos_++];
  }
  uint16_t le16() { return take(2) ? zevimg::le16(bytes_.data() + pos_ - 2) : 0; }
  uint32_t le32() { return take(4) ? zevimg::le32(bytes_.data() + pos_ - 4) : 0; }
  uint16_t be16() { return take(2) ? zevimg::be16(bytes_.data() + pos_ - 2) : 0; }
  uint32_t be32() { return take(4) ? zevimg::be32(bytes_.data() + pos_ - 4) : 0; }
  // The next n bytes (empty span and failure when fewer are left).
  std::span<const uint8_t> bytes(size_t n) {
    if (!take(n))
      return {};
    return bytes_.subspan(pos_ - n, n);
  }

private:
  bool take(size_t n) {
    if (n > left())
      return fail();
    pos_ += n;
    return true;
  }
  bool fail() {
    failed_ = true;
    return false;
  }
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool failed_ = false;
};

inline void putBe16(std::vector<uint8_t> &out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
inline void putBe32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 3; i >= 0; --i)
    out.push_back(uint8_t(v >> (8 * i)));
}
inline void setLe32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// True when a picture of width x height may be made (positive, within the
// library's pixel limit).
bool sizeOk(int64_t width, int64_t height);

// Checks a writer's source (size, depth, palette, row callback) and reads
// all of its rows into a picture. kOk, or a negative code (the row callback
// abandoning the write gives kBadData).
int collectRows(const RowSource &src, Dib &out);

// The headers (file header, information header, colour table) of the plain
// bitmap file of `d`, whose rows are `d.pixels` as they stand: written
// before them, they make the same file as the format-1 writer.
int plainBitmapHeaders(const Dib &d, std::vector<uint8_t> &out);

// Decodes a packed bitmap (information header of 12 or 40 and more bytes,
// colour table, bits) at 1/4/8/16/24/32 bits, uncompressed, bit fields or
// RLE4/RLE8. `bits` is where the pixel data starts when the caller knows it
// (a bitmap file's offset field), or npos to take it right after the colour
// table. The picture comes back at 1, 4, 8 or 24 bits.
inline constexpr size_t kBitsAfterTable = size_t(-1);
int decodePackedDib(std::span<const uint8_t> dib, size_t bits, Dib &out);

// What the headers and colour table of a packed bitmap say, as
// decodePackedDib reads them before the rows: offsets count from the start
// of the packed bitmap.
struct PackedDibLayout {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  bool topDown = false;
  bool indexed = false;             // 1, 4 or 8 bits
  uint32_t masks[3] = {0, 0, 0};    // red, green, blue of 16 and 32 bits
  size_t entrySize = 4;             // bytes of a colour-table entry
  size_t colors = 0;                // colour-table entries
  size_t tableAt = 0;               // the colour table
  size_t dataAt = 0;                // the rows
  size_t dataSize = 0;              // bytes from the rows to the end
  int32_t xPels = 0;
  int32_t yPels = 0;

  // The rows are the picture's own: uncompressed, bottom-up, 1/4/8/24 bits.
  bool ownRows() const { return compression == 0 && (indexed || bitCount == 24) && !topDown; }
};

// Reads and checks the headers and colour table of a packed bitmap of
// `size` bytes of which `head` holds the first ones (all of them, or only a
// start that holds its headers). kOk with `out` filled, the negative code
// decodePackedDib gives for such headers, or kNeedWholeBitmap when `head`
// ends before the headers and colour table do.
inline constexpr int kNeedWholeBitmap = 1;
int parsePackedDib(std::span<const uint8_t> head, size_t size, size_t bits, PackedDibLayout &out);

// Sets the resolution and the colour table (from `head`, as parsed) of `d`.
void applyPackedDibHeader(const PackedDibLayout &layout, std::span<const uint8_t> head, Dib &d);

// A plain bitmap file (format 1) open as `fd`, `size` bytes long, whose
// first bytes are in `head`, with its rows read from the file straight into
// the picture. kOk; kNeedWholeBitmap for every file this cannot take in that
// way (another row form, headers beyond `head`, a failed or short read), or
// a negative code from the headers. Only kOk means `out` was set.
int readPlainBitmapFd(int fd, std::span<const uint8_t> head, size_t size, Dib &out);

// Writes a packed bitmap header (40 bytes) and colour table (2^bits entries)
// for a picture of this size and depth with the given compression and image
// size field.
void putInfoHeader(std::vector<uint8_t> &out, int32_t width, int32_t height, uint16_t bits,
                   uint32_t compression, uint32_t imageSize, int32_t xPels, int32_t yPels,
                   std::span<const Rgb> palette);

// RLE8 / RLE4 encoding of a picture's rows (bottom row first, as stored),
// ending with the end-of-bitmap mark.
std::vector<uint8_t> encodeRle8(const Dib &dib);
std::vector<uint8_t> encodeRle4(const Dib &dib);

// Widens a 1-bit picture to 4 bits with the same colours (for formats that
// have no 1-bit form); other depths are returned unchanged.
Dib widenTo4(const Dib &dib);
// The picture at 8 bits: 1- and 4-bit pictures widened, 8 bits unchanged.
Dib widenTo8(const Dib &dib);

// PackBits (runs of bytes) as used by PICT rows and TIFF.
void packBits(std::span<const uint8_t> row, std::vector<uint8_t> &out);
// Unpacks exactly `want` bytes; false when the data ends or overruns.
bool unpackBits(std::span<const uint8_t> in, std::vector<uint8_t> &out, size_t want);

} // namespace zevimg::own
