// Reads the source for the packer: every byte passes through the CRC and is
// counted in the unpacked size as it is read.
#pragma once

#include <cstdint>

#include "lh5pack/pack.h"

namespace lh5pack {

struct SourceReader {
  InputStream &in;
  uint16_t crc = 0;
  uint32_t unpacked = 0;

  // Reads up to n bytes, as many as the source has.
  size_t read(uint8_t *dst, size_t n) {
    size_t done = 0;
    while (done < n) {
      size_t got = in.read(dst + done, n - done);
      if (got == 0)
        break;
      done += got;
    }
    crc = crc16(crc, dst, done);
    unpacked += static_cast<uint32_t>(done);
    return done;
  }
};

}  // namespace lh5pack
