// Helpers shared by the picture operations: making result pictures without
// throwing, true-colour copies, and mapping colours onto a palette.
#pragma once

#include "dib.h"
#include "codec.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zevimg::ops {

// A zero-filled picture of the given size and depth with `like`'s
// resolution, or kTooLarge / kOutOfMemory.
int blank(const Dib &like, int32_t width, int32_t height, uint16_t bits, Dib &out);
// A copy of the picture (kOutOfMemory when it cannot be made).
int copyOf(const Dib &in, Dib &out);
// The picture as 24 bits (a copy when it is already true colour).
int toTrue(const Dib &in, Dib &out);

// The standard 16 colours (black, the dark and the bright colours, greys).
const std::array<Rgb, 16> &standard16();

// Nearest-colour lookup onto a palette (squared distance), cached over
// 5-5-5 bit colour cells so repeated colours cost one table read; exact
// matches always map to their own entry.
class PaletteMap {
public:
  explicit PaletteMap(std::span<const Rgb> palette);
  uint8_t nearest(Rgb c);

private:
  uint8_t search(Rgb c) const;
  std::vector<Rgb> palette_;
  // The first 256 entries by green value (entry numbers and their greens):
  // the search walks out from the colour's green and stops where green
  // alone is farther than the best entry found.
  std::vector<uint8_t> byGreen_;
  std::vector<uint8_t> greens_;
  std::vector<int16_t> cache_; // per 5-5-5 cell: index + 1 of the nearest to the cell's centre, 0 unknown
  std::vector<uint8_t> hasExact_; // per 5-5-5 cell: a palette colour lies in it
  std::vector<std::pair<uint32_t, uint8_t>> exact_;
};

} // namespace zevimg::ops
