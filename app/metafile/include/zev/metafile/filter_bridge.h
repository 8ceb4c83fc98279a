// The metafile side of the vector filter kit: the file-kind query that tells
// whether a file is a vector drawing the kit can turn into a metafile, and
// the export of a metafile into another vector format. TMetaObj::
// OpenMetaViaDLL is the import itself. No filter kit is installed in this
// build, so all of them behave as the program does when the kit is missing.
#ifndef ZEV_METAFILE_FILTER_BRIDGE_H
#define ZEV_METAFILE_FILTER_BRIDGE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zev {

// The file kind of a vector drawing that can be imported.
inline constexpr int16_t kKindVectorDrawing = 3;

// The filter kit's kind for the file at `path`, 0 when it cannot tell. With
// no kit installed: records "OpenMetaViaDLL (hWhoRU < 32)" with the path and
// returns 0.
int16_t MetaFileKind(const std::string &path);

class TMetaObj;

// The format code of the export filter for a target extension (any case,
// at most three characters are looked at): the extension in upper case,
// except "WPG", which the kit writes as "WPV", and "DRW", written as "MGX".
// "" when the extension is empty or holds anything but letters and digits.
std::string ExportFilterCode(std::string_view extension);

// The export library's file name for a format code: "HSIO" + code + ".DLL".
std::string ExportFilterLibrary(std::string_view code);

// Writes the metafile `meta` (its file MetaFN) into `target` through the
// export filter of `code`. A target that is MetaFN itself is refused with
// "Source and Destination are the same" ("Export Meta error"). A missing
// filter library is told as "Contact Tech Support for more info" under the
// library's name + " required to perform this operation". Both go through
// AppMessageBox; the result is false and nothing is written. True when the
// filter wrote the target.
bool ExportMetaViaFilter(const TMetaObj &meta, const std::string &target, std::string_view code);

}  // namespace zev

#endif  // ZEV_METAFILE_FILTER_BRIDGE_H
