// TARGA pictures (format 3): colour-mapped, true-colour and grey images,
// uncompressed or run-length packed.
#include "tga.h"

#include "library.h"
#include "own_common.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zevimg::own {
namespace {

// Identifies, decodes and writes TARGA pictures through one codec entry. Both sniffing and reading
// start from the same header check, and the reader then relies on its limits when it takes the
// colour map and places the pixels. Writing collects the source rows into one bitmap and hands it
// to the public writer, which can also pack runs. The codec itself asks for unpacked output.
constexpr size_t kHeaderSize = 18;
constexpr char kFooterSig[] = "TRUEVISION-XFILE.";

struct Header {
  uint8_t idLength, cmType, type;
  uint16_t cmFirst, cmLength;
  uint8_t cmDepth;
  uint16_t width, height;
  uint8_t depth, descriptor;
};

// Reads up to byte 17 without a check, so the caller must make sure of 18 bytes first. Bytes 8 to
// 11, the picture's origin, are skipped.
Header parse(std::span<const uint8_t> b) {
  const uint8_t *p = b.data();
  return Header{p[0], p[1], p[2], le16(p + 3), le16(p + 5), p[7], le16(p + 12), le16(p + 14), p[16], p[17]};
}

// Rounds up to whole bytes: 15 bits give 22 / 8 = 2.
size_t bytesPerEntry(uint8_t depth) { return (size_t(depth) + 7) / 8; }

// The header alone must be consistent: TARGA files have no magic number, so
// the sniffer only accepts combinations real writers produce, and files long
// enough for their uncompressed pixels.
bool headerValid(std::span<const uint8_t> b, Header &h) {
  if (b.size() < kHeaderSize)
    return false;
  h = parse(b);
  // Rejecting a zero width or height here also keeps the later divisions by the width valid.
  if (h.cmType > 1 || h.width == 0 || h.height == 0 || (h.descriptor & 0xC0))
    return false;
  // Packed types are the plain ones plus 8: type 9 gives base 1 and passes as 1 + 8, while 17 also
  // gives base 1 but equals neither 1 nor 9.
  const uint8_t base = h.type & 7;
  if (!((h.type == base || h.type == base + 8) && base >= 1 && base <= 3))
    return false;
  if (h.cmType == 0 && (h.cmLength != 0 || h.cmFirst != 0))
    return false;
  if (h.cmType == 1 && !(h.cmDepth == 15 || h.cmDepth == 16 || h.cmDepth == 24 || h.cmDepth == 32))
    return false;
  switch (base) {
  case 1:
    if (h.cmType != 1 || h.depth != 8 || h.cmLength == 0)
      return false;
    break;
  case 2:
    if (!(h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32))
      return false;
    break;
  default:
    if (h.depth != 8)
      return false;
  }
  // With cmType 0 the map term is zero, so a stray cmDepth does no harm. A map in a true-colour
  // file still counts, because the pixels follow it.
  const size_t dataStart = kHeaderSize + h.idLength + size_t(h.cmType) * h.cmLength * bytesPerEntry(h.cmDepth);
  if (b.size() < dataStart)
    return false;
  // The pixels of an uncompressed file must fit in the file; when only the
  // start of a file is being identified, its whole length counts.
  if (h.type < 8 && (sniffedLength(b) - dataStart) / bytesPerEntry(h.depth) / h.width < h.height)
    return false;
  return true;
}

bool sniff(std::span<const uint8_t> b) {
  Header h;
  return headerValid(b, h);
}

Rgb colorOf(const uint8_t *p, uint8_t depth) {
  if (depth == 15 || depth == 16) {
    const uint16_t v = le16(p);
    // Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 | 7 =
    // 255, and 16 becomes 128 | 4 = 132.
    auto s = [](unsigned c) { return uint8_t((c << 3) | (c >> 2)); };
    return Rgb{s((v >> 10) & 31), s((v >> 5) & 31), s(v & 31)};
  }
  return Rgb{p[2], p[1], p[0]};
}

int read(std::span<const uint8_t> b, int page, Dib &out) {
  Header h;
  if (!headerValid(b, h))
    return kBadFormat;
  if (page != 0)
    return kNoSuchPage;
  if (!sizeOk(h.width, h.height))
    return kTooLarge;
  Reader r(b, kHeaderSize + h.idLength);
  const size_t entry = bytesPerEntry(h.cmDepth);
  std::span<const uint8_t> map = h.cmType ? r.bytes(size_t(h.cmLength) * entry) : std::span<const uint8_t>{};
  if (!r.ok())
    return kBadData;
  const uint8_t base = h.type & 7;
  const bool rle = h.type >= 8;
  const size_t px = bytesPerEntry(h.depth);
  const size_t count = size_t(h.width) * h.height;
  // The size test below comes before the bitmap is allocated, so a short file cannot demand a huge
  // one. The + 1 allows for the rounded division: 100 packed bytes at px 1 allow 51 * 128 = 6528
  // pixels.
  const std::span<const uint8_t> data = b.subspan(r.pos());
  // A packet of 1 + px bytes gives at most 128 pixels.
  if (rle ? count > (data.size() / (1 + px) + 1) * 128 : count > data.size() / px)
    return kBadData;

  std::optional<Dib> made;
  try {
    made = Dib::make(h.width, h.height, base == 2 ? 24 : 8);
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
  if (!made)
    return kTooLarge;
  Dib &d = *made;
  if (base == 1) {
    // Pixel values count from cmFirst, not from zero: with cmFirst 16 and cmLength 4, values 16 to
    // 19 take map entries 0 to 3.
    for (size_t v = 0; v < 256; ++v)
      if (v >= h.cmFirst && v - h.cmFirst < h.cmLength)
        d.palette[v] = colorOf(map.data() + (v - h.cmFirst) * entry, h.cmDepth);
  } else if (base == 3) {
    d.palette = greyPalette();
  }

  const bool topDown = h.descriptor & 0x20;
  const bool rightToLeft = h.descriptor & 0x10;
  size_t p = 0, done = 0;
  // These counters live outside any row handling, so a packet may run on past the end of a scan
  // line.
  size_t runLeft = 0, rawLeft = 0;
  const uint8_t *runPixel = nullptr;
  while (done < count) {
    const uint8_t *src = nullptr;
    // No bounds check is needed here, as the count was already compared with the data size.
    if (!rle) {
      src = data.data() + p;
      p += px;
    } else {
      if (runLeft == 0 && rawLeft == 0) {
        if (p >= data.size())
          return kBadData;
        const uint8_t c = data[p++];
        if (c & 0x80) {
          if (data.size() - p < px)
            return kBadData;
          // The low seven bits hold the length less one: 0x83 repeats one pixel 4 times, 0x02
          // announces 3 literal pixels.
          runLeft = size_t(c & 0x7F) + 1;
          runPixel = data.data() + p;
          p += px;
        } else {
          rawLeft = size_t(c) + 1;
        }
      }
      if (runLeft) {
        src = runPixel;
        --runLeft;
      } else {
        if (data.size() - p < px)
          return kBadData;
        src = data.data() + p;
        p += px;
        --rawLeft;
      }
    }
    // File order becomes a position from the top left: at width 10 and height 4, pixel 25 has fx 5
    // and fy 2, which is y 1 in a bottom-up file.
    const int32_t fx = int32_t(done % h.width), fy = int32_t(done / h.width);
    const int32_t x = rightToLeft ? h.width - 1 - fx : fx;
    const int32_t y = topDown ? fy : h.height - 1 - fy;
    if (base == 2) {
      const Rgb c = colorOf(src, h.depth);
      uint8_t *q = d.rowTop(y) + 3 * size_t(x);
      q[0] = c.b;
      q[1] = c.g;
      q[2] = c.r;
    } else {
      d.rowTop(y)[x] = src[0];
    }
    ++done;
  }
  // Reached only after every pixel is decoded, so a failed read leaves the caller's bitmap alone.
  out = std::move(d);
  return kOk;
}

int pagesOne(std::span<const uint8_t> b) { return sniff(b) ? 1 : kBadFormat; }

// The match must be exact; an inverted grey ramp, for example, is written with a colour map.
bool isGreyRamp(const Dib &d) {
  if (d.bits != 8 || d.palette.size() != 256)
    return false;
  for (size_t i = 0; i < 256; ++i)
    if (!(d.palette[i] == Rgb{uint8_t(i), uint8_t(i), uint8_t(i)}))
      return false;
  return true;
}

// Called once per row, so no packet written here crosses a scan line.
void putPixels(const uint8_t *row, size_t n, size_t px, bool rle, std::vector<uint8_t> &out) {
  if (!rle) {
    out.insert(out.end(), row, row + n * px);
    return;
  }
  auto same = [&](size_t a, size_t b2) { return std::memcmp(row + a * px, row + b2 * px, px) == 0; };
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && same(i, i + run))
      ++run;
    if (run >= 2) {
      out.push_back(uint8_t(0x80 | (run - 1)));
      out.insert(out.end(), row + i * px, row + (i + 1) * px);
      i += run;
      continue;
    }
    size_t raw = 1;
    // Literals stop before two equal pixels so that these start a run: A B C C C becomes 0x01 A B,
    // then 0x82 C.
    while (i + raw < n && raw < 128 && !(i + raw + 1 < n && same(i + raw, i + raw + 1)))
      ++raw;
    out.push_back(uint8_t(raw - 1));
    out.insert(out.end(), row + i * px, row + (i + raw) * px);
    i += raw;
  }
}

int write(const RowSource &src, const WriteOptions &, std::vector<uint8_t> &out) {
  Dib d;
  if (int rc = collectRows(src, d); rc < 0)
    return rc;
  return writeTga(d, false, out);
}

const Codec kTga{3, "TARGA", sniff, pagesOne, read, write};

} // namespace

int writeTga(const Dib &src, bool rle, std::vector<uint8_t> &out) {
  // The header stores each dimension in 16 bits; the test runs before anything is appended.
  if (src.width > 65535 || src.height > 65535)
    return kTooLarge;
  const Dib d = widenTo8(src);
  const bool grey = isGreyRamp(d);
  const bool mapped = d.bits == 8 && !grey;
  const uint8_t type = uint8_t((d.bits == 24 ? 2 : mapped ? 1 : 3) + (rle ? 8 : 0));
  out.push_back(0);
  out.push_back(mapped ? 1 : 0);
  out.push_back(type);
  putLe16(out, 0);
  putLe16(out, mapped ? 256 : 0);
  out.push_back(mapped ? 24 : 0);
  putLe16(out, 0);
  putLe16(out, 0);
  putLe16(out, uint16_t(d.width));
  putLe16(out, uint16_t(d.height));
  out.push_back(d.bits == 24 ? 24 : 8);
  out.push_back(0); // bottom-up rows, left to right: the picture's own order
  if (mapped)
    for (size_t i = 0; i < 256; ++i) {
      const Rgb c = i < d.palette.size() ? d.palette[i] : Rgb{};
      out.push_back(c.b);
      out.push_back(c.g);
      out.push_back(c.r);
    }
  const size_t px = d.bits == 24 ? 3 : 1;
  // Starting with the bottom row matches the zero descriptor byte above.
  for (int32_t y = d.height - 1; y >= 0; --y)
    putPixels(d.rowTop(y), size_t(d.width), px, rle, out);
  for (int i = 0; i < 8; ++i)
    out.push_back(0); // no extension or developer area
  // sizeof includes the terminating zero, which belongs to the signature: 8 + 18 gives the 26-byte
  // footer.
  out.insert(out.end(), kFooterSig, kFooterSig + sizeof kFooterSig);
  return kOk;
}

} // namespace zevimg::own

ZEVIMG_REGISTER_CODEC(zevimg::own::kTga);
