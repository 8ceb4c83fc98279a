/*
 * Converts between a WAVE file held in memory and a format with its PCM samples. ParseWave walks
 * the chunks, takes the format from "fmt " and returns at the first "data" chunk; WriteWave lays
 * out a fixed 44-byte header and then the samples. The byte helpers check no bounds, so both
 * functions check or size the buffer first.
 */
#include "zev/mci/riff_wave.h"

#include <cstring>

namespace zev::mci {

namespace {

// The top byte is widened before its shift, since 128 or more moved up 24 bits would not fit a
// signed int.
uint32_t U32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t U16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Little-endian writes into a buffer sized beforehand.
void Put32(uint8_t *at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t *at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

constexpr uint16_t kPcm = 1;

}  // namespace

std::optional<Wave> ParseWave(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  Wave wave;
  bool haveFormat = false;
  size_t pos = 12;
  // pos never passes the end of the buffer, so the subtraction cannot wrap.
  while (bytes.size() - pos >= 8) {
    const uint8_t *head = bytes.data() + pos;
    const uint32_t size = U32(head + 4);
    const size_t body = pos + 8;
    const size_t left = bytes.size() - body;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16 || left < 16)
        return std::nullopt;
      const uint8_t *f = bytes.data() + body;
      if (U16(f) != kPcm)
        return std::nullopt;
      wave.format.channels = U16(f + 2);
      wave.format.rate = U32(f + 4);
      wave.format.bits = U16(f + 14);
      if (wave.format.channels == 0 || wave.format.channels > 8 || wave.format.rate < 1000 ||
          wave.format.rate > 192000 || (wave.format.bits != 8 && wave.format.bits != 16))
        return std::nullopt;
      haveFormat = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!haveFormat)
        return std::nullopt;
      // A data chunk that claims more than the file holds is cut to what is there, then to whole
      // frames: with 4-byte frames, 10 bytes become 8. The frame size is the divisor, which is why
      // the format must come first.
      size_t n = size < left ? size : left;
      n -= n % wave.format.BytesPerFrame();
      wave.samples.assign(bytes.data() + body, bytes.data() + body + n);
      return wave;
    }
    if (size > left)
      return std::nullopt;
    // Chunks are padded to an even length.
    pos = body + size + (size & 1u);
    if (pos > bytes.size())
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<uint8_t> WriteWave(const WaveFormat &format, std::span<const uint8_t> samples) {
  const uint32_t dataSize = static_cast<uint32_t>(samples.size());
  const uint32_t pad = dataSize & 1u;
  // Three sample bytes take one pad byte: 48 bytes in all and a RIFF size of 40, which leaves out
  // the first 8. The zero fill supplies the pad, and the data size still says 3.
  std::vector<uint8_t> out(44 + size_t{dataSize} + pad, 0);
  uint8_t *p = out.data();
  std::memcpy(p, "RIFF", 4);
  Put32(p + 4, 36 + dataSize + pad);
  std::memcpy(p + 8, "WAVEfmt ", 8);
  Put32(p + 16, 16);
  Put16(p + 20, kPcm);
  Put16(p + 22, format.channels);
  Put32(p + 24, format.rate);
  Put32(p + 28, format.BytesPerSecond());
  Put16(p + 32, static_cast<uint16_t>(format.BytesPerFrame()));
  Put16(p + 34, format.bits);
  std::memcpy(p + 36, "data", 4);
  Put32(p + 40, dataSize);
  if (dataSize > 0)
    std::memcpy(p + 44, samples.data(), dataSize);
  return out;
}

}  // namespace zev::mci
