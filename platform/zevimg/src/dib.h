// The in-memory picture of the image library: a device-independent bitmap at
// 1, 4, 8 or 24 bits per pixel with its colour table, rows stored bottom-up
// and padded to 4 bytes, exactly as the packed form (40-byte information
// header, colour table, rows) that the program stores and draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zevimg {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb &, const Rgb &) = default;
};

// Pictures larger than this many pixels are refused by every reader and by
// every operation that makes a new picture.
inline constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

// Size in bytes of the 40-byte bitmap information header.
inline constexpr size_t kInfoHeaderSize = 40;

struct Dib {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits = 24;            // 1, 4, 8 or 24
  std::vector<Rgb> palette;      // 2, 16 or 256 entries (fewer allowed); empty for 24 bits
  std::vector<uint8_t> pixels;   // bottom-up rows of stride() bytes
  int32_t xPelsPerMeter = 0;     // resolution kept from the source when known
  int32_t yPelsPerMeter = 0;

  static size_t strideFor(int32_t width, uint16_t bits) {
    return ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  }
  size_t stride() const { return strideFor(width, bits); }

  // A zero-filled picture, or nothing when the size is out of range or the
  // depth is not 1, 4, 8 or 24.
  static std::optional<Dib> make(int32_t width, int32_t height, uint16_t bits) {
    std::optional<Dib> d = shape(width, height, bits);
    if (d)
      d->pixels.assign(d->stride() * static_cast<size_t>(height), 0);
    return d;
  }
  // The same with its rows copied from `rows` (bottom-up, stride() bytes
  // each) instead of zero-filled; nothing also when `rows` holds fewer bytes.
  static std::optional<Dib> make(int32_t width, int32_t height, uint16_t bits, std::span<const uint8_t> rows) {
    std::optional<Dib> d = shape(width, height, bits);
    if (!d)
      return d;
    const size_t size = d->stride() * static_cast<size_t>(height);
    if (rows.size() < size)
      return std::nullopt;
    d->pixels.assign(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(size));
    return d;
  }

private:
  // A picture of that size and depth without its rows (see make).
  static std::optional<Dib> shape(int32_t width, int32_t height, uint16_t bits) {
    if (width <= 0 || height <= 0 || !(bits == 1 || bits == 4 || bits == 8 || bits == 24))
      return std::nullopt;
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels)
      return std::nullopt;
    Dib d;
    d.width = width;
    d.height = height;
    d.bits = bits;
    if (bits != 24)
      d.palette.resize(size_t(1) << bits);
    return d;
  }

public:
  // Row y counted from the top of the picture.
  uint8_t *rowTop(int32_t y) { return pixels.data() + stride() * static_cast<size_t>(height - 1 - y); }
  const uint8_t *rowTop(int32_t y) const {
    return pixels.data() + stride() * static_cast<size_t>(height - 1 - y);
  }

  // Palette index (1/4/8 bits) of pixel (x, y from the top).
  uint8_t index(int32_t x, int32_t y) const {
    const uint8_t *row = rowTop(y);
    switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
    }
  }
  void setIndex(int32_t x, int32_t y, uint8_t v) {
    uint8_t *row = rowTop(y);
    switch (bits) {
    case 1: {
      uint8_t mask = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = v & 1 ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
      break;
    }
    case 4:
      row[x >> 1] = (x & 1) ? uint8_t((row[x >> 1] & 0xF0) | (v & 0x0F))
                            : uint8_t((row[x >> 1] & 0x0F) | (v << 4));
      break;
    default: row[x] = v;
    }
  }
  // Colour of pixel (x, y from the top) at any depth; 24-bit rows hold B, G, R.
  Rgb color(int32_t x, int32_t y) const {
    if (bits == 24) {
      const uint8_t *p = rowTop(y) + 3 * static_cast<size_t>(x);
      return {p[2], p[1], p[0]};
    }
    uint8_t i = index(x, y);
    return i < palette.size() ? palette[i] : Rgb{};
  }

  // The packed form: information header, colour table (4 bytes an entry:
  // blue, green, red, 0), rows.
  std::vector<uint8_t> packed() const;
  // Reads a packed bitmap (BI_RGB at 1/4/8/24 bits; 16/32-bit and bit-field
  // forms are converted to 24 bits). Nothing on any inconsistency.
  static std::optional<Dib> fromPacked(std::span<const uint8_t> bytes);
};

} // namespace zevimg
