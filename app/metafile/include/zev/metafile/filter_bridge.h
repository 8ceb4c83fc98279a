// The metafile side of the vector filter kit: the file-kind query that tells
// whether a file is a vector drawing the kit can turn into a metafile, and
// the export of a metafile into another vector format. TMetaObj::
// OpenMetaViaDLL is the import itself. The kit's libraries are loaded from
// the program's library folder; a missing library, or one whose outside
// converter is not installed, is told to the user and the program runs on.
#ifndef ZEV_METAFILE_FILTER_BRIDGE_H
#define ZEV_METAFILE_FILTER_BRIDGE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zev {

// The file kind of a vector drawing that can be imported.
inline constexpr int16_t kKindVectorDrawing = 3;

// Loads the auto-detection library (when the main window is set up). When
// it is missing: "Contact Tech Support for more info" under "HSIWHORU.DLL
// required to properly run program", and false.
bool LoadFilterKit();
// Releases it (when the main window goes); nothing when it is not loaded.
void ReleaseFilterKit();
bool FilterKitLoaded();

// The filter kit's kind for the file at `path` (kKindVectorDrawing for a
// drawing the kit can import, told by its content), 0 when it cannot tell.
// Without the auto-detection library: records "OpenMetaViaDLL (hWhoRU < 32)"
// with the path and returns 0.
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
// library's name + " required to perform this operation", as is a library
// whose outside converter is not installed. A converter stopped at its time
// limit is told too. All go through AppMessageBox; the result is false.
// True when the filter wrote the target.
bool ExportMetaViaFilter(const TMetaObj &meta, const std::string &target, std::string_view code);

}  // namespace zev

#endif  // ZEV_METAFILE_FILTER_BRIDGE_H
