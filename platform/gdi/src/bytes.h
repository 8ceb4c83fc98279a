// Little-endian loads and stores for the metafile byte layouts.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace gdi::detail {

// Assembled byte by byte, so p needs no alignment and the host's byte order does not matter.
inline uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t *p) {
  // Each byte is widened first, because a promoted int shifted left by 24 could overflow.
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void put16(QByteArray &out, uint16_t v) {
  out.append(char(v & 0xFF));
  out.append(char(v >> 8));
}
// The low word goes first: 0x11223344 is appended as 44 33 22 11.
inline void put32(QByteArray &out, uint32_t v) {
  put16(out, uint16_t(v & 0xFFFF));
  put16(out, uint16_t(v >> 16));
}

}  // namespace gdi::detail
