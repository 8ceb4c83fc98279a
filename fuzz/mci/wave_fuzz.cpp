// Bytes through the RIFF wave reader; what it reads writes out and reads
// back the same.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zev/mci/riff_wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto wave = zev::mci::ParseWave(std::span<const uint8_t>(data, size));
  if (!wave)
    return 0;
  const auto bytes = zev::mci::WriteWave(wave->format, wave->samples);
  const auto again = zev::mci::ParseWave(bytes);
  if (!again || !(again->format == wave->format) || again->samples != wave->samples)
    std::abort();
  return 0;
}
