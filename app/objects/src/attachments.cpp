// The entry's calls into its sound, video, OLE and metafile objects.
#include "attachments.h"

#include "zev/objects/accucomp.h"
#include "zev/objects/avi_obj.h"
#include "zev/objects/ole_obj.h"
#include "zev/objects/wav_obj.h"

#include <zev/metafile/filter_bridge.h>
#include <zev/metafile/meta_obj.h>
#include <zev/support/diagnostics.h>
#include <zev/support/ui_seam.h>
#include <zev/mci/mci.h>
#include <zev/mci/video_surface.h>
#include <zevimg/zevimg.h>

#include <QImage>

#include <algorithm>

namespace zev {

namespace attach {

namespace {
void Missing(const char *what) { RecordDiagnostic("TBitmapObj", what, 0); }
}  // namespace

// ---- Sound

void LoadSound(TBitmapObj &o, TSoundRecord record) { o.WavObj = TWavObj::FromRecord(record); }
// An entry without a sound gives an empty optional, which stays distinct from a sound whose record
// has zero sizes.
std::optional<TSoundRecord> SoundRecordOf(const TBitmapObj &o) {
  if (!o.WavObj)
    return std::nullopt;
  return o.WavObj->ToRecord();
}
// Belongs after the record from SoundRecordOf has been written: it moves a method-4 block back to
// the wave side and clears the recorded mark. Calling it earlier would change the sound before it
// is stored.
void SoundStored(const TBitmapObj &o) {
  if (o.WavObj)
    o.WavObj->MarkStored();
}
int32_t SoundRawSize(const TBitmapObj &o) { return o.WavObj ? o.WavObj->RawSize() : 0; }
int32_t SoundStoredSize(const TBitmapObj &o) { return o.WavObj ? o.WavObj->StoredSize() : 0; }
bool SoundRecorded(const TBitmapObj &o) { return o.WavObj && o.WavObj->IsRecorded(); }
// Answers false when there is no sound object. AccuComp only records a diagnostic for that while
// packing, but fails the whole entry while expanding. The method passed on has already been
// through EffectiveMethod there, and progress is reported only when packing.
bool PackSound(TBitmapObj &o, bool compress) {
  return o.WavObj && o.WavObj->AccuCompWav(compress, o.Method, compress ? &UpdateProc : nullptr);
}

// ---- Video

void LoadVideo(TBitmapObj &o, TVideoRecord record, const std::string &) {
  o.AVIObj = TAVIObj::FromRecord(record);
}
std::optional<TVideoRecord> VideoRecordOf(const TBitmapObj &o) {
  if (!o.AVIObj)
    return std::nullopt;
  return o.AVIObj->ToRecord();
}
// After packing a video, AccuComp divides this by 1024 to get the base on which the sound's
// progress continues: 5242880 bytes give 5120.
int32_t VideoFileSize(const TBitmapObj &o) { return o.AVIObj ? o.AVIObj->FileSize : 0; }
int32_t VideoStoredSize(const TBitmapObj &o) { return o.AVIObj ? o.AVIObj->AVICompSize : 0; }
int32_t VideoWidth(const TBitmapObj &o) { return o.AVIObj ? o.AVIObj->SourceWidth : 0; }
int32_t VideoHeight(const TBitmapObj &o) { return o.AVIObj ? o.AVIObj->SourceHeight : 0; }
// The colour count of a clip's frames (true colour).
int16_t VideoColours(const TBitmapObj &) { return 0; }
// Unlike PackSound, this passes on the store format chosen by ChooseStoreFormat, not the entry's
// method.
bool PackVideo(TBitmapObj &o, int16_t storeFormat, bool compress) {
  return o.AVIObj && o.AVIObj->AccuComp(compress, storeFormat, compress ? &UpdateProc : nullptr);
}
// The clip is opened in a local object and handed to the entry only on success, so a failed open
// leaves the entry's present video in place.
bool OpenVideo(TBitmapObj &o, const std::string &path, bool interactive) {
  auto video = std::make_unique<TAVIObj>(path);
  uint32_t error = 0;
  if (!video->OpenAVI(path, &error)) {
    // Without a device the user was told already; a clip that does not open
    // (no decoder for it, a damaged file) says why.
    if (interactive && error != mci::kCannotLoadDriver) {
      const std::string text = mci::GetErrorString(error);
      AppMessageBox(text.empty() ? "UNKNOWN" : text, " MCI error:", ZEV_MB_ICONINFORMATION);
    }
    return false;
  }
  // Positions count from 0: 250 frames give the range 0 to 249, and a clip with no frames gives 0
  // to 0.
  if (interactive) {
    // The page scroll bar moves through the clip's frames.
    Ui().SetPageScrollRange(0, std::max<int>(video->FrameCount - 1, 0), false);
    Ui().SetPageScrollPos(0, true);
  }
  o.AVIObj = std::move(video);
  return true;
}

int16_t VideoThumbnail(const TBitmapObj &o) {
  if (!o.AVIObj || o.AVIObj->SourceWidth <= 0 || o.AVIObj->SourceHeight <= 0)
    return -1;
  // Working copies, because FitThumbnailSize changes its arguments in place and the clip must keep
  // its source size.
  int32_t w = o.AVIObj->SourceWidth, h = o.AVIObj->SourceHeight;
  FitThumbnailSize(w, h);
  mci::VideoFrame frame;
  // The frame is taken a tenth of the way in: frame 25 of 250, or frame 0 when there are fewer
  // than 10.
  if (mci::GrabVideoFrame(o.AVIObj->ClipPath(), o.AVIObj->FrameCount / 10, w, h, frame) != mci::kOk)
    return -1;
  return zevimg_from_pixels(frame.width, frame.height, 32, frame.pixels.data(),
                            static_cast<size_t>(frame.width) * 4, nullptr, 0);
}

// ---- Metafile

void LoadMeta(TBitmapObj &o, const TMetafileRecord &record) { o.MetaObj = TMetaObj::FromRecord(record); }
std::optional<TMetafileRecord> MetaRecordOf(const TBitmapObj &o) {
  if (!o.MetaObj)
    return std::nullopt;
  return o.MetaObj->StoreRecord();
}
int32_t MetaWidth(const TBitmapObj &o) { return o.MetaObj ? o.MetaObj->Width() : 0; }
int32_t MetaHeight(const TBitmapObj &o) { return o.MetaObj ? o.MetaObj->Height() : 0; }
int32_t MetaDataSize(const TBitmapObj &o) { return o.MetaObj ? o.MetaObj->DataSize() : 0; }
bool IsVectorFile(const std::string &path) { return MetaFileKind(path) == kKindVectorDrawing; }
bool OpenMetaFile(TBitmapObj &o, const std::string &path, bool convert) {
  auto meta = std::make_unique<TMetaObj>();
  if (!(convert ? meta->OpenMetaViaDLL(path) : meta->OpenMeta(path)))
    return false;
  // RGB32 matches the 32 bits per pixel passed to zevimg_from_pixels below; the row stride comes
  // from the image itself.
  const QImage thumb = meta->RenderThumbnail().convertToFormat(QImage::Format_RGB32);
  if (!thumb.isNull()) {
    // The entry owns its icon handle, so the old one is released before being replaced. A null
    // thumbnail skips this and keeps the old icon.
    if (o.AccuIcon >= 0)
      zevimg_delete(o.AccuIcon);
    const int16_t icon = zevimg_from_pixels(thumb.width(), thumb.height(), 32, thumb.constBits(),
                                            static_cast<size_t>(thumb.bytesPerLine()), nullptr, 0);
    // Any negative error code becomes -1, the value for no icon.
    o.AccuIcon = icon < 0 ? int16_t{-1} : icon;
  }
  o.MetaObj = std::move(meta);
  return true;
}
bool SaveMeta(TBitmapObj &o, const std::string &path) {
  if (!o.MetaObj) {
    Missing("no metafile to store");
    return false;
  }
  return o.MetaObj->SaveAs(path);
}
// A metafile object already attached, such as one made by LoadMeta, is reused, and the expanded
// payload is opened into it.
bool OpenMetaPayload(TBitmapObj &o, const std::string &path) {
  if (!o.MetaObj)
    o.MetaObj = std::make_unique<TMetaObj>();
  return o.MetaObj->OpenMeta(path);
}

// ---- OLE object

bool IsOlePastePath(const std::string &path) {
  return path.find("Paste.ole") != std::string::npos || path.find("PasteLnk.ole") != std::string::npos;
}

// The entry's previous object is replaced at once, so after a failure the entry holds no OLE
// object.
bool OpenOle(TBitmapObj &o, const std::string &path, const char *title) {
  o.OleObj = TOleObj::Create(title, path);
  if (!o.OleObj)
    return false;
  // A paste that found no object on the clipboard makes no entry.
  if (IsOlePastePath(path) && o.OleObj->Document().objects.empty()) {
    o.OleObj.reset();
    return false;
  }
  o.OleObj->QueryExtent();
  // PackPicture derives its progress base from this size: 300000 bytes give 292.
  o.OleDataSize = o.OleObj->QuerySize();
  o.OleWidth = o.OleObj->ExtentWidth();
  o.OleHeight = o.OleObj->ExtentHeight();
  return true;
}
bool SaveOle(TBitmapObj &o, const std::string &path) {
  if (!o.OleObj) {
    Missing("no OLE object to store");
    return false;
  }
  return o.OleObj->SaveAs(path);
}
bool OleChanged(const TBitmapObj &o) { return o.OleObj && o.OleObj->IsModified(); }

}  // namespace attach
}  // namespace zev
