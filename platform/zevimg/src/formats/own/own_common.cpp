// Shared pieces of the own codecs: row collection, the packed-bitmap
// decoder (with RLE4/RLE8), the RLE encoders and PackBits.
#include "channel.h"
#include "own_common.h"

#include "library.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

namespace zevimg::own {

// Turns caller rows and packed Windows bitmaps into a Dib, and a Dib back into bitmap headers,
// run-length data or PackBits rows. Reading has two steps: parsePackedDib checks the headers and
// fills a PackedDibLayout without touching pixels, then applyPackedDibHeader and the pixel code
// rely on the offsets it checked. decodePackedDib runs both steps and picks a direct copy, the RLE
// decoder or per-row conversion. Writers start from collectRows, may widen the indices, and then
// encode. The decoders build into a local picture and move it to the caller's only on success.
bool sizeOk(int64_t width, int64_t height) { return sizeAllowed(width, height); }

int collectRows(const RowSource &src, Dib &out) {
  if (!(src.bits == 1 || src.bits == 4 || src.bits == 8 || src.bits == 24))
    return kBadDepth;
  if (!sizeOk(src.width, src.height))
    return kTooLarge;
  if (!src.row)
    return kBadHandle;
  // A palette may be shorter than the depth allows but not longer: 4-bit rows accept up to 16
  // colours. The copy into the new picture's palette below relies on this bound.
  if (src.bits != 24 && src.palette.size() > (size_t(1) << src.bits))
    return kBadData;
  std::optional<Dib> made;
  // Running out of memory is reported as an error code here, apart from the empty result of
  // Dib::make, which means the size was refused.
  try {
    made = Dib::make(src.width, src.height, src.bits);
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
  if (!made)
    return kTooLarge;
  if (src.bits != 24)
    std::copy(src.palette.begin(), src.palette.end(), made->palette.begin());
  made->xPelsPerMeter = src.xPelsPerMeter;
  made->yPelsPerMeter = src.yPelsPerMeter;
  // Rows are requested from the top down and written straight into the picture. A row that fails
  // drops the whole picture, so `out` keeps its old content.
  for (int32_t y = 0; y < src.height; ++y)
    if (!src.row(y, made->rowTop(y)))
      return kBadData;
  out = std::move(*made);
  return kOk;
}

namespace {

// Runs the RLE8 (bits 8) or RLE4 (bits 4) commands into the picture's
// indices. Pixels not reached stay index 0. The data must reach the
// end-of-bitmap mark or fill every row; anything else is damage.
int decodeRle(std::span<const uint8_t> data, Dib &d) {
  const bool four = d.bits == 4;
  int32_t x = 0, y = 0; // y counted from the bottom, as the data runs
  size_t p = 0;
  // x advances even for a dropped pixel, so the checks on x still see the overrun.
  auto put = [&](uint8_t v) {
    // Pixels beyond the row end are dropped: encoders pad odd RLE4 runs.
    if (x < d.width && y < d.height)
      d.setIndex(x, d.height - 1 - y, v);
    ++x;
  };
  while (true) {
    if (y >= d.height)
      return kOk; // every row is done; a missing end mark loses nothing
    // Without this case, data that stops right after the last pixel would fail the two-byte check
    // below. p never passes data.size(), because every advance is checked first, so the
    // subtraction cannot wrap.
    if (p == data.size() && y == d.height - 1 && x >= d.width)
      return kOk; // the last row is complete and only the end marks are missing
    if (data.size() - p < 2)
      return kBadData;
    const uint8_t n = data[p], v = data[p + 1];
    p += 2;
    if (n > 0) {
      // One pixel past the row end is tolerated for padded runs: at width 5 a run of 6 from x = 0
      // passes and its last pixel is dropped, while a run of 7 is damage. This also keeps x from
      // growing beyond width + 1.
      if (x + n > d.width + 1)
        return kBadData;
      // An RLE4 run alternates the two halves of v, high half first: n = 5 with v = 0x12 gives 1,
      // 2, 1, 2, 1.
      for (int i = 0; i < n; ++i)
        put(four ? uint8_t(i & 1 ? v & 0x0F : v >> 4) : v);
      continue;
    }
    switch (v) {
    case 0: // end of line
      x = 0;
      ++y;
      break;
    case 1: // end of bitmap
      return kOk;
    case 2: { // delta
      if (data.size() - p < 2)
        return kBadData;
      const int32_t dx = data[p], dy = data[p + 1];
      p += 2;
      x += dx;
      y += dy;
      // A delta may land just past the last row only at x = 0, which the top of the loop then
      // takes as a finished picture.
      if (x > d.width || y > d.height || (y == d.height && x > 0))
        return kBadData;
      break;
    }
    default: { // absolute run of v pixels, padded to a 16-bit boundary
      // Five RLE4 pixels take 3 bytes and are padded to 4; three RLE8 pixels also take 3 and are
      // padded to 4. The padding must be present in the data too.
      const size_t bytes = four ? (size_t(v) + 1) / 2 : v;
      const size_t padded = (bytes + 1) & ~size_t(1);
      if (data.size() - p < padded || x + v > d.width + 1)
        return kBadData;
      for (int i = 0; i < v; ++i) {
        uint8_t b = data[p + (four ? size_t(i) / 2 : size_t(i))];
        put(four ? uint8_t(i & 1 ? b & 0x0F : b >> 4) : b);
      }
      p += padded;
      break;
    }
    }
  }
}

} // namespace

// Offsets, including `bitsAt`, count from the start of the information header, not of the file.
// `size` is the full bitmap's length and may exceed `head`; kNeedWholeBitmap then asks for more
// bytes, while kBadData is final. When `head` is the whole bitmap, kNeedWholeBitmap cannot result.
// `out` is set only on kOk.
int parsePackedDib(std::span<const uint8_t> head, size_t size, size_t bitsAt, PackedDibLayout &out) {
  // `head` may be only the start of the bitmap: a check that needs bytes
  // beyond it (but inside the bitmap) cannot be answered from it.
  const bool whole = head.size() >= size;
  head = head.first(std::min(head.size(), size));
  Reader r(head);
  const uint32_t headerSize = r.le32();
  if (!r.ok() || headerSize < 12 || headerSize > size)
    return kBadData;
  if (headerSize > head.size())
    return kNeedWholeBitmap;
  PackedDibLayout l;
  int64_t width = 0, rawHeight = 0;
  uint16_t planes = 0;
  uint32_t clrUsed = 0;
  // This header has no compression or colour count, so clrUsed stays 0 and a full table of 3-byte
  // entries is expected: 768 bytes at 8 bits.
  if (headerSize == 12) { // the old core header
    width = r.le16();
    rawHeight = r.le16();
    planes = r.le16();
    l.bitCount = r.le16();
    l.entrySize = 3;
  } else if (headerSize >= 40) {
    width = static_cast<int32_t>(r.le32());
    rawHeight = static_cast<int32_t>(r.le32());
    planes = r.le16();
    l.bitCount = r.le16();
    l.compression = r.le32();
    r.le32(); // image size: recomputed
    l.xPels = static_cast<int32_t>(r.le32());
    l.yPels = static_cast<int32_t>(r.le32());
    clrUsed = r.le32();
  } else {
    return kUnsupported;
  }
  if (!r.ok())
    return kBadData;
  if (planes != 1 || width <= 0 || rawHeight == 0)
    return kBadData;
  l.topDown = rawHeight < 0;
  // A negative height marks rows stored from the top. The 64-bit type lets even the lowest 32-bit
  // value be negated without overflow.
  const int64_t height = l.topDown ? -rawHeight : rawHeight;
  if (!sizeOk(width, height))
    return kTooLarge;
  l.width = int32_t(width);
  l.height = int32_t(height);

  size_t pos = headerSize;
  const uint16_t bitCount = l.bitCount;
  l.indexed = bitCount == 1 || bitCount == 4 || bitCount == 8;
  if (!l.indexed && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return kUnsupported;
  switch (l.compression) {
  case 0:
    if (bitCount == 16) {
      l.masks[0] = 0x7C00;
      l.masks[1] = 0x03E0;
      l.masks[2] = 0x001F;
    } else if (bitCount == 32) {
      l.masks[0] = 0x00FF0000;
      l.masks[1] = 0x0000FF00;
      l.masks[2] = 0x000000FF;
    }
    break;
  // Both RLE forms need bottom-up rows, since decodeRle counts its rows from the bottom.
  case 1: // RLE8
    if (bitCount != 8 || l.topDown)
      return kBadData;
    break;
  case 2: // RLE4
    if (bitCount != 4 || l.topDown)
      return kBadData;
    break;
  case 3: { // bit fields
    if (bitCount != 16 && bitCount != 32)
      return kBadData;
    // Headers of 52 bytes or more contain the masks at offset 40. With a shorter header they
    // follow it and push the colour table back: after a 40-byte header the masks are at 40 and the
    // table at 52.
    Reader m(head, headerSize >= 52 ? 40 : headerSize);
    l.masks[0] = m.le32();
    l.masks[1] = m.le32();
    l.masks[2] = m.le32();
    if (!m.ok())
      return whole ? kBadData : kNeedWholeBitmap;
    if (headerSize < 52)
      pos += 12;
    break;
  }
  default:
    return kUnsupported;
  }

  if (l.indexed) {
    const size_t maxColors = size_t(1) << bitCount;
    // A count of 0 means the full table, so 16 entries at 4 bits.
    l.colors = clrUsed ? clrUsed : maxColors;
    if (l.colors > maxColors)
      return kBadData;
  } else if (clrUsed) {
    if (clrUsed > 256)
      return kBadData;
    l.colors = clrUsed; // a true-colour bitmap's table is only a display hint
  }
  // pos is compared first so that size - pos cannot wrap.
  if (pos > size || (size - pos) / l.entrySize < l.colors)
    return kBadData;
  if (pos + l.entrySize * l.colors > head.size())
    return kNeedWholeBitmap;
  l.tableAt = pos;
  pos += l.entrySize * l.colors;
  if (bitsAt != kBitsAfterTable) {
    if (bitsAt > size)
      return kBadData;
    pos = bitsAt;
  }
  l.dataAt = pos;
  l.dataSize = size - pos;

  const size_t srcStride = Dib::strideFor(l.width, bitCount);
  if (l.compression == 0 || l.compression == 3) {
    // Dividing instead of multiplying stride by height avoids overflow. A 24-bit picture of 3 x 2
    // has 12-byte rows and needs 24 bytes of data.
    if (l.dataSize / srcStride < static_cast<size_t>(height))
      return kBadData;
  } else if (uint64_t(height) > uint64_t(l.dataSize) * 128 + 1) {
    // RLE: a 4-byte delta moves at most 255 rows and a 2-byte command ends
    // at most one, so rows far beyond the data mean damage.
    return kBadData;
  }
  out = l;
  return kOk;
}

// `head` must hold the whole colour table, which parsePackedDib guarantees when given the same
// bytes. Entries are stored blue, green, red. The palette takes the file's own count, so it can be
// shorter than the depth allows; true-colour tables are ignored.
void applyPackedDibHeader(const PackedDibLayout &l, std::span<const uint8_t> head, Dib &d) {
  d.xPelsPerMeter = l.xPels;
  d.yPelsPerMeter = l.yPels;
  if (l.indexed) {
    const uint8_t *table = head.data() + l.tableAt;
    d.palette.resize(l.colors);
    for (size_t i = 0; i < l.colors; ++i)
      d.palette[i] = Rgb{table[l.entrySize * i + 2], table[l.entrySize * i + 1], table[l.entrySize * i]};
  }
}

int decodePackedDib(std::span<const uint8_t> dib, size_t bitsAt, Dib &out) {
  PackedDibLayout l;
  if (const int rc = parsePackedDib(dib, dib.size(), bitsAt, l); rc != kOk)
    return rc;
  const std::span<const uint8_t> data = dib.subspan(l.dataAt);
  const uint16_t bitCount = l.bitCount;
  const size_t srcStride = Dib::strideFor(l.width, bitCount);

  // Uncompressed bottom-up rows at 1, 4, 8 or 24 bits are already the
  // picture's own rows: they are taken over in one copy.
  const bool ownRows = l.ownRows();
  std::optional<Dib> made;
  try {
    made = ownRows ? Dib::make(l.width, l.height, bitCount, data)
                   : Dib::make(l.width, l.height, l.indexed ? bitCount : 24);
  } catch (const std::bad_alloc &) {
    return kOutOfMemory;
  }
  if (!made)
    return kTooLarge;
  Dib &d = *made;
  applyPackedDibHeader(l, dib, d);
  if (ownRows) {
    out = std::move(d);
    return kOk;
  }
  if (l.compression == 1 || l.compression == 2) {
    const int rc = decodeRle(data, d);
    if (rc < 0)
      return rc;
    out = std::move(d);
    return kOk;
  }
  const Channel red(l.masks[0]), green(l.masks[1]), blue(l.masks[2]);
  if (!red.contiguous() || !green.contiguous() || !blue.contiguous())
    return kBadData;
  for (int32_t y = 0; y < d.height; ++y) {
    // Picture rows are stored bottom-up, so a top-down source is read from its end: with 3 rows,
    // stored row 0 comes from source row 2.
    const uint8_t *src = data.data() + srcStride * static_cast<size_t>(l.topDown ? d.height - 1 - y : y);
    uint8_t *dst = d.pixels.data() + d.stride() * static_cast<size_t>(y);
    if (l.indexed || bitCount == 24) {
      std::copy(src, src + srcStride, dst);
      continue;
    }
    for (int32_t x = 0; x < d.width; ++x) {
      uint32_t px = bitCount == 16 ? zevimg::le16(src + 2 * size_t(x)) : zevimg::le32(src + 4 * size_t(x));
      // Pixels of 16 and 32 bits become 24-bit ones in blue, green, red order.
      dst[3 * size_t(x)] = blue.value(px);
      dst[3 * size_t(x) + 1] = green.value(px);
      dst[3 * size_t(x) + 2] = red.value(px);
    }
  }
  out = std::move(d);
  return kOk;
}

// The colour count is written as 0, meaning a full table, so a short palette must be filled up
// with default entries: 3 colours at 4 bits still give 16 entries, 64 bytes. The bmp writer's row
// offset counts on that length.
void putInfoHeader(std::vector<uint8_t> &out, int32_t width, int32_t height, uint16_t bits,
                   uint32_t compression, uint32_t imageSize, int32_t xPels, int32_t yPels,
                   std::span<const Rgb> palette) {
  const size_t colors = bits <= 8 ? size_t(1) << bits : 0;
  putLe32(out, 40);
  putLe32(out, static_cast<uint32_t>(width));
  putLe32(out, static_cast<uint32_t>(height));
  putLe16(out, 1);
  putLe16(out, bits);
  putLe32(out, compression);
  putLe32(out, imageSize);
  putLe32(out, static_cast<uint32_t>(xPels));
  putLe32(out, static_cast<uint32_t>(yPels));
  putLe32(out, 0);
  putLe32(out, 0);
  for (size_t i = 0; i < colors; ++i) {
    Rgb c = i < palette.size() ? palette[i] : Rgb{};
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
}

namespace {

// RLE of one row of indices (one index a byte): encoded runs for repeats,
// absolute runs (at least 3 pixels) for the rest. `nibbles` packs two
// indices a byte (RLE4), where an encoded run repeats one index.
void encodeRleRow(const std::vector<uint8_t> &px, bool nibbles, std::vector<uint8_t> &out) {
  const size_t w = px.size();
  size_t i = 0;
  auto runAt = [&](size_t at) {
    size_t n = 1;
    while (at + n < w && n < 255 && px[at + n] == px[at])
      ++n;
    return n;
  };
  while (i < w) {
    size_t run = runAt(i);
    // Fewer than 3 remaining pixels also go here, as an absolute run cannot be that short. The row
    // 5 5 5 7 8 becomes the pairs 3 5, 1 7, 1 8 in RLE8.
    if (run >= 3 || w - i < 3) {
      out.push_back(uint8_t(run));
      out.push_back(nibbles ? uint8_t((px[i] << 4) | px[i]) : px[i]);
      i += run;
      continue;
    }
    // Absolute run: extend until a run of 3 starts or 255 pixels.
    size_t n = 0;
    // The first step always succeeds, because the run at i is under 3 here, so n is at least 1 and
    // the outer loop moves on.
    while (i + n < w && n < 255 && !(runAt(i + n) >= 3))
      ++n;
    // After a zero byte, the counts 0, 1 and 2 mean end of line, end of bitmap and delta, so one
    // or two pixels are written as runs of 1. In 1 2 3 3 3 3, the 1 and 2 take this path.
    if (n < 3) {
      for (size_t k = 0; k < n; ++k) {
        out.push_back(1);
        out.push_back(nibbles ? uint8_t(px[i + k] << 4) : px[i + k]);
      }
      i += n;
      continue;
    }
    out.push_back(0);
    out.push_back(uint8_t(n));
    size_t bytes = 0;
    if (nibbles) {
      for (size_t k = 0; k < n; k += 2) {
        uint8_t hi = px[i + k], lo = k + 1 < n ? px[i + k + 1] : 0;
        out.push_back(uint8_t((hi << 4) | lo));
        ++bytes;
      }
    } else {
      out.insert(out.end(), px.begin() + long(i), px.begin() + long(i + n));
      bytes = n;
    }
    // Pads to an even length, matching what decodeRle skips: 5 RLE4 pixels give 3 bytes and one
    // zero.
    if (bytes & 1)
      out.push_back(0);
    i += n;
  }
}

std::vector<uint8_t> encodeRle(const Dib &dib, bool nibbles) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> px(static_cast<size_t>(dib.width));
  for (int32_t yb = 0; yb < dib.height; ++yb) {
    const int32_t y = dib.height - 1 - yb;
    for (int32_t x = 0; x < dib.width; ++x)
      px[size_t(x)] = dib.index(x, y);
    encodeRleRow(px, nibbles, out);
    // Rows go out from the bottom up. The last one gets no end-of-line mark, since the
    // end-of-bitmap mark closes it.
    if (yb + 1 < dib.height) {
      out.push_back(0);
      out.push_back(0);
    }
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

} // namespace

std::vector<uint8_t> encodeRle8(const Dib &dib) { return encodeRle(dib, false); }
std::vector<uint8_t> encodeRle4(const Dib &dib) { return encodeRle(dib, true); }

namespace {
// Indices are unchanged, so the colours stay the same. The palette is cut back to the source's
// length rather than the wider depth's.
Dib widen(const Dib &dib, uint16_t bits) {
  Dib d = *Dib::make(dib.width, dib.height, bits);
  std::fill(d.palette.begin(), d.palette.end(), Rgb{});
  std::copy(dib.palette.begin(), dib.palette.end(), d.palette.begin());
  d.palette.resize(dib.palette.size());
  d.xPelsPerMeter = dib.xPelsPerMeter;
  d.yPelsPerMeter = dib.yPelsPerMeter;
  for (int32_t y = 0; y < dib.height; ++y)
    for (int32_t x = 0; x < dib.width; ++x)
      d.setIndex(x, y, dib.index(x, y));
  return d;
}
} // namespace

// Depths other than 1 bit come back as a plain copy, 24-bit included.
Dib widenTo4(const Dib &dib) { return dib.bits == 1 ? widen(dib, 4) : dib; }
Dib widenTo8(const Dib &dib) { return dib.bits == 1 || dib.bits == 4 ? widen(dib, 8) : dib; }

void packBits(std::span<const uint8_t> row, std::vector<uint8_t> &out) {
  const size_t n = row.size();
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i])
      ++run;
    if (run >= 2) {
      // Repeats of 2 to 128 give the headers 255 down to 129, so 128 is never written. The row 7 7
      // 7 1 2 becomes 254 7, then 1 1 2.
      out.push_back(uint8_t(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    size_t lit = 1;
    // The literal stops before the next equal pair, so that the pair can start a run, or at 128
    // bytes.
    while (i + lit < n && lit < 128 && !(i + lit + 1 < n && row[i + lit] == row[i + lit + 1]))
      ++lit;
    out.push_back(uint8_t(lit - 1));
    out.insert(out.end(), row.begin() + long(i), row.begin() + long(i + lit));
    i += lit;
  }
}

// Succeeds only with exactly `want` bytes; a block that would go past that fails, and input left
// over is ignored. A header of 128 does nothing and is skipped. On failure `out` may hold part of
// the row.
bool unpackBits(std::span<const uint8_t> in, std::vector<uint8_t> &out, size_t want) {
  out.clear();
  size_t p = 0;
  while (out.size() < want) {
    if (p >= in.size())
      return false;
    const uint8_t h = in[p++];
    if (h < 128) {
      const size_t n = size_t(h) + 1;
      if (in.size() - p < n || out.size() + n > want)
        return false;
      out.insert(out.end(), in.begin() + long(p), in.begin() + long(p + n));
      p += n;
    } else if (h > 128) {
      const size_t n = 257 - size_t(h);
      if (p >= in.size() || out.size() + n > want)
        return false;
      out.insert(out.end(), n, in[p++]);
    }
  }
  return true;
}

} // namespace zevimg::own
