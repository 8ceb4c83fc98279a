// Device-independent bitmaps as metafile records carry them ("packed DIB":
// info header, colour table, bits), decoded into QImage and encoded from it.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>

#include <cstddef>
#include <cstdint>

namespace gdi::detail {

struct DibLimits {
  int64_t maxPixels = int64_t(1) << 24;
};

// Decodes a packed DIB of 1, 4, 8, 16, 24 or 32 bits per pixel (uncompressed,
// 8 or 4 bits run-length encoded, or 16/32 bits with colour masks). With palColors the colour table
// holds 16-bit indices into `palette`. Returns a null image for anything
// malformed or beyond the limits; `pixels` receives the pixel count decoded.
// A positive `rowsPresent` smaller than the height says the bits hold only
// that many scan lines (the first ones in storage order); the image then has
// that height.
QImage decodeDib(const uint8_t *data, size_t size, bool palColors, const QList<QRgb> &palette,
                 const DibLimits &limits = {}, int64_t *pixels = nullptr, int rowsPresent = 0);

// Decodes a device-dependent bitmap as the oldest blit records carry it:
// type, width, height, bytes per row, planes and bits per pixel (16-bit
// words and two bytes), then the rows top-down. One plane of 1 bit per pixel
// (0 bits take `foreground`, 1 bits `background`, as a monochrome bitmap does
// on a colour device) or of 24 bits. Null for anything else or malformed.
QImage decodeBitmap16(const uint8_t *data, size_t size, QRgb foreground, QRgb background,
                      const DibLimits &limits = {}, int64_t *pixels = nullptr);

// Encodes `image` as a packed DIB with 1, 4, 8 or 24 bits per pixel, bottom-up,
// rows padded to 4 bytes. Indexed images keep their colour table (1/4/8 bits);
// other images are written at 24 bits whatever `bitCount` says unless they are
// indexed. Returns an empty array for a null image.
QByteArray encodeDib(const QImage &image, int bitCount = 24);

}  // namespace gdi::detail
