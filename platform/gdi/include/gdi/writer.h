// gdi/writer.h: builds a Windows metafile record by record. The writer keeps
// the object table as a player will (lowest free slot first), so the indices
// it returns are the ones the records refer to, and it fills in the header's
// size, object count and largest record when the metafile is finished.
// A writer has no shared state and may be used from any thread.
#pragma once

#include <gdi/records.h>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace gdi {

struct LogFont {
  int16_t height = 0;  // negative: character height; positive: cell height
  int16_t width = 0;
  int16_t escapement = 0;  // tenths of a degree, counter-clockwise
  int16_t orientation = 0;
  int16_t weight = 400;
  bool italic = false, underline = false, strikeOut = false;
  uint8_t charSet = 0;
  QString face;  // at most 31 characters are stored
};

// Placeable header fields a caller chooses; key, handle, reserved and the
// checksum are the writer's.
struct PlaceableBounds {
  QRect box;  // left, top and the exclusive right, bottom as stored: box.x(), box.y(), x+width, y+height
  uint16_t unitsPerInch = 1440;
};

class MetafileWriter {
public:
  MetafileWriter() = default;

  // Any record, with its parameter words as stored.
  void record(uint16_t function, std::span<const uint16_t> words);
  // A record with raw parameter bytes (padded to a whole word).
  void recordBytes(uint16_t function, const QByteArray &bytes);

  // ---- state
  void saveDC();
  void restoreDC(int16_t which = -1);
  void setMapMode(uint16_t mode);
  void setWindowOrg(int x, int y);
  void setWindowExt(int w, int h);
  void setViewportOrg(int x, int y);
  void setViewportExt(int w, int h);
  void offsetWindowOrg(int dx, int dy);
  void offsetViewportOrg(int dx, int dy);
  void scaleWindowExt(int xNum, int xDenom, int yNum, int yDenom);
  void scaleViewportExt(int xNum, int xDenom, int yNum, int yDenom);
  void setBkMode(uint16_t mode);
  void setBkColor(ColorRef color);
  void setTextColor(ColorRef color);
  void setTextAlign(uint16_t align);
  void setPolyFillMode(uint16_t mode);
  void setROP2(uint16_t mode);
  void setStretchBltMode(uint16_t mode);
  void intersectClipRect(int left, int top, int right, int bottom);
  void excludeClipRect(int left, int top, int right, int bottom);
  // SelectClipRgn with a null region: removes clipping.
  void selectClipRegionNull();

  // ---- objects: each create returns the object's index
  int createPen(uint16_t style, int width, ColorRef color);
  int createBrush(uint16_t style, ColorRef color, uint16_t hatch = 0);
  int createFont(const LogFont &font);
  int createPalette(const QList<QRgb> &colors);
  int createDibPatternBrush(const QImage &pattern);
  void selectObject(int index);
  void deleteObject(int index);
  void selectPalette(int index);
  void realizePalette();

  // ---- drawing
  void moveTo(int x, int y);
  void lineTo(int x, int y);
  void rectangle(int left, int top, int right, int bottom);
  void roundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
  void ellipse(int left, int top, int right, int bottom);
  void arc(int left, int top, int right, int bottom, QPoint start, QPoint end);
  void pie(int left, int top, int right, int bottom, QPoint start, QPoint end);
  void chord(int left, int top, int right, int bottom, QPoint start, QPoint end);
  void polyline(const std::vector<QPoint> &points);
  void polygon(const std::vector<QPoint> &points);
  void polyPolygon(const std::vector<std::vector<QPoint>> &polygons);
  void setPixel(int x, int y, ColorRef color);
  void patBlt(int x, int y, int w, int h, uint32_t rop);
  // Fills from (x, y) up to a border of `color` with the brush.
  void floodFill(int x, int y, ColorRef color);
  // FLOODFILLBORDER as floodFill; FLOODFILLSURFACE fills the area of `color`.
  void extFloodFill(int x, int y, ColorRef color, uint16_t mode);
  // Texts are stored as Windows-1252 bytes; other characters become '?'.
  void textOut(int x, int y, const QString &text);
  void extTextOut(int x, int y, uint16_t options, const QRect *rect, const QString &text,
                  const std::vector<int16_t> &dx = {});

  // ---- bitmaps: `image` is stored as a DIB of `bitCount` bits (1, 4, 8 for
  // indexed images whose colour table fits, else 24)
  void stretchDIBits(const QRect &dest, const QRect &source, const QImage &image,
                     uint32_t rop = SRCCOPY, int bitCount = 24);
  void dibStretchBlt(const QRect &dest, const QRect &source, const QImage &image, uint32_t rop = SRCCOPY);
  void dibBitBlt(QPoint dest, const QRect &source, const QImage &image, uint32_t rop = SRCCOPY);
  void setDIBitsToDevice(QPoint dest, const QImage &image);

  // Header type (1 memory, the default; 2 disk) and version (0x0300 by
  // default; 0x0100 for the oldest readers) written by finish().
  void setHeaderType(uint16_t type) { type_ = type; }
  void setHeaderVersion(uint16_t version) { version_ = version; }

  // The number of records written so far (the end record not counted).
  int recordCount() const { return records_; }
  // The header's object count: the most slots in use at once.
  int objectCount() const { return int(maxObjects_); }

  // The finished metafile: header, records, end record; with `placeable`,
  // preceded by a placeable header with its checksum.
  QByteArray finish(const std::optional<PlaceableBounds> &placeable = std::nullopt) const;

private:
  int allocObject();
  void boxRecord(uint16_t function, int left, int top, int right, int bottom);
  void arcRecord(uint16_t function, int left, int top, int right, int bottom, QPoint start, QPoint end);
  void pointsRecord(uint16_t function, const std::vector<QPoint> &points);

  QByteArray body_;
  uint32_t maxRecord_ = 3;
  int records_ = 0;
  std::vector<bool> slots_;
  size_t maxObjects_ = 0;
  uint16_t type_ = 1;
  uint16_t version_ = 0x0300;
};

// The 22 bytes of a placeable header for `bounds`, checksum included.
QByteArray placeableHeaderBytes(const PlaceableBounds &bounds);

// The 22 bytes of `header` as held. With `recomputeChecksum` the checksum is
// made to match the other fields (after the bounding box was changed, say);
// otherwise the held checksum is written unchanged.
QByteArray encodePlaceableHeader(const PlaceableHeader &header, bool recomputeChecksum = true);

// A metafile that shows `image`: anisotropic mapping, window (0, 0) with the
// image's size as extent, and one StretchDIBits record of the whole image
// (24 bits, or 8 bits and fewer for an indexed image whose table fits).
// Returns an empty array for a null image or one beyond 32767 pixels a side.
QByteArray metafileFromImage(const QImage &image, const std::optional<PlaceableBounds> &placeable = std::nullopt);

// The extent of a picture of `pixels` at `dpi` in hundredths of a millimetre,
// as metafile pictures on the clipboard give it: round(pixels x 2540 / dpi).
// A resolution below 1 counts as 96.
QSize himetricExtent(QSize pixels, QSizeF dpi);

}  // namespace gdi
