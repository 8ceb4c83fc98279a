// CRC-16 of LHA files (reflected polynomial 0xA001, initial value 0), shared
// by the packer and the expander. Pure function, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lh5 {

// The CRC of `n` bytes at `data`, continuing from `crc` (0 to start).
uint16_t crc16(uint16_t crc, const uint8_t *data, size_t n);

}  // namespace lh5
