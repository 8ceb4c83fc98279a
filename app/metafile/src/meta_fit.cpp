// Size arithmetic of metafile pictures.
#include <zev/metafile/meta_fit.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace zev {

namespace {

constexpr int64_t kMin16 = std::numeric_limits<int16_t>::min();
constexpr int64_t kMax16 = std::numeric_limits<int16_t>::max();

// Holds the nearest 16-bit value instead of wrapping: 40000 becomes 32767, where a bare cast would
// give a negative number.
int16_t saturate16(int64_t v) { return static_cast<int16_t>(std::clamp(v, kMin16, kMax16)); }

// One shrinking step: x 0.95, in exact integer arithmetic.
constexpr int64_t kShrinkNum = 95, kShrinkDen = 100;

}  // namespace

// value * num / den, with halves rounded away from zero: -5 * 1 / 2 is -2.5 and gives -3. The work
// is done on magnitudes and the sign is put back at the end. A zero `den` returns `value`
// unchanged.
int64_t MulDivRound(int64_t value, int64_t num, int64_t den) {
  if (den == 0)
    return value;
  const bool negative = value != 0 && num != 0 && ((value < 0) != (num < 0)) != (den < 0);
  // Magnitudes; 128-bit product so that no input overflows.
  const unsigned __int128 a = value < 0 ? static_cast<unsigned __int128>(-(value + 1)) + 1
                                        : static_cast<unsigned __int128>(value);
  const unsigned __int128 b = num < 0 ? static_cast<unsigned __int128>(-(num + 1)) + 1
                                      : static_cast<unsigned __int128>(num);
  const unsigned __int128 d = den < 0 ? static_cast<unsigned __int128>(-(den + 1)) + 1
                                      : static_cast<unsigned __int128>(den);
  const unsigned __int128 product = a * b;
  unsigned __int128 q = product / d;
  if ((product % d) * 2 >= d)
    ++q;  // half or more: away from zero
  // The magnitude is capped before the cast back, so a quotient too large for 64 bits saturates,
  // at the same distance from zero for both signs.
  constexpr unsigned __int128 kLimit = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
  if (q > kLimit)
    q = kLimit;
  const int64_t magnitude = static_cast<int64_t>(q);
  return negative ? -magnitude : magnitude;
}

int16_t MulDivRound16(int64_t value, int64_t num, int64_t den) {
  return saturate16(MulDivRound(value, num, den));
}

QSize PlaceableScreenSize(int16_t left, int16_t top, int16_t right, int16_t bottom,
                          int unitsPerInch, QSize screenDpi) {
  // A box that starts at (0, 0) has its right and bottom edges taken as pixels, whatever its
  // units: 1000 x 500 at 1440 units per inch stays 1000 x 500.
  if (left == 0 && top == 0)
    return QSize(right, bottom);
  if (unitsPerInch < 1)
    return QSize(right, bottom);
  // At 1440 units per inch and 96 dpi, a right edge of 2880 gives 192. The result stays within 16
  // bits, which openFile relies on when it narrows it.
  return QSize(MulDivRound16(right, screenDpi.width(), unitsPerInch),
               MulDivRound16(bottom, screenDpi.height(), unitsPerInch));
}

// Shrinks by 5% at a time until both sides are strictly below the box less 2. A picture of 1000 x
// 500 in a box of 202 x 202 takes 32 steps to 194 x 97, with its origin at (3, 51).
TMetaFit FitPlaceable(QSize picture, QSize box) {
  TMetaFit fit;
  int64_t w = picture.width(), h = picture.height();
  const int64_t limitW = int64_t(box.width()) - 2, limitH = int64_t(box.height()) - 2;
  while (!(w < limitW && h < limitH)) {
    const int64_t nw = MulDivRound(w, kShrinkNum, kShrinkDen);
    const int64_t nh = MulDivRound(h, kShrinkNum, kShrinkDen);
    // Rounding stops the shrinking at small sizes: 10 x 0.95 is 9.5 and rounds back to 10. Without
    // this exit, a box too small for that would loop forever.
    if (nw == w && nh == h) {
      fit.fits = false;
      break;
    }
    w = nw;
    h = nh;
    ++fit.steps;
  }
  fit.size = QSize(int(w), int(h));
  // Relative to the box's corner, and negative when the picture does not fit: a side of 10 in a
  // box of 5 starts at (3 - 10) / 2 = -3.
  fit.origin = QPoint(int((limitW - w) / 2), int((limitH - h) / 2));
  return fit;
}

// Turns pixels into metafile units, the reverse of the scaling in PlaceableScreenSize: 192 pixels
// at 96 dpi and 1440 units per inch are 2880. Each axis with a resolution below 1 keeps its pixel
// count, and large results saturate at 32767.
QSize ExtentForPixels(QSize pixels, int unitsPerInch, QSize screenDpi) {
  const int16_t right = screenDpi.width() < 1 ? saturate16(pixels.width())
                                              : MulDivRound16(pixels.width(), unitsPerInch, screenDpi.width());
  const int16_t bottom = screenDpi.height() < 1
                             ? saturate16(pixels.height())
                             : MulDivRound16(pixels.height(), unitsPerInch, screenDpi.height());
  return QSize(right, bottom);
}

QSize ScaleToDevice(QSize rect, int unitsPerInch, QSize deviceDpi) {
  if (unitsPerInch < 1)
    return rect;
  const auto scale = [&](int v, int dpi) {
    // Clamped to int and not to 16 bits, since a printer's resolution can take the result well
    // beyond 32767.
    return int(std::clamp<int64_t>(MulDivRound(v, dpi, unitsPerInch), std::numeric_limits<int>::min(),
                                   std::numeric_limits<int>::max()));
  };
  return QSize(scale(rect.width(), deviceDpi.width()), scale(rect.height(), deviceDpi.height()));
}

}  // namespace zev
