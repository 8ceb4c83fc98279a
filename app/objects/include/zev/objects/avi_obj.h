// TAVIObj: the video clip of a video entry. It remembers the clip's file
// and sizes, holds the clip's stored bytes (the AVI file itself, or an LH5
// packed file of it), reads and writes the video record inside the entry's
// record, and writes the clip back to a scratch file for playing. Playback
// goes through the media layer.
#ifndef ZEV_OBJECTS_AVI_OBJ_H
#define ZEV_OBJECTS_AVI_OBJ_H

#include <cstdint>
#include <memory>
#include <string>

#include <zev/host.h>

#include "zev/objects/wav_obj.h"
#include "zev/store/bitmap_record.h"
#include "zev/store/stream.h"

namespace zev {

class TAVIObj {
public:
  // Storage format that keeps the clip file itself as the stored data; any
  // other format packs it through LH5.
  static constexpr int16_t kFormatRaw = 1;

  // Init(path): FileName := path; sizes from the file when it exists.
  explicit TAVIObj(std::string path);
  // The object an entry's Load makes: named for the scratch name "AVd" 5.
  static std::unique_ptr<TAVIObj> ForLoading();
  // Done: the stored block is freed.
  ~TAVIObj();
  TAVIObj(const TAVIObj &) = delete;
  TAVIObj &operator=(const TAVIObj &) = delete;

  // Reads the video record at the stream's position. In summary mode the
  // stored bytes are skipped (the place in the stream is kept), no block is
  // made and a leftover file named FileName is deleted. False when the
  // record does not fit its stream (Damaged() is then set). The first form
  // uses LoadSummaryOnly().
  bool Load(TStream &stream);
  bool Load(TStream &stream, bool summaryOnly);
  // Writes the video record: FileSize, AVICompSize, chunk count, chunks.
  // Without stored data "DataHandle = 0" is shown and an empty record
  // (sizes 0, chunk count 0) is written, so the entry stays readable.
  void Store(TStream &stream);

  TVideoRecord ToRecord() const;
  static std::unique_ptr<TAVIObj> FromRecord(const TVideoRecord &record);

  // Packing (compress, in the compression thread): the clip file becomes the
  // stored bytes, packed through "AVd" 1 unless `storeFormat` is 1.
  // Expanding (main thread): the stored bytes become the playable file
  // "AVs" 2, through "AVd" 1 and the unpacker unless `storeFormat` is 1; the
  // clip is then opened from it. False on failure.
  bool AccuComp(bool compress, int16_t storeFormat, TPackProgress progress = nullptr);

  // Opens the clip `path` for playing: FileSize := its size; false when the
  // file is missing or empty. (Playback commands come with the media layer.)
  bool OpenAVI(const std::string &path);
  void CloseAVI();
  // The file that holds the clip now: the playable copy once the stored
  // clip was expanded, else FileName.
  const std::string &ClipPath() const;

  // Copies the clip to `path` (the catalog's export of a video entry).
  // Messages: "Source and Destination are the same" ("Export AVI error"),
  // "Unable to open file", "Unable to create file", "Error reading file",
  // "Error writing file"; true when copied.
  bool Export(const std::string &path);

  // Derived values.
  int32_t SizeKiB() const { return FileSize / 1024; }
  bool Damaged() const { return damaged_; }

  // Fields.
  std::string FileName;
  bool DeviceOpen = false;
  int16_t FrameCount = 0;
  int32_t FileSize = 0;
  int32_t AVICompSize = 0;
  ZevMem DataHandle = 0;
  int16_t SourceWidth = 0, SourceHeight = 0;

private:
  bool pack(int16_t storeFormat, TPackProgress progress);
  bool expand(int16_t storeFormat);
  std::string playPath_;  // the expanded clip ("AVs" 2) once written
  bool damaged_ = false;
};

}  // namespace zev

#endif  // ZEV_OBJECTS_AVI_OBJ_H
