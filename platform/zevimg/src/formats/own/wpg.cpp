// WordPerfect Graphics (format 5), version 1 files: the reader takes the
// first raster record with the colour map in force at that point; the writer
// makes a raster-only file (start, colour map, one bitmap, end). A file with
// only vector records gives kBadFormat, which the program answers with its
// "WordPerfect" page; version 2 files are not read either (same code).
#include "own_common.h"
#include "ops/ops.h"

#include <algorithm>
#include <array>
#include <new>

namespace zevimg::own {
namespace {

constexpr size_t kHeaderSize = 16;
constexpr uint8_t kStart = 0x0F, kEnd = 0x10, kColormap = 0x0E, kBitmap1 = 0x0B, kBitmap2 = 0x14;

bool sniff(std::span<const uint8_t> b) {
  return b.size() >= kHeaderSize && b[0] == 0xFF && b[1] == 'W' && b[2] == 'P' && b[3] == 'C' &&
         b[9] == 0x16;
}

// The palette a file starts with: 0..15 the standard 16 colours, then a
// 6 x 6 x 6 colour cube and a grey ramp. 1-bit pictures are black on white.
std::array<Rgb, 256> defaultPalette() {
  static constexpr uint8_t ega[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                         {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                         {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                         {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
  std::array<Rgb, 256> p{};
  for (size_t i = 0; i < 16; ++i)
    p[i] = Rgb{ega[i][0], ega[i][1], ega[i][2]};
  for (size_t i = 0; i < 216; ++i)
    p[16 + i] = Rgb{uint8_t(i / 36 * 51), uint8_t(i / 6 % 6 * 51), uint8_t(i % 6 * 51)};
  for (size_t i = 0; i < 24; ++i)
    p[232 + i] = Rgb{uint8_t(8 + i * 10), uint8_t(8 + i * 10), uint8_t(8 + i * 10)};
  return p;
}

// Runs of a raster record: 0x80|n repeats the next byte n times (n = 0:
// the next byte counts 0xFF bytes); n < 0x80 copies n bytes (n = 0: the next
// byte says how many times the previous scan line repeats).
int unpackRaster(std::span<const uint8_t> data, size_t rowBytes, int32_t rows, std::vector<uint8_t> &out) {
  const size_t total = rowBytes * size_t(rows);
  out.clear(); // grows with the data: a short file never reserves the declared size
  size_t p = 0;
  while (out.size() < total) {
    if (p >= data.size())
      return kBadData;
    const uint8_t c = data[p++];
    const size_t n = c & 0x7F;
    if (p >= data.size())
      return kBadData;
    if (c & 0x80) {
      if (n == 0) {
        const size_t k = data[p++];
        if (out.size() + k > total)
          return kBadData;
        out.insert(out.end(), k, 0xFF);
      } else {
        if (out.size() + n > total)
          return kBadData;
        out.insert(out.end(), n, data[p++]);
      }
    } else if (n == 0) {
      const size_t k = data[p++];
      if (out.size() % rowBytes != 0 || out.size() < rowBytes || out.size() + k * rowBytes > total)
        return kBadData;
      for (size_t i = 0; i < k; ++i)
        out.insert(out.end(), out.end() - long(rowBytes), out.end());
    } else {
      if (data.size() - p < n || out.size() + n > total)
        return kBadData;
      out.insert(out.end(), data.begin() + long(p), data.begin() + long(p + n));
      p += n;
    }
  }
  return kOk;
}

int decodeBitmap(std::span<const uint8_t> body, bool type2, const std::array<Rgb, 256> &pal, bool mapSeen,
                 Dib &out) {
  Reader r(body);
  if (type2)
    r.skip(10); // rotation and the placement rectangle
  const int32_t w = r.le16(), h = r.le16(), depth = r.le16();
  const int32_t hres = r.le16(), vres = r.le16();
  if (!r.ok())
    return kBadData;
  if (!(depth == 1 || depth == 2 || depth == 4 || depth == 8))
    return kUnsupported;
  if (!sizeOk(w, h))
    return kTooLarge;
  const size_t rowBytes = (size_t(w) * size_t(depth) + 7) / 8;
  const std::span<const uint8_t> data = body.subspan(r.pos());
  // Every two bytes of data give at most 255 rows (a repeat command).
  if (uint64_t(h) > (uint64_t(data.size()) / 2 + 1) * 255)
    return kBadData;
  std::vector<uint8_t> raw;
  if (int rc = unpackRaster(data, rowBytes, h, raw); rc < 0)
    return rc;
  std::optional<Dib> made;
  try {
    made = Dib::make(w, h, depth == 2 ? 4 : uint16_t(depth));
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
  if (!made)
    return kTooLarge;
  Dib &d = *made;
  const size_t colors = size_t(1) << depth;
  d.palette.assign(pal.begin(), pal.begin() + long(colors));
  if (depth == 1 && !mapSeen)
    d.palette = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
  d.palette.resize(d.bits == 4 ? 16 : colors);
  d.xPelsPerMeter = int32_t(hres * 10000 / 254);
  d.yPelsPerMeter = int32_t(vres * 10000 / 254);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t *src = raw.data() + rowBytes * size_t(y);
    if (depth == 2) {
      for (int32_t x = 0; x < w; ++x)
        d.setIndex(x, y, uint8_t((src[x / 4] >> (6 - 2 * (x % 4))) & 3));
    } else {
      std::copy(src, src + rowBytes, d.rowTop(y));
    }
  }
  out = std::move(d);
  return kOk;
}

int read(std::span<const uint8_t> b, int page, Dib &out) {
  if (!sniff(b))
    return kBadFormat;
  if (page != 0)
    return kNoSuchPage;
  if (b[10] != 1)
    return kBadFormat; // version 2 files: vector records of another layout
  if (zevimg::le16(&b[12]) != 0)
    return kUnsupported; // encrypted
  std::array<Rgb, 256> pal = defaultPalette();
  bool mapSeen = false;
  Reader r(b, zevimg::le32(&b[4]));
  if (!r.ok())
    return kBadData;
  while (r.left() > 0) {
    const uint8_t type = r.u8();
    size_t len = r.u8();
    if (len == 0xFF) {
      len = r.le16();
      if (len & 0x8000)
        len = ((len & 0x7FFF) << 16) | r.le16();
    }
    const std::span<const uint8_t> body = r.bytes(len);
    if (!r.ok())
      return kBadData;
    if (type == kEnd)
      break;
    if (type == kColormap) {
      Reader m(body);
      const size_t first = m.le16(), count = m.le16();
      if (!m.ok() || first + count > 256 || m.left() / 3 < count)
        return kBadData;
      for (size_t i = 0; i < count; ++i) {
        const uint8_t cr = m.u8(), cg = m.u8(), cb = m.u8();
        pal[first + i] = Rgb{cr, cg, cb};
      }
      mapSeen = true;
    } else if (type == kBitmap1 || type == kBitmap2) {
      return decodeBitmap(body, type == kBitmap2, pal, mapSeen, out);
    }
  }
  return kBadFormat; // no raster record: a vector drawing
}

int pagesOne(std::span<const uint8_t> b) { return sniff(b) ? 1 : kBadFormat; }

void putRecord(std::vector<uint8_t> &out, uint8_t type, const std::vector<uint8_t> &body) {
  out.push_back(type);
  const size_t n = body.size();
  if (n < 0xFF) {
    out.push_back(uint8_t(n));
  } else if (n < 0x8000) {
    out.push_back(0xFF);
    putLe16(out, uint16_t(n));
  } else {
    out.push_back(0xFF);
    putLe16(out, uint16_t(0x8000 | (n >> 16)));
    putLe16(out, uint16_t(n));
  }
  out.insert(out.end(), body.begin(), body.end());
}

void packRow(std::span<const uint8_t> row, std::vector<uint8_t> &out) {
  size_t i = 0;
  while (i < row.size()) {
    size_t run = 1;
    while (i + run < row.size() && run < 127 && row[i + run] == row[i])
      ++run;
    if (run >= 2) {
      out.push_back(uint8_t(0x80 | run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    size_t lit = 1;
    while (i + lit < row.size() && lit < 127 && !(i + lit + 1 < row.size() && row[i + lit] == row[i + lit + 1]))
      ++lit;
    out.push_back(uint8_t(lit));
    out.insert(out.end(), row.begin() + long(i), row.begin() + long(i + lit));
    i += lit;
  }
}

int write(const RowSource &src, const WriteOptions &, std::vector<uint8_t> &out) {
  Dib d;
  if (int rc = collectRows(src, d); rc < 0)
    return rc;
  if (d.width > 65535 || d.height > 65535)
    return kTooLarge;
  if (d.bits == 24) {
    // Raster records hold at most 8 bits: true colour goes through a
    // median-cut palette.
    Dib reduced;
    if (int rc = ops::medianCut(d, reduced); rc < 0)
      return rc;
    d = std::move(reduced);
  }
  const size_t rowBytes = (size_t(d.width) * d.bits + 7) / 8;
  std::vector<uint8_t> bits;
  putLe16(bits, uint16_t(d.width));
  putLe16(bits, uint16_t(d.height));
  putLe16(bits, d.bits);
  putLe16(bits, 75);
  putLe16(bits, 75);
  for (int32_t y = 0; y < d.height; ++y) {
    const std::span<const uint8_t> row(d.rowTop(y), rowBytes);
    size_t same = 0; // rows equal to the one before: one repeat command
    if (y > 0) {
      const uint8_t *prev = d.rowTop(y - 1);
      while (same < 255 && y + int32_t(same) < d.height &&
             std::equal(prev, prev + rowBytes, d.rowTop(y + int32_t(same))))
        ++same;
    }
    if (same > 0) {
      bits.push_back(0);
      bits.push_back(uint8_t(same));
      y += int32_t(same) - 1;
      continue;
    }
    packRow(row, bits);
  }
  if (bits.size() > 0x7FFFFFFF)
    return kTooLarge;
  out.insert(out.end(), {0xFF, 'W', 'P', 'C'});
  putLe32(out, kHeaderSize);
  out.insert(out.end(), {1, 0x16, 1, 0, 0, 0, 0, 0});
  std::vector<uint8_t> start{1, 0};
  putLe16(start, uint16_t(std::min<size_t>(size_t(d.width) * 16, 65535))); // 1200 units an inch at 75 dpi
  putLe16(start, uint16_t(std::min<size_t>(size_t(d.height) * 16, 65535)));
  putRecord(out, kStart, start);
  std::vector<uint8_t> map;
  const size_t colors = size_t(1) << d.bits;
  putLe16(map, 0);
  putLe16(map, uint16_t(colors));
  for (size_t i = 0; i < colors; ++i) {
    const Rgb c = i < d.palette.size() ? d.palette[i] : Rgb{};
    map.insert(map.end(), {c.r, c.g, c.b});
  }
  putRecord(out, kColormap, map);
  putRecord(out, kBitmap1, bits);
  putRecord(out, kEnd, {});
  return kOk;
}

const Codec kWpg{5, "Word Perfect Graphics", sniff, pagesOne, read, write};

} // namespace
} // namespace zevimg::own

ZEVIMG_REGISTER_CODEC(zevimg::own::kWpg);
