// Helpers for the tests of the library's own codecs: encode and decode
// through one codec, and little byte builders for hand-made files.
#pragma once

#include "bytes.h"
#include "codec.h"
#include "dib.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <vector>

namespace zevimg::test {

inline int encodeAs(int format, const Dib &d, std::vector<uint8_t> &out) {
  const Codec *c = codecFor(format);
  if (!c || !c->write)
    return kUnsupported;
  return c->write(rowsOf(d), WriteOptions{}, out);
}

inline int decodeAs(int format, std::span<const uint8_t> bytes, Dib &out, int page = 0) {
  const Codec *c = codecFor(format);
  if (!c || !c->read)
    return kUnsupported;
  return c->read(bytes, page, out);
}

inline int pagesAs(int format, std::span<const uint8_t> bytes) {
  const Codec *c = codecFor(format);
  return c && c->pages ? c->pages(bytes) : kUnsupported;
}

inline void put(std::vector<uint8_t> &out, std::initializer_list<int> bytes) {
  for (int b : bytes)
    out.push_back(uint8_t(b));
}

// Every cut of `file` to fewer than `until` bytes (default: its length;
// all cut points for small files, else a spread) decodes to a negative code.
inline void expectEveryCutRefused(int format, const std::vector<uint8_t> &file, size_t until = 0) {
  if (until == 0)
    until = file.size();
  const size_t step = until > 400 ? until / 97 : 1;
  for (size_t n = 0; n < until; n += step) {
    std::vector<uint8_t> cut(file.begin(), file.begin() + long(n));
    Dib d;
    EXPECT_LT(decodeAs(format, cut, d), 0) << "format " << format << " cut at " << n << " of " << file.size();
  }
}

} // namespace zevimg::test
