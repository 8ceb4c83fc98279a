// The metafile side of the vector filter kit: the file-kind query that tells
// whether a file is a vector drawing the kit can turn into a metafile.
// TMetaObj::OpenMetaViaDLL is the import itself. No filter kit is installed
// in this build, so both behave as the program does when the kit is missing.
#ifndef ZEV_METAFILE_FILTER_BRIDGE_H
#define ZEV_METAFILE_FILTER_BRIDGE_H

#include <cstdint>
#include <string>

namespace zev {

// The file kind of a vector drawing that can be imported.
inline constexpr int16_t kKindVectorDrawing = 3;

// The filter kit's kind for the file at `path`, 0 when it cannot tell. With
// no kit installed: records "OpenMetaViaDLL (hWhoRU < 32)" with the path and
// returns 0.
int16_t MetaFileKind(const std::string &path);

}  // namespace zev

#endif  // ZEV_METAFILE_FILTER_BRIDGE_H
