// TBitmapObj: one database entry in memory (a raster picture, video clip, OLE
// object or metafile) with its thumbnail, note, bitmap header, optional sound
// and, while stored, its packed payload. It is written as the type-150 record
// of the database and packed or expanded by AccuComp (accucomp.h).
#ifndef ZEV_OBJECTS_BITMAP_OBJ_H
#define ZEV_OBJECTS_BITMAP_OBJ_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zev/host.h>

#include "zev/store/bitmap_record.h"
#include "zev/store/info_obj.h"
#include "zev/store/registry.h"
#include "zev/store/stream.h"

namespace zev {

// Attachments defined by their own modules (sound, video, OLE, metafile).
class TWavObj;
class TAVIObj;
class TOleObj;
class TMetaObj;

// Storage method codes of an entry.
enum TMethod : uint8_t {
  kMethodHuffman = 0,
  kMethodJpeg = 1,
  kMethodLzw = 2,
  kMethodJpegFactor = 3,
  kMethodNone = 4,
  kMethodCustom = 5,
};

class TBitmapObj;

// What the GUI provides to draw, print and copy entries, and the bitmap
// resources entries use as thumbnails. The core calls it and never touches
// widgets itself; without one installed, drawing does nothing and resource
// pictures are missing (-1).
class TBitmapDrawing {
public:
  virtual ~TBitmapDrawing();
  virtual void ShowBitmap(TBitmapObj &object) = 0;
  virtual void PrintBitmap(TBitmapObj &object, uintptr_t deviceContext, int x, int y, int width,
                           int height, bool withText) = 0;
  virtual void CopyToClipboard(TBitmapObj &object) = 0;
  // A new image-library picture of bitmap resource `id` (739 video, 741 OLE
  // object, 742 no thumbnail) with the default palette, or -1.
  virtual int16_t ResourcePicture(int id) = 0;
  // The shared display bitmap: forgotten when an object is made, deleted
  // when any object is released.
  virtual void ForgetDisplayBitmap() = 0;
  virtual void DeleteDisplayBitmap() = 0;
};
// Installs the GUI's implementation (null removes it). Not owned.
void SetBitmapDrawing(TBitmapDrawing *drawing);
TBitmapDrawing *BitmapDrawing();

// Resource numbers of the stand-in thumbnails.
inline constexpr int kResourceVideoThumb = 739;
inline constexpr int kResourceOleThumb = 741;
inline constexpr int kResourceNoThumb = 742;

// The fit of a picture into the slide window box: both sides shrink by
// steps of 0.95 (rounded) while the width is at least 260 or the height at
// least 222.
void FitDisplaySize(int32_t &width, int32_t &height);
// The further fit of a displayed size into a thumbnail: steps of 0.95 while
// the width is above 64 or the height above 48.
void FitThumbnailSize(int32_t &width, int32_t &height);

class TBitmapObj final : public TStreamable {
public:
  static constexpr int kBoxWidth = 262, kBoxHeight = 224;
  static constexpr int32_t kVersionFromFile = 21, kVersionPlain = 20;

  // Init: a plain object with the defaults.
  TBitmapObj();
  // InitFromFile: names the source file; nothing is read from it yet.
  explicit TBitmapObj(const std::string &path);
  // Done: releases the pictures, header, payload and attachments.
  ~TBitmapObj() override;
  TBitmapObj(const TBitmapObj &) = delete;
  TBitmapObj &operator=(const TBitmapObj &) = delete;

  // The stored record (type 150). Store writes the thumbnail as a TIFF (LZW)
  // file and the payload in chunks of 16384 bytes.
  void Store(TStream &stream) const override;
  // Reads the record; with LoadSummaryOnly the payloads are skipped. Null
  // (with a diagnostic) for a record that does not fit its stream.
  static std::unique_ptr<TStreamable> Load(TStream &stream);
  static std::unique_ptr<TBitmapObj> FromRecord(const TBitmapRecord &record);
  // The record Store writes (thumbnail and payload bytes included).
  TBitmapRecord ToRecord() const;
  // The same record without the payload's bytes (its size is set).
  TBitmapRecord RecordFields() const;

  // Makes the content from a file: 1 on success, 0 on failure (shown to the
  // user when `interactive`).
  int LoadPage(const std::string &path, int page, bool interactive);
  // Loads page `page` (0-based) of a picture file: 1, 0, or the negative
  // image-library result.
  int GetBitmapViaDLL(const std::string &path, int page);
  // Makes the header (pBi) again from the loaded picture: the 40-byte
  // information header with the image size filled in, and the colour table
  // padded to 2^bits entries for palette pictures. False (with a
  // diagnostic) when the library cannot give it.
  bool RefreshHeader();
  // Packs (compress) or expands the entry; see accucomp.h.
  bool AccuComp(bool compress);
  // A new image-library copy of the thumbnail, or -1.
  int16_t CopyThumbnail() const;

  // Drawing through the GUI's TBitmapDrawing.
  void ShowBitmap();
  void PrintBitmap(uintptr_t deviceContext, int x, int y, int width, int height, bool withText);
  void CopyToClipboard();

  // Derived values.
  int HeaderSize() const;
  int BitsPerPixel() const;
  int32_t Colours() const;
  int32_t Width() const;
  int32_t Height() const;
  int32_t ImageDataSize() const;
  int32_t TotalSize() const;
  int32_t StoredSize() const;
  int32_t PackedImageSize() const;
  int32_t ProgressMax() const;
  bool IsMultiPage() const { return PageCount > 1; }
  bool NeedsSave() const;
  bool HasNote() const { return !Note.empty(); }
  std::string MethodName() const;
  // The header's bit count, width, height and image size (0 without one).
  int32_t HeaderField(size_t offset, size_t width) const;
  bool HasAttachedSound() const;

  void SetDisplayWindow(uintptr_t window) { DisplayWindow = window; }
  void SetDisplayDC(uintptr_t dc) { DisplayDC = dc; }
  void SetDisplayStale(bool stale) { DisplayStale = stale; }
  void MarkChanged() { IsChanged = true; }
  void ClearChangeMarks() {
    IsNew = false;
    IsChanged = false;
  }

  // Fields.
  int16_t ImageType = 1;
  int16_t AccuHandle = -1;
  int16_t AccuIcon = -1;
  std::string Note;  // at most 4096 bytes are stored
  int16_t DisplayWidth = 0, DisplayHeight = 0;
  int16_t JpegFactor = 3;
  uint8_t Method = kMethodNone;
  uint8_t Kind = TBitmapRecord::kBitmap;
  bool IsNew = true, DisplayStale = true, InQueue = false, HasVideo = false, HasSound = false,
       IsMeta = false, Ready = false, IsOle = false;
  int16_t PageCount = 1;
  int32_t DataSize = 0;
  int32_t OleDataSize = 0;
  int16_t OleWidth = 0, OleHeight = 0;
  std::unique_ptr<TWavObj> WavObj;
  std::unique_ptr<TOleObj> OleObj;
  ZevMem DataHandle = 0;
  bool IsLoaded = true;
  int32_t VersionTag = kVersionPlain;
  std::string FileName;   // the full path (the stored field keeps 79 bytes)
  std::string ImageName;  // the key (the stored field keeps 24 bytes)
  std::unique_ptr<TAVIObj> AVIObj;
  std::unique_ptr<TMetaObj> MetaObj;
  uintptr_t DisplayWindow = 0, DisplayDC = 0;
  int16_t GreyJpeg = 0;
  std::vector<uint8_t> pBi;  // 40-byte header and colour table; empty for none
  bool IsChanged = true;
  int16_t CurrentPage = 1;
  // The picture is the source file's page as loaded by GetBitmapViaDLL, so
  // a JPEG source may be stored as its own file. Expanding a payload clears
  // it; so must anything that changes the picture in place.
  bool PictureFromSource = false;
  // The last expansion unpacked bytes that fail the packed payload's CRC
  // check: the entry can be shown (the user has been told), but is never
  // exported or checked as sound.
  bool PayloadDamaged = false;

};

// Registers type 150 for TBitmapObj and 153 for the metafile object (unless
// `loaders` names another) with the store's other types (the store's own
// loader for 999 unless `loaders` names one). False when the store's types
// were registered already.
bool RegisterObjectTypes(TStoreTypeLoaders loaders = {});

// The summary of an entry (the catalog's TInfoObj) made from the object: a
// copy of its thumbnail (the "no thumbnail" resource when it has none), the
// copy dithered to a palette when it has more than 7 bits per pixel.
std::unique_ptr<TInfoObj> MakeInfo(const TBitmapObj &object, bool working);
// The summary of a stored entry read in summary mode, with the values MakeInfo
// gives, but its thumbnail kept as the stored bytes (taken from `record`),
// to be decoded when it is drawn. Null when `record` is damaged.
std::unique_ptr<TInfoObj> MakeListedInfo(TBitmapRecord &record);

}  // namespace zev

#endif  // ZEV_OBJECTS_BITMAP_OBJ_H
