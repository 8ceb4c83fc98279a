// CRC-16 of LHA files: carry-less multiplication folding 64 bytes per step
// where the processor has it, sixteen bytes per step with derived tables
// otherwise and for the short ends.
#include <bit>
#include <cstring>

#include "lh5common/crc16.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LH5_CRC_CLMUL 1
#endif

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

uint64_t load64(const uint8_t *q) {
  // Byte i of the piece is bits 8i..8i+7.
  uint64_t v;
  std::memcpy(&v, q, 8);
  if constexpr (std::endian::native == std::endian::big)
    v = __builtin_bswap64(v);
  return v;
}

uint16_t crcTables(uint16_t crc, const uint8_t *p, size_t n) {
  const auto &t = kTables.t;
  unsigned c = crc;
  while (n >= 16) {
    // Only the first two bytes mix with the running CRC; the other
    // fourteen look-ups do not wait for it.
    uint64_t a = load64(p) ^ c, b = load64(p + 8);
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

#ifdef LH5_CRC_CLMUL

// The bytes are a polynomial over GF(2) whose first bit (bit 0 of the first
// byte) is the highest coefficient; the CRC is the bit-reversed remainder of
// that polynomial times x^16 modulo P = x^16 + x^15 + x^2 + 1. Sixteen bytes
// loaded little-endian put coefficient x^(127-i) at register bit i, and each
// 64-bit half holds x^(63-j) at its bit j. Multiplying two halves gives the
// product's x^(126-t) at bit t, i.e. the product times x in the register's
// order, so the constants carry one power of x less.

// x^e mod P, bit k = coefficient of x^k.
constexpr uint64_t powerModP(unsigned e) {
  uint32_t r = 1;
  for (unsigned i = 0; i < e; ++i) {
    r <<= 1;
    if (r & 0x10000u)
      r ^= 0x18005u;
  }
  return r;
}

// A polynomial of degree below 64 in the halves' order (x^k at bit 63 - k).
constexpr uint64_t asHalf(uint64_t poly) {
  uint64_t v = 0;
  for (unsigned k = 0; k < 64; ++k)
    if ((poly >> k) & 1u)
      v |= uint64_t{1} << (63 - k);
  return v;
}

// Constants that move a 128-bit piece `bits` further on: its first half is
// multiplied by x^(bits+64), its second by x^bits (each one power less).
struct Fold {
  uint64_t first, second;
};
constexpr Fold foldBy(unsigned bits) {
  return {asHalf(powerModP(bits + 64 - 1)), asHalf(powerModP(bits - 1))};
}
constexpr Fold kFold128 = foldBy(128);
constexpr Fold kFold512 = foldBy(512);

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  __m128i a = _mm_clmulepi64_si128(x, k, 0x00);  // first half times k.first
  __m128i b = _mm_clmulepi64_si128(x, k, 0x11);  // second half times k.second
  return _mm_xor_si128(_mm_xor_si128(a, b), next);
}

__attribute__((target("pclmul,sse2"))) uint16_t crcClmul(uint16_t crc, const uint8_t *p,
                                                          size_t n) {
  // n >= 64. Four lanes of sixteen bytes each are folded 64 bytes on per
  // step, then into one, which still stands for the bytes it replaces; its
  // sixteen bytes and the tail then go through the tables. The running CRC
  // mixes into the first two bytes.
  auto load = [](const uint8_t *q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
  };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(crc));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  n -= 64;
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512.second),
                                      static_cast<long long>(kFold512.first));
  while (n >= 64) {
    x0 = fold(x0, k512, load(p));
    x1 = fold(x1, k512, load(p + 16));
    x2 = fold(x2, k512, load(p + 32));
    x3 = fold(x3, k512, load(p + 48));
    p += 64;
    n -= 64;
  }
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128.second),
                                      static_cast<long long>(kFold128.first));
  __m128i x = fold(x0, k128, x1);
  x = fold(x, k128, x2);
  x = fold(x, k128, x3);
  while (n >= 16) {
    x = fold(x, k128, load(p));
    p += 16;
    n -= 16;
  }
  uint8_t piece[16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(piece), x);
  return crcTables(crcTables(0, piece, 16), p, n);
}

bool haveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return have;
}

#endif

}  // namespace

uint16_t crc16(uint16_t crc, const uint8_t *p, size_t n) {
#ifdef LH5_CRC_CLMUL
  if (n >= 64 && haveClmul())
    return crcClmul(crc, p, n);
#endif
  return crcTables(crc, p, n);
}

}  // namespace lh5
