// The media command interface: command strings in the mciSendString form
// ("open new type waveaudio alias NewWav wait", "record NewWav", ...) sent to
// the program's media devices ("waveaudio" and the "AVIVideo" clip player,
// whose surfaces video_surface.h describes), error numbers with their texts,
// and the sndPlaySound-style playing of a wave file held in memory or on disk.
#ifndef ZEV_MCI_MCI_H
#define ZEV_MCI_MCI_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zev::mci {

// Error numbers; 0 is success.
enum Error : uint32_t {
  kOk = 0,
  kInvalidDeviceId = 257,
  kUnrecognizedKeyword = 259,
  kUnrecognizedCommand = 261,
  kHardware = 262,
  kInvalidDeviceName = 263,
  kOutOfMemory = 264,
  kDeviceOpen = 265,
  kCannotLoadDriver = 266,
  kMissingCommandString = 267,
  kBadInteger = 270,
  kMissingParameter = 273,
  kUnsupportedFunction = 274,
  kFileNotFound = 275,
  kDeviceNotReady = 276,
  kInternal = 277,
  kOutOfRange = 282,
  kCannotReadFile = 292,
  kCannotWriteFile = 293,
  kMissingDeviceName = 294,
  kInvalidFile = 304,
  kWaveInputsInUse = 322,
  kWaveOutputsInUse = 320,
};

// Sends one command. The reply (status values, "true"/"false" of capability
// queries) goes to `reply`, which is cleared first. Returns the error number.
// Never blocks for long: a sound server that does not answer within about
// 1.5 s counts as no device (kHardware). Safe to call from any thread.
uint32_t SendString(std::string_view command, std::string &reply);
// The text of an error number; empty for a number that is no error of ours.
std::string GetErrorString(uint32_t error);

// Plays a RIFF wave file from memory (the bytes are copied), waiting for the
// end when `synchronous`, else in the background; a sound still playing in
// the background is stopped first. False when the bytes are no playable
// wave or no sound server can be reached.
bool PlaySound(std::span<const uint8_t> riff, bool synchronous);
// The same for a wave file on disk.
bool PlaySoundFile(const std::string &path, bool synchronous);
// Stops a sound playing in the background (nothing when none plays).
void StopSound();

}  // namespace zev::mci

#endif  // ZEV_MCI_MCI_H
