// The size arithmetic of metafile pictures: rounding of scaled values, the
// screen size of a placeable picture, the shrinking that fits a placeable
// picture into a drawing box, and the conversions between a picture's units
// per inch and a device's pixels per inch. Pure functions, no state: callable
// from any thread, the cooperative thread included.
#ifndef ZEV_METAFILE_META_FIT_H
#define ZEV_METAFILE_META_FIT_H

#include <cstdint>

#include <QPoint>
#include <QSize>

namespace zev {

// value x num / den rounded to the nearest integer, halves away from zero,
// computed exactly in 64 bits. A den of 0 gives value unchanged.
int64_t MulDivRound(int64_t value, int64_t num, int64_t den);

// The same, saturated to the range of a signed 16-bit field.
int16_t MulDivRound16(int64_t value, int64_t num, int64_t den);

// The screen size of a placeable picture from its bounding box: with left
// and top both 0 the box's right and bottom as they stand; otherwise right
// and bottom scaled from `unitsPerInch` to the screen's pixels per inch
// (`screenDpi`), the factor being 1 when unitsPerInch is below 1. Values
// saturate to the signed 16-bit range of the stored width and height.
QSize PlaceableScreenSize(int16_t left, int16_t top, int16_t right, int16_t bottom,
                          int unitsPerInch, QSize screenDpi);

// A picture size fitted into a drawing box.
struct TMetaFit {
  QSize size;        // the picture's size after shrinking
  QPoint origin;     // its top-left inside the box, centred in the box less 2 pixels
  int steps = 0;     // how many 5 % steps were taken
  bool fits = true;  // false when shrinking stopped before the picture fitted
};

// Shrinks `picture` in steps of 5 % (each value x 0.95, rounded to the
// nearest integer) until both its width is below box width - 2 and its
// height below box height - 2, and centres it: origin = ((box width - 2 -
// width) / 2, (box height - 2 - height) / 2), integer division. A picture
// that already fits keeps its size. The loop ends as soon as a step changes
// neither value (small sizes round back to themselves, so a box of 12 pixels
// or less could otherwise never be reached); `fits` then tells that the
// picture is still larger than the box.
TMetaFit FitPlaceable(QSize picture, QSize box);

// The bounding-box right and bottom that make a placeable picture show at
// `pixels` on a screen of `screenDpi`: pixels x unitsPerInch / screen dpi,
// each rounded and saturated to 16 bits. A screen dpi below 1 leaves that
// value as `pixels`.
QSize ExtentForPixels(QSize pixels, int unitsPerInch, QSize screenDpi);

// A rectangle size converted from a picture's units per inch to a device's
// pixels per inch: value x device dpi / unitsPerInch, rounded; the factor is
// 1 when unitsPerInch is below 1.
QSize ScaleToDevice(QSize rect, int unitsPerInch, QSize deviceDpi);

}  // namespace zev

#endif  // ZEV_METAFILE_META_FIT_H
