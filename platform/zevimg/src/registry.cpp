// Codec self-registration. Registrars run during static initialisation of the
// library, so the list is built behind a function-local static (no order
// problem between translation units) and is only read afterwards.
#include "codec.h"

#include <algorithm>
#include <vector>

namespace zevimg {
namespace {

std::vector<const Codec *> &codecList() {
  static std::vector<const Codec *> list;
  return list;
}

} // namespace

void registerCodec(const Codec &codec) {
  auto &list = codecList();
  for (const Codec *c : list)
    if (c == &codec)
      return;
  list.push_back(&codec);
}

std::span<const Codec *const> registeredCodecs() { return codecList(); }

const Codec *codecFor(int format) {
  for (const Codec *c : codecList())
    if (c->format == format)
      return c;
  return nullptr;
}

RowSource rowsOf(const Dib &dib) {
  RowSource src;
  src.width = dib.width;
  src.height = dib.height;
  src.bits = dib.bits;
  src.palette = dib.palette;
  src.xPelsPerMeter = dib.xPelsPerMeter;
  src.yPelsPerMeter = dib.yPelsPerMeter;
  src.row = [&dib](int32_t y, uint8_t *dst) {
    if (y < 0 || y >= dib.height)
      return false;
    const uint8_t *row = dib.rowTop(y);
    std::copy(row, row + dib.stride(), dst);
    return true;
  };
  return src;
}

} // namespace zevimg
