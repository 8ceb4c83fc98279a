// CRC-16 of LHA files, eight bytes per step with derived tables.
#include <bit>
#include <cstring>

#include "lh5unpack/extract.h"

namespace lh5unpack {
namespace {

struct CrcTables {
  uint16_t t[8][256];
  constexpr CrcTables() : t{} {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned r = b;
      for (int k = 0; k < 8; ++k)
        r = (r & 1u) ? (r >> 1) ^ 0xA001u : r >> 1;
      t[0][b] = static_cast<uint16_t>(r);
    }
    for (int k = 1; k < 8; ++k)
      for (unsigned b = 0; b < 256; ++b)
        t[k][b] = static_cast<uint16_t>((t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFFu]);
  }
};

constexpr CrcTables kTables;

}  // namespace

uint16_t crc16(uint16_t crc, const uint8_t *p, size_t n) {
  const auto &t = kTables.t;
  unsigned c = crc;
  while (n >= 8) {
    // One load for eight bytes; byte i of the piece is bits 8i..8i+7.
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
      v = __builtin_bswap64(v);
    v ^= c;
    c = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^
        t[4][(v >> 24) & 0xFF] ^ t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^
        t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
    p += 8;
    n -= 8;
  }
  while (n--)
    c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
  return static_cast<uint16_t>(c);
}

}  // namespace lh5unpack
