#include "zev/objects/wav_obj.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include <lh5pack/lh5pack.h>
#include <lh5unpack/lh5unpack.h>
#include <zev/mci/mci.h>

#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>
#include <zev/support/scratch.h>
#include <zev/support/text_routines.h>
#include <zev/support/ui_seam.h>

#include "media_chunks.h"
#include "mci_send.h"
#include "zev/objects/file_helpers.h"

namespace zev {

namespace {

constexpr std::string_view kRecordingName = "ZevObj.wav";
constexpr int16_t kYieldInterval = 1024;

// The last error number of a sound command.
uint32_t lastMciError = 0;
// The object that opened the device alias last: the alias is shared by all
// sounds, and only its latest opener stops it when going away.
TWavObj *deviceOwner = nullptr;

// A file name as one word of a command.
std::string Quoted(const std::string &path) { return '"' + path + '"'; }

// Removes numbered scratch files when the step ends, also when the packer
// ends the thread from inside (the frames are unwound then).
class ScratchCleanup {
public:
  ScratchCleanup(std::initializer_list<std::pair<std::string_view, unsigned>> names)
      : names_(names) {}
  ~ScratchCleanup() {
    for (const auto &[prefix, number] : names_)
      RemoveTempFile(prefix, number);
  }
  ScratchCleanup(const ScratchCleanup &) = delete;
  ScratchCleanup &operator=(const ScratchCleanup &) = delete;

private:
  std::vector<std::pair<std::string_view, unsigned>> names_;
};

// A block holding a copy of `bytes` (with the usual slack), 0 without memory.
ZevMem BlockFrom(const uint8_t *bytes, size_t size) {
  TMemBlock block(zev_mem_alloc(size + ZEV_MEM_SLACK));
  TMemLock lock(block.get());
  if (!lock.Holds(size))
    return 0;
  if (size > 0)
    std::memcpy(lock.data(), bytes, size);
  return block.release();
}

void FreeBlock(ZevMem &block) {
  if (block != 0)
    SafeGlobalFree(block);
  block = 0;
}

}  // namespace

TWavObj::TWavObj() = default;

TWavObj::~TWavObj() {
  if (deviceOwner == this) {
    StopIfBusy();
    deviceOwner = nullptr;
  }
  if (RiffHandle == RiffCompHandle)
    RiffHandle = 0;
  FreeBlock(RiffCompHandle);
  FreeBlock(RiffHandle);
}

std::string TWavObj::RecordingPath() { return ScratchPath(kRecordingName); }

std::unique_ptr<TWavObj> TWavObj::Load(TStream &stream) { return Load(stream, LoadSummaryOnly()); }

std::unique_ptr<TWavObj> TWavObj::Load(TStream &s, bool summaryOnly) {
  auto w = std::make_unique<TWavObj>();
  if (s.Remaining() < 10) {
    // Not even the sizes and the count are there.
    w->damaged_ = true;
    return w;
  }
  const uint64_t failuresBefore = s.FailureCount();
  w->RiffSize = s.ReadI32();
  w->CompSize = s.ReadI32();
  if (w->RiffSize < 0 || w->CompSize < 0) {
    w->damaged_ = true;
    w->RiffSize = std::max<int32_t>(w->RiffSize, 0);
    w->CompSize = std::max<int32_t>(w->CompSize, 0);
    (void)s.ReadU16();
    return w;
  }
  if (summaryOnly) {
    // The stored bytes are skipped so that what follows the sound (a video
    // or a metafile record and the payload) is read from its own place.
    if (media::ReadChunks(s, w->CompSize, nullptr) != media::ChunkRead::Ok)
      w->damaged_ = true;
    return w;
  }
  bool noMemory = false;
  ZevMem block = 0;
  const media::ChunkRead r = media::LoadChunks(s, w->CompSize, block, noMemory);
  if (noMemory)
    RecordDiagnostic("TWAVObj.Load", "LoadHandle = 0", w->CompSize);
  w->RiffCompHandle = block;
  if (r != media::ChunkRead::Ok || s.FailureCount() != failuresBefore)
    w->damaged_ = true;
  // The sound device is opened by the media layer when the sound is played.
  return w;
}

void TWavObj::Store(TStream &s) {
  ZevMem source = RiffCompHandle;
  // A method-4 sound stored before keeps its stored bytes on the wave side;
  // they are stored again as they are instead of being lost.
  if (source == 0 && storedInWave_ && RiffHandle != 0)
    source = RiffHandle;
  if (source == 0) {
    AppMessageBox("RiffCompHandle = 0", "TWavObj::Store", ZEV_MB_OK);
    // The entry has already announced a sound: an empty record keeps it
    // readable.
    s.WriteI32(0);
    s.WriteI32(0);
    s.WriteU16(0);
    return;
  }
  s.WriteI32(RiffSize);
  {
    TMemLock lock(source);
    // CompSize counts the bytes the block really holds. A zero size stands
    // for RiffSize only where that is no byte either: otherwise the block
    // has no RiffSize bytes to give, and the form without data is written.
    const int32_t size = CompSize;
    if (lock.data() != nullptr && (size != 0 || RiffSize == 0) && media::ChunkCountFits(size) &&
        lock.Holds(static_cast<size_t>(size))) {
      CompSize = size;
      s.WriteI32(CompSize);
      media::WriteChunks(s, lock.data(), CompSize);
    } else {
      if (lock.data() != nullptr)
        RecordDiagnostic("TWavObj.Store", "stored sound does not fit its sizes", size);
      CompSize = 0;
      s.WriteI32(0);
      s.WriteU16(0);
    }
  }
  MarkStored();
}

void TWavObj::MarkStored() {
  // A method-4 block goes back to the wave side once it is stored. Only
  // when the block is known to be the wave itself: a freshly loaded sound
  // does not know how it was stored, so it keeps its stored bytes.
  if (Method == kMethodRaw && methodKnown_ && RiffCompHandle != 0) {
    if (RiffHandle != RiffCompHandle)
      FreeBlock(RiffHandle);
    RiffHandle = RiffCompHandle;
    RiffCompHandle = 0;
    storedInWave_ = true;
  }
  Recorded = 0;
}

TSoundRecord TWavObj::ToRecord() const {
  TSoundRecord r;
  r.riffSize = RiffSize;
  r.stored.size = CompSize;
  const ZevMem source = RiffCompHandle != 0 ? RiffCompHandle : (storedInWave_ ? RiffHandle : 0);
  if (source != 0) {
    const int32_t size = CompSize;
    TMemLock lock(source);
    if (size >= 0 && (size != 0 || RiffSize == 0) && lock.Holds(static_cast<size_t>(size))) {
      r.stored.size = size;
      r.stored.data.assign(lock.data(), lock.data() + size);
      r.stored.present = true;
    }
  }
  return r;
}

std::unique_ptr<TWavObj> TWavObj::FromRecord(const TSoundRecord &record) {
  auto w = std::make_unique<TWavObj>();
  w->RiffSize = std::max<int32_t>(record.riffSize, 0);
  w->CompSize = std::max<int32_t>(record.stored.size, 0);
  if (record.stored.present) {
    const size_t n = std::min<size_t>(record.stored.data.size(), static_cast<size_t>(w->CompSize));
    w->RiffCompHandle = BlockFrom(record.stored.data.data(), n);
    w->CompSize = static_cast<int32_t>(n);
  }
  return w;
}

bool TWavObj::SetWaveBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX) - ZEV_MEM_SLACK)
    return false;
  const ZevMem block = BlockFrom(bytes.data(), bytes.size());
  if (block == 0)
    return false;
  if (RiffHandle != RiffCompHandle)
    FreeBlock(RiffHandle);
  RiffHandle = block;
  RiffSize = static_cast<int32_t>(bytes.size());
  storedInWave_ = false;
  return true;
}

bool TWavObj::GetWavData() {
  const std::string path = RecordingPath();
  if (path.empty() || !FileExists(path)) {
    AppMessageBox("Does not exist", kRecordingName, ZEV_MB_OK);
    return false;
  }
  if (RiffHandle != RiffCompHandle)
    FreeBlock(RiffHandle);
  RiffHandle = 0;
  storedInWave_ = false;
  int32_t size = 0;
  RiffHandle = ReadMemFileHandle(path, size);
  if (RiffHandle == 0) {
    RiffSize = 0;
    AppMessageBox("RiffHandle = 0", "TWavObj::GetWavData", ZEV_MB_OK);
    return false;
  }
  RiffSize = size;
  return true;
}

int32_t TWavObj::SizeKiB() {
  if (RiffSize <= 0)
    GetWavData();
  return RiffSize / 1024;
}

bool TWavObj::AccuCompWav(bool compress, uint8_t method, TPackProgress progress) {
  if (compress)
    return pack(method, 1, true, progress, "AccuCompWav (comp):");
  return expand(method);
}

bool TWavObj::QuickCompWav(uint8_t method) {
  // The packer keeps the state of each call apart, so this may run while
  // the compression thread is suspended inside its own packing; the scratch
  // names (number 3) differ from the thread's (number 1).
  return pack(method, 3, false, nullptr, "QuickCompWav (comp):");
}

bool TWavObj::pack(uint8_t method, unsigned number, bool yield, TPackProgress progress,
                   const char *location) {
  Method = method;
  methodKnown_ = true;
  if (RiffHandle == 0) {
    RecordDiagnostic(location, "RiffHandle = 0", 0);
    return false;
  }
  if (method == kMethodRaw) {
    if (RiffCompHandle != RiffHandle)
      FreeBlock(RiffCompHandle);
    RiffCompHandle = RiffHandle;
    RiffHandle = 0;
    CompSize = RiffSize;
    storedInWave_ = false;
    return true;
  }
  const std::string source = TempFileName("WVs", number);
  const std::string packed = TempFileName("WVd", number);
  if (source.empty() || packed.empty()) {
    RecordDiagnostic(location, "no scratch directory", 0);
    return false;
  }
  ScratchCleanup cleanup{{"WVs", number}, {"WVd", number}};
  if (!WriteMemFileHandle(source, RiffHandle, RiffSize))
    return false;
  const int16_t r = AR_COMPRESS(packed.c_str(), source.c_str(), nullptr, progress, kYieldInterval,
                                yield ? 0 : 1);
  if (r != LH5PACK_OK) {
    RecordDiagnostic(location, "AR_COMPRESS failed", r);
    return false;
  }
  int32_t size = 0;
  TMemBlock stored(ReadMemFileHandle(packed, size));
  if (!stored || size <= 0) {
    RecordDiagnostic(location, "RiffCompHandle = 0", size);
    return false;
  }
  if (RiffCompHandle != RiffHandle)
    FreeBlock(RiffCompHandle);
  RiffCompHandle = stored.release();
  CompSize = size;
  return true;
}

bool TWavObj::expand(uint8_t method) {
  Method = method;
  methodKnown_ = true;
  if (RiffCompHandle == 0) {
    AppMessageBox("RiffCompHandle = 0", "TWavObj::AccuCompWav", ZEV_MB_OK);
    return false;
  }
  FreeBlock(RiffHandle);
  storedInWave_ = false;
  if (CompSize <= 0) {
    // An empty sound record (stored without data): nothing to play, but
    // the entry itself can still be shown.
    RecordDiagnostic("TWavObj::AccuCompWav", "no stored sound", 0);
    RiffSize = 0;
    return true;
  }
  if (method == kMethodRaw) {
    RiffHandle = RiffCompHandle;
    RiffCompHandle = 0;
    storedInWave_ = true;
    // The stored bytes are the wave: its size is theirs.
    if (RiffSize != CompSize) {
      RecordDiagnostic("TWavObj::AccuCompWav", "wave size differs from stored size", RiffSize);
      RiffSize = CompSize;
    }
    return true;
  }
  const std::string packed = TempFileName("WVx", 1);
  const std::string display = TempFileName("WVs", 1);
  const std::string extracted = TempFileName("WVd", 1);
  if (packed.empty() || display.empty() || extracted.empty()) {
    RecordDiagnostic("TWavObj::AccuCompWav", "no scratch directory", 0);
    return false;
  }
  // "WVx" 1 stays until the catalog closes.
  ScratchCleanup cleanup{{"WVd", 1}};
  if (!WriteMemFileHandle(packed, RiffCompHandle, CompSize))
    return false;
  if (AR_DECOMPRESS(packed.c_str(), display.c_str(), extracted.c_str()) != 1) {
    RecordDiagnostic("TWavObj::AccuCompWav", "AR_DECOMPRESS failed", 0);
    return false;
  }
  int32_t size = 0;
  RiffHandle = ReadMemFileHandle(extracted, size);
  if (RiffHandle == 0)
    return false;
  RiffSize = size;
  return true;
}

// ---- Recording and playing ------------------------------------------------------------

bool TWavObj::sendChecked(const std::string &command, std::string *reply) {
  uint32_t error = 0;
  const bool ok = SendChecked(command, reply, error);
  lastMciError = error;
  return ok;
}

bool TWavObj::OpenDevice() {
  std::string reply;
  mci::SendString("close NewWav wait", reply);
  DeviceOpen = CanRecord = CanPlay = false;
  lastMciError = mci::SendString("open new type waveaudio alias NewWav wait", reply);
  if (lastMciError != mci::kOk) {
    if (deviceOwner != nullptr && deviceOwner != this)
      deviceOwner->DeviceOpen = false;
    deviceOwner = nullptr;
    return false;
  }
  // The alias now belongs to this sound: an older one no longer holds it.
  if (deviceOwner != nullptr && deviceOwner != this)
    deviceOwner->DeviceOpen = false;
  deviceOwner = this;
  DeviceOpen = true;
  CanRecord = mci::SendString("capability NewWAV can record", reply) == mci::kOk;
  CanPlay = mci::SendString("capability NewWAV can play", reply) == mci::kOk;
  return true;
}

bool TWavObj::StartRecording() {
  if (!DeviceOpen)
    OpenDevice();
  if (!CanRecord) {
    AppMessageBox("Current Sound Device not Capable of playback", "MCI error", ZEV_MB_ICONEXCLAMATION);
    return false;
  }
  if (!sendChecked("seek NewWAV to end") || !sendChecked("record NewWAV"))
    return false;
  Recorded = 1;
  Recording = 1;
  return true;
}

void TWavObj::Stop() {
  if (DeviceOpen)
    sendChecked("stop NewWAV wait");
  Recording = 0;
}

bool TWavObj::SaveRecording() {
  if (Recording == 0)
    return false;
  Stop();
  const std::string path = RecordingPath();
  if (path.empty() || !sendChecked("save NewWAV " + Quoted(path) + " wait"))
    return false;
  RiffSize = DOSFileSize(path);
  return GetWavData();
}

void TWavObj::Play(bool synchronous) {
  if (RiffHandle == 0)
    return;
  if (!DeviceOpen)
    OpenDevice();
  if (!CanPlay) {
    AppMessageBox("Current Sound Device not Capable of playback", "MCI error", ZEV_MB_ICONEXCLAMATION);
    return;
  }
  TMemLock lock(RiffHandle);
  if (RiffSize <= 0 || !lock.Holds(static_cast<size_t>(RiffSize)))
    return;
  if (!mci::PlaySound(std::span<const uint8_t>(lock.data(), static_cast<size_t>(RiffSize)), synchronous))
    RecordDiagnostic("TWavObj.Play", "the sound did not play", RiffSize);
}

void TWavObj::StopIfBusy() {
  if (!DeviceOpen)
    return;
  std::string mode;
  if (!sendChecked("status NewWAV mode wait", &mode))
    return;
  for (std::string_view busy : {"not ready", "paused", "playing", "recording"}) {
    if (EqualIgnoringAsciiCase(mode, busy)) {
      RecordDiagnostic("Stopping wav", mode, static_cast<int32_t>(lastMciError));
      sendChecked("stop NewWAV wait");
      Recording = 0;
      return;
    }
  }
}

}  // namespace zev
