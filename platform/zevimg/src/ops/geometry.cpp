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
    out.rowTop(dy)[dx] = in.rowTop(sy)[sx];
  } else {
    out.setIndex(dx, dy, in.index(sx, sy));
  }
}

} // namespace

int rotate(const Dib &in, int degrees, Dib &out) {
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
  if (quarter)
    std::swap(d.xPelsPerMeter, d.yPelsPerMeter);
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 0; x < in.width; ++x) {
      switch (degrees) {
      case 0: movePixel(in, x, y, d, x, y); break;
      case 90: movePixel(in, x, y, d, in.height - 1 - y, x); break;   // clockwise
      case 180: movePixel(in, x, y, d, in.width - 1 - x, in.height - 1 - y); break;
      default: movePixel(in, x, y, d, y, in.width - 1 - x); break;    // 270 clockwise
      }
    }
  out = std::move(d);
  return kOk;
}

int flipX(const Dib &in, Dib &out) {
  Dib d;
  if (int rc = blank(in, in.width, in.height, in.bits, d); rc < 0)
    return rc;
  d.palette = in.palette;
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 0; x < in.width; ++x)
      movePixel(in, x, y, d, in.width - 1 - x, y);
  out = std::move(d);
  return kOk;
}

int flipY(const Dib &in, Dib &out) {
  Dib d;
  if (int rc = blank(in, in.width, in.height, in.bits, d); rc < 0)
    return rc;
  d.palette = in.palette;
  for (int32_t y = 0; y < in.height; ++y)
    std::copy(in.rowTop(y), in.rowTop(y) + in.stride(), d.rowTop(in.height - 1 - y));
  out = std::move(d);
  return kOk;
}

int invert(const Dib &in, Dib &out) {
  Dib d;
  if (int rc = copyOf(in, d); rc < 0)
    return rc;
  if (d.bits == 24) {
    for (int32_t y = 0; y < d.height; ++y) {
      uint8_t *row = d.rowTop(y);
      for (size_t i = 0; i < 3 * size_t(d.width); ++i)
        row[i] = uint8_t(255 - row[i]);
    }
  } else {
    for (Rgb &c : d.palette)
      c = Rgb{uint8_t(255 - c.r), uint8_t(255 - c.g), uint8_t(255 - c.b)};
  }
  out = std::move(d);
  return kOk;
}

} // namespace zevimg::ops
