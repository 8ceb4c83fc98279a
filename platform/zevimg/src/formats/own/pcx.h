// PCX pictures, shared by the PCX codec and the DCX page container.
#pragma once

#include "codec.h"
#include "dib.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zevimg::own {

// True when the bytes start with a plausible PCX header.
bool looksLikePcx(std::span<const uint8_t> bytes);
// Decodes one PCX picture (1 bit, 2 or 4 bits in one plane, 1 bit in 2..4
// planes, 8 bits with a palette, 24 bits in 3 or 4 planes).
int readPcx(std::span<const uint8_t> bytes, Dib &out);
// Writes a picture as PCX: 1 bit, 4 bits (four 1-bit planes), 8 bits with
// the 256-colour palette at the end, 24 bits (three 8-bit planes).
int writePcx(const Dib &dib, std::vector<uint8_t> &out);

} // namespace zevimg::own
