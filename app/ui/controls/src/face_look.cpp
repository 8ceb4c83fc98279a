/*
 * Greys out a button face by converting it to opaque 32-bit pixels and overwriting every pixel of
 * that copy, so the caller's image stays as it was.
 */
#include "face_look.h"

#include <cmath>

namespace zev::ui {

QImage DisabledFace(const QImage &face) {
  QImage out = face.convertToFormat(QImage::Format_RGB32);
  const qreal ratio = face.devicePixelRatio() > 0 ? face.devicePixelRatio() : 1.0;
  constexpr QRgb grey = qRgb(192, 192, 192);
  for (int y = 0; y < out.height(); ++y) {
    auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
    // At ratio 2, device rows 0 and 1 both give 0.
    const int ly = static_cast<int>(std::floor(y / ratio));
    for (int x = 0; x < out.width(); ++x) {
      const int lx = static_cast<int>(std::floor(x / ratio));
      // Pattern white: grey stays; pattern black: grey AND face.
      row[x] = ((lx + ly) % 2 == 0) ? grey : ((grey & row[x]) | 0xFF000000u);
    }
  }
  out.setDevicePixelRatio(ratio);
  return out;
}

}  // namespace zev::ui
