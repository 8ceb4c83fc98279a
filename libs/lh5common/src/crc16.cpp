// CRC-16 of LHA files, sixteen bytes per step with derived tables.
#include <bit>
#include <cstring>

#include "lh5common/crc16.h"

namespace lh5 {
namespace {

struct CrcTables {
  uint16_t t[16][256];
  constexpr CrcTables() : t{} {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned r = b;
      for (int k = 0; k < 8; ++k)
        r = (r & 1u) ? (r >> 1) ^ 0xA001u : r >> 1;
      t[0][b] = static_cast<uint16_t>(r);
    }
    // t[k][b]: the CRC of byte b followed by k zero bytes.
    for (int k = 1; k < 16; ++k)
      for (unsigned b = 0; b < 256; ++b)
        t[k][b] = static_cast<uint16_t>((t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFFu]);
  }
};

constexpr CrcTables kTables;

}  // namespace

uint16_t crc16(uint16_t crc, const uint8_t *p, size_t n) {
  const auto &t = kTables.t;
  unsigned c = crc;
  auto load = [](const uint8_t *q) {
    // Byte i of the piece is bits 8i..8i+7.
    uint64_t v;
    std::memcpy(&v, q, 8);
    if constexpr (std::endian::native == std::endian::big)
      v = __builtin_bswap64(v);
    return v;
  };
  while (n >= 16) {
    // Only the first two bytes mix with the running CRC; the other
    // fourteen look-ups do not wait for it.
    uint64_t a = load(p) ^ c, b = load(p + 8);
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^
        t[12][(a >> 24) & 0xFF] ^ t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^
        t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^ t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^
        t[5][(b >> 16) & 0xFF] ^ t[4][(b >> 24) & 0xFF] ^ t[3][(b >> 32) & 0xFF] ^
        t[2][(b >> 40) & 0xFF] ^ t[1][(b >> 48) & 0xFF] ^ t[0][b >> 56];
    p += 16;
    n -= 16;
  }
  while (n--)
    c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
  return static_cast<uint16_t>(c);
}

}  // namespace lh5
