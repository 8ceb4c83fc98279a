// Reads a picture file back through the program's image library and gives
// the colour of each pixel, to compare a saved file with its source bitmap.
#pragma once

#include "bitmap.h"

#include <zevimg/zevimg.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using Colour = std::array<int, 3>; // red, green, blue

inline Colour colourOf(const uint8_t *header, const uint8_t *bits, int32_t x, int32_t y) {
  int32_t width, height;
  uint16_t depth;
  std::memcpy(&width, header + 4, 4);
  std::memcpy(&height, header + 8, 4);
  std::memcpy(&depth, header + 14, 2);
  const uint32_t stride = (uint32_t(width) * depth + 31) / 32 * 4;
  const uint8_t *row = bits + size_t(height - 1 - y) * stride;
  if (depth == 24)
    return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
  unsigned index = 0;
  switch (depth) {
  case 1: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
  case 4: index = (x % 2) ? (row[x / 2] & 15) : (row[x / 2] >> 4); break;
  default: index = row[x];
  }
  const uint8_t *entry = header + 40 + 4 * index;
  return {entry[2], entry[1], entry[0]};
}

inline Colour colourOf(const TestBitmap &b, int32_t x, int32_t y) {
  return colourOf(b.header.data(), b.bits.data(), x, y);
}

struct Comparison {
  bool loaded = false;
  int32_t width = 0, height = 0;
  int maxDifference = 0;    // largest difference of one channel
  double meanDifference = 0; // mean difference over all channels
};

inline Comparison compareWithHandle(const TestBitmap &b, int16_t handle);

// Loads `path` with the image library and compares it with `b` pixel by pixel.
inline Comparison compareWithFile(const TestBitmap &b, const std::string &path) {
  return compareWithHandle(b, zevimg_load(path.c_str()));
}

// The same picture saved by the program's copy of the image library itself
// (the reference a lossy save through the bridge must match), read back.
inline Comparison compareWithDirectSave(const TestBitmap &b, const std::string &bridgeFile,
                                        int format, int factor) {
  std::vector<uint8_t> packed = b.header;
  packed.insert(packed.end(), b.bits.begin(), b.bits.end());
  const int16_t source = zevimg_from_packed(packed.data(), packed.size());
  const std::string direct = bridgeFile + ".direct";
  const int old = zevimg_set_jpeg_factor(factor);
  const int saved = zevimg_save(source, direct.c_str(), format);
  zevimg_set_jpeg_factor(old);
  zevimg_delete(source);
  Comparison c;
  if (saved < 0)
    return c;
  // Decode the direct file into a bitmap and compare the bridge's file with it.
  const int16_t ref = zevimg_load(direct.c_str());
  std::remove(direct.c_str());
  if (ref < 0)
    return c;
  int32_t w = 0, h = 0, bits = 0;
  ZevMem block = zevimg_info(ref, &w, &h, &bits);
  zevimg_delete(ref);
  if (!block)
    return c;
  TestBitmap reference;
  const auto *p = static_cast<const uint8_t *>(zev_mem_lock(block));
  uint32_t colours;
  std::memcpy(&colours, p + 32, 4);
  if (bits <= 8 && colours == 0)
    colours = 1u << bits;
  const size_t headerBytes = 40 + (bits <= 8 ? 4 * colours : 0);
  reference.header.assign(p, p + headerBytes);
  reference.bits.assign(p + headerBytes, p + zev_mem_size(block));
  reference.width = w;
  reference.height = h;
  reference.depth = uint16_t(bits);
  reference.stride = (uint32_t(w) * uint32_t(bits) + 31) / 32 * 4;
  zev_mem_unlock(block);
  zev_mem_free(block);
  return compareWithFile(reference, bridgeFile);
}

inline Comparison compareWithHandle(const TestBitmap &b, int16_t handle) {
  Comparison c;
  if (handle < 0)
    return c;
  int32_t w = 0, h = 0, bits = 0;
  ZevMem block = zevimg_info(handle, &w, &h, &bits);
  zevimg_delete(handle);
  if (!block)
    return c;
  const auto *packed = static_cast<const uint8_t *>(zev_mem_lock(block));
  uint32_t headerSize, colours;
  std::memcpy(&headerSize, packed, 4);
  std::memcpy(&colours, packed + 32, 4);
  if (bits <= 8 && colours == 0)
    colours = 1u << bits;
  const uint8_t *pixels = packed + headerSize + (bits <= 8 ? 4 * colours : 0);
  c.loaded = true;
  c.width = w;
  c.height = h;
  if (w == b.width && h == b.height) {
    double sum = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const Colour got = colourOf(packed, pixels, x, y);
        const Colour want = colourOf(b, x, y);
        for (int i = 0; i < 3; ++i) {
          const int d = std::abs(got[i] - want[i]);
          c.maxDifference = std::max(c.maxDifference, d);
          sum += d;
        }
      }
    c.meanDifference = sum / (3.0 * w * h);
  }
  zev_mem_unlock(block);
  zev_mem_free(block);
  return c;
}
