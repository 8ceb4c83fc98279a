// Writer output read back: records, header fields, object indices, texts.
#include "test_support.h"

#include "cp1252.h"

namespace gdi::test {
namespace {

TEST(Writer, RoundTripKeepsRecordsAndHeader) {
  MetafileWriter w;
  w.setMapMode(MM_ANISOTROPIC);
  w.setWindowOrg(-40, -40);
  w.setWindowExt(687, 686);
  // The create calls return indices into the metafile's object table, here 0 for the pen and 1 for
  // the brush, and selectObject takes those indices.
  const int pen = w.createPen(PS_DASH, 3, rgb(10, 20, 30));
  const int brush = w.createBrush(BS_HATCHED, rgb(1, 2, 3), HS_CROSS);
  w.selectObject(pen);
  w.selectObject(brush);
  w.polygon({{0, 0}, {100, 0}, {50, -80}});
  w.polyPolygon({{{0, 0}, {5, 0}, {5, 5}}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}});
  w.arc(0, 0, 10, 10, {10, 5}, {5, 0});
  w.patBlt(1, 2, 3, 4, PATCOPY);
  // The image's pixels are left uninitialized; the test looks only at this record's function and
  // at the sizes, never at the picture data.
  w.stretchDIBits(QRect(0, 0, 8, 8), QRect(0, 0, 2, 2), QImage(2, 2, QImage::Format_RGB32));
  const QByteArray bytes = w.finish(PlaceableBounds{QRect(-40, -40, 687, 686), 576});

  const Metafile mf = parse(bytes);
  EXPECT_EQ(mf.warnings(), WarnNone);
  EXPECT_EQ(mf.recordCount(), size_t(w.recordCount()));
  EXPECT_EQ(mf.header().numberOfObjects, 2);
  // The header counts 16-bit words and leaves out the 22 bytes of the placeable header in front of
  // it.
  EXPECT_EQ(mf.header().size * 2, uint32_t(bytes.size() - 22));
  EXPECT_EQ(mf.header().maxRecord, mf.largestRecord());
  EXPECT_EQ(mf.header().version, 0x0300);
  EXPECT_EQ(mf.bounds(), QRect(-40, -40, 687, 686));
  EXPECT_EQ(mf.placeable()->unitsPerInch, 576);

  const std::vector<uint16_t> expected = {
      META_SETMAPMODE, META_SETWINDOWORG, META_SETWINDOWEXT, META_CREATEPENINDIRECT,
      META_CREATEBRUSHINDIRECT, META_SELECTOBJECT, META_SELECTOBJECT, META_POLYGON,
      META_POLYPOLYGON, META_ARC, META_PATBLT, META_STRETCHDIB};
  // The end record is not part of the count, so the list above stops at the last drawing call.
  // Stopping on a mismatch keeps the fixed record indices below in range.
  ASSERT_EQ(mf.recordCount(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(mf.record(i).function(), expected[i]) << i;
  // Parameters come back in stored order: y before x.
  EXPECT_EQ(mf.record(1).s16(0), -40);
  // The window origin has -40 twice and cannot reveal a swap; the extent, 687 wide and 686 high,
  // can.
  EXPECT_EQ(mf.record(2).s16(0), 686);
  EXPECT_EQ(mf.record(2).s16(1), 687);
  const RecordView poly = mf.record(7);
  // Word 0 is the point count, and points follow as x then y, unlike the y-first parameters above.
  // Point i sits at words 1 + 2i and 2 + 2i, so the third one, (50, -80), is at 5 and 6.
  EXPECT_EQ(poly.s16(0), 3);
  EXPECT_EQ(poly.s16(5), 50);
  EXPECT_EQ(poly.s16(6), -80);
  // The raster operation takes 32 bits and fills words 0 and 1, ahead of the coordinates.
  EXPECT_EQ(mf.record(10).u32(0), uint32_t(PATCOPY));
}

TEST(Writer, ObjectIndicesReuseTheLowestFreeSlot) {
  MetafileWriter w;
  EXPECT_EQ(w.createPen(PS_SOLID, 0, 0), 0);
  EXPECT_EQ(w.createBrush(BS_SOLID, 0), 1);
  EXPECT_EQ(w.createFont(LogFont{}), 2);
  w.deleteObject(1);
  EXPECT_EQ(w.createPalette({qRgb(1, 2, 3)}), 1);
  w.deleteObject(0);
  w.deleteObject(1);
  // Slots 0 and 1 are both free and were released in that order, so getting 0 shows that the
  // lowest slot wins, not the one freed last.
  EXPECT_EQ(w.createPen(PS_SOLID, 0, 0), 0);
  // The count is the size of the table ever needed, not the number of live objects: only the pen
  // at 0 and the font at 2 exist now, but index 2 requires three slots.
  EXPECT_EQ(w.objectCount(), 3);
  EXPECT_EQ(parse(w.finish()).header().numberOfObjects, 3);
}

TEST(Writer, PlaceableChecksumCoversTheHeaderWords) {
  // The last box brings in negative coordinates and a right edge of -300 + 32000 = 31700, which
  // still fits a signed 16-bit field.
  for (const QRect box : {QRect(0, 0, 1, 1), QRect(10, 10, 1430, 710), QRect(-300, -20, 32000, 100)}) {
    const QByteArray h = placeableHeaderBytes(PlaceableBounds{box, 1440});
    ASSERT_EQ(h.size(), 22);
    // XOR of the ten little-endian words in bytes 0 to 19; bytes 20 and 21 hold the result. The
    // uint8_t casts keep bytes above 0x7F from being sign-extended into the high half.
    uint16_t x = 0;
    for (int i = 0; i < 20; i += 2)
      x ^= uint16_t(uint8_t(h[i]) | (uint8_t(h[i + 1]) << 8));
    EXPECT_EQ(uint16_t(uint8_t(h[20]) | (uint8_t(h[21]) << 8)), x);
  }
}

TEST(Writer, TextsAreStoredAsWindows1252) {
  struct Case {
    QString text;
    QByteArray bytes;
  };
  // The literal "\x80" "5" is split because a hex escape would otherwise take the 5 as another
  // digit. The last row has no Windows-1252 code and becomes a question mark.
  const std::vector<Case> cases = {
      {QStringLiteral("abc"), QByteArray("abc")},
      {QString::fromUtf8("caf\u00e9 \u20ac5"), QByteArray("caf\xe9 \x80" "5")},
      {QString::fromUtf8("\u201cq\u201d \u0160"), QByteArray("\x93q\x94 \x8a")},
      {QString::fromUtf8("\u4e2d"), QByteArray("?")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(detail::toCp1252(c.text), c.bytes);
    // A substituted question mark has lost its character, so only the other texts can be converted
    // back.
    if (!c.bytes.contains('?')) {
      EXPECT_EQ(detail::fromCp1252(c.bytes.constData(), c.bytes.size()), c.text);
    }
    MetafileWriter w;
    w.textOut(3, 4, c.text);
    const Metafile mf = parse(w.finish());
    const RecordView r = mf.record(0);
    ASSERT_EQ(r.s16(0), c.bytes.size());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(r.bytesFrom(1)), c.bytes.size()), c.bytes);
    // Word 0 holds the length in bytes and the text starts at word 1, padded to a whole word.
    // Three bytes take 2 words, so y is at word 3 and x at 4; seven bytes take 4, moving them to 5
    // and 6.
    const size_t after = 1 + (size_t(c.bytes.size()) + 1) / 2;
    EXPECT_EQ(r.s16(after), 4);
    EXPECT_EQ(r.s16(after + 1), 3);
  }
}

}  // namespace
}  // namespace gdi::test

namespace gdi::test {
namespace {

TEST(Writer, PictureMetafileShowsTheImage) {
  // All 18 pixels differ in color, so a flipped, mirrored or shifted picture fails the comparison.
  // The size is uneven in height and not square for the same reason.
  QImage pic(6, 3, QImage::Format_RGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x)
      pic.setPixel(x, y, qRgb(x * 40, y * 100, 30));
  // The indexed copy covers images with a color table. Results are compared with `img`, not `pic`,
  // so a color changed by the conversion itself does not count.
  for (const QImage &img : {pic, pic.convertToFormat(QImage::Format_Indexed8)}) {
    const QByteArray bytes = metafileFromImage(img, PlaceableBounds{QRect(0, 0, 6, 3), 96});
    const Metafile mf = parse(bytes);
    EXPECT_TRUE(mf.isPlaceable());
    // Rendered at twice the size, every source pixel becomes a 2 x 2 block.
    const RenderResult r = renderToImage(mf, QSize(12, 6));
    ASSERT_TRUE(r.ok());
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 12; ++x)
        ASSERT_EQ(px(r.image, x, y), img.pixel(x / 2, y / 2) & 0xFFFFFF) << x << "," << y;
  }
  // A null image gives empty bytes, not a metafile without a picture.
  EXPECT_TRUE(metafileFromImage(QImage()).isEmpty());
}

TEST(Writer, PlaceableHeaderAsHeldOrWithNewChecksum) {
  const Metafile mf = parse(metafileFromImage(QImage(2, 2, QImage::Format_RGB32), PlaceableBounds{QRect(0, 0, 2, 2), 96}));
  PlaceableHeader h = *mf.placeable();
  // Only this field changes, from 2 to 500, so the checksum still held in `h` can no longer match.
  h.right = 500;  // a changed bounding box
  // With false the held checksum is written as it is. The file still parses, since a mismatch is
  // just a warning. body() starts at the standard header, so a new placeable header can be put
  // directly in front of it.
  const Metafile kept = parse(encodePlaceableHeader(h, false) + mf.body());
  EXPECT_FALSE(kept.checksumValid());
  EXPECT_EQ(kept.placeable()->right, 500);
  const Metafile fixed = parse(encodePlaceableHeader(h, true) + mf.body());
  EXPECT_TRUE(fixed.checksumValid());
  EXPECT_EQ(fixed.bounds(), QRect(0, 0, 500, 2));
}

TEST(Writer, HeaderTypeAndVersion) {
  MetafileWriter w;
  w.setHeaderType(2);
  w.setHeaderVersion(0x0100);
  w.saveDC();
  const Metafile mf = parse(w.finish());
  EXPECT_EQ(mf.header().type, 2);
  EXPECT_EQ(mf.header().version, 0x0100);
  // Type 2 and version 0x0100 are accepted without a warning, whereas the reader's table refuses
  // type 7 and warns about version 0x0200.
  EXPECT_EQ(mf.warnings(), WarnNone);
}

// Converts pixels to hundredths of a millimeter, 2540 to the inch, separately for both axes and
// rounded to nearest: 100 pixels at 120 per inch are 2116.67, so 2117. A resolution of zero or
// below counts as 96, which makes 10 pixels 264.58, so 265.
TEST(Writer, HimetricExtent) {
  EXPECT_EQ(himetricExtent(QSize(96, 48), QSizeF(96, 96)), QSize(2540, 1270));
  EXPECT_EQ(himetricExtent(QSize(100, 100), QSizeF(120, 72)), QSize(2117, 3528));
  EXPECT_EQ(himetricExtent(QSize(10, 10), QSizeF(0, -1)), QSize(265, 265));
}

}  // namespace
}  // namespace gdi::test
