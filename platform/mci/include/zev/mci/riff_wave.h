// The RIFF wave file: reading the PCM format and samples out of one, and
// writing PCM samples as one.
#ifndef ZEV_MCI_RIFF_WAVE_H
#define ZEV_MCI_RIFF_WAVE_H

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zev::mci {

// An uncompressed PCM format (8-bit unsigned or 16-bit signed samples).
struct WaveFormat {
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  uint32_t BytesPerFrame() const { return channels * (bits / 8u); }
  uint32_t BytesPerSecond() const { return rate * BytesPerFrame(); }
  bool operator==(const WaveFormat &) const = default;
};

struct Wave {
  WaveFormat format;
  std::vector<uint8_t> samples;  // whole frames only
};

// Reads a RIFF "WAVE" file with a PCM "fmt " chunk and a "data" chunk.
// Nothing for anything else (other encodings, damaged or truncated chunks;
// a data chunk running past the end is cut to what is there).
std::optional<Wave> ParseWave(std::span<const uint8_t> bytes);
// The bytes of a RIFF wave file holding `samples` in `format`.
std::vector<uint8_t> WriteWave(const WaveFormat &format, std::span<const uint8_t> samples);

}  // namespace zev::mci

#endif  // ZEV_MCI_RIFF_WAVE_H
