// One open "waveaudio" device: a wave held in memory with a position, that
// records into itself from the default source on a thread of its own, plays
// to the default sink, seeks and saves itself as a RIFF wave file.
#ifndef ZEV_MCI_WAVE_DEVICE_H
#define ZEV_MCI_WAVE_DEVICE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zev/mci/riff_wave.h"

namespace zev::mci {

class WaveDevice {
public:
  enum class Mode { Stopped, Recording, Playing };

  explicit WaveDevice(Wave wave);
  ~WaveDevice();
  WaveDevice(const WaveDevice &) = delete;
  WaveDevice &operator=(const WaveDevice &) = delete;

  // Starts recording at the position (overwriting from there and growing
  // the wave). Returns an error number.
  uint32_t Record();
  // Plays [fromMs, toMs) (toMs < 0: to the end); `wait` returns when done.
  uint32_t Play(int64_t fromMs, int64_t toMs, bool wait);
  // Ends recording or playing; the position stays where it got to.
  void Stop();
  // Position in milliseconds; a value past the end goes to the end.
  uint32_t Seek(int64_t ms);
  uint32_t SeekToEnd();
  uint32_t Save(const std::string &path);

  Mode CurrentMode();
  int64_t LengthMs();
  int64_t PositionMs();

private:
  void join();
  void stopLocked();
  size_t bytesAt(int64_t ms) const;
  int64_t msAt(size_t bytes) const;
  void recordLoop(void *stream);
  void playLoop(void *stream, size_t from, size_t to);

  // Held by the commands that start or end the worker (one at a time, so
  // the worker is joined once); `mutex_` guards the wave, position and mode.
  std::mutex control_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  Wave wave_;
  size_t position_ = 0;
  Mode mode_ = Mode::Stopped;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace zev::mci

#endif  // ZEV_MCI_WAVE_DEVICE_H
