// TWavObj: the sound attached to an entry. It holds the bytes of a RIFF wave
// file (the form that plays) and their stored form (the same bytes, or an LH5
// packed file of them), and reads and writes the sound record inside the
// entry's record. Recording and playing go through the media layer.
#ifndef ZEV_OBJECTS_WAV_OBJ_H
#define ZEV_OBJECTS_WAV_OBJ_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <zev/host.h>

#include "zev/store/bitmap_record.h"
#include "zev/store/stream.h"

namespace zev {

// Progress procedure handed to the packer (may be null).
using TPackProgress = void (*)(uint16_t progress);

class TWavObj {
public:
  // Storage method that keeps the wave file itself as the stored data.
  static constexpr uint8_t kMethodRaw = 4;

  // Init: no data, method 4.
  TWavObj();
  // Done: both blocks freed.
  ~TWavObj();
  TWavObj(const TWavObj &) = delete;
  TWavObj &operator=(const TWavObj &) = delete;

  // Reads a sound record at the stream's position. In summary mode the
  // stored bytes are skipped (the stream ends up just past the record, so a
  // video or payload that follows reads from the right place) and no block
  // is made. Never null; a record that does not fit its stream comes back
  // Damaged() with what could be read, and the stream is left where reading
  // stopped. The first form uses LoadSummaryOnly().
  static std::unique_ptr<TWavObj> Load(TStream &stream);
  static std::unique_ptr<TWavObj> Load(TStream &stream, bool summaryOnly);
  // Writes the sound record: RiffSize, CompSize, chunk count and chunks.
  // Without stored data the message "RiffCompHandle = 0" is shown and an
  // empty record (sizes 0, chunk count 0) is written, so the entry stays
  // readable; with method 4 the wave block itself is stored when it has
  // already been moved back. Afterwards a method-4 block moves back to the
  // wave side and the recorded mark is cleared.
  void Store(TStream &stream);

  // The value form kept by the store (summary loads, index checks). An
  // entry that writes the record from this form calls MarkStored() once it
  // is written: the method-4 block moves back and the recorded mark goes,
  // as after Store.
  TSoundRecord ToRecord() const;
  void MarkStored();
  static std::unique_ptr<TWavObj> FromRecord(const TSoundRecord &record);

  // Packing (compress, inside the compression thread: "WVs"/"WVd" 1, the
  // packer yields every 1024 bytes) or expanding (main thread: the stored
  // bytes go to "WVx" 1, which stays until the catalog closes). `method` is
  // the entry's storage method; 4 keeps the wave bytes as they are. False on
  // failure (diagnostic or message as the sound's own rules say).
  bool AccuCompWav(bool compress, uint8_t method, TPackProgress progress = nullptr);
  // Packing on the main thread without yielding ("WVs"/"WVd" 3).
  bool QuickCompWav(uint8_t method);

  // Replaces the wave bytes (the recorder's file, tests). The stored form
  // is left alone until the next packing. False when out of memory.
  bool SetWaveBytes(std::span<const uint8_t> bytes);
  // Reads the recorder's file "ZevObj.wav" (in the scratch directory) as the
  // wave bytes; false with a message when it is missing or unreadable.
  bool GetWavData();
  // Path of the recorder's file.
  static std::string RecordingPath();

  // The sound device (alias "NewWav"): closed and opened anew, then asked
  // whether it can record and play. False when it does not open (no sound
  // server). Recording and playing open it on first use.
  bool OpenDevice();
  // Starts recording into the device after what it already holds, so a
  // second take is appended. False (with the messages of the failing
  // command or of the missing capability) when it does not start.
  bool StartRecording();
  // Ends recording.
  void Stop();
  // While recording: stops, saves the device's wave as the recorder's file
  // and reads that file as the wave bytes. False otherwise or on failure.
  bool SaveRecording();
  // Plays the wave bytes from memory, waiting for the end when
  // `synchronous`. Nothing without wave bytes.
  void Play(bool synchronous);
  // Stops the device when it is recording or playing.
  void StopIfBusy();

  // Derived values.
  int32_t RawSize() const { return RiffSize; }
  int32_t StoredSize() const { return CompSize; }
  // RiffSize div 1024; with no size yet the recorder's file is read first.
  int32_t SizeKiB();
  bool IsRecorded() const { return Recorded != 0; }
  // The record read by Load did not fit its stream.
  bool Damaged() const { return damaged_; }

  // Fields.
  int32_t RiffSize = 0;
  int32_t CompSize = 0;
  uint8_t Method = kMethodRaw;
  ZevMem RiffCompHandle = 0;  // stored bytes; 0 when none
  ZevMem RiffHandle = 0;      // wave file bytes; 0 when none
  int16_t Recorded = 0;
  int16_t Recording = 0;
  bool CanRecord = false;
  bool CanPlay = false;
  bool DeviceOpen = false;

private:
  // Sends a command; on an error shows the command and the error text and
  // answers false. `reply` gets the device's answer.
  bool sendChecked(const std::string &command, std::string *reply = nullptr);
  bool pack(uint8_t method, unsigned scratchNumber, bool yield, TPackProgress progress,
            const char *location);
  bool expand(uint8_t method);
  bool damaged_ = false;
  // RiffHandle holds the stored bytes moved back from RiffCompHandle.
  bool storedInWave_ = false;
  // Method was set by packing or expanding (not just the default of Load).
  bool methodKnown_ = false;
};

}  // namespace zev

#endif  // ZEV_OBJECTS_WAV_OBJ_H
