// The one place where the entry object calls its sound, video, OLE and
// metafile attachments. Each call works on the attachment object when it is
// there and otherwise on the stored record the entry carries for it.
#ifndef ZEV_OBJECTS_ATTACHMENTS_H
#define ZEV_OBJECTS_ATTACHMENTS_H

#include <cstdint>
#include <optional>
#include <string>

#include "zev/objects/bitmap_obj.h"

namespace zev::attach {

// ---- Sound
void LoadSound(TBitmapObj &object, TSoundRecord record);
std::optional<TSoundRecord> SoundRecordOf(const TBitmapObj &object);
// After the entry's record was written from SoundRecordOf: the sound takes the
// same steps its own Store takes (a method-4 block goes back to the wave side,
// the recorded mark is cleared).
void SoundStored(const TBitmapObj &object);
int32_t SoundRawSize(const TBitmapObj &object);
int32_t SoundStoredSize(const TBitmapObj &object);
bool SoundRecorded(const TBitmapObj &object);
// Packs or expands the sound with the entry's method.
bool PackSound(TBitmapObj &object, bool compress);

// ---- Video
void LoadVideo(TBitmapObj &object, TVideoRecord record, const std::string &scratchName);
std::optional<TVideoRecord> VideoRecordOf(const TBitmapObj &object);
int32_t VideoFileSize(const TBitmapObj &object);
int32_t VideoStoredSize(const TBitmapObj &object);
int32_t VideoWidth(const TBitmapObj &object);
int32_t VideoHeight(const TBitmapObj &object);
int16_t VideoColours(const TBitmapObj &object);
bool PackVideo(TBitmapObj &object, int16_t storeFormat, bool compress);
// Makes and opens the video object for a clip file (LoadPage).
bool OpenVideo(TBitmapObj &object, const std::string &path, bool interactive);
// A thumbnail picture of a frame a tenth into the clip; -1 when none.
int16_t VideoThumbnail(const TBitmapObj &object);

// ---- Metafile
void LoadMeta(TBitmapObj &object, const TMetafileRecord &record);
std::optional<TMetafileRecord> MetaRecordOf(const TBitmapObj &object);
int32_t MetaWidth(const TBitmapObj &object);
int32_t MetaHeight(const TBitmapObj &object);
int32_t MetaDataSize(const TBitmapObj &object);
// The metafile module's file-kind test gives 3 (a vector file it converts).
bool IsVectorFile(const std::string &path);
// Makes the metafile object for a file (converted unless it is a metafile)
// and its thumbnail; false when it cannot.
bool OpenMetaFile(TBitmapObj &object, const std::string &path, bool convert);
// Writes the metafile (SaveAs) / opens an expanded payload (OpenMeta).
bool SaveMeta(TBitmapObj &object, const std::string &path);
bool OpenMetaPayload(TBitmapObj &object, const std::string &path);

// ---- OLE object
// A path of the OLE command's paste ("Paste.ole", "PasteLnk.ole").
bool IsOlePastePath(const std::string &path);
// False also when a paste path found nothing to paste.
bool OpenOle(TBitmapObj &object, const std::string &path, const char *title);
bool SaveOle(TBitmapObj &object, const std::string &path);
bool OleChanged(const TBitmapObj &object);

}  // namespace zev::attach

#endif  // ZEV_OBJECTS_ATTACHMENTS_H
