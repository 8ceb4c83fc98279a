// Turning a picture into true-colour rows for drawing: rows as B, G, R bytes
// at any depth, the whole picture as an image, and the picture reduced by
// averaging boxes of pixels (the first step of a much smaller rendering).
#pragma once

#include "dib.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace zevimg {

// The palette padded to every index the depth can hold (missing entries black).
std::vector<Rgb> fullPalette(const Dib &d);

// Row `y` (from the top) as B, G, R bytes: the row itself for 24 bits, else
// converted through `palette` (a fullPalette) into `buffer`.
const uint8_t *bgrRow(const Dib &d, int32_t y, const std::vector<Rgb> &palette, std::vector<uint8_t> &buffer);

// The whole picture as an RGB32 image; a null image when out of memory.
QImage asImage(const Dib &d);

// The picture reduced by `f` (at least 1) in both directions as an RGB32
// image: each pixel the rounded average of its f x f box (the boxes at the
// right and bottom edges may be smaller). A null image when out of memory.
QImage boxReduced(const Dib &d, int32_t f);

} // namespace zevimg
