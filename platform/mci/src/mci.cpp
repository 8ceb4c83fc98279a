// The command dispatcher: open devices by alias, the wave device's commands,
// the error texts and the sndPlaySound-style player.
#include "zev/mci/mci.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "pulse.h"
#include "video_device.h"
#include "wave_device.h"
#include "zev/mci/command.h"
#include "zev/mci/riff_wave.h"

namespace zev::mci {

namespace {

// A server that does not answer within this time counts as none.
constexpr int kServerTimeoutMs = 1500;

// The device types the program asks for; "waveaudio" and the clip player
// ("digitalvideo", "AVIVideo") have devices.
constexpr std::array<std::string_view, 12> kKnownTypes = {
    "cdaudio", "dat",       "digitalvideo", "MMMovie",  "other", "overlay",
    "scanner", "sequencer", "vcr",          "videodisc", "waveaudio", "AVIVideo"};

// Changes A to Z only, whatever the locale, so the table keys made from aliases stay stable.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// The whole word must be a number of at least 0: "12a" leaves characters over, an empty word or
// one too large for 64 bits fails to convert, and "-5" is refused by the last test. `out` may
// already hold the negative value when false is returned.
bool ParseMs(std::string_view word, int64_t &out) {
  const auto r = std::from_chars(word.data(), word.data() + word.size(), out);
  return r.ec == std::errc() && r.ptr == word.data() + word.size() && out >= 0;
}

// Nothing is returned only when the file cannot be opened; an empty file gives an empty vector,
// which the wave parser then has to judge.
std::optional<std::vector<uint8_t>> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The open devices by lower-case alias. Devices are shared pointers so that
// a command runs on its device without holding the table's lock (a play with
// "wait" may take long).
struct Devices {
  // Guards the three containers below, not the devices they point to.
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<WaveDevice>> byAlias;
  std::map<std::string, std::shared_ptr<VideoDevice>> videoByAlias;  // in the order opened
  // Aliases as written, in opening order; sysinfo numbers the clips by this list, since the map is
  // sorted by key. Whatever adds to or removes from videoByAlias must change this list too.
  std::vector<std::string> videoOrder;
};

bool IsVideoType(std::string_view type) { return SameWord(type, "AVIVideo") || SameWord(type, "digitalvideo"); }

// Built on first use; the language makes that initialization happen once even when several threads
// arrive together.
Devices &Table() {
  static Devices devices;
  return devices;
}

// The returned pointer keeps the device alive after the lock is released, even if another thread
// closes the alias in the meantime. Null when no wave device has that alias.
std::shared_ptr<WaveDevice> Find(std::string_view alias) {
  Devices &t = Table();
  std::lock_guard lock(t.mutex);
  const auto it = t.byAlias.find(Lower(alias));
  return it == t.byAlias.end() ? nullptr : it->second;
}

std::shared_ptr<VideoDevice> FindVideo(std::string_view alias) {
  Devices &t = Table();
  std::lock_guard lock(t.mutex);
  const auto it = t.videoByAlias.find(Lower(alias));
  return it == t.videoByAlias.end() ? nullptr : it->second;
}

// The caller holds t.mutex and passes a name already in lower case. Wave devices and clips share
// one set of aliases, so both maps are searched.
bool AliasTaken(Devices &t, const std::string &lower) {
  return t.byAlias.count(lower) != 0 || t.videoByAlias.count(lower) != 0;
}

// A clip ("open FILE type AVIVideo alias NewAVI") or the device alone
// ("open digitalvideo"). The clip is opened before the table is locked.
uint32_t OpenVideo(const Command &c, const std::string &alias, bool element) {
  // Spares opening the clip when the alias is plainly in use. It does not reserve the alias, as
  // each lookup releases the lock again.
  if (FindVideo(alias) || Find(alias))
    return kDeviceOpen;
  std::shared_ptr<VideoDevice> device;
  if (const uint32_t error = VideoDevice::Open(element ? c.device : std::string(), device); error != kOk)
    return error;
  Devices &t = Table();
  std::lock_guard lock(t.mutex);
  const std::string key = Lower(alias);
  // This check decides: another thread may have taken the alias while the clip was being opened
  // without the lock.
  if (AliasTaken(t, key))
    return kDeviceOpen;
  t.videoByAlias.emplace(key, std::move(device));
  t.videoOrder.push_back(alias);
  return kOk;
}

// "sysinfo digitalvideo quantity [open]", "sysinfo digitalvideo name N open".
uint32_t SysInfo(const Command &c, std::string &reply) {
  if (!IsVideoType(c.device) && !SameWord(c.device, "waveaudio"))
    return kInvalidDeviceName;
  const bool video = IsVideoType(c.device);
  const auto &w = c.words;
  const bool open = !w.empty() && SameWord(w.back(), "open");
  // Counts the words without a trailing "open": "name 2 open" gives n = 2, "quantity" gives n = 1.
  const size_t n = w.size() - (open ? 1 : 0);
  Devices &t = Table();
  std::lock_guard lock(t.mutex);
  if (n == 1 && SameWord(w[0], "quantity")) {
    // Without "open" the question is how many devices of this type exist, which is one; with it,
    // how many are open now.
    const size_t count = !open ? 1 : video ? t.videoByAlias.size() : t.byAlias.size();
    reply = std::to_string(count);
    return kOk;
  }
  if (n == 2 && SameWord(w[0], "name")) {
    int64_t i = 0;
    if (!ParseMs(w[1], i))
      return kBadInteger;
    if (!open) {
      if (i != 1)
        return kOutOfRange;
      reply = video ? "AVIVideo" : "waveaudio";
      return kOk;
    }
    std::vector<std::string> names;
    // Clip names come back as written and in opening order, wave names in lower case and sorted,
    // because they are the map's keys.
    if (video)
      names = t.videoOrder;
    else
      for (const auto &[name, device] : t.byAlias)
        names.push_back(name);
    // Numbers start at 1, so with two open devices 0 and 3 are out of range. Testing i < 1 first
    // keeps the cast from wrapping.
    if (i < 1 || static_cast<size_t>(i) > names.size())
      return kOutOfRange;
    reply = names[static_cast<size_t>(i - 1)];
    return kOk;
  }
  return w.empty() ? kMissingParameter : kUnrecognizedKeyword;
}

// Reads "type" and "alias" with their values, then opens a clip or a wave device. The alias
// defaults to the device name, so "open new type waveaudio" is later addressed as "new".
uint32_t Open(const Command &c) {
  std::string type, alias = c.device;
  for (size_t i = 0; i < c.words.size(); ++i) {
    // The last word has no value after it: "type" or "alias" here lacks its parameter, and another
    // word is unknown. Pairs are consumed by the ++i below.
    if (i + 1 >= c.words.size())
      return SameWord(c.words[i], "type") || SameWord(c.words[i], "alias") ? kMissingParameter
                                                                           : kUnrecognizedKeyword;
    if (SameWord(c.words[i], "type"))
      type = c.words[++i];
    else if (SameWord(c.words[i], "alias"))
      alias = c.words[++i];
    else
      return kUnrecognizedKeyword;
  }
  // Without a type the device name is the type ("open waveaudio").
  const bool element = !type.empty();
  if (!element)
    type = c.device;
  if (IsVideoType(type))
    return OpenVideo(c, alias, element);
  // A known type without a device, such as "cdaudio", is reported as a driver that cannot be
  // loaded; an unlisted one as an invalid name.
  if (!SameWord(type, "waveaudio")) {
    for (std::string_view known : kKnownTypes)
      if (SameWord(type, known))
        return kCannotLoadDriver;
    return kInvalidDeviceName;
  }
  if (Find(alias) || FindVideo(alias))
    return kDeviceOpen;
  Wave wave;  // a new recording: 22050 Hz, mono, 16-bit
  // Only a named file is read. "open waveaudio" and "open new type waveaudio" both keep the empty
  // default wave.
  if (element && !SameWord(c.device, "new")) {
    const auto bytes = ReadFile(c.device);
    if (!bytes)
      return kFileNotFound;
    auto parsed = ParseWave(*bytes);
    if (!parsed)
      return kCannotReadFile;
    wave = std::move(*parsed);
  }
  // Asked before the table is locked, since the answer may take up to 1.5 s and would hold up
  // commands for other devices.
  if (!pulse::ServerReachable(kServerTimeoutMs))
    return kHardware;
  auto device = std::make_shared<WaveDevice>(std::move(wave));
  Devices &t = Table();
  std::lock_guard lock(t.mutex);
  // Checked again under the lock, because the alias may have been taken during the file reading
  // and the server check.
  if (AliasTaken(t, Lower(alias)))
    return kDeviceOpen;
  t.byAlias.emplace(Lower(alias), std::move(device));
  return kOk;
}

uint32_t Close(const Command &c) {
  if (!c.words.empty())
    return kUnrecognizedKeyword;
  std::vector<std::shared_ptr<WaveDevice>> closing;  // stopped outside the lock
  std::vector<std::shared_ptr<VideoDevice>> closingVideo;
  {
    Devices &t = Table();
    std::lock_guard lock(t.mutex);
    const std::string key = Lower(c.device);
    // Tested before any alias lookup, so "all" addresses the whole table. It succeeds even when
    // nothing is open.
    if (SameWord(c.device, "all")) {
      for (auto &[name, device] : t.byAlias)
        closing.push_back(std::move(device));
      for (auto &[name, device] : t.videoByAlias)
        closingVideo.push_back(std::move(device));
      t.byAlias.clear();
      t.videoByAlias.clear();
      t.videoOrder.clear();
    } else if (const auto v = t.videoByAlias.find(key); v != t.videoByAlias.end()) {
      closingVideo.push_back(std::move(v->second));
      t.videoByAlias.erase(v);
      // The list holds aliases as written while the key is lower case, so each entry is lowered
      // for the comparison.
      std::erase_if(t.videoOrder, [&](const std::string &a) { return Lower(a) == key; });
    } else {
      const auto it = t.byAlias.find(key);
      if (it == t.byAlias.end())
        return kInvalidDeviceName;
      closing.push_back(std::move(it->second));
      t.byAlias.erase(it);
    }
  }
  // The table is unlocked by now, so a slow stop does not delay other commands. Stop is called
  // explicitly because a command on another thread may still hold the device, and dropping these
  // pointers would then not destroy it.
  for (auto &device : closing)
    device->Stop();
  for (auto &device : closingVideo)
    device->Stop();
  return kOk;
}

// The answers are fixed for the wave type, so no device is passed in: "can save" is true, "can
// eject" and "has video" are false.
uint32_t Capability(const std::vector<std::string> &w, std::string &reply) {
  if (w.empty())
    return kMissingParameter;
  if (w.size() == 2 && SameWord(w[0], "can")) {
    if (SameWord(w[1], "record") || SameWord(w[1], "play") || SameWord(w[1], "save"))
      reply = "true";
    else if (SameWord(w[1], "eject"))
      reply = "false";
    else
      return kUnrecognizedKeyword;
    return kOk;
  }
  if (w.size() == 2 && SameWord(w[0], "device") && SameWord(w[1], "type")) {
    reply = "waveaudio";
    return kOk;
  }
  if (w.size() == 2 && SameWord(w[0], "has") && (SameWord(w[1], "audio") || SameWord(w[1], "video"))) {
    reply = SameWord(w[1], "audio") ? "true" : "false";
    return kOk;
  }
  return kUnrecognizedKeyword;
}

uint32_t Status(WaveDevice &d, const std::vector<std::string> &w, std::string &reply) {
  if (w.size() != 1)
    return w.empty() ? kMissingParameter : kUnrecognizedKeyword;
  if (SameWord(w[0], "mode")) {
    // A new mode needs its own case: without one the reply stays empty although kOk is returned.
    switch (d.CurrentMode()) {
    case WaveDevice::Mode::Recording: reply = "recording"; break;
    case WaveDevice::Mode::Playing: reply = "playing"; break;
    case WaveDevice::Mode::Stopped: reply = "stopped"; break;
    }
  } else if (SameWord(w[0], "length")) {
    reply = std::to_string(d.LengthMs());
  } else if (SameWord(w[0], "position")) {
    reply = std::to_string(d.PositionMs());
  } else if (SameWord(w[0], "ready")) {
    // Only an open device gets this far, so the answer is constant.
    reply = "true";
  } else {
    return kUnrecognizedKeyword;
  }
  return kOk;
}

uint32_t Play(WaveDevice &d, const Command &c) {
  // -1 stands for a bound that was not given. It cannot be confused with a value from the command,
  // since ParseMs refuses negative numbers.
  int64_t from = -1, to = -1;
  // Words are taken in pairs: "from 500 to 1500" sets both bounds, while "from" alone lacks its
  // parameter. A repeated keyword overwrites the earlier value.
  for (size_t i = 0; i < c.words.size(); i += 2) {
    int64_t *target = SameWord(c.words[i], "from") ? &from : SameWord(c.words[i], "to") ? &to : nullptr;
    if (target == nullptr)
      return kUnrecognizedKeyword;
    if (i + 1 >= c.words.size())
      return kMissingParameter;
    if (!ParseMs(c.words[i + 1], *target))
      return kBadInteger;
  }
  return d.Play(from, to, c.wait);
}

uint32_t Seek(WaveDevice &d, const std::vector<std::string> &w) {
  // "to" without a target is a missing parameter; without this test the line below would report it
  // as an unknown keyword.
  if (w.size() == 1 && SameWord(w[0], "to"))
    return kMissingParameter;
  if (w.size() != 2 || !SameWord(w[0], "to"))
    return w.empty() ? kMissingParameter : kUnrecognizedKeyword;
  if (SameWord(w[1], "end"))
    return d.SeekToEnd();
  if (SameWord(w[1], "start"))
    return d.Seek(0);
  int64_t ms = 0;
  if (!ParseMs(w[1], ms))
    return kBadInteger;
  return d.Seek(ms);
}

uint32_t Dispatch(const Command &c, std::string &reply) {
  // These three verbs come before the alias lookups because their device word need not name an
  // open device: it may be a file, "all" or a type.
  if (c.verb == "open")
    return Open(c);
  if (c.verb == "close")
    return Close(c);
  if (c.verb == "sysinfo")
    return SysInfo(c, reply);
  // An open clip takes over the whole command, so the verbs below apply to wave devices only.
  if (const std::shared_ptr<VideoDevice> video = FindVideo(c.device))
    return video->Run(c, reply);
  const std::shared_ptr<WaveDevice> device = Find(c.device);
  if (!device)
    return kInvalidDeviceName;
  if (c.verb == "capability")
    return Capability(c.words, reply);
  if (c.verb == "status")
    return Status(*device, c.words, reply);
  if (c.verb == "play")
    return Play(*device, c);
  if (c.verb == "seek")
    return Seek(*device, c.words);
  if (c.verb == "save") {
    if (c.words.size() != 1)
      return c.words.empty() ? kMissingParameter : kUnrecognizedKeyword;
    return device->Save(c.words[0]);
  }
  // The verbs that take words were handled above. "record NewWav wait" still passes, as
  // ParseCommand has moved "wait" into its flag.
  if (!c.words.empty())
    return kUnrecognizedKeyword;
  if (c.verb == "record")
    return device->Record();
  // Pausing a wave device is the same as stopping it.
  if (c.verb == "stop" || c.verb == "pause") {
    device->Stop();
    return kOk;
  }
  // Reached by verbs the parser accepts but wave devices lack: "cue NewWav" ends here, whereas
  // "cue NewWav output" has already failed on its extra word.
  return kUnrecognizedCommand;
}

// The background sound of PlaySound.
struct Player {
  // Held while one sound replaces another, so two threads cannot both start a background sound.
  std::mutex mutex;
  std::unique_ptr<WaveDevice> device;
};

Player &BackgroundPlayer() {
  static Player player;
  return player;
}

}  // namespace

uint32_t SendString(std::string_view command, std::string &reply) {
  // Cleared before parsing, so a failed parse leaves no reply from an earlier command.
  reply.clear();
  Command c;
  if (const uint32_t error = ParseCommand(command, c); error != kOk)
    return error;
  return Dispatch(c, reply);
}

// kOk and foreign numbers fall to the default and give an empty text. A new error number needs a
// case here, or callers get no message for it.
std::string GetErrorString(uint32_t error) {
  switch (error) {
  case kInvalidDeviceId: return "Invalid MCI device ID. Use the ID returned when opening the MCI device.";
  case kUnrecognizedKeyword: return "The driver cannot recognize the specified command parameter.";
  case kUnrecognizedCommand: return "The driver cannot recognize the specified command.";
  case kHardware:
    return "There is a problem with your media device. Make sure it is working correctly or contact the "
           "device manufacturer. (No sound server could be reached.)";
  case kInvalidDeviceName: return "The specified device is not open or is not recognized by MCI.";
  case kOutOfMemory: return "Not enough memory available for this task.";
  case kDeviceOpen: return "The device name is already being used as an alias by this application. Use a unique alias.";
  case kCannotLoadDriver: return "There is an undetectable problem in loading the specified device driver.";
  case kMissingCommandString: return "No command was specified.";
  case kBadInteger: return "An integer in the command was invalid or missing.";
  case kMissingParameter: return "The specified command requires a parameter. Please supply one.";
  case kUnsupportedFunction: return "The MCI device you are using does not support the specified command.";
  case kFileNotFound: return "Cannot find the specified file. Make sure the path and filename are correct.";
  case kDeviceNotReady: return "The device driver is not ready.";
  case kInternal: return "A problem occurred in initializing MCI. Try restarting the program.";
  case kOutOfRange: return "The specified parameter is out of range for the specified command.";
  case kCannotReadFile: return "The specified file cannot be read. Make sure the file is a PCM wave file.";
  case kCannotWriteFile:
    return "The data could not be saved. Make sure there is enough disk space or that the destination is writable.";
  case kMissingDeviceName: return "No device name was given with the command.";
  case kInvalidFile:
    return "The specified file cannot be played on the specified MCI device. The file may be damaged, or no "
           "decoder is available for its format.";
  case kWaveOutputsInUse:
    return "Cannot play on the default sound output: the sound server refused a playback stream.";
  case kWaveInputsInUse:
    return "Cannot record from the default sound input: the sound server refused a recording stream.";
  default: return {};
  }
}

bool PlaySound(std::span<const uint8_t> riff, bool synchronous) {
  auto wave = ParseWave(riff);
  // Both checks come before anything is stopped, so unplayable bytes or a missing server leave the
  // current background sound running.
  if (!wave || !pulse::ServerReachable(kServerTimeoutMs))
    return false;
  auto device = std::make_unique<WaveDevice>(std::move(*wave));
  if (synchronous) {
    // StopSound takes the player's lock and releases it before the wait begins. The device stays
    // local to this call, so a StopSound from another thread does not reach it.
    StopSound();
    return device->Play(0, -1, true) == kOk;
  }
  Player &p = BackgroundPlayer();
  std::lock_guard lock(p.mutex);
  p.device.reset();  // stops the sound before
  // The earlier sound is already gone here; if the new one fails to start, the player stays empty.
  if (device->Play(0, -1, false) != kOk)
    return false;
  p.device = std::move(device);
  return true;
}

bool PlaySoundFile(const std::string &path, bool synchronous) {
  const auto bytes = ReadFile(path);
  // A file that cannot be opened gives false without touching the sound now playing.
  return bytes && PlaySound(*bytes, synchronous);
}

// The device remains in the player after its sound has run out, so this also releases one that has
// already finished.
void StopSound() {
  Player &p = BackgroundPlayer();
  std::lock_guard lock(p.mutex);
  p.device.reset();
}

}  // namespace zev::mci
