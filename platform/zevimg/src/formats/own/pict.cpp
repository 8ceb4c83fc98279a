// Macintosh PICT (format 15), raster pictures only: the reader walks the
// opcodes of a version 1 or 2 picture, skipping drawing state, and takes
// the pixels of its bit-image opcodes (BitMap and PixMap, plain or
// PackBits, indexed at 1/2/4/8 bits or direct at 32 bits); the writer makes
// a version 2 picture with one PackBits PixMap (indexed with a colour table)
// or direct 32-bit opcode. Vector-only pictures are refused (kUnsupported).
#include "own_common.h"

#include <algorithm>
#include <new>

namespace zevimg::own {
namespace {

constexpr size_t kFileHeader = 512;

// Where the picture proper starts (after the 512-byte file header, or at 0
// for a picture taken from memory), or npos.
size_t pictureStart(std::span<const uint8_t> b) {
  for (size_t base : {kFileHeader, size_t(0)}) {
    if (b.size() < base + 14)
      continue;
    const uint8_t *v = b.data() + base + 10;
    const bool v2 = v[0] == 0x00 && v[1] == 0x11 && v[2] == 0x02 && v[3] == 0xFF;
    const bool v1 = v[0] == 0x11 && v[1] == 0x01;
    if (v1 || v2) {
      // The frame must be a real rectangle.
      const int16_t top = int16_t(be16(b.data() + base + 2)), left = int16_t(be16(b.data() + base + 4));
      const int16_t bottom = int16_t(be16(b.data() + base + 6)), right = int16_t(be16(b.data() + base + 8));
      if (bottom > top && right > left)
        return base;
    }
  }
  return size_t(-1);
}

bool sniff(std::span<const uint8_t> b) { return pictureStart(b) != size_t(-1); }

struct Rect {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
};

Rect readRect(Reader &r) {
  Rect x;
  x.top = int16_t(r.be16());
  x.left = int16_t(r.be16());
  x.bottom = int16_t(r.be16());
  x.right = int16_t(r.be16());
  return x;
}

// A decoded bit image and where it goes in the picture frame.
struct Placed {
  Dib dib;
  Rect dst;
};

// Reads a bit-image opcode's data (after the opcode). `direct`: the
// DirectBits form (base address first, no colour table); `region`: a mask
// region follows the mode.
int readBits(Reader &r, bool direct, bool region, bool v2, Placed &out) {
  if (direct)
    r.skip(4);
  const uint16_t rawRowBytes = r.be16();
  const bool pixmap = direct || (rawRowBytes & 0x8000);
  const size_t rowBytes = rawRowBytes & 0x3FFF;
  const Rect bounds = readRect(r);
  uint16_t packType = 0, pixelSize = 1, cmpCount = 1;
  if (pixmap) {
    r.be16();            // version
    packType = r.be16();
    r.skip(4 + 8);       // packSize, resolutions
    r.be16();            // pixel type
    pixelSize = r.be16();
    cmpCount = r.be16();
    r.be16();            // component size
    r.skip(12);          // plane bytes, table handle, reserved
  }
  if (!r.ok())
    return kBadData;
  const int32_t w = bounds.width(), h = bounds.height();
  if (w <= 0 || h <= 0)
    return kBadData;
  if (!sizeOk(w, h))
    return kTooLarge;
  const bool indexed = !direct;
  if (indexed && !(pixelSize == 1 || pixelSize == 2 || pixelSize == 4 || pixelSize == 8))
    return kUnsupported;
  if (direct && !(pixelSize == 32 && (cmpCount == 3 || cmpCount == 4)))
    return kUnsupported;
  if (rowBytes * 8 < size_t(w) * pixelSize)
    return kBadData;

  std::vector<Rgb> palette;
  if (indexed && pixmap) {
    r.skip(4); // seed
    const uint16_t flags = r.be16();
    const size_t n = size_t(r.be16()) + 1;
    if (!r.ok() || n > 256 || r.left() / 8 < n)
      return kBadData;
    palette.assign(size_t(1) << pixelSize, Rgb{});
    for (size_t i = 0; i < n; ++i) {
      const uint16_t value = r.be16();
      const uint8_t cr = uint8_t(r.be16() >> 8), cg = uint8_t(r.be16() >> 8), cb = uint8_t(r.be16() >> 8);
      const size_t at = (flags & 0x8000) ? i : value;
      if (at < palette.size())
        palette[at] = Rgb{cr, cg, cb};
    }
  } else if (indexed) {
    palette = {Rgb{255, 255, 255}, Rgb{0, 0, 0}}; // a BitMap: 1 is black
  }
  readRect(r); // source rectangle
  const Rect dst = readRect(r);
  r.be16();    // transfer mode
  if (region) {
    const uint16_t size = r.be16();
    if (size < 2)
      return kBadData;
    r.skip(size - 2);
  }
  if (!r.ok())
    return kBadData;

  // Bytes of one unpacked row, and whether rows are packed.
  // Rows under 8 bytes are never packed; packed direct rows (type 4) hold
  // one plane a component, unpacked ones 32-bit x-R-G-B pixels.
  const bool packed = rowBytes >= 8 && packType != 1 && !(direct && packType == 2);
  const bool planar = direct && packType == 4 && packed;
  const size_t unpacked = planar ? size_t(w) * cmpCount : rowBytes;
  if (!packed && r.left() / rowBytes < size_t(h))
    return kBadData;
  // A packed row needs its count and two bytes for every 128 bytes it
  // unpacks to, so a size beyond the data is refused before allocating.
  if (packed && r.left() / (1 + 2 * ((unpacked + 127) / 128)) < size_t(h))
    return kBadData;

  std::optional<Dib> made;
  try {
    made = Dib::make(w, h, direct ? 24 : pixelSize == 2 ? 4 : pixelSize);
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
  if (!made)
    return kTooLarge;
  Dib &d = *made;
  if (indexed)
    d.palette = palette.size() < 4 && pixelSize == 2 ? std::vector<Rgb>(4) : palette;
  if (indexed && pixelSize == 2)
    d.palette.resize(16);
  std::vector<uint8_t> row;
  for (int32_t y = 0; y < h; ++y) {
    if (packed) {
      const size_t count = rowBytes > 250 ? r.be16() : r.u8();
      const auto data = r.bytes(count);
      if (!r.ok() || !unpackBits(data, row, unpacked))
        return kBadData;
    } else {
      const auto data = r.bytes(rowBytes);
      if (!r.ok())
        return kBadData;
      row.assign(data.begin(), data.end());
    }
    uint8_t *dstRow = d.rowTop(y);
    if (direct) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t cr, cg, cb;
        if (planar) {
          const size_t skipA = cmpCount == 4 ? size_t(w) : 0;
          cr = row[skipA + size_t(x)];
          cg = row[skipA + size_t(w) + size_t(x)];
          cb = row[skipA + 2 * size_t(w) + size_t(x)];
        } else {
          cr = row[4 * size_t(x) + 1];
          cg = row[4 * size_t(x) + 2];
          cb = row[4 * size_t(x) + 3];
        }
        dstRow[3 * size_t(x)] = cb;
        dstRow[3 * size_t(x) + 1] = cg;
        dstRow[3 * size_t(x) + 2] = cr;
      }
    } else if (pixelSize == 2) {
      for (int32_t x = 0; x < w; ++x)
        d.setIndex(x, y, uint8_t((row[size_t(x) / 4] >> (6 - 2 * (x % 4))) & 3));
    } else {
      std::copy(row.begin(), row.begin() + long(std::min(d.stride(), row.size())), dstRow);
    }
  }
  if (v2 && (r.pos() & 1))
    r.skip(1);
  out.dib = std::move(d);
  out.dst = dst;
  return kOk;
}

// Bytes of data of a version 2 opcode that carries no pixels, or -1 when
// the opcode is not known (the picture then cannot be walked further).
int64_t dataLength(uint16_t op, Reader &r) {
  auto sized16 = [&]() -> int64_t { // a size word that counts itself
    Reader peek = r;
    const uint16_t n = peek.be16();
    return peek.ok() && n >= 2 ? n : -1;
  };
  switch (op) {
  case 0x0000: case 0x001C: case 0x001E: return 0;
  case 0x0001: return sized16(); // clip region
  case 0x0002: case 0x0009: case 0x000A: case 0x0010: case 0x0020: return 8;
  case 0x0003: case 0x0004: case 0x0005: case 0x0008: case 0x000D: case 0x0015: case 0x0016:
  case 0x0023: case 0x00A0: return 2;
  case 0x0006: case 0x0007: case 0x000B: case 0x000C: case 0x000E: case 0x000F: case 0x0021: return 4;
  case 0x0011: return 2;
  case 0x001A: case 0x001B: case 0x001D: case 0x001F: case 0x0022: return 6;
  case 0x0C00: return 24;
  case 0x00A1: {
    Reader peek = r;
    peek.be16();
    const uint16_t n = peek.be16();
    return peek.ok() ? 4 + int64_t(n) : -1;
  }
  default: break;
  }
  auto in = [op](uint16_t lo, uint16_t hi) { return op >= lo && op <= hi; };
  if (in(0x0030, 0x0037) || in(0x0040, 0x0047) || in(0x0050, 0x0057))
    return 8;
  if (in(0x0038, 0x003F) || in(0x0048, 0x004F) || in(0x0058, 0x005F) || in(0x0078, 0x007F) ||
      in(0x0088, 0x008F) || in(0x0017, 0x0019))
    return 0;
  if (in(0x0060, 0x0067))
    return 12;
  if (in(0x0068, 0x006F))
    return 4;
  if (in(0x0070, 0x0077) || in(0x0080, 0x0087))
    return sized16(); // polygons and regions
  if (in(0x0024, 0x0027) || in(0x002C, 0x002F) || in(0x0092, 0x0097) || in(0x009C, 0x009F)) {
    Reader peek = r; // a data length word, not counting itself
    const uint16_t n = peek.be16();
    return peek.ok() ? 2 + int64_t(n) : -1;
  }
  if (in(0x0028, 0x002B)) { // text: position bytes, then a counted string
    const size_t pos = op == 0x0028 ? 4 : op == 0x002B ? 2 : 1;
    Reader peek = r;
    peek.skip(pos);
    const uint8_t n = peek.u8();
    return peek.ok() ? int64_t(pos) + 1 + n : -1;
  }
  if (op >= 0x00A2 && op <= 0x00AF) {
    Reader peek = r;
    const uint16_t n = peek.be16();
    return peek.ok() ? 2 + int64_t(n) : -1;
  }
  if (op >= 0x00B0 && op <= 0x00CF)
    return 0;
  if ((op >= 0x00D0 && op <= 0x00FE) || op >= 0x8100) {
    Reader peek = r;
    const uint32_t n = peek.be32();
    return peek.ok() ? 4 + int64_t(n) : -1;
  }
  if (op >= 0x0100 && op <= 0x7FFF)
    return int64_t(op >> 8) * 2;
  if (op >= 0x8000 && op <= 0x80FF)
    return 0;
  return -1;
}

// Version 1 opcodes (one byte, no alignment) that a raster picture uses.
int64_t dataLengthV1(uint8_t op, Reader &r) {
  switch (op) {
  case 0x00: case 0x1E: return 0;
  case 0x01: {
    Reader peek = r;
    const uint16_t n = peek.be16();
    return peek.ok() && n >= 2 ? n : -1;
  }
  case 0x11: return 1;
  case 0xA0: return 2;
  case 0xA1: {
    Reader peek = r;
    peek.be16();
    const uint16_t n = peek.be16();
    return peek.ok() ? 4 + int64_t(n) : -1;
  }
  default: return -1;
  }
}

int read(std::span<const uint8_t> b, int page, Dib &out) {
  const size_t base = pictureStart(b);
  if (base == size_t(-1))
    return kBadFormat;
  if (page != 0)
    return kNoSuchPage;
  Reader r(b, base + 2);
  const Rect frame = readRect(r);
  const bool v2 = b[base + 10] == 0x00;
  std::vector<Placed> images;
  uint64_t totalPixels = 0;
  while (true) {
    if (v2 && (r.pos() - base) & 1)
      r.skip(1);
    const uint16_t op = v2 ? r.be16() : r.u8();
    if (!r.ok())
      return kBadData; // no end opcode
    if (op == 0x00FF)
      break;
    if (op == 0x0090 || op == 0x0091 || op == 0x0098 || op == 0x0099 || (v2 && (op == 0x009A || op == 0x009B))) {
      Placed p;
      const int rc = readBits(r, op >= 0x009A, op & 1, v2, p);
      if (rc < 0)
        return rc;
      // Banded pictures stay bounded: all bands together within the limit.
      totalPixels += uint64_t(p.dib.width) * uint64_t(p.dib.height);
      if (!sizeOk(int64_t(totalPixels), 1))
        return kTooLarge;
      images.push_back(std::move(p));
      continue;
    }
    const int64_t n = v2 ? dataLength(op, r) : dataLengthV1(uint8_t(op), r);
    if (n < 0)
      return kUnsupported;
    if (!r.skip(size_t(n)))
      return kBadData;
  }
  if (images.empty())
    return kUnsupported;
  if (images.size() == 1) {
    out = std::move(images[0].dib);
    return kOk;
  }
  // Several bands: put them into one true-colour picture of the frame,
  // each at its destination (white where none lands).
  if (!sizeOk(frame.width(), frame.height()))
    return kTooLarge;
  // Bands tile the frame; a frame far larger than its bands is not a banded
  // raster picture (and would make a large picture from a small file).
  if (uint64_t(frame.width()) * uint64_t(frame.height()) > 2 * totalPixels)
    return kUnsupported;
  std::optional<Dib> made;
  try {
    made = Dib::make(frame.width(), frame.height(), 24);
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
  if (!made)
    return kTooLarge;
  std::fill(made->pixels.begin(), made->pixels.end(), uint8_t(255));
  for (const Placed &p : images) {
    for (int32_t y = 0; y < p.dib.height; ++y) {
      const int64_t ty = int64_t(p.dst.top) - frame.top + y;
      if (ty < 0 || ty >= made->height)
        continue;
      uint8_t *row = made->rowTop(int32_t(ty));
      for (int32_t x = 0; x < p.dib.width; ++x) {
        const int64_t tx = int64_t(p.dst.left) - frame.left + x;
        if (tx < 0 || tx >= made->width)
          continue;
        const Rgb c = p.dib.color(x, y);
        row[3 * size_t(tx)] = c.b;
        row[3 * size_t(tx) + 1] = c.g;
        row[3 * size_t(tx) + 2] = c.r;
      }
    }
  }
  out = std::move(*made);
  return kOk;
}

int pagesOne(std::span<const uint8_t> b) { return sniff(b) ? 1 : kBadFormat; }

void putRect(std::vector<uint8_t> &out, int32_t w, int32_t h) {
  putBe16(out, 0);
  putBe16(out, 0);
  putBe16(out, uint16_t(h));
  putBe16(out, uint16_t(w));
}

int write(const RowSource &src, const WriteOptions &, std::vector<uint8_t> &out) {
  Dib d;
  if (int rc = collectRows(src, d); rc < 0)
    return rc;
  const bool direct = d.bits == 24;
  const uint16_t pixelSize = direct ? 32 : d.bits;
  size_t rowBytes = (size_t(d.width) * pixelSize + 7) / 8;
  rowBytes += rowBytes & 1;
  if (d.width > 32767 || d.height > 32767 || rowBytes > 0x3FFE)
    return kTooLarge;
  const size_t start = out.size();
  out.resize(start + kFileHeader, 0);
  putBe16(out, 0); // picture size: patched below (low 16 bits)
  putRect(out, d.width, d.height);
  out.insert(out.end(), {0x00, 0x11, 0x02, 0xFF});
  putBe16(out, 0x0C00);
  putBe16(out, 0xFFFE);
  putBe16(out, 0);
  putBe32(out, 0x00480000);
  putBe32(out, 0x00480000);
  putRect(out, d.width, d.height);
  putBe32(out, 0);
  putBe16(out, 0x001E);
  putBe16(out, 0x0001);
  putBe16(out, 10);
  putRect(out, d.width, d.height);
  putBe16(out, direct ? 0x009A : 0x0098);
  if (direct)
    putBe32(out, 0x000000FF);
  putBe16(out, uint16_t(0x8000 | rowBytes));
  putRect(out, d.width, d.height);
  putBe16(out, 0);                  // version
  putBe16(out, direct ? 4 : 0);     // pack type
  putBe32(out, 0);                  // pack size
  putBe32(out, 0x00480000);
  putBe32(out, 0x00480000);
  putBe16(out, direct ? 16 : 0);    // pixel type
  putBe16(out, pixelSize);
  putBe16(out, direct ? 3 : 1);     // components
  putBe16(out, direct ? 8 : pixelSize);
  putBe32(out, 0);
  putBe32(out, 0);
  putBe32(out, 0);
  if (!direct) {
    const size_t n = size_t(1) << d.bits;
    putBe32(out, 0);
    putBe16(out, 0);
    putBe16(out, uint16_t(n - 1));
    for (size_t i = 0; i < n; ++i) {
      const Rgb c = i < d.palette.size() ? d.palette[i] : Rgb{};
      putBe16(out, uint16_t(i));
      putBe16(out, uint16_t(c.r * 257));
      putBe16(out, uint16_t(c.g * 257));
      putBe16(out, uint16_t(c.b * 257));
    }
  }
  putRect(out, d.width, d.height);
  putRect(out, d.width, d.height);
  putBe16(out, 0); // source copy
  std::vector<uint8_t> row, packed;
  for (int32_t y = 0; y < d.height; ++y) {
    const uint8_t *src = d.rowTop(y);
    if (direct && rowBytes < 8) {
      row.assign(rowBytes, 0);
      for (int32_t x = 0; x < d.width; ++x) {
        row[4 * size_t(x) + 1] = src[3 * size_t(x) + 2];
        row[4 * size_t(x) + 2] = src[3 * size_t(x) + 1];
        row[4 * size_t(x) + 3] = src[3 * size_t(x)];
      }
    } else if (direct) {
      row.assign(3 * size_t(d.width), 0);
      for (int32_t x = 0; x < d.width; ++x) {
        row[size_t(x)] = src[3 * size_t(x) + 2];
        row[size_t(d.width) + size_t(x)] = src[3 * size_t(x) + 1];
        row[2 * size_t(d.width) + size_t(x)] = src[3 * size_t(x)];
      }
    } else {
      row.assign(src, src + rowBytes);
    }
    if (rowBytes < 8) {
      out.insert(out.end(), row.begin(), row.end());
      continue;
    }
    packed.clear();
    packBits(row, packed);
    if (rowBytes > 250)
      putBe16(out, uint16_t(packed.size()));
    else
      out.push_back(uint8_t(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
  }
  if ((out.size() - start) & 1)
    out.push_back(0);
  putBe16(out, 0x00FF);
  const size_t size = out.size() - start - kFileHeader;
  out[start + kFileHeader] = uint8_t(size >> 8);
  out[start + kFileHeader + 1] = uint8_t(size);
  return kOk;
}

const Codec kPict{15, "PICT", sniff, pagesOne, read, write};

} // namespace
} // namespace zevimg::own

ZEVIMG_REGISTER_CODEC(zevimg::own::kPict);
