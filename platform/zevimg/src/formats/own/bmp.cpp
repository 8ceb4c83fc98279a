// Windows bitmap files: format 1 (uncompressed) and format 12 (RLE4/RLE8).
// Both readers take any bitmap file; the sniffers tell them apart by the
// compression field so that identification reports the file's own kind.
#include "own_common.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unistd.h>

namespace zevimg::own {
namespace {

constexpr size_t kFileHeaderSize = 14;

bool isBitmapFile(std::span<const uint8_t> b) {
  return b.size() >= kFileHeaderSize + 16 && b[0] == 'B' && b[1] == 'M';
}

// Compression field of a bitmap file (0 for the old 12-byte header).
uint32_t compressionOf(std::span<const uint8_t> b) {
  const uint32_t headerSize = zevimg::le32(b.data() + kFileHeaderSize);
  if (headerSize < 40 || b.size() < kFileHeaderSize + 20)
    return 0;
  return zevimg::le32(b.data() + kFileHeaderSize + 16);
}

bool sniffPlain(std::span<const uint8_t> b) {
  if (!isBitmapFile(b))
    return false;
  const uint32_t c = compressionOf(b);
  return c == 0 || c == 3;
}

bool sniffRle(std::span<const uint8_t> b) {
  if (!isBitmapFile(b))
    return false;
  const uint32_t c = compressionOf(b);
  return c == 1 || c == 2;
}

int pagesOne(std::span<const uint8_t> b) { return isBitmapFile(b) ? 1 : kBadFormat; }

// Where the rows of a bitmap file of `size` bytes start inside its packed
// bitmap, from the file header (in `b`, at least its first 30 bytes).
int rowsAt(std::span<const uint8_t> b, size_t size, size_t &bitsAt) {
  const uint32_t offBits = zevimg::le32(b.data() + 10);
  // An offset of 0 (some writers) or one inside the headers means "right
  // after the colour table".
  bitsAt = kBitsAfterTable;
  if (offBits != 0) {
    if (offBits > size)
      return kBadData;
    if (offBits >= kFileHeaderSize + 40 || offBits >= kFileHeaderSize + zevimg::le32(b.data() + kFileHeaderSize))
      bitsAt = offBits - kFileHeaderSize;
  }
  return kOk;
}

int readBitmapFile(std::span<const uint8_t> b, int page, Dib &out) {
  if (!isBitmapFile(b))
    return kBadFormat;
  if (page != 0)
    return kNoSuchPage;
  size_t bitsAt = kBitsAfterTable;
  if (const int rc = rowsAt(b, b.size(), bitsAt); rc < 0)
    return rc;
  return decodePackedDib(b.subspan(kFileHeaderSize), bitsAt, out);
}

// Reads `n` bytes at `at` of the file; false on a failure or an early end.
bool readFully(int fd, uint8_t *dst, size_t n, uint64_t at) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, dst, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    dst += got;
    n -= static_cast<size_t>(got);
    at += static_cast<uint64_t>(got);
  }
  return true;
}

void putFileHeader(std::vector<uint8_t> &out, uint32_t fileSize, uint32_t offBits) {
  out.push_back('B');
  out.push_back('M');
  putLe32(out, fileSize);
  putLe32(out, 0);
  putLe32(out, offBits);
}

// Appends the file header, information header and colour table of a bitmap
// file of `d` whose rows take `imageSize` bytes; `reserve` more bytes are
// reserved for what follows.
int putHeaders(const Dib &d, uint32_t compression, size_t imageSize, size_t reserve,
               std::vector<uint8_t> &out) {
  const size_t colors = d.bits <= 8 ? size_t(1) << d.bits : 0;
  const size_t offBits = kFileHeaderSize + 40 + 4 * colors;
  if (offBits + imageSize > 0xFFFFFFFFu)
    return kTooLarge;
  out.reserve(out.size() + offBits + reserve);
  putFileHeader(out, uint32_t(offBits + imageSize), uint32_t(offBits));
  putInfoHeader(out, d.width, d.height, d.bits, compression, uint32_t(imageSize), d.xPelsPerMeter,
                d.yPelsPerMeter, d.palette);
  return kOk;
}

int writeFile(const Dib &d, uint32_t compression, const std::vector<uint8_t> *rle,
              std::vector<uint8_t> &out) {
  const size_t imageSize = rle ? rle->size() : d.pixels.size();
  if (int rc = putHeaders(d, compression, imageSize, imageSize, out); rc < 0)
    return rc;
  if (rle)
    out.insert(out.end(), rle->begin(), rle->end());
  else
    out.insert(out.end(), d.pixels.begin(), d.pixels.end());
  return kOk;
}

int writePlain(const RowSource &src, const WriteOptions &, std::vector<uint8_t> &out) {
  Dib d;
  if (int rc = collectRows(src, d); rc < 0)
    return rc;
  return writeFile(d, 0, nullptr, out);
}

// RLE8 for 8-bit pictures, RLE4 for 4-bit ones; 1-bit pictures are widened
// to RLE4 (same colours). True colour has no run-length form.
int writeRle(const RowSource &src, const WriteOptions &, std::vector<uint8_t> &out) {
  if (src.bits == 24)
    return kBadDepth;
  Dib d;
  if (int rc = collectRows(src, d); rc < 0)
    return rc;
  d = widenTo4(d);
  const std::vector<uint8_t> rle = d.bits == 8 ? encodeRle8(d) : encodeRle4(d);
  return writeFile(d, d.bits == 8 ? 1 : 2, &rle, out);
}

const Codec kBmpPlain{1, "Windows DIB (uncompressed)", sniffPlain, pagesOne, readBitmapFile, writePlain};
const Codec kBmpRle{12, "Windows RLE (compressed)", sniffRle, pagesOne, readBitmapFile, writeRle};

} // namespace

int readPlainBitmapFd(int fd, std::span<const uint8_t> head, size_t size, Dib &out) {
  head = head.first(std::min(head.size(), size));
  if (!isBitmapFile(head) || size < kFileHeaderSize)
    return kNeedWholeBitmap;
  size_t bitsAt = kBitsAfterTable;
  if (const int rc = rowsAt(head, size, bitsAt); rc < 0)
    return rc;
  const auto dibHead = head.subspan(kFileHeaderSize);
  PackedDibLayout l;
  if (const int rc = parsePackedDib(dibHead, size - kFileHeaderSize, bitsAt, l); rc != kOk)
    return rc;
  if (!l.ownRows())
    return kNeedWholeBitmap;
  std::optional<Dib> made = Dib::make(l.width, l.height, l.bitCount);
  if (!made)
    return kNeedWholeBitmap;
  Dib &d = *made;
  applyPackedDibHeader(l, dibHead, d);
  if (!readFully(fd, d.pixels.data(), d.pixels.size(), kFileHeaderSize + l.dataAt))
    return kNeedWholeBitmap;
  out = std::move(d);
  return kOk;
}

int plainBitmapHeaders(const Dib &d, std::vector<uint8_t> &out) {
  out.clear();
  return putHeaders(d, 0, d.pixels.size(), 0, out);
}

} // namespace zevimg::own

ZEVIMG_REGISTER_CODEC(zevimg::own::kBmpPlain);
ZEVIMG_REGISTER_CODEC(zevimg::own::kBmpRle);
