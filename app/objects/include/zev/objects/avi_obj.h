// TAVIObj: the video clip of a video entry. It remembers the clip's file
// and sizes, holds the clip's stored bytes (the AVI file itself, or an LH5
// packed file of it), reads and writes the video record inside the entry's
// record, and writes the clip back to a scratch file for playing. Playback
// goes through the media layer under the one alias "NewAVI" of the program;
// windows are the media layer's surface numbers.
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

  // Opens the clip `path` for playing under "NewAVI" (closing a clip open
  // there before): "Video driver not detected" without a video device;
  // false, with the error number in `error`, when the clip does not open.
  // FileSize, FrameCount and the source size are taken from the clip.
  bool OpenAVI(const std::string &path, uint32_t *error = nullptr);
  void CloseAVI();
  // Whether the media layer has a video device.
  bool CheckMCI();

  // Playback; each does nothing unless DeviceOpen. Failed commands show
  // the command and its error.
  // Shows the frame at the position in `window`, centred in it.
  void Cue(uint32_t window);
  // Plays from the position in `window` and returns at once; FinishPlay
  // after the play ended goes back to where it started.
  void PlayInWindow(uint32_t window);
  // Plays from frame 0 in a window of its own (returns at once).
  void PlayDefault();
  // True while the clip plays.
  bool Playing();
  void FinishPlay();
  // Draws the current frame into `window` again.
  void Update(uint32_t window);
  void Realize(bool foreground);
  void SeekTo(int frame);
  void Stop();
  int Position();
  // Frames of the clip (FrameCount := it); 0 when it cannot be told.
  int Length();
  int PaletteHandle();
  // The colour count of the clip's palette (0: true colour, no palette).
  int Colours();
  void Configure();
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

  // Whether expanding opens the clip for playing (an export only needs its
  // bytes, also where no decoder for the clip is installed).
  bool OpenAfterExpanding = true;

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
  bool send(const std::string &command, std::string *reply = nullptr);
  int number(const std::string &command);
  void centre();
  bool expand(int16_t storeFormat);
  std::string playPath_;  // the expanded clip ("AVs" 2) once written
  // A link without double quotes in its name to a clip whose path has one
  // (the open command cannot carry it), while the clip is open.
  std::string quoteFreeLink_;
  void removeQuoteFreeLink();
  int playedFrom_ = -1;   // where the play PlayInWindow started began
  bool damaged_ = false;
};

}  // namespace zev

#endif  // ZEV_OBJECTS_AVI_OBJ_H
