// TIFF through libtiff: format codes 0 (uncompressed), 7 (CCITT Huffman),
// 8 (Group III), 9 (LZW) and 10 (Group IV) share one reader; the writer of
// each code uses its compression.
#pragma once

#include "../codec.h"

#include <span>
#include <vector>

namespace zevimg {

// The format code a TIFF file reports: by the compression tag of its first
// page (2 → 7, 3 → 8, 5 → 9, 4 → 10, anything else → 0); -1 when the bytes
// are not a TIFF file.
int tiffFormatOf(std::span<const uint8_t> bytes);

// True for the start of a TIFF file whose first directory is not inside it.
bool tiffNeedsWholeFile(std::span<const uint8_t> prefix);

// Writes several pages into one TIFF file, each with the compression of
// `format` (0, 7, 8, 9 or 10).
int writeTiffPages(std::span<const RowSource> pages, int format, std::vector<uint8_t> &out);

} // namespace zevimg
