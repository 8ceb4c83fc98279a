// CRC-16 of LHA files, eight bytes per step with derived tables.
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
    c ^= p[0] | (unsigned(p[1]) << 8);
    c = t[7][c & 0xFF] ^ t[6][c >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
        t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n--)
    c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
  return static_cast<uint16_t>(c);
}

}  // namespace lh5unpack
