// Tells a vector drawing's format from its first bytes: the format code the
// filter kit's import library is named by, or none.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zev::filters {

// How many leading bytes the detection looks at.
inline constexpr size_t kKindProbeBytes = 1024;

// The import code ("WPG", "CGM", "EPS", "PCT", "DXF", "MET", "HGL") of the
// drawing whose first bytes are `head` (kKindProbeBytes or fewer), or "".
// The content decides; `extension` (without the dot, any case) is only
// consulted for plotter files, whose commands are plain text that other
// text could start with too.
std::string DetectDrawing(std::string_view head, std::string_view extension);

// The same for the file at `path` ("" when it cannot be read).
std::string DetectDrawingFile(const std::string &path);

}  // namespace zev::filters
