// The picture operations as pure functions: each reads `in` and builds a new
// picture in `out`, returning kOk or a negative code (then `out` is left as
// it was). The exports of <zevimg/operations.h> apply them behind a handle.
#pragma once

#include "codec.h"
#include "dib.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zevimg::ops {

// Geometry, at the picture's own depth and palette.
int rotate(const Dib &in, int degrees, Dib &out);   // 90, 180, 270 clockwise (0 and 360 copy)
int flipX(const Dib &in, Dib &out);                 // mirror left to right
int flipY(const Dib &in, Dib &out);                 // upside down

// Colour inversion: palette pictures invert their colour table, true colour
// its pixels.
int invert(const Dib &in, Dib &out);
// The same three on the picture where it is: they need no memory of their
// own and cannot fail.
void flipXInPlace(Dib &d);
void flipYInPlace(Dib &d);
void invertInPlace(Dib &d);

// Exact size, 24 bits out (palette pictures go through true colour): area
// averaging along an axis that shrinks, bilinear along one that grows.
int resize(const Dib &in, int32_t width, int32_t height, Dib &out);

// Sharpening by `amount` (16 is the viewer's step; 0 copies), 24 bits out.
int sharpen(const Dib &in, int amount, Dib &out);

// Contrast and brightness, each -128..128 (0, 0 copies). Palette pictures
// change their colour table and keep their depth.
int contrastBrightness(const Dib &in, int contrast, int brightness, Dib &out);

// Reductions. Mono results are 1 bit with black and white, the 16-colour
// one 4 bits with the standard 16 colours, the others 8 bits.
int bayerMono(const Dib &in, Dib &out);
int halftone(const Dib &in, Dib &out);
int diffusionMono(const Dib &in, Dib &out);
int bayer16(const Dib &in, Dib &out);
int diffusionColor(const Dib &in, Dib &out);
int popular(const Dib &in, Dib &out);
int grayscale(const Dib &in, Dib &out);
// Median cut to at most 256 colours. A picture with 256 colours or fewer
// keeps them exactly; a grey one (such as a decoded grey JPEG) comes back as
// 8 bits over the 256-level grey ramp, each pixel its own grey.
int medianCut(const Dib &in, Dib &out);

// Luminance (0..255) of a colour, as every grey conversion here uses it.
inline uint8_t luma(Rgb c) { return uint8_t((77 * c.r + 150 * c.g + 29 * c.b + 128) >> 8); }

} // namespace zevimg::ops
