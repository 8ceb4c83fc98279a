// JPEG through libjpeg-turbo: the full reader and writer are registered as
// format 13; the scaled reader serves thumbnails.
#pragma once

#include "../dib.h"
#include "../handles.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zevimg {

// Decodes with libjpeg's scaled decoding at the smallest scale (1/8 steps)
// that keeps at least minWidth x minHeight (or the full size when the
// picture is smaller). Grey pictures come back as 8 bits with a grey ramp.
int readJpegScaled(std::span<const uint8_t> bytes, int32_t minWidth, int32_t minHeight, Dib &out);

// The least size of a reduced decode for a picture of width x height.
using PreviewSizeProc = void (*)(void *work, int32_t width, int32_t height, int32_t *minWidth,
                                 int32_t *minHeight);

// Checks the whole file by decoding it at the smallest reduced size that is
// at least what `sizeFor` asks for the picture's size (null: the smallest
// reduction), and makes a deferred picture of it: that reduced picture, the
// full size's facts, and the file's bytes (taken over) for decoding the full
// picture later. On failure `bytes` may be left empty.
int readJpegDeferred(std::vector<uint8_t> &&bytes, PreviewSizeProc sizeFor, void *work,
                     DeferredPicture &out);

} // namespace zevimg
