// Metafile writer: records are appended as they come; the header is made when
// the metafile is finished, from what was written.
#include <gdi/writer.h>

#include "bytes.h"
#include "cp1252.h"
#include "dib.h"

#include <algorithm>
#include <cmath>

namespace gdi {

using detail::put16;
using detail::put32;

namespace {
// Coordinates saturate instead of wrapping: 40000 is stored as 32767, not as a negative number.
// Negative values keep their two's complement bits, so -1 becomes 0xFFFF.
uint16_t w16(int v) { return uint16_t(int16_t(std::clamp(v, -32768, 32767))); }
// A 32-bit value goes out low word first, which matches its little-endian layout: 0x00CC0020
// becomes 0x0020, then 0x00CC.
uint16_t lo(uint32_t v) { return uint16_t(v & 0xFFFF); }
uint16_t hi(uint32_t v) { return uint16_t(v >> 16); }
}  // namespace

// The size counts 16-bit words and includes the three header words, so two parameters give a size
// of 5 and ten bytes in all. maxRecord_ and records_ must be kept up here and in recordBytes, the
// two places that append to body_.
void MetafileWriter::record(uint16_t function, std::span<const uint16_t> words) {
  const uint32_t size = uint32_t(3 + words.size());
  put32(body_, size);
  put16(body_, function);
  for (uint16_t w : words)
    put16(body_, w);
  maxRecord_ = std::max(maxRecord_, size);
  ++records_;
}

// For parameters built as bytes. The count is rounded up to whole words: 5 bytes take 3 words, for
// a record size of 6.
void MetafileWriter::recordBytes(uint16_t function, const QByteArray &bytes) {
  const uint32_t words = uint32_t((bytes.size() + 1) / 2);
  const uint32_t size = 3 + words;
  put32(body_, size);
  put16(body_, function);
  body_.append(bytes);
  // Without the padding byte the record would be shorter than its size field says, and a reader
  // would look for the next record one byte too far.
  if (bytes.size() % 2)
    body_.append('\0');
  maxRecord_ = std::max(maxRecord_, size);
  ++records_;
}

// Takes the lowest free slot, the rule by which a player numbers objects, so the index returned
// here is the one the object gets on playback. With slots 0 to 2 in use and 1 deleted, the next
// object gets 1. Call it exactly once for each create record, or later indexes no longer agree.
int MetafileWriter::allocObject() {
  auto it = std::find(slots_.begin(), slots_.end(), false);
  int index;
  if (it == slots_.end()) {
    slots_.push_back(true);
    index = int(slots_.size() - 1);
  } else {
    *it = true;
    index = int(it - slots_.begin());
  }
  // The table needs a slot for the highest index ever used.
  maxObjects_ = std::max(maxObjects_, slots_.size());
  return index;
}

void MetafileWriter::saveDC() { record(META_SAVEDC, {}); }
// The cast keeps the sign bits, so the relative value -1, the most recently saved state, is
// written as 0xFFFF.
void MetafileWriter::restoreDC(int16_t which) {
  const uint16_t w[] = {uint16_t(which)};
  record(META_RESTOREDC, w);
}
void MetafileWriter::setMapMode(uint16_t mode) {
  const uint16_t w[] = {mode};
  record(META_SETMAPMODE, w);
}
// Metafile records list parameters in the reverse order of the GDI call, so y comes before x. The
// other coordinate and extent records here do the same.
void MetafileWriter::setWindowOrg(int x, int y) {
  const uint16_t w[] = {w16(y), w16(x)};
  record(META_SETWINDOWORG, w);
}
void MetafileWriter::setWindowExt(int wd, int ht) {
  const uint16_t w[] = {w16(ht), w16(wd)};
  record(META_SETWINDOWEXT, w);
}
void MetafileWriter::setViewportOrg(int x, int y) {
  const uint16_t w[] = {w16(y), w16(x)};
  record(META_SETVIEWPORTORG, w);
}
void MetafileWriter::setViewportExt(int wd, int ht) {
  const uint16_t w[] = {w16(ht), w16(wd)};
  record(META_SETVIEWPORTEXT, w);
}
void MetafileWriter::offsetWindowOrg(int dx, int dy) {
  const uint16_t w[] = {w16(dy), w16(dx)};
  record(META_OFFSETWINDOWORG, w);
}
void MetafileWriter::offsetViewportOrg(int dx, int dy) {
  const uint16_t w[] = {w16(dy), w16(dx)};
  record(META_OFFSETVIEWPORTORG, w);
}
// Reversed as well, so each denominator comes before its numerator and the y pair before the x
// pair.
void MetafileWriter::scaleWindowExt(int xNum, int xDenom, int yNum, int yDenom) {
  const uint16_t w[] = {w16(yDenom), w16(yNum), w16(xDenom), w16(xNum)};
  record(META_SCALEWINDOWEXT, w);
}
void MetafileWriter::scaleViewportExt(int xNum, int xDenom, int yNum, int yDenom) {
  const uint16_t w[] = {w16(yDenom), w16(yNum), w16(xDenom), w16(xNum)};
  record(META_SCALEVIEWPORTEXT, w);
}
void MetafileWriter::setBkMode(uint16_t mode) {
  const uint16_t w[] = {mode};
  record(META_SETBKMODE, w);
}
// Only the order of parameters is reversed. The two halves of a 32-bit colour stay low word first.
void MetafileWriter::setBkColor(ColorRef color) {
  const uint16_t w[] = {lo(color), hi(color)};
  record(META_SETBKCOLOR, w);
}
void MetafileWriter::setTextColor(ColorRef color) {
  const uint16_t w[] = {lo(color), hi(color)};
  record(META_SETTEXTCOLOR, w);
}
void MetafileWriter::setTextAlign(uint16_t align) {
  const uint16_t w[] = {align};
  record(META_SETTEXTALIGN, w);
}
void MetafileWriter::setPolyFillMode(uint16_t mode) {
  const uint16_t w[] = {mode};
  record(META_SETPOLYFILLMODE, w);
}
void MetafileWriter::setROP2(uint16_t mode) {
  const uint16_t w[] = {mode};
  record(META_SETROP2, w);
}
void MetafileWriter::setStretchBltMode(uint16_t mode) {
  const uint16_t w[] = {mode};
  record(META_SETSTRETCHBLTMODE, w);
}
// Shared by the records whose parameters are just a box. The edges are written as given, bottom
// first, with no adjustment for inclusive or exclusive corners.
void MetafileWriter::boxRecord(uint16_t function, int left, int top, int right, int bottom) {
  const uint16_t w[] = {w16(bottom), w16(right), w16(top), w16(left)};
  record(function, w);
}
void MetafileWriter::intersectClipRect(int l, int t, int r, int b) { boxRecord(META_INTERSECTCLIPRECT, l, t, r, b); }
void MetafileWriter::excludeClipRect(int l, int t, int r, int b) { boxRecord(META_EXCLUDECLIPRECT, l, t, r, b); }
void MetafileWriter::selectClipRegionNull() {
  // The null region is written as an index that no object can have; a
  // selection of anything that is not a region removes clipping.
  const uint16_t w[] = {0xFFFF};
  record(META_SELECTCLIPREGION, w);
}

// The width is the x part of a point in the record, and the zero after it is the unused y part.
int MetafileWriter::createPen(uint16_t style, int width, ColorRef color) {
  const uint16_t w[] = {style, w16(width), 0, lo(color), hi(color)};
  record(META_CREATEPENINDIRECT, w);
  return allocObject();
}
int MetafileWriter::createBrush(uint16_t style, ColorRef color, uint16_t hatch) {
  const uint16_t w[] = {style, lo(color), hi(color), hatch};
  record(META_CREATEBRUSHINDIRECT, w);
  return allocObject();
}
// Writes five words, eight single bytes and a 32-byte face name: 50 bytes, so the record is always
// 28 words long. The numeric fields keep their bits, so a negative height survives.
int MetafileWriter::createFont(const LogFont &f) {
  QByteArray b;
  put16(b, uint16_t(f.height));
  put16(b, uint16_t(f.width));
  put16(b, uint16_t(f.escapement));
  put16(b, uint16_t(f.orientation));
  put16(b, uint16_t(f.weight));
  b.append(char(f.italic ? 1 : 0));
  b.append(char(f.underline ? 1 : 0));
  b.append(char(f.strikeOut ? 1 : 0));
  b.append(char(f.charSet));
  b.append(char(0));  // output precision
  b.append(char(0));  // clip precision
  b.append(char(0));  // quality
  b.append(char(0));  // pitch and family
  // Cutting at 31 bytes leaves room for at least one terminating zero. A 5-byte name is followed
  // by 27 zeros.
  QByteArray face = detail::toCp1252(f.face).left(31);
  face.append(QByteArray(32 - face.size(), '\0'));
  b.append(face);
  recordBytes(META_CREATEFONTINDIRECT, b);
  return allocObject();
}
// Each entry takes four bytes: red, green, blue and a zero flags byte. Two colours therefore make
// 12 bytes of parameters and a record of 9 words.
int MetafileWriter::createPalette(const QList<QRgb> &colors) {
  QByteArray b;
  put16(b, 0x0300);
  // The count field has 16 bits, so colours past 65535 are dropped rather than letting the count
  // disagree with the entries.
  const int count = int(std::min<qsizetype>(colors.size(), 0xFFFF));
  put16(b, uint16_t(count));
  for (int i = 0; i < count; ++i) {
    b.append(char(qRed(colors[i])));
    b.append(char(qGreen(colors[i])));
    b.append(char(qBlue(colors[i])));
    b.append(char(0));
  }
  recordBytes(META_CREATEPALETTE, b);
  return allocObject();
}
// The bitmap travels inside the record, after a style word and a word saying that its colour table
// holds RGB values.
int MetafileWriter::createDibPatternBrush(const QImage &pattern) {
  QByteArray b;
  put16(b, BS_DIBPATTERNPT);
  put16(b, DIB_RGB_COLORS);
  b.append(detail::encodeDib(pattern));
  recordBytes(META_DIBCREATEPATTERNBRUSH, b);
  return allocObject();
}
// Expects an index returned by one of the create methods. It is not checked against slots_, and
// the record is written either way.
void MetafileWriter::selectObject(int index) {
  const uint16_t w[] = {uint16_t(index)};
  record(META_SELECTOBJECT, w);
}
// Marking the slot free lets allocObject hand it out again, as a player would. An index outside
// the table still writes its record but changes no slot.
void MetafileWriter::deleteObject(int index) {
  const uint16_t w[] = {uint16_t(index)};
  record(META_DELETEOBJECT, w);
  if (index >= 0 && size_t(index) < slots_.size())
    slots_[size_t(index)] = false;
}
void MetafileWriter::selectPalette(int index) {
  const uint16_t w[] = {uint16_t(index)};
  record(META_SELECTPALETTE, w);
}
void MetafileWriter::realizePalette() { record(META_REALIZEPALETTE, {}); }

void MetafileWriter::moveTo(int x, int y) {
  const uint16_t w[] = {w16(y), w16(x)};
  record(META_MOVETO, w);
}
void MetafileWriter::lineTo(int x, int y) {
  const uint16_t w[] = {w16(y), w16(x)};
  record(META_LINETO, w);
}
void MetafileWriter::rectangle(int l, int t, int r, int b) { boxRecord(META_RECTANGLE, l, t, r, b); }
void MetafileWriter::ellipse(int l, int t, int r, int b) { boxRecord(META_ELLIPSE, l, t, r, b); }
// The corner ellipse's height and width come first, then the box in the same order as boxRecord.
void MetafileWriter::roundRect(int l, int t, int r, int b, int cw, int ch) {
  const uint16_t w[] = {w16(ch), w16(cw), w16(b), w16(r), w16(t), w16(l)};
  record(META_ROUNDRECT, w);
}
// The reversal applies to the points too: e is written before s, and both before the box.
void MetafileWriter::arcRecord(uint16_t function, int l, int t, int r, int b, QPoint s, QPoint e) {
  const uint16_t w[] = {w16(e.y()), w16(e.x()), w16(s.y()), w16(s.x()), w16(b), w16(r), w16(t), w16(l)};
  record(function, w);
}
void MetafileWriter::arc(int l, int t, int r, int b, QPoint s, QPoint e) { arcRecord(META_ARC, l, t, r, b, s, e); }
void MetafileWriter::pie(int l, int t, int r, int b, QPoint s, QPoint e) { arcRecord(META_PIE, l, t, r, b, s, e); }
void MetafileWriter::chord(int l, int t, int r, int b, QPoint s, QPoint e) { arcRecord(META_CHORD, l, t, r, b, s, e); }

// Point lists are the exception to the reversed order: each point is x, then y. Three points make
// 7 parameter words and a record size of 10.
void MetafileWriter::pointsRecord(uint16_t function, const std::vector<QPoint> &points) {
  std::vector<uint16_t> w;
  // The count is a signed 16-bit field, so longer lists are cut, and the count written always
  // matches the points that follow.
  const size_t count = std::min<size_t>(points.size(), 32767);
  w.reserve(1 + 2 * count);
  w.push_back(uint16_t(count));
  for (size_t i = 0; i < count; ++i) {
    w.push_back(w16(points[i].x()));
    w.push_back(w16(points[i].y()));
  }
  record(function, w);
}
void MetafileWriter::polyline(const std::vector<QPoint> &points) { pointsRecord(META_POLYLINE, points); }
void MetafileWriter::polygon(const std::vector<QPoint> &points) { pointsRecord(META_POLYGON, points); }
// All the point counts come before the first point, so a reader can find where each polygon
// starts. A triangle and a square give 2, 3, 4 and then 14 coordinates, 17 words in all.
void MetafileWriter::polyPolygon(const std::vector<std::vector<QPoint>> &polygons) {
  std::vector<uint16_t> w;
  w.push_back(uint16_t(polygons.size()));
  for (const auto &p : polygons)
    w.push_back(uint16_t(p.size()));
  for (const auto &p : polygons)
    for (const QPoint &pt : p) {
      w.push_back(w16(pt.x()));
      w.push_back(w16(pt.y()));
    }
  record(META_POLYPOLYGON, w);
}
void MetafileWriter::setPixel(int x, int y, ColorRef color) {
  const uint16_t w[] = {lo(color), hi(color), w16(y), w16(x)};
  record(META_SETPIXEL, w);
}
// The raster operation comes first, low word first, then the reversed size and position.
void MetafileWriter::patBlt(int x, int y, int wd, int ht, uint32_t rop) {
  const uint16_t w[] = {lo(rop), hi(rop), w16(ht), w16(wd), w16(y), w16(x)};
  record(META_PATBLT, w);
}

void MetafileWriter::floodFill(int x, int y, ColorRef color) {
  const uint16_t w[] = {lo(color), hi(color), w16(y), w16(x)};
  record(META_FLOODFILL, w);
}
void MetafileWriter::extFloodFill(int x, int y, ColorRef color, uint16_t mode) {
  const uint16_t w[] = {mode, lo(color), hi(color), w16(y), w16(x)};
  record(META_EXTFLOODFILL, w);
}

// Here the position follows the string. "Hello" gives a length word of 5, six bytes with padding,
// then y and x: 12 bytes, a record of 9 words.
void MetafileWriter::textOut(int x, int y, const QString &text) {
  const QByteArray bytes = detail::toCp1252(text).left(32767);
  QByteArray b;
  put16(b, uint16_t(bytes.size()));
  b.append(bytes);
  // The padding has to go here, not at the end of the record, so that y starts on a word boundary.
  // The length word does not count it.
  if (bytes.size() % 2)
    b.append('\0');
  put16(b, w16(y));
  put16(b, w16(x));
  recordBytes(META_TEXTOUT, b);
}

// The layout is y, x, length, options, an optional rectangle, the string and optional spacing.
// Unlike in textOut, the position comes first.
void MetafileWriter::extTextOut(int x, int y, uint16_t options, const QRect *rect, const QString &text,
                                const std::vector<int16_t> &dx) {
  const QByteArray bytes = detail::toCp1252(text).left(32767);
  QByteArray b;
  put16(b, w16(y));
  put16(b, w16(x));
  put16(b, uint16_t(bytes.size()));
  // A reader learns from these two flags whether a rectangle is present. Left set without one,
  // they would make it take the first bytes of the text for coordinates.
  if (!rect)
    options &= uint16_t(~(ETO_OPAQUE | ETO_CLIPPED));
  put16(b, options);
  // The same rule the other way round: a rectangle given without either flag is not written.
  if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
    put16(b, w16(rect->left()));
    put16(b, w16(rect->top()));
    // The record wants exclusive edges. For left 10 and width 20 this writes 30, where
    // QRect::right() would give 29.
    put16(b, w16(rect->left() + rect->width()));
    put16(b, w16(rect->top() + rect->height()));
  }
  b.append(bytes);
  if (bytes.size() % 2)
    b.append('\0');
  // Spacing is written only when there is a value for each byte of the encoded text. A shorter
  // list is left out whole, and extra values are ignored.
  if (!dx.empty() && dx.size() >= size_t(bytes.size()))
    for (qsizetype i = 0; i < bytes.size(); ++i)
      put16(b, uint16_t(dx[size_t(i)]));
  recordBytes(META_EXTTEXTOUT, b);
}

// The fixed part is the raster operation, the colour usage word, then the source and destination
// boxes, each as height, width, y, x. That makes 22 bytes, after which the bitmap starts.
void MetafileWriter::stretchDIBits(const QRect &dest, const QRect &source, const QImage &image, uint32_t rop,
                                   int bitCount) {
  QByteArray b;
  put32(b, rop);
  put16(b, DIB_RGB_COLORS);
  put16(b, w16(source.height()));
  put16(b, w16(source.width()));
  put16(b, w16(source.y()));
  put16(b, w16(source.x()));
  put16(b, w16(dest.height()));
  put16(b, w16(dest.width()));
  put16(b, w16(dest.y()));
  put16(b, w16(dest.x()));
  b.append(detail::encodeDib(image, bitCount));
  recordBytes(META_STRETCHDIB, b);
}

// Same order as stretchDIBits but without the colour usage word, so the bitmap starts at byte 20.
// Adding that word would shift every later field.
void MetafileWriter::dibStretchBlt(const QRect &dest, const QRect &source, const QImage &image, uint32_t rop) {
  QByteArray b;
  put32(b, rop);
  put16(b, w16(source.height()));
  put16(b, w16(source.width()));
  put16(b, w16(source.y()));
  put16(b, w16(source.x()));
  put16(b, w16(dest.height()));
  put16(b, w16(dest.width()));
  put16(b, w16(dest.y()));
  put16(b, w16(dest.x()));
  b.append(detail::encodeDib(image));
  recordBytes(META_DIBSTRETCHBLT, b);
}

// Nothing is scaled, so there is one size, taken from the source rectangle. Here the source
// position comes before the size, unlike in dibStretchBlt, and the bitmap starts at byte 16.
void MetafileWriter::dibBitBlt(QPoint dest, const QRect &source, const QImage &image, uint32_t rop) {
  QByteArray b;
  put32(b, rop);
  put16(b, w16(source.y()));
  put16(b, w16(source.x()));
  put16(b, w16(source.height()));
  put16(b, w16(source.width()));
  put16(b, w16(dest.y()));
  put16(b, w16(dest.x()));
  b.append(detail::encodeDib(image));
  recordBytes(META_DIBBITBLT, b);
}

// Sends the image as a single band: the scan line count is the full height and the first line is
// 0.
void MetafileWriter::setDIBitsToDevice(QPoint dest, const QImage &image) {
  QByteArray b;
  put16(b, DIB_RGB_COLORS);
  put16(b, uint16_t(image.height()));  // scan lines
  put16(b, 0);                         // first scan line
  put16(b, 0);                         // source y
  put16(b, 0);                         // source x
  put16(b, w16(image.height()));
  put16(b, w16(image.width()));
  put16(b, w16(dest.y()));
  put16(b, w16(dest.x()));
  b.append(detail::encodeDib(image));
  recordBytes(META_SETDIBTODEV, b);
}

// Right and bottom are stored as exclusive edges, the form Metafile::bounds() expects. A box at 0
// with width 100 stores right as 100 and reads back with width 100. Each edge is clamped on its
// own, so a box reaching outside the 16-bit range loses that part.
QByteArray placeableHeaderBytes(const PlaceableBounds &bounds) {
  PlaceableHeader ph;
  ph.left = int16_t(std::clamp(bounds.box.left(), -32768, 32767));
  ph.top = int16_t(std::clamp(bounds.box.top(), -32768, 32767));
  ph.right = int16_t(std::clamp(bounds.box.left() + bounds.box.width(), -32768, 32767));
  ph.bottom = int16_t(std::clamp(bounds.box.top() + bounds.box.height(), -32768, 32767));
  ph.unitsPerInch = bounds.unitsPerInch;
  return encodePlaceableHeader(ph, true);
}

// Writes 22 bytes in the order that the parser reads them, so both must change together. With
// recomputeChecksum false the stored checksum goes out as it is, even if it does not match the
// fields.
QByteArray encodePlaceableHeader(const PlaceableHeader &header, bool recomputeChecksum) {
  PlaceableHeader ph = header;
  if (recomputeChecksum)
    ph.checksum = ph.computeChecksum();
  QByteArray out;
  put32(out, ph.key);
  put16(out, ph.handle);
  put16(out, uint16_t(ph.left));
  put16(out, uint16_t(ph.top));
  put16(out, uint16_t(ph.right));
  put16(out, uint16_t(ph.bottom));
  put16(out, ph.unitsPerInch);
  put32(out, ph.reserved);
  put16(out, ph.checksum);
  return out;
}

QByteArray metafileFromImage(const QImage &image, const std::optional<PlaceableBounds> &placeable) {
  // Window extents are signed 16-bit values, so a larger image could not be described. The result
  // is then an empty array, which readMetafile reports as ReadError::Empty.
  if (image.isNull() || image.width() > 32767 || image.height() > 32767)
    return {};
  MetafileWriter w;
  // The mapping mode has to come first, since GDI ignores window extents in the fixed-scale modes.
  // With the extent set to the image size, one logical unit is one pixel and the image fills the
  // picture.
  w.setMapMode(MM_ANISOTROPIC);
  w.setWindowOrg(0, 0);
  w.setWindowExt(image.width(), image.height());
  w.setStretchBltMode(COLORONCOLOR);
  const QRect all(0, 0, image.width(), image.height());
  int bits = 24;
  // Indexed images use the smallest depth that holds their colour table: 2 colours take 1 bit, 16
  // take 4, and 17 take 8. All other formats go out at 24 bits.
  if (image.format() == QImage::Format_Indexed8)
    bits = image.colorCount() <= 2 ? 1 : image.colorCount() <= 16 ? 4 : 8;
  w.stretchDIBits(all, all, image, SRCCOPY, bits);
  return w.finish(placeable);
}

// Converts pixels to hundredths of a millimetre, 2540 to the inch: 192 pixels at 96 dpi give 5080.
// A resolution below 1, such as an unset 0, counts as 96, which also avoids a division by zero.
QSize himetricExtent(QSize pixels, QSizeF dpi) {
  const double dx = dpi.width() >= 1 ? dpi.width() : 96.0;
  const double dy = dpi.height() >= 1 ? dpi.height() : 96.0;
  return QSize(int(std::lround(pixels.width() * 2540.0 / dx)), int(std::lround(pixels.height() * 2540.0 / dy)));
}

// Leaves the writer unchanged, so it may be called again, also after more records have been added.
// The end record is added only to the output and never enters body_.
QByteArray MetafileWriter::finish(const std::optional<PlaceableBounds> &placeable) const {
  QByteArray out;
  if (placeable)
    out = placeableHeaderBytes(*placeable);
  // The size covers header, records and the three-word end record, but not the placeable header,
  // which is how the parser measures it. With no records it is 9 + 3 = 12 words.
  const uint32_t words = uint32_t((MetaHeader::kSize + body_.size()) / 2 + 3);
  put16(out, type_);
  put16(out, 9);  // header words
  put16(out, version_);
  put32(out, words);
  put16(out, uint16_t(std::min<size_t>(maxObjects_, 0xFFFF)));
  put32(out, maxRecord_);
  put16(out, 0);
  out.append(body_);
  put32(out, 3);  // end record
  put16(out, META_EOF);
  return out;
}

}  // namespace gdi
