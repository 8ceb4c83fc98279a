/*
 * Turns the bitmap bytes of metafile records into RGB32 images and writes images back as packed
 * DIBs. Decoding tests the header, the pixel limit, the masks and the table and row sizes against
 * the bytes at hand before it reads pixels, and a failed test gives a null image. Run-length data
 * takes its own path, which first fills a buffer of colour indices and then looks the colours up.
 * Encoding writes a 40-byte header, a colour table if there is one, and the rows bottom-up. The
 * functions share no state, so calls are independent of each other.
 */
#include "dib.h"

#include "bytes.h"

#include <bit>
#include <vector>

namespace gdi::detail {
namespace {

// A channel taken out of a 16- or 32-bit pixel through its mask, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Channel(uint32_t m) : mask(m) {
    // A zero mask keeps bits at 0 and take() then gives 0; counting its trailing zeros would give
    // 32, a shift that is undefined for 32 bits.
    if (m) {
      shift = std::countr_zero(m);
      bits = std::popcount(m >> shift);
    }
  }
  int take(uint32_t v) const {
    if (!bits)
      return 0;
    const uint32_t x = (v & mask) >> shift;
    // A full 32-bit mask needs its own case, since 1u << 32 is undefined.
    const uint32_t maxv = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    // Scales with rounding to the nearest value: for 5 bits maxv is 31, so x = 16 gives (16 * 255
    // + 15) / 31 = 132. The product is 64 bits wide because x may use all 32.
    return int((uint64_t(x) * 255 + maxv / 2) / maxv);
  }
};

// Run-length encoded 8- or 4-bit bits: (count, index) runs, and escapes
// (0, 0) end of line, (0, 1) end of bitmap, (0, 2, dx, dy) move, (0, n) n
// literal pixels padded to a 16-bit boundary. Rows go bottom-up; pixels the
// runs never reach keep colour index 0.
QImage decodeRle(const uint8_t *in, size_t size, int width, int height, int bitCount,
                 const std::vector<QRgb> &colors) {
  std::vector<uint8_t> index(size_t(width) * size_t(height), 0);
  int x = 0, y = 0;  // y counts rows from the bottom
  size_t i = 0;
  // Pixels outside the bitmap are dropped, but x still advances, so literal runs that are too long
  // write nothing past their row.
  auto put = [&](int v) {
    if (x < width && y < height)
      index[size_t(y) * size_t(width) + size_t(x)] = uint8_t(v);
    ++x;
  };
  // Codes come in byte pairs. Data that ends early stops the loop, and the rows decoded so far are
  // kept.
  while (i + 1 < size && y < height) {
    const int count = in[i], value = in[i + 1];
    i += 2;
    if (count > 0) {
      // At 4 bits a run alternates the two nibbles, high one first: count 3 with value 0x12 gives
      // 1, 2, 1.
      for (int k = 0; k < count && x < width; ++k)
        put(bitCount == 8 ? value : ((k & 1) ? value & 0xF : value >> 4));
      continue;
    }
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (i + 1 >= size)
        break;
      // A move may lead past the right or top edge; put() ignores such an x, and the loop ends on
      // such a y.
      x += in[i];
      y += in[i + 1];
      i += 2;
    } else {
      // Five literal pixels at 4 bits take 3 bytes, and the padding below then skips a fourth.
      const size_t bytes = bitCount == 8 ? size_t(value) : (size_t(value) + 1) / 2;
      // i is at most size here, so the subtraction cannot wrap.
      if (bytes > size - i)
        break;
      for (int k = 0; k < value; ++k)
        put(bitCount == 8 ? in[i + size_t(k)] : ((k & 1) ? in[i + size_t(k) / 2] & 0xF : in[i + size_t(k) / 2] >> 4));
      i += bytes + (bytes & 1);
    }
  }
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull())
    return {};
  QRgb lut[256];
  for (int k = 0; k < 256; ++k)
    lut[k] = size_t(k) < colors.size() ? colors[size_t(k)] : qRgb(0, 0, 0);
  for (int row = 0; row < height; ++row) {
    // Row 0 is the bottom one and goes to the image's last scan line.
    auto *dst = reinterpret_cast<QRgb *>(image.scanLine(height - 1 - row));
    const uint8_t *src = index.data() + size_t(row) * size_t(width);
    for (int col = 0; col < width; ++col)
      dst[col] = lut[src[col]];
  }
  return image;
}

}  // namespace

QImage decodeDib(const uint8_t *data, size_t size, bool palColors, const QList<QRgb> &palette,
                 const DibLimits &limits, int64_t *pixels, int rowsPresent) {
  // Cleared first so that every early return reports no pixels.
  if (pixels)
    *pixels = 0;
  if (!data || size < 12)
    return {};
  const uint32_t headerSize = le32(data);
  int64_t width = 0, height = 0;
  int bitCount = 0;
  uint32_t compression = 0, clrUsed = 0;
  bool core = false;
  // The 12-byte header has 16-bit sizes and no compression or colour count, so those two stay 0.
  if (headerSize == 12) {
    core = true;
    width = le16(data + 4);
    height = int16_t(le16(data + 6));
    bitCount = le16(data + 10);
  } else if (headerSize >= 40 && headerSize <= size) {
    width = int32_t(le32(data + 4));
    height = int32_t(le32(data + 8));
    bitCount = le16(data + 14);
    compression = le32(data + 16);
    clrUsed = le32(data + 32);
  } else {
    return {};
  }
  const bool topDown = height < 0;
  // height is 64 bits wide, so even the lowest 32-bit value can be negated.
  if (height < 0)
    height = -height;
  // The side limit also keeps the product below and the later casts to int in range.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
    return {};
  if (width * height > limits.maxPixels)
    return {};
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32)
    return {};
  const bool rle = (compression == 1 && bitCount == 8) || (compression == 2 && bitCount == 4);
  if (rle && topDown)
    return {};  // run-length bitmaps are always stored bottom-up
  if (compression != 0 && !rle && !(compression == 3 && (bitCount == 16 || bitCount == 32)))
    return {};

  size_t pos = headerSize;
  // Without stored masks, 16-bit pixels are read as 5 bits each of red, green and blue.
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bitCount == 32)
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  if (compression == 3) {
    // After a 40-byte header the masks are separate data, so pos must move past them to reach the
    // colour table. Headers of 52 bytes or more hold them inside, at offset 40.
    if (headerSize == 40) {
      if (size - pos < 12)
        return {};
      for (int i = 0; i < 3; ++i)
        masks[i] = le32(data + pos + 4 * i);
      pos += 12;
    } else if (headerSize >= 52) {
      for (int i = 0; i < 3; ++i)
        masks[i] = le32(data + 40 + 4 * i);
    } else {
      return {};
    }
  }

  // Colour table.
  std::vector<QRgb> colors;
  uint64_t entries = 0;
  if (bitCount <= 8)
    entries = (clrUsed == 0 || clrUsed > (1u << bitCount)) ? (1u << bitCount) : clrUsed;
  else
    entries = clrUsed;
  // A table longer than the depth can index is cut for lookup but skipped whole: 4 bits with
  // clrUsed 20 gives 16 colours, while pos moves over all 20 entries.
  const uint64_t tableEntries = (bitCount <= 8 && clrUsed > (1u << bitCount)) ? clrUsed : entries;
  const uint64_t entrySize = core ? 3 : (palColors ? 2 : 4);
  // The 64-bit product cannot overflow, and pos does not exceed size here, so neither side wraps.
  if (tableEntries * entrySize > size - pos)
    return {};
  if (bitCount <= 8) {
    colors.resize(size_t(entries), qRgb(0, 0, 0));
    for (size_t i = 0; i < colors.size(); ++i) {
      const uint8_t *e = data + pos + i * entrySize;
      if (palColors && !core) {
        const uint16_t index = le16(e);
        colors[i] = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
      } else {
        // Table entries are stored blue, green, red; the fourth byte of the longer entries is
        // ignored.
        colors[i] = qRgb(e[2], e[1], e[0]);
      }
    }
  }
  pos += size_t(tableEntries * entrySize);

  if (rle) {
    QImage image = decodeRle(data + pos, size - pos, int(width), int(height), bitCount, colors);
    if (!image.isNull() && pixels)
      *pixels = width * height;
    return image;
  }
  // The height shrinks before the size test below, so a bitmap that carries just some of its rows
  // passes it.
  if (rowsPresent > 0 && rowsPresent < height)
    height = rowsPresent;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which need 4 words or 16 bytes.
  const uint64_t rowBytes = ((uint64_t(width) * uint64_t(bitCount) + 31) / 32) * 4;
  if (rowBytes * uint64_t(height) > size - pos)
    return {};
  const uint8_t *bits = data + pos;

  QImage image(int(width), int(height), QImage::Format_RGB32);
  if (image.isNull())
    return {};
  const Channel r(masks[0]), g(masks[1]), b(masks[2]);
  // Indexed pixels go through a full 256-entry table so that no lookup needs a
  // range check; entries past the colour table are black.
  QRgb lut[256];
  for (int i = 0; i < 256; ++i)
    lut[i] = size_t(i) < colors.size() ? colors[size_t(i)] : qRgb(0, 0, 0);
  const int w = int(width);
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t *src = bits + rowBytes * uint64_t(y);
    auto *dst = reinterpret_cast<QRgb *>(image.scanLine(int(topDown ? y : height - 1 - y)));
    switch (bitCount) {
    case 1:
      // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
      for (int x = 0; x < w; ++x)
        dst[x] = lut[(src[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    case 4:
      for (int x = 0; x < w; ++x)
        dst[x] = lut[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
      break;
    case 8:
      for (int x = 0; x < w; ++x)
        dst[x] = lut[src[x]];
      break;
    case 16:
      for (int x = 0; x < w; ++x) {
        const uint32_t v = le16(src + 2 * x);
        dst[x] = qRgb(r.take(v), g.take(v), b.take(v));
      }
      break;
    case 24:
      for (int x = 0; x < w; ++x, src += 3)
        dst[x] = 0xFF000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
      break;
    case 32:
      // The usual masks need no scaling; the unused top byte is replaced by full opacity.
      if (masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF) {
        for (int x = 0; x < w; ++x)
          dst[x] = 0xFF000000u | (le32(src + 4 * x) & 0xFFFFFF);
      } else {
        for (int x = 0; x < w; ++x) {
          const uint32_t v = le32(src + 4 * x);
          dst[x] = qRgb(r.take(v), g.take(v), b.take(v));
        }
      }
      break;
    }
  }
  if (pixels)
    *pixels = width * height;
  return image;
}

QImage decodeBitmap16(const uint8_t *data, size_t size, QRgb foreground, QRgb background,
                      const DibLimits &limits, int64_t *pixels) {
  if (pixels)
    *pixels = 0;
  if (!data || size < 10)
    return {};
  const int width = int16_t(le16(data + 2));
  const int height = int16_t(le16(data + 4));
  const int rowBytes = int16_t(le16(data + 6));
  const int planes = data[8], bitCount = data[9];
  if (width <= 0 || height <= 0 || planes != 1 || (bitCount != 1 && bitCount != 24))
    return {};
  if (int64_t(width) * height > limits.maxPixels)
    return {};
  // A negative row length fails the first test, so the cast in the second one sees positive values
  // alone.
  if (int64_t(rowBytes) * 8 < int64_t(width) * bitCount || uint64_t(rowBytes) * uint64_t(height) > size - 10)
    return {};
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull())
    return {};
  for (int y = 0; y < height; ++y) {
    const uint8_t *src = data + 10 + size_t(rowBytes) * size_t(y);
    auto *dst = reinterpret_cast<QRgb *>(image.scanLine(y));
    if (bitCount == 1) {
      for (int x = 0; x < width; ++x)
        dst[x] = ((src[x >> 3] >> (7 - (x & 7))) & 1) ? background : foreground;
    } else {
      for (int x = 0; x < width; ++x, src += 3)
        dst[x] = 0xFF000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
    }
  }
  if (pixels)
    *pixels = int64_t(width) * height;
  return image;
}

QByteArray encodeDib(const QImage &source, int bitCount) {
  if (source.isNull())
    return {};
  QImage indexed;
  if (bitCount == 1 || bitCount == 4 || bitCount == 8) {
    indexed = source.format() == QImage::Format_Indexed8 ? source
                                                          : source.convertToFormat(QImage::Format_Indexed8);
    // A table too large for the requested depth drops the indexed form, and the image is written
    // at 24 bits: 20 colours do not fit bitCount 4.
    if (indexed.isNull() || indexed.colorCount() > (1 << bitCount))
      indexed = {};
  }
  if (indexed.isNull())
    bitCount = 24;
  const QImage rgb = indexed.isNull() ? source.convertToFormat(QImage::Format_RGB32) : QImage();
  const int width = source.width();
  const int height = source.height();
  const int colorCount = indexed.isNull() ? 0 : indexed.colorCount();
  const int rowBytes = ((width * bitCount + 31) / 32) * 4;

  QByteArray out;
  out.reserve(40 + 4 * colorCount + rowBytes * height);
  put32(out, 40);
  put32(out, uint32_t(width));
  put32(out, uint32_t(height));
  put16(out, 1);
  put16(out, uint16_t(bitCount));
  put32(out, 0);
  put32(out, uint32_t(rowBytes * height));
  put32(out, 3780);
  put32(out, 3780);
  put32(out, uint32_t(colorCount));
  put32(out, 0);
  for (int i = 0; i < colorCount; ++i) {
    const QRgb c = indexed.color(i);
    out.append(char(qBlue(c)));
    out.append(char(qGreen(c)));
    out.append(char(qRed(c)));
    out.append(char(0));
  }
  QByteArray row(rowBytes, '\0');
  for (int y = height - 1; y >= 0; --y) {
    // Pixels below 8 bits are merged in with OR, so bits left from the row before must be cleared.
    row.fill('\0');
    auto *dst = reinterpret_cast<uint8_t *>(row.data());
    if (indexed.isNull()) {
      const auto *src = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
      for (int x = 0; x < width; ++x) {
        dst[3 * x] = uint8_t(qBlue(src[x]));
        dst[3 * x + 1] = uint8_t(qGreen(src[x]));
        dst[3 * x + 2] = uint8_t(qRed(src[x]));
      }
    } else {
      const uchar *src = indexed.constScanLine(y);
      for (int x = 0; x < width; ++x) {
        const int v = src[x];
        if (bitCount == 8)
          dst[x] = uint8_t(v);
        else if (bitCount == 4)
          dst[x >> 1] |= uint8_t((v & 0xF) << ((x & 1) ? 0 : 4));
        else
          dst[x >> 3] |= uint8_t((v & 1) << (7 - (x & 7)));
      }
    }
    out.append(row);
  }
  return out;
}

}  // namespace gdi::detail
