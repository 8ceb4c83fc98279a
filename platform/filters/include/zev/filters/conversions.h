// The conversions the filter kit hands to outside programs: a drawing into a
// metafile by LibreOffice's headless converter, PostScript rendered into a
// picture by Ghostscript and a PDF turned into EPS by Ghostscript. Each runs
// in a private folder, with a time limit, and reports how it went in the
// kit's result codes (ZEV_FILTER_OK, _FAILED, _TIMEOUT, _MISSING).
#pragma once
#include <cstdint>
#include <string>

namespace zev::filters {

inline constexpr const char *kOfficeProgram = "soffice";
inline constexpr const char *kGhostscriptProgram = "gs";

// The drawing at `source` converted to a metafile written to `target`;
// `extension` (lower case, no dot) names the source's format to the
// converter.
int16_t OfficeToMetafile(const std::string &source, const std::string &extension, const std::string &target);

// The PostScript or EPS file at `source` rendered at `dpi` and written to
// `target` as a placeable metafile holding the picture.
int16_t PostScriptToMetafile(const std::string &source, const std::string &target, int dpi = 150);

// The PDF at `source` written as EPS to `target`.
int16_t PdfToEps(const std::string &source, const std::string &target);

// Reads at most `limit` bytes of the file; false when it is larger or
// cannot be read.
bool ReadWholeFile(const std::string &path, std::string &out, size_t limit);
// Writes the bytes to `path`, replacing what is there.
bool WriteWholeFile(const std::string &path, const char *data, size_t size);

}  // namespace zev::filters
