// JPEG through libjpeg-turbo: the full reader and writer are registered as
// format 13; the scaled reader serves thumbnails.
#pragma once

#include "../dib.h"

#include <cstdint>
#include <span>

namespace zevimg {

// Decodes with libjpeg's scaled decoding at the smallest scale (1/8 steps)
// that keeps at least minWidth x minHeight (or the full size when the
// picture is smaller). Grey pictures come back as 8 bits with a grey ramp.
int readJpegScaled(std::span<const uint8_t> bytes, int32_t minWidth, int32_t minHeight, Dib &out);

} // namespace zevimg
