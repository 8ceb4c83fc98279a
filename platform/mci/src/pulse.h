// The PulseAudio side of the wave device: whether a server answers, and
// blocking record and playback streams on the default source and sink.
#ifndef ZEV_MCI_PULSE_H
#define ZEV_MCI_PULSE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zev/mci/riff_wave.h"

namespace zev::mci::pulse {

// True when a sound server accepts a connection within `timeoutMs`. No
// server is ever started for the question.
bool ServerReachable(int timeoutMs);

class Stream {
public:
  enum class Direction { Record, Play };
  // A stream on the default source or sink; null when none can be made.
  static std::unique_ptr<Stream> Open(Direction direction, const WaveFormat &format);
  ~Stream();
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

  // Blocks until `size` bytes are read or written; false on a server error.
  bool Read(uint8_t *data, size_t size);
  bool Write(const uint8_t *data, size_t size);
  // Waits until what was written has been played.
  bool Drain();
  // Drops what was written and not yet played.
  void Flush();

private:
  explicit Stream(void *simple) : simple_(simple) {}
  void *simple_;
};

}  // namespace zev::mci::pulse

#endif  // ZEV_MCI_PULSE_H
