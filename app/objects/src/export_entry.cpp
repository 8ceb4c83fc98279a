// Writing an entry out into a file (see export_entry.h).
#include "zev/objects/export_entry.h"

#include <QFile>
#include <QImage>
#include <QSaveFile>

#include <sys/stat.h>

#include <zevimg/operations.h>
#include <zevimg/zevimg.h>

#include "zev/metafile/filter_bridge.h"
#include "zev/metafile/meta_obj.h"
#include "zev/objects/accucomp.h"
#include "zev/objects/avi_obj.h"
#include "zev/objects/bitmap_obj.h"
#include "zev/objects/file_helpers.h"
#include "zev/objects/ole_obj.h"
#include "zev/support/diagnostics.h"
#include "zev/support/file_routines.h"
#include "zev/support/scratch.h"
#include "zev/support/text_routines.h"
#include "zev/support/ui_seam.h"

namespace zev {

namespace {

constexpr std::string_view kFileWritten = "File was written.";
constexpr std::string_view kFaxLine = "\r\n(and is ready to FAX)";

// The whole extension after the last dot of the name, in upper case.
std::string FullExtension(std::string_view path) {
  int dot = -1;
  if (!HasExtension(path, dot))
    return {};
  return UpperCase(path.substr(static_cast<size_t>(dot) + 1));
}

// The extension as the export rules look at it: up to three characters.
std::string ShortExtension(std::string_view path) { return UpperCase(Extension(path)); }

bool IsJpegName(std::string_view path) {
  const std::string ext = ShortExtension(path);
  return ext == "JPG" || ext == "JPE";
}

// The readable reason of an image-library write failure.
std::string SaveProblem(int result) {
  switch (result) {
    case ZEVIMG_E_DISKFULL: return "no space left on the device";
    case ZEVIMG_E_OPEN: return "the file cannot be created";
    case ZEVIMG_E_DEPTH: return "that format cannot hold this picture's colours";
    case ZEVIMG_E_NOMEM: return "not enough memory";
    default:
      return "the extension names no picture format that can be written (try .bmp, .tif, .png, .jpg or .gif)";
  }
}

// A failure; every one but a refusal and an entry that cannot be expanded
// has been told to the user already (a message box or a System Error page).
TExportResult Failure(TExportStatus status, TExportRoute route, std::string path, std::string problem) {
  TExportResult r;
  r.status = status;
  r.told = status != TExportStatus::kCannotExpand && status != TExportStatus::kRefused;
  r.route = route;
  r.path = std::move(path);
  r.problem = std::move(problem);
  return r;
}

TExportResult Success(TExportRoute route, std::string path, std::string_view caption, std::string text) {
  TExportResult r;
  r.status = TExportStatus::kWritten;
  r.route = route;
  r.path = std::move(path);
  r.caption = std::string(caption);
  r.text = std::move(text);
  return r;
}

// The mode a new file gets: what the umask leaves of 0666. A file that is
// replaced keeps its own.
mode_t ModeForTarget(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writes `size` bytes to `path` through a file beside it that is made
// durable and renamed over the target only when complete.
bool WriteWholeFile(const std::string &path, const uint8_t *bytes, int64_t size, std::string &problem) {
  QSaveFile file(QFile::decodeName(path.c_str()));
  if (path.empty() || !file.open(QIODevice::WriteOnly)) {
    problem = "the file cannot be created";
    return false;
  }
  if (file.write(reinterpret_cast<const char *>(bytes), size) != size || !file.commit()) {
    file.cancelWriting();
    problem = "the file could not be written whole";
    return false;
  }
  return true;
}

// The stored JPEG bytes of `holder` written to `path`: only for an entry
// stored by JPEG whose payload is a JPEG file.
bool WriteStoredJpeg(const TBitmapObj &holder, const std::string &path) {
  if (holder.Method != kMethodJpegFactor ||
      StoreFormatFor(holder.Method, holder.BitsPerPixel(), holder.Kind) != kStoreJpeg || holder.DataHandle == 0 ||
      holder.DataSize <= 2)
    return false;
  TMemLock lock(holder.DataHandle);
  const uint8_t *bytes = lock.data();
  if (!lock.Holds(static_cast<size_t>(holder.DataSize)) || bytes[0] != 0xFF || bytes[1] != 0xD8)
    return false;
  // Bytes that no longer decode are not written out as a picture.
  const int16_t decoded = zevimg_load_memory(bytes, static_cast<size_t>(holder.DataSize));
  if (decoded < 0)
    return false;
  zevimg_delete(decoded);
  std::string problem;
  if (!WriteWholeFile(path, bytes, holder.DataSize, problem)) {
    RecordDiagnostic("WriteMemFileHandle (OpenFile)", path, 0);
    return false;
  }
  return true;
}

// Why the stored `what` of `entry` could not be had.
std::string ExpandProblem(const TBitmapObj &entry, const char *what) {
  return std::string("the stored ") + what +
         (entry.PayloadDamaged ? " fails its CRC check (the packed payload is damaged)" : " cannot be expanded");
}

// The entry's content is in memory: the picture, clip, metafile or OLE
// object; an entry read from the database is expanded first.
bool EnsureExpanded(TBitmapObj &entry) {
  bool present = false;
  if (entry.HasVideo || entry.Kind == TBitmapRecord::kVideo)
    present = entry.AVIObj != nullptr && entry.Ready;
  else if (entry.IsOle || entry.Kind == TBitmapRecord::kOle)
    present = entry.OleObj != nullptr;
  else if (entry.IsMeta || entry.Kind == TBitmapRecord::kMetafile)
    present = entry.MetaObj != nullptr && entry.MetaObj->HasMetafile();
  else
    present = entry.AccuHandle >= 0;
  // A payload that failed its CRC check when it was expanded (now or when
  // it was shown) is damaged: it is never written out as if it were sound.
  if (present)
    return !entry.PayloadDamaged;
  if (entry.DataHandle == 0 && !(entry.AVIObj && entry.AVIObj->DataHandle != 0))
    return false;
  return entry.AccuComp(false) && !entry.PayloadDamaged;
}

int SaveByExtension(int16_t handle, const std::string &path, int16_t jpegFactor) {
  if (!IsJpegName(path))
    return zevimg_save(handle, path.c_str(), ZEVIMG_BY_EXTENSION);
  const int previous = zevimg_set_jpeg_factor(jpegFactor);
  const int r = zevimg_save(handle, path.c_str(), ZEVIMG_BY_EXTENSION);
  zevimg_set_jpeg_factor(previous);
  return r;
}

// Saves picture `handle` (of `bits` per pixel) to the path: in the format
// its extension names, or, for the FAX type or a FAX extension, dithered to
// black and white first.
TExportResult ExportPicture(int16_t handle, int bits, int16_t jpegFactor, const TExportRequest &request,
                            TExportRoute route) {
  const std::string &path = request.path;
  const std::string ext = ShortExtension(path);
  const bool faxWanted = request.fileType == kFaxFileType || ext == "DCX" || ext == "FAX";
  if (!faxWanted || bits <= 1) {
    const int r = SaveByExtension(handle, path, jpegFactor);
    if (!CheckImageResult(static_cast<int16_t>(r)))
      return Failure(TExportStatus::kCannotWrite, route, path, SaveProblem(r));
    return Success(route, path, kFileWritten, path);
  }

  // FAX output of a grey or colour picture: a copy of the picture is
  // dithered to black and white and written as a FAX file.
  const std::string scratch = ScratchPath("ZevExp.~mp");
  if (scratch.empty()) {
    Ui().ShowSystemError(kPageCannotExport);
    return Failure(TExportStatus::kCannotWrite, TExportRoute::kFax, path, "no scratch directory");
  }
  int r = SaveScratchPicture(handle, scratch, ZEVIMG_DIB);
  if (!CheckImageResult(static_cast<int16_t>(r))) {
    DeleteFile(scratch);
    return Failure(TExportStatus::kCannotWrite, TExportRoute::kFax, path, SaveProblem(r));
  }
  const int16_t mono = zevimg_load(scratch.c_str());
  DeleteFile(scratch);
  if (!CheckImageResult(mono))
    return Failure(TExportStatus::kCannotWrite, TExportRoute::kFax, path, SaveProblem(mono));
  r = zevimg_bayer_mono(mono);
  if (CheckImageResult(static_cast<int16_t>(r))) {
    // A ".dcx" name gets the DCX FAX format; every other name TIFF Group IV.
    r = zevimg_save(mono, path.c_str(), ext == "DCX" ? ZEVIMG_DCX : ZEVIMG_TIFF_G4);
    CheckImageResult(static_cast<int16_t>(r));
  }
  zevimg_delete(mono);
  if (r < 0)
    return Failure(TExportStatus::kCannotWrite, TExportRoute::kFax, path, SaveProblem(r));
  return Success(TExportRoute::kFax, path, kFileWritten, path + std::string(kFaxLine));
}

TExportResult ExportBitmap(TBitmapObj &entry, const TExportRequest &request) {
  const std::string &path = request.path;
  if (IsJpegName(path) && entry.Method == kMethodJpegFactor) {
    bool written = false;
    if (!entry.IsNew && request.storedCopy) {
      const std::unique_ptr<TBitmapObj> copy = request.storedCopy();
      written = copy && WriteStoredJpeg(*copy, path);
    } else if (entry.AccuHandle < 0) {
      written = WriteStoredJpeg(entry, path);  // still holding its stored payload
    }
    if (written)
      return Success(TExportRoute::kStoredJpeg, path, kFileWritten, path);
  }
  if (!EnsureExpanded(entry))
    return Failure(TExportStatus::kCannotExpand, TExportRoute::kPicture, path, ExpandProblem(entry, "picture"));
  return ExportPicture(entry.AccuHandle, entry.BitsPerPixel(), entry.JpegFactor, request, TExportRoute::kPicture);
}

TExportResult ExportMetafile(TBitmapObj &entry, const TExportRequest &request) {
  const std::string &path = request.path;
  if (!EnsureExpanded(entry) || !entry.MetaObj)
    return Failure(TExportStatus::kCannotExpand, TExportRoute::kMetafile, path, ExpandProblem(entry, "metafile"));
  const TMetaObj &meta = *entry.MetaObj;
  const std::string ext = ShortExtension(path);
  if (ext == "WMF") {
    if (!meta.SaveAs(path)) {
      Ui().ShowSystemError(kPageCannotExport);
      return Failure(TExportStatus::kCannotWrite, TExportRoute::kMetafile, path, "the metafile could not be written");
    }
    return Success(TExportRoute::kMetafile, path, "MetaFile was saved as:", path);
  }
  if (IsRasterExtension(path)) {
    // A picture format: the drawing rendered at its own size.
    const QImage image = meta.RenderToImage(QSize(std::max<int>(meta.Width(), 1), std::max<int>(meta.Height(), 1)))
                             .convertToFormat(QImage::Format_RGB32);
    const int16_t handle =
        image.isNull() ? int16_t{ZEVIMG_E_NOMEM}
                       : zevimg_from_pixels(image.width(), image.height(), 32, image.constBits(),
                                            static_cast<size_t>(image.bytesPerLine()), nullptr, 0);
    if (!CheckImageResult(handle))
      return Failure(TExportStatus::kCannotWrite, TExportRoute::kRenderedMeta, path, SaveProblem(handle));
    TExportResult r = ExportPicture(handle, 24, entry.JpegFactor, request, TExportRoute::kRenderedMeta);
    zevimg_delete(handle);
    return r;
  }
  const std::string code = ExportFilterCode(ext);
  if (code.empty()) {
    Ui().ShowSystemError(kPageFormatNotAllowed);
    return Failure(TExportStatus::kCannotWrite, TExportRoute::kMetaFilter, path, "the name has no extension that names a format");
  }
  if (!ExportMetaViaFilter(meta, path, code))
    return Failure(TExportStatus::kNoFilter, TExportRoute::kMetaFilter, path,
                   ExportFilterLibrary(code) + " required to perform this operation");
  return Success(TExportRoute::kMetaFilter, path, "", path);
}

TExportResult ExportVideo(TBitmapObj &entry, const TExportRequest &request) {
  const std::string &path = request.path;
  // The clip's bytes are written out as they are: it is not opened to play.
  bool expanded = false;
  if (entry.AVIObj) {
    entry.AVIObj->OpenAfterExpanding = false;
    expanded = EnsureExpanded(entry);
    entry.AVIObj->OpenAfterExpanding = true;
  }
  if (!expanded)
    return Failure(TExportStatus::kCannotExpand, TExportRoute::kVideo, path, ExpandProblem(entry, "clip"));
  const mode_t mode = ModeForTarget(path);
  if (!entry.AVIObj->Export(path))
    return Failure(TExportStatus::kCannotWrite, TExportRoute::kVideo, path, "the clip could not be written");
  // The copy took the mode of the program's private clip file.
  ::chmod(path.c_str(), mode);
  return Success(TExportRoute::kVideo, path, "AVI file was written.", path);
}

TExportResult ExportOle(TBitmapObj &entry, const TExportRequest &request) {
  const std::string path = ChangeExtension(request.path, "ole");
  if (!EnsureExpanded(entry) || !entry.OleObj)
    return Failure(TExportStatus::kCannotExpand, TExportRoute::kOle, path, ExpandProblem(entry, "object"));
  if (!entry.OleObj->WriteCopy(path))
    return Failure(TExportStatus::kCannotWrite, TExportRoute::kOle, path, "the object could not be written");
  return Success(TExportRoute::kOle, path, "OLE file was written.", path);
}

}  // namespace

bool IsRasterExtension(std::string_view path) {
  static constexpr std::string_view kRaster[] = {"BMP", "DIB", "RLE", "PCX", "GIF",  "TIF",  "TIFF", "FAX",
                                                 "DCX", "TGA", "JPG", "JPE", "JPEG", "JFIF", "PNG",  "WEBP"};
  const std::string ext = FullExtension(path);
  for (std::string_view r : kRaster)
    if (ext == r)
      return true;
  return false;
}

TExportResult ExportEntry(TBitmapObj &entry, const TExportRequest &request) {
  if (request.path.empty())
    return Failure(TExportStatus::kRefused, TExportRoute::kNone, request.path, "no file name");
  if (entry.HasVideo || entry.Kind == TBitmapRecord::kVideo)
    return ExportVideo(entry, request);
  if (entry.IsOle || entry.Kind == TBitmapRecord::kOle)
    return ExportOle(entry, request);
  if (entry.IsMeta || entry.Kind == TBitmapRecord::kMetafile)
    return ExportMetafile(entry, request);
  return ExportBitmap(entry, request);
}

}  // namespace zev
