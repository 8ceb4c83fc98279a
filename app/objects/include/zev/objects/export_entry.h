// ExportEntry: writes one entry out of the program into a file, by its kind:
// a picture in the format the target's extension names (its stored JPEG
// bytes as they are for a JPEG name, black and white for FAX), a metafile as
// a Windows metafile, rendered into a picture or converted by the filter
// kit, a video clip as its AVI file and an OLE object as an OLE document.
// The catalog's Export command and `zevpix-cli export` both write through it.
//
// No widgets: what the user must know on failure goes through the UI seam
// (message boxes and System Error pages); the result says what happened so
// that the caller can show the success message or its own failure text.
#ifndef ZEV_OBJECTS_EXPORT_ENTRY_H
#define ZEV_OBJECTS_EXPORT_ENTRY_H

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zev {

class TBitmapObj;

// The FAX type of the export dialog's image list.
inline constexpr int kFaxFileType = 5;

enum class TExportStatus {
  kWritten,       // the file was written
  kCannotExpand,  // the stored payload could not be expanded (damaged or missing)
  kCannotWrite,   // the file could not be written (format, depth, disk, permissions)
  kNoFilter,      // the vector conversion needs a filter that is not installed
  kRefused,       // nothing to write, or the target is the entry's own file
};

enum class TExportRoute {
  kNone,
  kStoredJpeg,      // a JPEG entry's stored bytes, unchanged
  kPicture,         // the picture saved in the target's format
  kFax,             // the picture made black and white for FAX
  kMetafile,        // a metafile written as a Windows metafile
  kRenderedMeta,    // a metafile rendered at its size into a picture
  kMetaFilter,      // a metafile converted by an export filter
  kVideo,           // a video clip's AVI file
  kOle,             // an OLE object's document
};

struct TExportRequest {
  // The chosen file name (an OLE object is written with the extension "ole").
  std::string path;
  // The file type chosen in the export dialog (kFaxFileType asks for FAX).
  int fileType = 1;
  // Reads the entry's stored record again, payload included, for writing
  // stored JPEG bytes of an entry whose payload was already expanded. Null:
  // the entry's own payload is used while it still holds one.
  std::function<std::unique_ptr<TBitmapObj>()> storedCopy;
};

struct TExportResult {
  TExportStatus status = TExportStatus::kRefused;
  TExportRoute route = TExportRoute::kNone;
  std::string path;     // the file written (or meant to be)
  std::string caption;  // on success: the caption of the message to show ("" for none)
  std::string text;     // on success: its text (the path, and for FAX the FAX line)
  std::string problem;  // on failure: what went wrong, in a few words
  // On failure: the user has been told through the UI seam already (every
  // status but kCannotExpand and kRefused).
  bool told = false;
  bool Written() const { return status == TExportStatus::kWritten; }
};

// Writes `entry` by the rules above. An entry loaded from the database whose
// payload is not expanded yet is expanded first (unless its stored JPEG
// bytes are written). A failed export leaves no file behind and an existing
// file at the path as it was; new files get the permissions the umask
// allows. Main thread only (it expands and saves through the image library).
TExportResult ExportEntry(TBitmapObj &entry, const TExportRequest &request);

// The extension names a picture format the image library writes (BMP, PCX,
// TIFF, GIF, FAX, TARGA, JPEG, PNG, WebP, ...), as opposed to a vector one.
bool IsRasterExtension(std::string_view path);

}  // namespace zev

#endif  // ZEV_OBJECTS_EXPORT_ENTRY_H
