// TBitmapObj: one database entry in memory (a raster picture, video clip, OLE
// object or metafile) with its thumbnail, note, bitmap header, optional sound
// and, while stored, its packed payload. It is written as the type-150 record
// of the database and packed or expanded by AccuComp (accucomp.h).
#ifndef ZEV_OBJECTS_BITMAP_OBJ_H
#define ZEV_OBJECTS_BITMAP_OBJ_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zev/host.h>

#include "zev/store/bitmap_record.h"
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
  kMethodJpeg2 = 3,
  kMethodNone = 4,
  kMethodCustom = 5,
};

// What the GUI implements to draw, print and copy an entry; the core calls
// it and never touches widgets itself.
class TBitmapDrawing {
public:
  virtual ~TBitmapDrawing();
  virtual void ShowBitmap(class TBitmapObj &object) = 0;
  virtual void PrintBitmap(class TBitmapObj &object, void *deviceContext, int x, int y, int width,
                           int height, bool withText) = 0;
  virtual void CopyToClipboard(class TBitmapObj &object) = 0;
};
// The drawing implementation installed by the GUI (null: drawing does nothing).
void SetBitmapDrawing(TBitmapDrawing *drawing);
TBitmapDrawing *BitmapDrawing();

class TBitmapObj final : public TStreamable {
public:
  static constexpr int kBoxWidth = 262, kBoxHeight = 224;
  static constexpr int kThumbWidth = 64, kThumbHeight = 48;

  // Init: a plain object with the defaults.
  TBitmapObj();
  // InitFromFile: names the source file; nothing is read yet.
  static std::unique_ptr<TBitmapObj> FromFile(const std::string &path);
  // Done.
  ~TBitmapObj() override;
  TBitmapObj(const TBitmapObj &) = delete;
  TBitmapObj &operator=(const TBitmapObj &) = delete;

  // The stored record (type 150).
  void Store(TStream &stream) const override;
  static std::unique_ptr<TStreamable> Load(TStream &stream);
  // Registers type 150 with this class's load routine.
  static bool RegisterType();

  int LoadPage(const std::string &path, int page, bool interactive);
  int GetBitmapViaDLL(const std::string &path, int page);
  bool AccuComp(bool compress);
  int16_t CopyThumbnail() const;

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

  void MarkChanged() { IsChanged = true; }
  void ClearChangeMarks() { IsNew = false; IsChanged = false; }

  // Fields.
  int16_t ImageType = 1;
  int16_t AccuHandle = -1;
  int16_t AccuIcon = -1;
  std::string Note;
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
  int32_t VersionTag = 20;
  std::string FileName;
  std::string ImageName;
  std::unique_ptr<TAVIObj> AVIObj;
  std::unique_ptr<TMetaObj> MetaObj;
  uintptr_t DisplayWindow = 0, DisplayDC = 0;
  int16_t GreyJpeg = 0;
  std::vector<uint8_t> pBi;  // 40-byte header and colour table; empty for none
  bool IsChanged = true;
  int16_t CurrentPage = 1;
};

}  // namespace zev

#endif  // ZEV_OBJECTS_BITMAP_OBJ_H
