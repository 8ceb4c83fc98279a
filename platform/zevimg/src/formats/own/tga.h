// TARGA pictures (format 3): the writer with a choice of run-length
// packing, for the codec and for tests.
#pragma once

#include "dib.h"

#include <cstdint>
#include <vector>

namespace zevimg::own {

// Writes a picture as TARGA: 24 bits as true colour, 1/4/8 bits as an 8-bit
// colour-mapped picture (grey pictures as a grey picture without map).
// `rle` packs the pixels in runs (image types 9, 10, 11).
int writeTga(const Dib &dib, bool rle, std::vector<uint8_t> &out);

} // namespace zevimg::own
