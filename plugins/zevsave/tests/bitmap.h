// Small bitmaps made by code for the bridge's tests: a 40-byte information
// header with its colour table, and bottom-up rows whose bytes say which row
// and column they are.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

struct TestBitmap {
  std::vector<uint8_t> header; // information header + colour table
  std::vector<uint8_t> bits;   // rows, bottom row first
  int32_t width = 0, height = 0;
  uint16_t depth = 0;
  uint32_t stride = 0;

  // Row y counted from the top.
  const uint8_t *rowTop(int32_t y) const { return bits.data() + size_t(height - 1 - y) * stride; }
  uint8_t *rowTop(int32_t y) { return bits.data() + size_t(height - 1 - y) * stride; }
};

inline void put32(std::vector<uint8_t> &v, size_t at, uint32_t x) { std::memcpy(v.data() + at, &x, 4); }
inline void put16(std::vector<uint8_t> &v, size_t at, uint16_t x) { std::memcpy(v.data() + at, &x, 2); }

// A picture of the given size and depth. Palette pictures get a grey ramp
// (1 bit: black and white); pixel values follow a pattern with edges and
// gradients, so a wrong row order or offset shows.
inline TestBitmap makeBitmap(int32_t width, int32_t height, uint16_t depth) {
  TestBitmap b;
  b.width = width;
  b.height = height;
  b.depth = depth;
  b.stride = (uint32_t(width) * depth + 31) / 32 * 4;
  const uint32_t colours = depth <= 8 ? (1u << depth) : 0;
  b.header.assign(40 + 4 * colours, 0);
  put32(b.header, 0, 40);
  put32(b.header, 4, uint32_t(width));
  put32(b.header, 8, uint32_t(height));
  put16(b.header, 12, 1);
  put16(b.header, 14, depth);
  put32(b.header, 20, b.stride * uint32_t(height));
  put32(b.header, 32, colours);
  for (uint32_t i = 0; i < colours; ++i) {
    const uint8_t g = uint8_t(colours == 2 ? i * 255 : i * 255 / (colours - 1));
    b.header[40 + 4 * i] = g;
    b.header[41 + 4 * i] = g;
    b.header[42 + 4 * i] = g;
  }
  b.bits.assign(size_t(b.stride) * uint32_t(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t *row = b.rowTop(y);
    for (int32_t x = 0; x < width; ++x) {
      const bool block = ((x / 8) + (y / 8)) % 2 == 0;
      switch (depth) {
      case 1:
        if (block)
          row[x / 8] |= uint8_t(0x80 >> (x % 8));
        break;
      case 4:
        row[x / 2] |= uint8_t(((block ? 12 : 3) + (x * 2 / width)) << ((x % 2) ? 0 : 4));
        break;
      case 8:
        row[x] = uint8_t(block ? 200 - y : 30 + x);
        break;
      default:
        row[3 * x] = uint8_t(x * 255 / width);
        row[3 * x + 1] = uint8_t(y * 255 / height);
        row[3 * x + 2] = uint8_t(block ? 220 : 40);
      }
    }
  }
  return b;
}
