// Rotations, flips and inversion: exact pixel moves at the picture's own
// depth and palette.
#include "ops.h"

#include "ops_common.h"

#include <algorithm>

namespace zevimg::ops {
namespace {

// Copies pixel (sx, sy) of `in` to (dx, dy) of `out` at any depth.
inline void movePixel(const Dib &in, int32_t sx, int32_t sy, Dib &out, int32_t dx, int32_t dy) {
  if (in.bits == 24) {
    const uint8_t *s = in.rowTop(sy) + 3 * size_t(sx);
    std::copy(s, s + 3, out.rowTop(dy) + 3 * size_t(dx));
  } else if (in.bits == 8) {
    // At 8 bits a pixel is one byte, so the column number is also the byte offset.
    out.rowTop(dy)[dx] = in.rowTop(sy)[sx];
  } else {
    // Pixels of 1 and 4 bits share bytes with their neighbours, so they go through index and
    // setIndex instead of a byte copy.
    out.setIndex(dx, dy, in.index(sx, sy));
  }
}

// Moves every pixel of a picture of whole-byte pixels (8 or 24 bits) to
// `place(x, y)` of `out`, in square tiles so that both pictures are walked
// through the cache a few rows at a time.
template <int Bytes, typename Place>
void moveTiled(const Dib &in, Dib &out, Place place) {
  constexpr int32_t kTile = 64;
  for (int32_t ty = 0; ty < in.height; ty += kTile)
    for (int32_t tx = 0; tx < in.width; tx += kTile) {
      // Tiles at the right and bottom edges are cut to the picture: at width 100 the second tile
      // covers columns 64 to 99.
      const int32_t yEnd = std::min(in.height, ty + kTile), xEnd = std::min(in.width, tx + kTile);
      for (int32_t y = ty; y < yEnd; ++y) {
        const uint8_t *s = in.rowTop(y) + Bytes * size_t(tx);
        for (int32_t x = tx; x < xEnd; ++x, s += Bytes) {
          const auto [dx, dy] = place(x, y);
          uint8_t *d = out.rowTop(dy) + Bytes * size_t(dx);
          for (int k = 0; k < Bytes; ++k)
            d[k] = s[k];
        }
      }
    }
}

// `place` maps a source position to its destination; it must stay inside `out` and give each
// source pixel a different place, as nothing here checks it.
template <typename Place>
void moveAll(const Dib &in, Dib &out, Place place) {
  if (in.bits == 24)
    moveTiled<3>(in, out, place);
  else if (in.bits == 8)
    moveTiled<1>(in, out, place);
  else
    for (int32_t y = 0; y < in.height; ++y)
      for (int32_t x = 0; x < in.width; ++x) {
        const auto [dx, dy] = place(x, y);
        movePixel(in, x, y, out, dx, dy);
      }
}

struct Point {
  int32_t x, y;
};

} // namespace

int rotate(const Dib &in, int degrees, Dib &out) {
  // The remainder keeps the sign of the angle, so -90 stays -90 and becomes 270 below, while 450
  // becomes 90.
  degrees %= 360;
  if (degrees < 0)
    degrees += 360;
  if (degrees % 90 != 0)
    return kBadHandle;
  const bool quarter = degrees == 90 || degrees == 270;
  Dib d;
  if (int rc = blank(in, quarter ? in.height : in.width, quarter ? in.width : in.height, in.bits, d); rc < 0)
    return rc;
  d.palette = in.palette;
  // After a quarter turn the old vertical axis lies horizontally, so the two resolutions change
  // places with the sides.
  if (quarter)
    std::swap(d.xPelsPerMeter, d.yPelsPerMeter);
  const int32_t w = in.width, h = in.height;
  switch (degrees) {
  case 0: moveAll(in, d, [](int32_t x, int32_t y) { return Point{x, y}; }); break;
  // With w = 3 and h = 2, the top left pixel (0, 0) goes to (1, 0), the top right corner of the 2
  // x 3 result.
  case 90: moveAll(in, d, [h](int32_t x, int32_t y) { return Point{h - 1 - y, x}; }); break;  // clockwise
  case 180: moveAll(in, d, [w, h](int32_t x, int32_t y) { return Point{w - 1 - x, h - 1 - y}; }); break;
  // With w = 3, pixel (0, 0) goes to (0, 2), the bottom left corner.
  default: moveAll(in, d, [w](int32_t x, int32_t y) { return Point{y, w - 1 - x}; }); break;  // 270 clockwise
  }
  out = std::move(d);
  return kOk;
}

void flipXInPlace(Dib &d) {
  const int32_t w = d.width;
  for (int32_t y = 0; y < d.height; ++y) {
    uint8_t *row = d.rowTop(y);
    if (d.bits == 24) {
      // The ends move inwards until they meet: at width 5, columns 0 and 4 then 1 and 3 swap, and
      // column 2 stays.
      for (int32_t a = 0, b = w - 1; a < b; ++a, --b)
        std::swap_ranges(row + 3 * size_t(a), row + 3 * size_t(a) + 3, row + 3 * size_t(b));
    } else if (d.bits == 8) {
      std::reverse(row, row + w);
    } else {
      for (int32_t a = 0, b = w - 1; a < b; ++a, --b) {
        // Both values are read before either is written, or the first write would lose one of
        // them.
        const uint8_t ia = d.index(a, y), ib = d.index(b, y);
        d.setIndex(a, y, ib);
        d.setIndex(b, y, ia);
      }
    }
  }
}

void flipYInPlace(Dib &d) {
  // Whole rows of stride() bytes are swapped, so the depth doesn't matter; a middle row stays
  // where it is.
  for (int32_t a = 0, b = d.height - 1; a < b; ++a, --b)
    std::swap_ranges(d.rowTop(a), d.rowTop(a) + d.stride(), d.rowTop(b));
}

void invertInPlace(Dib &d) {
  if (d.bits == 24) {
    for (int32_t y = 0; y < d.height; ++y) {
      uint8_t *row = d.rowTop(y);
      for (size_t i = 0; i < 3 * size_t(d.width); ++i)
        row[i] = uint8_t(255 - row[i]);
    }
  } else {
    // The pixels keep their indices; only the colours they refer to change.
    for (Rgb &c : d.palette)
      c = Rgb{uint8_t(255 - c.r), uint8_t(255 - c.g), uint8_t(255 - c.b)};
  }
}

namespace {
// Runs an in-place operation on a copy, so `in` stays unchanged and `out` is assigned only after
// the copy has succeeded.
template <void (*InPlace)(Dib &)>
int onCopy(const Dib &in, Dib &out) {
  Dib d;
  if (int rc = copyOf(in, d); rc < 0)
    return rc;
  InPlace(d);
  out = std::move(d);
  return kOk;
}
} // namespace

int flipX(const Dib &in, Dib &out) { return onCopy<flipXInPlace>(in, out); }
int flipY(const Dib &in, Dib &out) { return onCopy<flipYInPlace>(in, out); }
int invert(const Dib &in, Dib &out) { return onCopy<invertInPlace>(in, out); }

} // namespace zevimg::ops
