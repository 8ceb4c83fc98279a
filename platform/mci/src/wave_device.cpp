/*
 * Records into and plays from one sample buffer in memory, with at most one worker thread at a
 * time. Record, Play and the seeks take control_ and join the old worker before they move the
 * position or start a new one. The workers take only mutex_, so joining them under control_ cannot
 * deadlock. Positions are byte offsets inside the class and milliseconds outside it.
 */
#include "wave_device.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "pulse.h"
#include "zev/mci/mci.h"

namespace zev::mci {

namespace {

using pulse::Stream;

// Bytes moved per step: about 50 ms, so that Stop answers quickly.
size_t StepBytes(const WaveFormat &f) {
  // Dividing by the frame size and multiplying back cuts the step to whole frames: 44100 bytes a
  // second in 2-byte frames gives 2205, then 2204.
  const size_t frame = f.BytesPerFrame();
  return std::max<size_t>(frame, f.BytesPerSecond() / 20 / frame * frame);
}

}  // namespace

WaveDevice::WaveDevice(Wave wave) : wave_(std::move(wave)) {}

WaveDevice::~WaveDevice() { Stop(); }

void WaveDevice::Stop() {
  std::lock_guard control(control_);
  stopLocked();
}

void WaveDevice::stopLocked() {
  stop_ = true;
  join();
  // Taken only after the join, because the worker needs this mutex to finish.
  std::lock_guard lock(mutex_);
  mode_ = Mode::Stopped;
}

void WaveDevice::join() {
  if (worker_.joinable())
    worker_.join();
}

size_t WaveDevice::bytesAt(int64_t ms) const {
  if (ms <= 0)
    return 0;
  // Comparing in milliseconds first keeps a huge time out of the multiplication below, where it
  // could overflow.
  if (ms > msAt(wave_.samples.size()))
    return wave_.samples.size();
  const uint64_t frames = static_cast<uint64_t>(ms) * wave_.format.rate / 1000;
  const uint64_t bytes = frames * wave_.format.BytesPerFrame();
  return static_cast<size_t>(std::min<uint64_t>(bytes, wave_.samples.size()));
}

// This and bytesAt both round down, so a time can read back one lower: at 22050 Hz, 7 ms is frame
// 154, which is 6 ms here.
int64_t WaveDevice::msAt(size_t bytes) const {
  return static_cast<int64_t>(bytes / wave_.format.BytesPerFrame() * 1000 / wave_.format.rate);
}

uint32_t WaveDevice::Record() {
  std::lock_guard control(control_);
  stopLocked();
  std::unique_ptr<Stream> stream = Stream::Open(Stream::Direction::Record, wave_.format);
  if (!stream)
    return kWaveInputsInUse;
  std::lock_guard lock(mutex_);
  stop_ = false;
  // Set before the thread starts, so a worker that ends at once still has the last word with
  // Stopped.
  mode_ = Mode::Recording;
  // Ownership goes with the raw pointer: recordLoop puts it back into a unique_ptr first.
  worker_ = std::thread([this, s = stream.release()] { recordLoop(s); });
  return kOk;
}

void WaveDevice::recordLoop(void *raw) {
  std::unique_ptr<Stream> stream(static_cast<Stream *>(raw));
  std::vector<uint8_t> chunk(StepBytes(wave_.format));
  while (!stop_) {
    if (!stream->Read(chunk.data(), chunk.size()))
      break;
    std::lock_guard lock(mutex_);
    // Overwrites up to the end of the wave, then appends. With 100 bytes held, position 60 and a
    // 100-byte chunk, 40 are copied and 60 added, leaving size and position at 160. The
    // subtraction needs position_ to be no larger than the wave.
    const size_t overlap = std::min(chunk.size(), wave_.samples.size() - position_);
    std::copy_n(chunk.begin(), overlap, wave_.samples.begin() + static_cast<std::ptrdiff_t>(position_));
    wave_.samples.insert(wave_.samples.end(), chunk.begin() + static_cast<std::ptrdiff_t>(overlap), chunk.end());
    position_ += chunk.size();
  }
  std::lock_guard lock(mutex_);
  mode_ = Mode::Stopped;
}

uint32_t WaveDevice::Play(int64_t fromMs, int64_t toMs, bool wait) {
  std::unique_lock control(control_);
  stopLocked();
  size_t from = 0, to = 0;
  {
    std::lock_guard lock(mutex_);
    // A negative time means "not given". An explicit start at the end is kept and plays nothing.
    from = fromMs < 0 ? position_ : bytesAt(fromMs);
    to = toMs < 0 ? wave_.samples.size() : bytesAt(toMs);
    if (from == wave_.samples.size() && fromMs < 0)
      from = 0;  // playing from the end starts again from the start
    if (to < from)
      return kOutOfRange;
  }
  std::unique_ptr<Stream> stream = Stream::Open(Stream::Direction::Play, wave_.format);
  if (!stream)
    return kWaveOutputsInUse;
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
    mode_ = Mode::Playing;
    position_ = from;
    worker_ = std::thread([this, s = stream.release(), from, to] { playLoop(s, from, to); });
  }
  // Released before waiting; otherwise no Stop or other command could get in to end this play.
  control.unlock();
  if (wait) {
    // Until the play ends or another command stops it.
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [this] { return mode_ != Mode::Playing; });
  }
  return kOk;
}

void WaveDevice::playLoop(void *raw, size_t from, size_t to) {
  std::unique_ptr<Stream> stream(static_cast<Stream *>(raw));
  const size_t step = StepBytes(wave_.format);
  bool ok = true;
  // The samples do not change while playing: recording stops a play first.
  for (size_t at = from; at < to && !stop_ && ok;) {
    const size_t n = std::min(step, to - at);
    ok = stream->Write(wave_.samples.data() + at, n);
    at += n;
    std::lock_guard lock(mutex_);
    position_ = at;
  }
  // The mode stays Playing until Drain returns, so a waiting Play does not return before then.
  if (stop_)
    stream->Flush();
  else if (ok)
    stream->Drain();
  {
    std::lock_guard lock(mutex_);
    mode_ = Mode::Stopped;
  }
  stopped_.notify_all();
}

uint32_t WaveDevice::Seek(int64_t ms) {
  std::lock_guard control(control_);
  stopLocked();
  std::lock_guard lock(mutex_);
  position_ = bytesAt(ms);
  return kOk;
}

uint32_t WaveDevice::SeekToEnd() {
  std::lock_guard control(control_);
  stopLocked();
  std::lock_guard lock(mutex_);
  position_ = wave_.samples.size();
  return kOk;
}

uint32_t WaveDevice::Save(const std::string &path) {
  std::vector<uint8_t> bytes;
  {
    // Only the copy is made under the lock, so a running recording is not held up by the disk; the
    // file then holds what was recorded so far.
    std::lock_guard lock(mutex_);
    bytes = WriteWave(wave_.format, wave_.samples);
  }
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    return kCannotWriteFile;
  // fclose writes out buffered data and can fail too, so both results count before the file is
  // kept.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::remove(path.c_str());
    return kCannotWriteFile;
  }
  return kOk;
}

WaveDevice::Mode WaveDevice::CurrentMode() {
  std::lock_guard lock(mutex_);
  return mode_;
}

int64_t WaveDevice::LengthMs() {
  std::lock_guard lock(mutex_);
  return msAt(wave_.samples.size());
}

int64_t WaveDevice::PositionMs() {
  std::lock_guard lock(mutex_);
  return msAt(position_);
}

}  // namespace zev::mci
