// Packed form of the in-memory picture: the 40-byte information header, the
// colour table and the rows, as the program stores, draws and hands it on.
#include "channel.h"
#include "dib.h"

#include "bytes.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace zevimg {

// Turns the in-memory picture into one packed block of bytes and back. Writing puts out the
// header, a full colour table and the stored rows unchanged. Reading walks the block in the same
// order with one running position, checking each part against the bytes left before it is used,
// and makes the new picture once all the parts are known to fit. It accepts more than is written
// here: top-down rows are turned bottom-up, and 16- and 32-bit pixels become 24-bit ones. A short
// palette therefore comes back from a round trip padded to 2^bits entries.
std::vector<uint8_t> Dib::packed() const {
  // The colour table always has 2^bits entries (unused ones zero) and the
  // header says 0 colours used, so the bits start at 40 + 4 * 2^bits as every
  // reader of a packed bitmap computes it.
  const size_t colors = bits <= 8 ? size_t(1) << bits : 0;
  std::vector<uint8_t> out;
  out.reserve(kInfoHeaderSize + 4 * colors + pixels.size());
  putLe32(out, 40);
  putLe32(out, static_cast<uint32_t>(width));
  // A positive height tells readers that the rows run bottom-up, which is how pixels holds them,
  // so they can be appended below without reordering.
  putLe32(out, static_cast<uint32_t>(height));
  putLe16(out, 1);
  putLe16(out, bits);
  putLe32(out, 0); // uncompressed
  putLe32(out, static_cast<uint32_t>(stride() * static_cast<size_t>(height)));
  putLe32(out, static_cast<uint32_t>(xPelsPerMeter));
  putLe32(out, static_cast<uint32_t>(yPelsPerMeter));
  putLe32(out, 0);
  putLe32(out, 0);
  for (size_t i = 0; i < colors; ++i) {
    Rgb c = i < palette.size() ? palette[i] : Rgb{};
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

std::optional<Dib> Dib::fromPacked(std::span<const uint8_t> bytes) {
  if (bytes.size() < kInfoHeaderSize)
    return std::nullopt;
  const uint8_t *h = bytes.data();
  const uint32_t headerSize = le32(h);
  if (headerSize < 40 || headerSize > bytes.size())
    return std::nullopt;
  const int32_t width = static_cast<int32_t>(le32(h + 4));
  const int32_t rawHeight = static_cast<int32_t>(le32(h + 8));
  const uint16_t planes = le16(h + 12);
  const uint16_t bitCount = le16(h + 14);
  const uint32_t compression = le32(h + 16);
  const uint32_t clrUsed = le32(h + 32);
  // The lowest 32-bit height is refused because negating it for a top-down bitmap would overflow.
  if (planes != 1 || width <= 0 || rawHeight == 0 || rawHeight == std::numeric_limits<int32_t>::min())
    return std::nullopt;
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels)
    return std::nullopt;

  size_t pos = headerSize;
  uint32_t masks[3] = {0, 0, 0};
  if (compression == 3) { // bit fields
    if (bitCount != 16 && bitCount != 32)
      return std::nullopt;
    // A header of 52 bytes or more holds the three masks itself, at offset 40. After a shorter one
    // they follow as 12 extra bytes, and pos must step over them to reach the colour table.
    if (headerSize >= 52) {
      masks[0] = le32(h + 40);
      masks[1] = le32(h + 44);
      masks[2] = le32(h + 48);
    } else {
      if (bytes.size() < pos + 12)
        return std::nullopt;
      masks[0] = le32(h + pos);
      masks[1] = le32(h + pos + 4);
      masks[2] = le32(h + pos + 8);
      pos += 12;
    }
  } else if (compression != 0) {
    return std::nullopt;
  } else if (bitCount == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (bitCount == 32) {
    masks[0] = 0x00FF0000;
    masks[1] = 0x0000FF00;
    masks[2] = 0x000000FF;
  }

  const bool indexed = bitCount == 1 || bitCount == 4 || bitCount == 8;
  if (!indexed && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return std::nullopt;
  size_t colors = 0;
  if (indexed) {
    const size_t maxColors = size_t(1) << bitCount;
    colors = clrUsed ? clrUsed : maxColors;
    if (colors > maxColors)
      return std::nullopt;
  } else if (clrUsed) {
    // A colour table of a true-colour bitmap is only an optimisation hint.
    if (clrUsed > 256)
      return std::nullopt;
    // The entries are counted although they are not kept, so that pos moves past them to the first
    // row.
    colors = clrUsed;
  }
  // Dividing the bytes left, rather than multiplying the count, keeps the comparison free of
  // overflow. The row check below works the same way.
  if ((bytes.size() - pos) / 4 < colors)
    return std::nullopt;
  const uint8_t *table = h + pos;
  pos += 4 * colors;

  const size_t srcStride = strideFor(width, bitCount);
  if ((bytes.size() - pos) / srcStride < static_cast<size_t>(height))
    return std::nullopt;
  const uint8_t *bits = h + pos;

  std::optional<Dib> made = make(width, height, indexed ? bitCount : 24);
  if (!made)
    return std::nullopt;
  Dib &d = *made;
  d.xPelsPerMeter = static_cast<int32_t>(le32(h + 24));
  d.yPelsPerMeter = static_cast<int32_t>(le32(h + 28));
  if (indexed) {
    d.palette.resize(colors);
    for (size_t i = 0; i < colors; ++i)
      d.palette[i] = Rgb{table[4 * i + 2], table[4 * i + 1], table[4 * i]};
  }
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
  if (!red.contiguous() || !green.contiguous() || !blue.contiguous())
    return std::nullopt;
  // Here y counts from the bottom, as the new picture stores its rows. For a top-down bitmap of
  // height 10, y = 0 takes source row 9, the last one stored.
  for (int32_t y = 0; y < height; ++y) {
    // Stored row y counted from the bottom unless the bitmap is top-down.
    const uint8_t *src = bits + srcStride * static_cast<size_t>(topDown ? height - 1 - y : y);
    uint8_t *dst = d.pixels.data() + d.stride() * static_cast<size_t>(y);
    if (indexed || bitCount == 24) {
      std::copy(src, src + srcStride, dst);
      continue;
    }
    // Each channel is scaled to 8 bits and stored as B, G, R. With the 5-bit red mask 0x7C00, a
    // value of 31 becomes 255 and 16 becomes (16 * 255 + 15) / 31 = 132.
    for (int32_t x = 0; x < width; ++x) {
      uint32_t px = bitCount == 16 ? le16(src + 2 * size_t(x)) : le32(src + 4 * size_t(x));
      dst[3 * size_t(x)] = blue.value(px);
      dst[3 * size_t(x) + 1] = green.value(px);
      dst[3 * size_t(x) + 2] = red.value(px);
    }
  }
  return made;
}

} // namespace zevimg
