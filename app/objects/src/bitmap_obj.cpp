/*
 * Holds one database entry, a picture, video, OLE object or metafile with an optional sound, and
 * turns it into its stored record and back. An entry starts from a file through LoadPage, which
 * settles the kind and makes picture, header and thumbnail, or from a record through FromRecord,
 * which copies the stored payload without expanding it. Questions about size and colours are
 * answered by kind, for a plain picture from the header bytes in pBi. Drawing goes to one shared
 * drawing object and is skipped when none is set. Summaries for lists are built from the same
 * values.
 */
#include "zev/objects/bitmap_obj.h"

#include "attachments.h"
#include "zev/objects/accucomp.h"
#include "zev/objects/avi_obj.h"
#include "zev/objects/ole_obj.h"
#include "zev/objects/wav_obj.h"
#include "zev/objects/file_helpers.h"

#include <zev/metafile/meta_obj.h>
#include <zev/store/text.h>
#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>
#include <zev/support/scratch.h>
#include <zev/support/text_routines.h>
#include <zev/support/ui_seam.h>
#include <zevimg/operations.h>
#include <zevimg/zevimg.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

namespace zev {

namespace {

// Borrowed: it is set from outside and not deleted here. It may be null, so each use tests it
// first.
TBitmapDrawing *g_drawing = nullptr;

int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// The number of rows a bitmap header's height stands for (negative for
// top-down rows). The most negative height has no positive counterpart in
// 32 bits: it counts as the largest.
int32_t RowCount(int32_t height) { return Clamp32(std::abs(int64_t{height})); }

// Takes off five percent and rounds to the nearest whole number. Small values stop shrinking (9
// gives 8.55 and stays 9), but the limits of the fitting loops lie well above that, so those loops
// end.
int32_t Step(int32_t v) { return static_cast<int32_t>(std::lround(static_cast<double>(v) * 0.95)); }

int16_t ResourcePicture(int id) { return g_drawing ? g_drawing->ResourcePicture(id) : int16_t{-1}; }

// Handed to SetThumbnailRelease as the way to free a summary's thumbnail. A negative handle stands
// for no picture.
void ReleaseThumbnail(int16_t handle) {
  if (handle >= 0)
    zevimg_delete(handle);
}

// The thumbnail of a loaded picture: the fitted display size fitted further
// and rendered into a new true-colour picture.
int16_t MakeThumbnail(int16_t picture, int32_t width, int32_t height) {
  FitThumbnailSize(width, height);
  // A very long, narrow picture or a zero side must still give at least one pixel each way.
  width = std::max(width, 1);
  height = std::max(height, 1);
  std::vector<uint32_t> argb(static_cast<size_t>(width) * static_cast<size_t>(height));
  const size_t stride = static_cast<size_t>(width) * 4;
  const int r = zevimg_render_argb(picture, width, height, argb.data(), stride);
  // The error code goes back in place of a handle. Both are told apart by sign, so callers test
  // for a value below 0.
  if (r < 0)
    return Clamp16(r);
  return zevimg_from_pixels(width, height, 32, argb.data(), stride, nullptr, 0);
}

// The size a reduced picture needs for the thumbnail of a picture of
// width x height: its fit into the slide window box, fitted further.
void ThumbnailPreviewSize(void *, int32_t width, int32_t height, int32_t *minWidth, int32_t *minHeight) {
  // Has to apply the same two fits, in the same order, as GetBitmapViaDLL and MakeThumbnail do;
  // otherwise the reduced picture could be smaller than the thumbnail made from it.
  FitDisplaySize(width, height);
  FitThumbnailSize(width, height);
  *minWidth = std::max(width, 1);
  *minHeight = std::max(height, 1);
}

}  // namespace

TBitmapDrawing::~TBitmapDrawing() = default;
void SetBitmapDrawing(TBitmapDrawing *drawing) { g_drawing = drawing; }
TBitmapDrawing *BitmapDrawing() { return g_drawing; }

void FitDisplaySize(int32_t &width, int32_t &height) {
  // Both sides shrink together until both are below their limits: 300x120 goes to 285x114, 271x108
  // and ends at 257x103. A width of exactly 260 is still too large.
  while (width >= 260 || height >= 222) {
    width = Step(width);
    height = Step(height);
  }
}

void FitThumbnailSize(int32_t &width, int32_t &height) {
  // Here the limits themselves are allowed: 64x48 stays as it is, while 80x40 shrinks in five
  // steps to 62x30.
  while (width > 64 || height > 48) {
    width = Step(width);
    height = Step(height);
  }
}

// ---- Life cycle ---------------------------------------------------------------

TBitmapObj::TBitmapObj() {
  if (g_drawing)
    g_drawing->ForgetDisplayBitmap();
}

// Only names and file size are taken; LoadPage does the loading. While IsLoaded is false, LoadPage
// also counts the pages.
TBitmapObj::TBitmapObj(const std::string &path) : TBitmapObj() {
  FileName = path;
  ImageName = FileNamePart(path);
  VersionTag = kVersionFromFile;
  DataSize = DOSFileSize(path);
  IsLoaded = false;
}

TBitmapObj::~TBitmapObj() {
  Ready = false;
  pBi.clear();
  if (AccuHandle >= 0) {
    // The picture is gone from the library either way; a refusal is shown
    // and the object's own blocks are still released.
    CheckImageResult(Clamp16(zevimg_delete(AccuHandle)));
    AccuHandle = -1;
  }
  if (AccuIcon >= 0) {
    const int r = zevimg_delete(AccuIcon);
    if (r != 0)
      RecordDiagnostic("TBitmapObj::Done", "IMG_delete_bitmap(AccuIcon) <> 0", r);
    AccuIcon = -1;
  }
  if (DataHandle != 0)
    SafeGlobalFree(DataHandle);
  DataHandle = 0;
  WavObj.reset();
  AVIObj.reset();
  MetaObj.reset();
  if (g_drawing)
    g_drawing->DeleteDisplayBitmap();
  OleObj.reset();
}

// ---- Derived values -----------------------------------------------------------

int32_t TBitmapObj::HeaderField(size_t offset, size_t width) const {
  // Reads a little-endian number from the bitmap header, or 0 when the header is too short, so an
  // entry without a header answers 0 throughout. The callers use offsets 4, 8, 14 and 20 for
  // width, height, bits per pixel and image size.
  if (pBi.size() < offset + width)
    return 0;
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i)
    v |= static_cast<uint32_t>(pBi[offset + i]) << (8 * i);
  // Two-byte fields keep their sign: the bytes FF FF give -1, not 65535.
  return width == 2 ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
}

int TBitmapObj::HeaderSize() const {
  if (HasVideo || IsMeta || pBi.empty())
    return 0;
  const int bits = HeaderField(14, 2);
  if (bits > 8)
    return 40;
  // Up to 8 bits, a colour table of four bytes per colour follows the 40 header bytes: 8 bits give
  // 40 + 4 * 256 = 1064, 1 bit gives 48.
  return 40 + 4 * (1 << std::max(bits, 0));
}

int TBitmapObj::BitsPerPixel() const {
  // OLE objects and metafiles have no bitmap header to ask; they count as 8 bits, so Colours gives
  // 256 for them.
  if (Kind == TBitmapRecord::kOle || IsMeta)
    return 8;
  return pBi.empty() ? 0 : HeaderField(14, 2);
}

int32_t TBitmapObj::Colours() const {
  const int bits = BitsPerPixel();
  // With 16 bits or more, 0 is returned and not a colour count. Below that it is a power of two,
  // so 4 bits give 16.
  if (bits >= 16 || bits < 0)
    return 0;
  return 1 << bits;
}

int32_t TBitmapObj::Width() const {
  // OLE is tested first, then video, then metafile, and the header comes last. Height and
  // ImageDataSize keep the same order, so the three answers always describe the same part of the
  // entry.
  if (Kind == TBitmapRecord::kOle)
    return OleWidth;
  if (HasVideo)
    return attach::VideoWidth(*this);
  if (IsMeta)
    return attach::MetaWidth(*this);
  return HeaderField(4, 4);
}

int32_t TBitmapObj::Height() const {
  if (Kind == TBitmapRecord::kOle)
    return OleHeight;
  if (HasVideo)
    return attach::VideoHeight(*this);
  if (IsMeta)
    return attach::MetaHeight(*this);
  return RowCount(HeaderField(8, 4));
}

int32_t TBitmapObj::ImageDataSize() const {
  if (Kind == TBitmapRecord::kOle)
    return OleDataSize;
  if (HasVideo)
    return attach::VideoFileSize(*this);
  if (IsMeta)
    return attach::MetaDataSize(*this);
  return HeaderField(20, 4);
}

bool TBitmapObj::HasAttachedSound() const { return HasSound; }

int32_t TBitmapObj::TotalSize() const {
  // Added in 64 bits and then limited, so two large sizes stop at INT32_MAX and do not wrap to a
  // negative number.
  return Clamp32(int64_t{ImageDataSize()} + (HasSound ? attach::SoundRawSize(*this) : 0));
}

int32_t TBitmapObj::StoredSize() const {
  // A video's stored bytes belong to its attachment, so its own size is asked there and DataSize
  // is left out.
  const int64_t picture = HasVideo ? attach::VideoStoredSize(*this) : DataSize;
  return Clamp32(picture + (HasSound ? attach::SoundStoredSize(*this) : 0));
}

int32_t TBitmapObj::PackedImageSize() const {
  return AccuHandle < 0 ? 0 : Clamp32(int64_t{ImageDataSize()} + HeaderSize());
}

int32_t TBitmapObj::ProgressMax() const {
  // The unit depends on the kind: rows for a plain picture, whole kilobytes for everything else. A
  // picture of 480 rows with a sound of 64000 bytes gives 480 + 62 = 542.
  int32_t value;
  if (Kind == TBitmapRecord::kOle)
    value = OleDataSize / 1024;
  else if (HasVideo)
    value = attach::VideoFileSize(*this) / 1024;
  else if (IsMeta)
    value = attach::MetaDataSize(*this) / 1024;
  else
    value = Height();
  if (HasSound)
    value += attach::SoundRawSize(*this) / 1024;
  return value;
}

bool TBitmapObj::NeedsSave() const {
  // A newly recorded sound asks for a save without IsChanged being set, until SoundStored clears
  // its mark.
  return IsChanged || IsNew || attach::OleChanged(*this) || (HasSound && attach::SoundRecorded(*this));
}

std::string TBitmapObj::MethodName() const {
  switch (Method) {
  case kMethodHuffman:
    return "Huffman";
  case kMethodJpeg:
  case kMethodJpegFactor:
    return "JPEG-" + std::to_string(JpegFactor);
  case kMethodLzw:
    return "LZW";
  case kMethodCustom:
    return "Custom";
  default:
    return "none";
  }
}

// ---- Stored record ------------------------------------------------------------

TBitmapRecord TBitmapObj::RecordFields() const {
  // Shared by ToRecord and Store. It fills in everything but the payload bytes, of which it gives
  // only the size, since one caller copies them and the other lends them.
  TBitmapRecord r;
  r.versionTag = VersionTag;
  r.fileName = FileName;
  r.imageName = ImageName;
  r.imageType = ImageType;
  r.kind = Kind;
  r.method = Method;
  r.greyJpeg = GreyJpeg;
  r.note = Note;
  // Cut to what HeaderSize allows and never beyond the end of pBi. For a video or metafile
  // HeaderSize is 0, so no header is stored.
  r.header.assign(pBi.begin(), pBi.begin() + std::min<size_t>(pBi.size(), HeaderSize()));
  r.oleDataSize = OleDataSize;
  r.oleWidth = OleWidth;
  r.oleHeight = OleHeight;

  if (AccuIcon >= 0) {
    const std::string path = TempFileName("ICO", 1);
    // The thumbnail goes through a scratch TIFF file that is read back as bytes. If any step
    // fails, the entry is still stored, just with an empty thumbnail.
    const int result = path.empty() ? ZEVIMG_E_OPEN : SaveScratchPicture(AccuIcon, path, ZEVIMG_TIFF_LZW);
    if (result < 0) {
      RecordDiagnostic("TBitmapObj.Store", "IMG_Result <> 0", result);
    } else {
      int32_t size = 0;
      TMemBlock file(ReadMemFileHandle(path, size));
      TMemLock lock(file.get());
      if (lock.Holds(static_cast<size_t>(size)))
        r.thumbnail.assign(lock.data(), lock.data() + size);
      else
        RecordDiagnostic("TBitmapObj.Store", "pIconBits = nil", 0);
    }
    RemoveTempFile("ICO", 1);
  }

  if (HasSound)
    r.sound = attach::SoundRecordOf(*this);
  if (HasVideo) {
    r.video = attach::VideoRecordOf(*this);
    if (!r.video)
      RecordDiagnostic("TBitmapObj.Store", "no video record", 0);
  } else if (IsMeta) {
    r.metafile = attach::MetaRecordOf(*this);
  }
  r.payload.size = DataSize;
  if (!HasVideo && DataHandle == 0 && DataSize > 0)
    RecordDiagnostic("TBitmapObj.Store", "PStoreBits = nil", 0);
  return r;
}

namespace {
// The payload bytes of the locked block, or an empty span (with the
// diagnostic) when the block does not hold `size` bytes.
std::span<const uint8_t> PayloadBytes(const TMemLock &lock, int32_t size) {
  // The span points into the locked block and is valid only while the caller holds the lock.
  // Callers test data() and not the length, because a payload of size 0 is valid too.
  if (size >= 0 && lock.Holds(static_cast<size_t>(size)))
    return {lock.data(), static_cast<size_t>(size)};
  RecordDiagnostic("TBitmapObj.Store", "PStoreBits = nil", 0);
  return {};
}
}  // namespace

TBitmapRecord TBitmapObj::ToRecord() const {
  TBitmapRecord r = RecordFields();
  if (!HasVideo && DataHandle != 0) {
    TMemLock lock(DataHandle);
    if (const std::span<const uint8_t> bytes = PayloadBytes(lock, DataSize); bytes.data() != nullptr) {
      // Copied, so the record can outlive both the lock and the object's block.
      r.payload.data.assign(bytes.begin(), bytes.end());
      r.payload.present = true;
    }
  }
  return r;
}

void TBitmapObj::Store(TStream &stream) const {
  TBitmapRecord r = RecordFields();
  // The payload is written straight from its block, locked while the
  // record is written.
  std::optional<TMemLock> lock;
  if (!HasVideo && DataHandle != 0) {
    lock.emplace(DataHandle);
    if (const std::span<const uint8_t> bytes = PayloadBytes(*lock, DataSize); bytes.data() != nullptr) {
      r.payload.lent = bytes;
      r.payload.present = true;
    }
  }
  r.Store(stream);
  // The record's payload points into the locked block, so the lock may be dropped only after the
  // record has been written.
  lock.reset();
  // Comes last because it changes the sound after its record was taken. ToRecord leaves this step
  // out, so making a record does not clear the recorded mark.
  if (HasSound)
    attach::SoundStored(*this);
}

std::unique_ptr<TBitmapObj> TBitmapObj::FromRecord(const TBitmapRecord &r) {
  auto o = std::make_unique<TBitmapObj>();
  // The picture is not expanded here, so the entry is not Ready. The cleared change marks keep a
  // freshly loaded entry from asking for a save by itself.
  o->Ready = false;
  o->IsChanged = false;
  o->IsNew = false;
  o->VersionTag = r.versionTag;
  o->FileName = r.fileName;
  o->ImageName = r.imageName;
  o->ImageType = r.imageType;
  o->Kind = r.kind;
  o->Method = r.method;
  o->GreyJpeg = r.greyJpeg;
  o->PageCount = 1;
  o->IsOle = r.kind == TBitmapRecord::kOle;
  o->IsMeta = r.kind == TBitmapRecord::kMetafile;
  // Sound and video follow from what the record carries, while OLE and metafile follow from its
  // kind.
  o->HasSound = r.sound.has_value();
  o->HasVideo = r.video.has_value();
  o->Note = r.note;
  o->pBi = r.header;
  o->OleDataSize = r.oleDataSize;
  o->OleWidth = r.oleWidth;
  o->OleHeight = r.oleHeight;
  if (!r.thumbnail.empty()) {
    // A thumbnail that cannot be decoded is only noted; the entry loads without it.
    const int16_t icon = zevimg_load_memory(r.thumbnail.data(), r.thumbnail.size());
    if (icon < 0)
      RecordDiagnostic(".load", "IMG_decompress_bitmap_mem", icon);
    else
      o->AccuIcon = icon;
  }
  o->DataSize = r.payload.size;
  if (r.sound)
    attach::LoadSound(*o, *r.sound);
  if (r.video) {
    attach::LoadVideo(*o, *r.video, TempFileName("AVd", 5));
    // A video's bytes have gone to its attachment, so no payload block is made for the entry
    // itself.
    return o;
  }
  if (o->IsMeta && r.metafile)
    attach::LoadMeta(*o, *r.metafile);
  if (r.payload.present && r.payload.size >= 0) {
    o->DataHandle = zev_mem_alloc(static_cast<size_t>(r.payload.size) + ZEV_MEM_SLACK);
    if (o->DataHandle == 0) {
      RecordDiagnostic("TBitmapObj.Load", "LoadHandle = 0", 0);
    } else {
      TMemLock lock(o->DataHandle);
      // The block is sized by payload.size but the copy by the bytes present, and a damaged record
      // may have the two disagree. The check keeps a longer data part from running past the block.
      if (!lock.Holds(r.payload.data.size()))
        RecordDiagnostic("TBitmapObj.Load", "AccuComp (pLoadBits)", 0);
      else if (!r.payload.data.empty())
        std::memcpy(lock.data(), r.payload.data.data(), r.payload.data.size());
    }
  }
  return o;
}

std::unique_ptr<TStreamable> TBitmapObj::Load(TStream &stream) {
  // Reads the whole record before an object is made, so damage gives a null pointer and no
  // half-filled entry.
  const TBitmapRecord record = TBitmapRecord::Read(stream, LoadSummaryOnly());
  if (record.damaged) {
    RecordDiagnostic("TBitmapObj.Load", "damaged record", 0);
    return nullptr;
  }
  return FromRecord(record);
}

bool RegisterObjectTypes(TStoreTypeLoaders loaders) {
  SetThumbnailRelease(&ReleaseThumbnail);
  loaders.bitmapClass = typeid(TBitmapObj);
  loaders.bitmap = &TBitmapObj::Load;
  // A metafile loader the caller has already set is kept; the usual one is added only when there
  // is none.
  if (loaders.metafile == nullptr)
    TMetaObj::AddStreamLoader(loaders);
  return RegisterStoreTypes(loaders);
}

// ---- Loading from files -------------------------------------------------------

bool TBitmapObj::RefreshHeader() {
  // The header and colour table come from the library without touching the
  // picture's rows (a JPEG picture whose rows are not decoded yet stays so).
  const int needed = zevimg_header_size(AccuHandle);
  // A header has at least 40 bytes, so a smaller answer is an error code or unusable. pBi is
  // replaced only at the end, so failing here leaves it alone.
  if (needed < 40) {
    RecordDiagnostic("TBitmapObj.GetBitmapViaDLL", "IMG_result < 0", needed < 0 ? needed : ZEVIMG_E_ARG);
    return false;
  }
  std::vector<uint8_t> header(static_cast<size_t>(needed), 0);
  const int filled = zevimg_header(AccuHandle, header.data(), header.size());
  if (filled < 40) {
    RecordDiagnostic("TBitmapObj.GetBitmapViaDLL", "IMG_result < 0", filled < 0 ? filled : ZEVIMG_E_ARG);
    return false;
  }
  auto field = [&header](size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i)
      v |= static_cast<uint32_t>(header[at + i]) << (8 * i);
    return v;
  };
  const int32_t width = static_cast<int32_t>(field(4, 4));
  const int32_t height = RowCount(static_cast<int32_t>(field(8, 4)));
  const int bits = static_cast<int>(field(14, 2));
  const size_t headerBytes = bits <= 8 ? 40 + 4 * (size_t{1} << std::max(bits, 0)) : 40;
  // Brings the header to the length HeaderSize works out later, filling missing colours with
  // zeros: 4 bits give 40 + 4 * 16 = 104 bytes.
  header.resize(headerBytes, 0);
  // Bitmap rows are padded to whole groups of four bytes: 101 pixels of 24 bits are 2424 bits, and
  // (2424 + 31) / 32 * 4 gives 304 bytes. The product with the height is written back at offset
  // 20, where ImageDataSize and DataSize take it from.
  const int64_t rowSize = (int64_t{width} * bits + 31) / 32 * 4;
  const auto imageSize = static_cast<uint32_t>(std::min<int64_t>(rowSize * height, INT32_MAX));
  for (int i = 0; i < 4; ++i)
    header[20 + i] = static_cast<uint8_t>(imageSize >> (8 * i));
  pBi = std::move(header);
  return true;
}

// Replaces the current picture by one page of a file. Gives 1 for success, the library's negative
// code when the file cannot be opened as a picture, and 0 when the old picture cannot be deleted
// or the header cannot be read. Ready and PictureFromSource become true only at the end, so a
// failure leaves the entry not Ready.
int TBitmapObj::GetBitmapViaDLL(const std::string &path, int page) {
  Ready = false;
  if (AccuHandle >= 0) {
    if (!CheckImageResult(Clamp16(zevimg_delete(AccuHandle))))
      return 0;
  }
  AccuHandle = -1;
  PictureFromSource = false;
  pBi.clear();
  if (DataHandle != 0)
    SafeGlobalFree(DataHandle);
  DataHandle = 0;
  Ui().SetStatusText("Decompressing...");

  int32_t fileSize = 0;
  // A JPEG picture is checked and decoded at the smallest reduced size that
  // still covers its thumbnail; its full rows are decoded only when
  // something needs them (packing by another route, showing it large,
  // editing, exporting).
  const int16_t handle = AccuCreate(path, fileSize, page, &ThumbnailPreviewSize, nullptr);
  if (handle < 0) {
    RecordDiagnostic("TBitmapObj.GetBitmapViaDLL", "AccuHandle < 0", handle);
    return handle;
  }
  AccuHandle = handle;
  // Page counts from 0 here, while CurrentPage counts from 1.
  CurrentPage = Clamp16(page + 1);

  if (!RefreshHeader())
    return 0;
  DataSize = HeaderField(20, 4);
  int32_t width = HeaderField(4, 4), height = RowCount(HeaderField(8, 4));

  // Width and height are changed in place, and the fitted size is what MakeThumbnail shrinks
  // further below.
  FitDisplaySize(width, height);
  DisplayWidth = Clamp16(width);
  DisplayHeight = Clamp16(height);

  Ui().SetStatusText("Adjusting...");
  if (AccuIcon >= 0)
    zevimg_delete(AccuIcon);
  AccuIcon = MakeThumbnail(handle, width, height);
  // A picture without a thumbnail is still usable, so this does not fail the load; the error code
  // is replaced by the plain -1 mark.
  if (AccuIcon < 0) {
    RecordDiagnostic("TBitmapObj.GetBitmapViaDLL", "IMG_result < 0", AccuIcon);
    AccuIcon = -1;
  }
  Ui().SetStatusText("Any second now...");
  DisplayStale = true;
  Ready = true;
  PictureFromSource = true;
  return 1;
}

int TBitmapObj::LoadPage(const std::string &path, int page, bool interactive) {
  // The kind is settled by tests in a fixed order, with the vector file test before the
  // extensions. When none fits, Kind keeps the value it had and the switch goes by that.
  const std::string ext = UpperCase(Extension(path));
  if (attach::IsVectorFile(path) || ext == "WMF")
    Kind = TBitmapRecord::kMetafile;
  else if (ext == "DCX")
    Kind = TBitmapRecord::kBitmap;
  else if (IsClipFile(path))
    Kind = TBitmapRecord::kVideo;
  else if (ext == "OLE")
    Kind = TBitmapRecord::kOle;

  switch (Kind) {
  case TBitmapRecord::kOle: {
    if (!attach::OpenOle(*this, path, "Ole Window")) {
      // An empty clipboard is no failure: the paste just makes nothing.
      if (!attach::IsOlePastePath(path))
        AppMessageBox("Can not create OLE object!", "ShowSlide Note:", ZEV_MB_ICONINFORMATION);
      return 0;
    }
    IsOle = true;
    if (AccuIcon >= 0)
      zevimg_delete(AccuIcon);
    AccuIcon = ResourcePicture(kResourceOleThumb);
    break;
  }
  case TBitmapRecord::kVideo:
    if (!attach::OpenVideo(*this, path, interactive))
      return 0;
    HasVideo = true;
    ImageType = 16;
    if (AccuIcon >= 0)
      zevimg_delete(AccuIcon);
    // A frame of the clip; the video picture when none can be grabbed.
    AccuIcon = attach::VideoThumbnail(*this);
    if (AccuIcon < 0)
      AccuIcon = ResourcePicture(kResourceVideoThumb);
    Ready = true;
    break;
  case TBitmapRecord::kMetafile:
    // Only a WMF file is already a metafile; the other vector files are converted on the way in.
    if (!attach::OpenMetaFile(*this, path, ext != "WMF"))
      return 0;
    IsMeta = true;
    ImageType = 18;
    Ready = true;
    break;
  default: {
    // PNG and WebP keep the library's own codes (20, 21), beyond the table.
    ImageType = Clamp16(zevimg_identify_file(path.c_str(), 1));
    const int low = ImageType & 0xFF;
    // Pages are counted only on the first load, so turning pages keeps PageCount, and only for
    // picture types within this range.
    if (!IsLoaded && low >= ZEVIMG_TIFF_HUFFMAN && low <= ZEVIMG_DCX) {
      PageCount = CountPages(path);
      Ui().SetPageScrollPos(CurrentPage, true);
    }
    const int r = GetBitmapViaDLL(path, page);
    if (r == 1) {
      if (interactive) {
        Ui().SetPageScrollRange(1, PageCount, true);
        Ui().SetPageScrollPos(CurrentPage, true);
      }
      IsLoaded = true;
      return 1;
    }
    // The result is 0 either way; interactive only decides whether the user is told why.
    if (interactive) {
      if ((r == -2 || r == -6) && ext == "WPG")
        Ui().ShowSystemNote(kPageWordPerfect);
      else
        Ui().ShowSystemError(kPageFormatNotAllowed);
    }
    return 0;
  }
  }
  IsLoaded = true;
  return 1;
}

// Makes a separate picture by saving the thumbnail to a scratch file and loading it again. The
// caller owns the new handle and AccuIcon is untouched; a failure gives -1.
int16_t TBitmapObj::CopyThumbnail() const {
  if (AccuIcon < 0)
    return -1;
  const std::string path = TempFileName("ICO", 0);
  if (path.empty())
    return -1;
  int16_t copy = -1;
  if (SaveScratchPicture(AccuIcon, path, ZEVIMG_DIB) >= 0)
    copy = zevimg_load(path.c_str());
  DeleteFile(path);
  return copy < 0 ? int16_t{-1} : copy;
}

// ---- Drawing ------------------------------------------------------------------

void TBitmapObj::ShowBitmap() {
  if (Ready && g_drawing)
    g_drawing->ShowBitmap(*this);
}

void TBitmapObj::PrintBitmap(uintptr_t dc, int x, int y, int width, int height, bool withText) {
  if (AccuHandle < 0) {
    RecordDiagnostic("TBitmapObj.PrintBitmap", "AccuHandle < 0", AccuHandle);
    return;
  }
  if (g_drawing)
    g_drawing->PrintBitmap(*this, dc, x, y, width, height, withText);
}

void TBitmapObj::CopyToClipboard() {
  if (g_drawing)
    g_drawing->CopyToClipboard(*this);
}

// ---- Summary ------------------------------------------------------------------

namespace {

// The values of an entry's summary, without its thumbnail.
TInfoValues InfoValues(const TBitmapObj &o, bool working) {
  TInfoValues v;
  v.isVideo = o.HasVideo;
  v.hasSound = o.HasSound;
  v.hasNote = o.HasNote();
  v.working = working;
  v.fileName = o.FileName;
  v.key = o.ImageName;
  v.methodText = o.MethodName();
  v.uncompressedSize = o.TotalSize();
  v.storedSize = o.StoredSize();
  // A metafile is listed with 1 colour, although Colours() would answer 256 for it.
  if (o.HasVideo)
    v.colours = attach::VideoColours(o);
  else if (o.IsMeta)
    v.colours = 1;
  else
    v.colours = Clamp16(o.Colours());
  v.width = Clamp16(o.Width());
  v.height = Clamp16(o.Height());
  return v;
}

}  // namespace

std::unique_ptr<TInfoObj> MakeInfo(const TBitmapObj &o, bool working) {
  // Set here as well, so that the summary's thumbnail can be released even if RegisterObjectTypes
  // has not run.
  SetThumbnailRelease(&ReleaseThumbnail);
  TInfoValues v = InfoValues(o, working);
  v.thumbnail = o.CopyThumbnail();
  if (v.thumbnail >= 0) {
    int32_t bits = 0;
    // Only the bit depth is wanted; the block that zevimg_info returns is freed at once. Copies of
    // 8 bits and more are then dithered, which leaves the entry's own thumbnail alone because this
    // is a copy.
    zev_mem_free(zevimg_info(v.thumbnail, nullptr, nullptr, &bits));
    if (bits > 7)
      zevimg_diffusion_color(v.thumbnail);
  } else {
    // This can itself be -1, when no drawing object is set.
    v.thumbnail = ResourcePicture(kResourceNoThumb);
  }
  return std::make_unique<TInfoObj>(v);
}

// Takes the thumbnail bytes out of the record, which the caller gets back without them. They are
// handed to the summary still packed, and the entry object made for the other values is gone on
// return. A damaged record gives null and stays unchanged.
std::unique_ptr<TInfoObj> MakeListedInfo(TBitmapRecord &record) {
  if (record.damaged)
    return nullptr;
  // The entry object is made without its thumbnail, so nothing is decoded.
  std::vector<uint8_t> thumbnail = std::move(record.thumbnail);
  record.thumbnail.clear();
  const std::unique_ptr<TBitmapObj> o = TBitmapObj::FromRecord(record);
  auto info = std::make_unique<TInfoObj>(InfoValues(*o, false));
  info->SetStoredThumbnail(std::move(thumbnail));
  return info;
}

}  // namespace zev
