// Pixel checks of the player on small images.
#include "test_support.h"

#include <QPainter>
#include <QPicture>

#include <functional>

namespace gdi::test {
namespace {

// A writer with a red brush and no pen selected, for exact fills.
MetafileWriter redFill() {
  // The brush is created first and so takes slot 0, the pen slot 1. Tests that delete or count
  // objects rely on this order.
  MetafileWriter w;
  w.selectObject(w.createBrush(BS_SOLID, rgb(255, 0, 0)));
  w.selectObject(w.createPen(PS_NULL, 0, 0));
  return w;
}

TEST(Player, AnisotropicRectangleLandsWhereExpected) {
  MetafileWriter w = redFill();
  w.setMapMode(MM_ANISOTROPIC);
  w.setWindowOrg(0, 0);
  w.setWindowExt(100, 100);
  w.rectangle(25, 25, 75, 75);
  // The 100 x 100 window is stretched over 200 x 100 pixels, so x doubles and y stays: 25..75
  // becomes 50..150 across and 25..75 down, with the right and bottom edges excluded.
  const RenderResult r = render(w, QSize(200, 100));
  ASSERT_TRUE(r.ok()) << r.play.errorText.toStdString();
  EXPECT_EQ(inkBounds(r.image), QRect(QPoint(50, 25), QPoint(149, 74)));
  EXPECT_EQ(countColor(r.image, kRed), 100 * 50);
}

struct MappingCase {
  const char *name;
  std::function<void(MetafileWriter &)> setup;
  // Built from two points, so right() and bottom() return the second point as written. The usual
  // width-based QRect constructor would make them one smaller.
  QRect logical;   // rectangle drawn, as left, top and exclusive right, bottom
  QRect expected;  // pixels covered on a 100 x 100 image
};

TEST(Player, MappingModesTable) {
  // Cases that set no map mode rely on the player's starting mode, in which a window extent is
  // stretched over the 100 x 100 target; without an extent one unit is one pixel.
  const std::vector<MappingCase> cases = {
      {"text mode is one unit per pixel", [](MetafileWriter &w) { w.setMapMode(MM_TEXT); },
       QRect(QPoint(10, 20), QPoint(30, 40)), QRect(QPoint(10, 20), QPoint(29, 39))},
      {"text mode ignores extents",
       [](MetafileWriter &w) {
         w.setMapMode(MM_TEXT);
         // Were this extent used, a unit would cover 10 pixels and the rectangle would leave the
         // image.
         w.setWindowExt(10, 10);
       },
       QRect(QPoint(10, 20), QPoint(30, 40)), QRect(QPoint(10, 20), QPoint(29, 39))},
      {"window origin shifts drawing",
       [](MetafileWriter &w) {
         w.setWindowOrg(-40, -40);
         w.setWindowExt(100, 100);
       },
       QRect(QPoint(-40, -40), QPoint(-20, -20)), QRect(QPoint(0, 0), QPoint(19, 19))},
      {"offset window origin adds",
       [](MetafileWriter &w) {
         w.setWindowExt(100, 100);
         w.setWindowOrg(5, 5);
         // The origin becomes (5 + 5, 5 - 5) = (10, 0), which is the rectangle's top left corner
         // and so lands on pixel 0, 0.
         w.offsetWindowOrg(5, -5);
       },
       QRect(QPoint(10, 0), QPoint(20, 10)), QRect(QPoint(0, 0), QPoint(9, 9))},
      {"viewport origin and offset",
       [](MetafileWriter &w) {
         w.setViewportOrg(10, 10);
         // The viewport origin works in device pixels: (10 + 5, 10 + 0) = (15, 10) is where
         // logical 0, 0 lands.
         w.offsetViewportOrg(5, 0);
       },
       QRect(QPoint(0, 0), QPoint(10, 10)), QRect(QPoint(15, 10), QPoint(24, 19))},
      {"window extent stretches over the target",
       [](MetafileWriter &w) { w.setWindowExt(10, 20); },
       QRect(QPoint(0, 0), QPoint(5, 10)), QRect(QPoint(0, 0), QPoint(49, 49))},
      {"scale window extent",
       [](MetafileWriter &w) {
         w.setWindowExt(10, 10);
         // Arguments are numerator and denominator for x, then for y. Ten units then cover 10 *
         // 100 / 20 = 50 pixels across and 10 * 100 / 40 = 25 down.
         w.scaleWindowExt(2, 1, 4, 1);  // 20 x 40
       },
       QRect(QPoint(0, 0), QPoint(10, 10)), QRect(QPoint(0, 0), QPoint(49, 24))},
      {"scale viewport extent",
       [](MetafileWriter &w) {
         w.setWindowExt(100, 100);
         w.scaleViewportExt(1, 2, 1, 4);  // viewport 50 x 25
       },
       QRect(QPoint(0, 0), QPoint(100, 100)), QRect(QPoint(0, 0), QPoint(49, 24))},
      {"negative window extent flips",
       [](MetafileWriter &w) {
         w.setWindowOrg(0, 100);
         // With origin y 100 and a negative extent, device y is 100 - y: logical 0..10 becomes
         // 100..90, the bottom ten rows.
         w.setWindowExt(100, -100);
       },
       QRect(QPoint(0, 0), QPoint(10, 10)), QRect(QPoint(0, 90), QPoint(9, 99))},
      {"zero extent is refused",
       [](MetafileWriter &w) {
         w.setWindowExt(50, 50);
         // Neither the zero extent nor the zero denominator below may change the window. It stays
         // 50 x 50, two pixels per unit, so 10 units end at pixel 19.
         w.setWindowExt(0, 10);
         w.scaleWindowExt(1, 0, 1, 1);
       },
       QRect(QPoint(0, 0), QPoint(10, 10)), QRect(QPoint(0, 0), QPoint(19, 19))},
      {"isotropic keeps units square",
       [](MetafileWriter &w) {
         w.setMapMode(MM_ISOTROPIC);
         // On their own the axes would scale by 2 and 1. Taking the smaller for both turns 50
         // units into 50 pixels each way.
         w.setWindowExt(50, 100);  // y needs the smaller scale 1
       },
       QRect(QPoint(0, 0), QPoint(50, 50)), QRect(QPoint(0, 0), QPoint(49, 49))},
      {"low metric is tenths of a millimetre, y up",
       [](MetafileWriter &w) {
         w.setMapMode(MM_LOMETRIC);
         // Positive y points up in this mode, so the origin is moved to the bottom edge to bring
         // the drawing into view. 254 units are 25.4 mm, one inch, or 96 pixels: rows 100 - 96 = 4
         // to 99. The twips case works alike, with 720 of 1440 units per inch giving 48 pixels.
         w.setViewportOrg(0, 100);
       },
       QRect(QPoint(0, 254), QPoint(254, 0)), QRect(QPoint(0, 4), QPoint(95, 99))},
      {"twips",
       [](MetafileWriter &w) { w.setMapMode(MM_TWIPS); w.setViewportOrg(0, 100); },
       QRect(QPoint(0, 720), QPoint(720, 0)), QRect(QPoint(0, 52), QPoint(47, 99))},
  };
  for (const MappingCase &c : cases) {
    SCOPED_TRACE(c.name);
    MetafileWriter w = redFill();
    c.setup(w);
    w.rectangle(c.logical.left(), c.logical.top(), c.logical.right(), c.logical.bottom());
    QImage img(100, 100, QImage::Format_RGB32);
    // 3780 dots per metre is 96 dpi after rounding. The same resolution goes into the options
    // below, since the metric and twips cases turn physical units into pixels.
    img.setDotsPerMeterX(3780);  // 96 dpi
    img.setDotsPerMeterY(3780);
    img.fill(Qt::white);
    QPainter p(&img);
    PlayOptions o;
    o.mapping = DeviceMapping::fitTo(img.rect());
    o.deviceDpi = QSizeF(96, 96);
    const PlayResult res = play(parse(w.finish()), p, o);
    // Painting is ended before the pixels are examined, so the painter no longer holds the image.
    p.end();
    EXPECT_TRUE(res.ok());
    EXPECT_EQ(inkBounds(img), c.expected);
  }
}

// Each case must leave the 100 x 100 window in force, one pixel per unit. If the 10 x 10 window
// set in between survived, the final rectangle would fill the whole image instead of 10 x 10
// pixels.
TEST(Player, SaveAndRestoreBringBackTheMapping) {
  struct Case {
    const char *name;
    std::function<void(MetafileWriter &)> between;
  };
  const std::vector<Case> cases = {
      {"relative restore", [](MetafileWriter &w) {
         w.saveDC();
         w.setWindowExt(10, 10);
         w.setWindowOrg(3, 3);
         w.restoreDC(-1);
       }},
      {"absolute restore of nested saves", [](MetafileWriter &w) {
         w.saveDC();
         w.setWindowExt(10, 10);
         w.saveDC();
         w.setMapMode(MM_TEXT);
         // A positive number names a save level counted from 1, a negative one counts back from
         // the newest. Level 1 is the state before the first extent change; stopping at the second
         // save would leave the 10 x 10 window.
         w.restoreDC(1);
       }},
      {"restore past the stack is ignored", [](MetafileWriter &w) {
         // Nothing has been saved yet, so neither the relative nor the absolute number has a state
         // to return to, and 0 names none.
         w.restoreDC(-1);
         w.restoreDC(3);
         w.restoreDC(0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MetafileWriter w = redFill();
    w.setMapMode(MM_ANISOTROPIC);
    w.setWindowExt(100, 100);
    c.between(w);
    w.rectangle(0, 0, 10, 10);
    const RenderResult r = render(w, QSize(100, 100));
    EXPECT_EQ(inkBounds(r.image), QRect(0, 0, 10, 10));
  }
}

TEST(Player, RestoreBringsBackToolsAndClip) {
  MetafileWriter w;
  const int green = w.createBrush(BS_SOLID, rgb(0, 255, 0));
  const int red = w.createBrush(BS_SOLID, rgb(255, 0, 0));
  w.selectObject(w.createPen(PS_NULL, 0, 0));
  w.selectObject(green);
  w.saveDC();
  w.selectObject(red);
  w.intersectClipRect(0, 0, 5, 5);
  w.restoreDC();
  w.rectangle(0, 0, 20, 20);
  const RenderResult r = render(w, QSize(20, 20));
  // 400 is the full 20 x 20 image. A clip left over from after the save would allow only 25
  // pixels, and a leftover brush would paint them red.
  EXPECT_EQ(countColor(r.image, kGreen), 400);
}

TEST(Player, ObjectTableOverflowIsRefused) {
  MetafileWriter w = redFill();  // two objects
  w.rectangle(0, 0, 10, 10);
  const int blue = w.createBrush(BS_SOLID, rgb(0, 0, 255));
  w.selectObject(blue);
  w.rectangle(10, 0, 20, 10);
  QByteArray bytes = w.finish();
  ASSERT_EQ(parse(bytes).header().numberOfObjects, 3);
  // The writer counted three objects. Lowering the header's count to 2 leaves the player no slot
  // for the blue brush, so playing stops at its creation.
  patchObjectCount(bytes, 2);
  const RenderResult r = renderToImage(parse(bytes), QSize(20, 10));
  EXPECT_EQ(r.play.status, PlayStatus::ObjectTableFull);
  EXPECT_FALSE(r.play.errorText.isEmpty());
  EXPECT_EQ(countColor(r.image, kRed), 100);  // drawn before the refusal
  EXPECT_EQ(countColor(r.image, kBlue), 0);   // nothing after it

  // Deleting frees the slot again, so the same file with a delete plays.
  MetafileWriter ok = redFill();
  // Slot 0 holds the red brush. The blue one then goes into the freed slot, so two entries are
  // enough for three creations.
  ok.deleteObject(0);
  ok.selectObject(ok.createBrush(BS_SOLID, rgb(0, 0, 255)));
  ok.rectangle(0, 0, 10, 10);
  QByteArray okBytes = ok.finish();
  patchObjectCount(okBytes, 2);
  const RenderResult r2 = renderToImage(parse(okBytes), QSize(10, 10));
  EXPECT_TRUE(r2.ok());
  EXPECT_EQ(countColor(r2.image, kBlue), 100);
}

TEST(Player, NewObjectsTakeTheLowestFreeSlot) {
  QByteArray b = rawHeader(0, 3);
  auto brush = [&](QRgb c) {
    // A record's size is counted in 16-bit words and includes its 3-word head, so four parameters
    // give 7. The colour is split into a low word, red plus green shifted by 8, and a high word
    // with blue.
    rawRecord(b, 7, META_CREATEBRUSHINDIRECT,
              {BS_SOLID, uint16_t(qRed(c) | (qGreen(c) << 8)), uint16_t(qBlue(c)), 0});
  };
  brush(qRgb(255, 0, 0));  // 0
  brush(qRgb(0, 255, 0));  // 1
  brush(qRgb(0, 0, 255));  // 2
  // Slot 0 is freed before slot 1, so reusing the most recently freed slot would give yellow slot
  // 1 and black slot 0. Selecting 1 afterwards tells the two policies apart.
  rawRecord(b, 4, META_DELETEOBJECT, {0});
  rawRecord(b, 4, META_DELETEOBJECT, {1});
  brush(qRgb(255, 255, 0));  // takes 0
  brush(qRgb(0, 0, 0));      // takes 1
  rawRecord(b, 4, META_SELECTOBJECT, {1});
  // Parameters are stored in reverse order: bottom, right, top, left.
  rawRecord(b, 7, META_RECTANGLE, {4, 4, 0, 0});
  rawRecord(b, 3, META_EOF);
  // Bytes 6 and 7 are the low half of the header's file size in 16-bit words. It can only be
  // filled in once the last record is appended, and two bytes are enough for files this short.
  b[6] = char((b.size() / 2) & 0xFF);
  b[7] = char((b.size() / 2) >> 8);
  const RenderResult r = renderToImage(parse(b), QSize(4, 4));
  ASSERT_TRUE(r.ok()) << r.play.errorText.toStdString();
  EXPECT_EQ(px(r.image, 2, 2), kBlack);
}

TEST(Player, RegionsClipFillAndInvert) {
  // A region of one scan from y 2 to 6 holding x 0..4 and 8..12, then as
  // clip, as fill and as inversion.
  auto regionRecords = [](QByteArray &b) {
    // The region takes slot 0. Its 19 parameter words are 38 bytes, the size stated inside the
    // record. The scan lists its edge count, top, bottom, the edges 0, 4, 8, 12, and the count
    // again.
    rawRecord(b, 3 + 19, META_CREATEREGION,
              {0, 6, 0, 0, 38, 1, 4, 0, 2, 12, 6, /* scan */ 4, 2, 6, 0, 4, 8, 12, 4});
    rawRecord(b, 7, META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x00FF, 0x0000, 0});  // red, slot 1
    rawRecord(b, 4, META_SELECTOBJECT, {1});
  };
  auto finish = [](QByteArray &b) {
    rawRecord(b, 3, META_EOF);
    b[6] = char((b.size() / 2) & 0xFF);
    b[7] = char((b.size() / 2) >> 8);
    return renderToImage(parse(b), QSize(16, 8));
  };
  // The right and bottom edges are exclusive: edges 0 and 4 cover pixels 0 to 3, and y 2 to 6
  // covers rows 2 to 5.
  const QRegion expected = QRegion(0, 2, 4, 4) + QRegion(8, 2, 4, 4);
  struct Case {
    const char *name;
    std::function<void(QByteArray &)> use;
    QRgb inside, outside;
  };
  const std::vector<Case> cases = {
      {"clip", [](QByteArray &b) {
         rawRecord(b, 4, META_SELECTCLIPREGION, {0});
         // The first two words are the low and high half of PATCOPY, followed by height, width, y
         // and x. The blit covers the whole 16 x 8 image, so only the clip can shape the result.
         rawRecord(b, 9, META_PATBLT, {0x0021, 0x00F0, 8, 16, 0, 0});
       }, kRed, kWhite},
      {"fill", [](QByteArray &b) { rawRecord(b, 5, META_FILLREGION, {0, 1}); }, kRed, kWhite},
      {"paint", [](QByteArray &b) { rawRecord(b, 4, META_PAINTREGION, {0}); }, kRed, kWhite},
      {"invert", [](QByteArray &b) { rawRecord(b, 4, META_INVERTREGION, {0}); }, kBlack, kWhite},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray b = rawHeader(0, 2);
    regionRecords(b);
    c.use(b);
    const RenderResult r = finish(b);
    ASSERT_TRUE(r.ok()) << r.play.errorText.toStdString();
    EXPECT_EQ(r.play.recordsSkipped, 0u);
    // Checking each pixel also covers the gap between x 4 and 8, which filling the bounding box
    // would wrongly paint.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(px(r.image, x, y), expected.contains(QPoint(x, y)) ? c.inside : c.outside) << x << "," << y;
  }
}

// Red encodes the column and green the row, so the 16 colours are distinct and a shifted, mirrored
// or flipped copy cannot pass for the original.
QImage picture4x4() {
  QImage img(4, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      img.setPixel(x, y, qRgb(x * 60, y * 60, 200));
  return img;
}

TEST(Player, StretchDibPictureComesBack) {
  const QImage pic = picture4x4();
  for (int bits : {24, 8}) {
    SCOPED_TRACE(bits);
    MetafileWriter w;
    // Sixteen colours fit in an 8-bit table, so the indexed version can be compared exactly too.
    // Doubling the size turns each source pixel into a 2 x 2 block, hence the division by 2 in the
    // check.
    w.stretchDIBits(QRect(0, 0, 8, 8), QRect(0, 0, 4, 4), bits == 8 ? pic.convertToFormat(QImage::Format_Indexed8) : pic,
                    SRCCOPY, bits);
    const RenderResult r = render(w, QSize(8, 8));
    ASSERT_TRUE(r.ok());
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(px(r.image, x, y), pic.pixel(x / 2, y / 2) & 0xFFFFFF) << x << "," << y;
  }
}

TEST(Player, BitmapSourceRectanglesAndMirroring) {
  const QImage pic = picture4x4();
  struct Case {
    const char *name;
    std::function<void(MetafileWriter &)> draw;
    std::function<QRgb(int, int)> expect;  // over a 4 x 4 image
  };
  // In the first case source y 0 with height 2 means the two bottom rows, which are rows 2 and 3
  // of the QImage. In the second, the destination starts at x 4 and runs left, so column x shows
  // source column 3 - x.
  const std::vector<Case> cases = {
      {"source sub-rectangle counts rows from the bottom",
       [&](MetafileWriter &w) { w.stretchDIBits(QRect(0, 0, 4, 4), QRect(2, 0, 2, 2), pic); },
       [&](int x, int y) { return pic.pixel(2 + x / 2, 2 + y / 2); }},
      {"negative destination width mirrors",
       [&](MetafileWriter &w) { w.stretchDIBits(QRect(4, 0, -4, 4), QRect(0, 0, 4, 4), pic); },
       [&](int x, int y) { return pic.pixel(3 - x, y); }},
      {"DIB stretch blit", [&](MetafileWriter &w) { w.dibStretchBlt(QRect(0, 0, 4, 4), QRect(0, 0, 4, 4), pic); },
       [&](int x, int y) { return pic.pixel(x, y); }},
      {"DIB bit blit", [&](MetafileWriter &w) { w.dibBitBlt(QPoint(0, 0), QRect(0, 0, 4, 4), pic); },
       [&](int x, int y) { return pic.pixel(x, y); }},
      {"bits to device", [&](MetafileWriter &w) { w.setDIBitsToDevice(QPoint(0, 0), pic); },
       [&](int x, int y) { return pic.pixel(x, y); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MetafileWriter w;
    c.draw(w);
    // The second play, and a play of a copy, draw the bitmap kept from the
    // first one: the same picture must come out.
    const Metafile mf = parse(w.finish());
    const Metafile copy = mf;
    // The first two entries play the same object twice; the third plays the copy.
    for (const Metafile *m : {&mf, &mf, &copy}) {
      const RenderResult r = renderToImage(*m, QSize(4, 4));
      ASSERT_TRUE(r.ok());
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          ASSERT_EQ(px(r.image, x, y), c.expect(x, y) & 0xFFFFFF) << x << "," << y;
    }
  }
}

TEST(Player, DeviceDependentBitmaps) {
  // A monochrome 8 x 2 bitmap: row 0 = 0xF0, row 1 = 0x0F (rows padded to
  // a word). Zero bits take the text colour, one bits the background colour.
  auto bitmap16 = [] {
    QByteArray b;
    // The words are type, width 8, height 2 and 2 bytes per row; one plane and one bit per pixel
    // follow.
    for (uint16_t v : {0, 8, 2, 2})
      put16(b, v);
    b.append(char(1));
    b.append(char(1));
    b.append(QByteArray("\xF0\x00\x0F\x00", 4));
    return b;
  };
  auto expect = [](const QImage &img, int scale) {
    for (int y = 0; y < 2 * scale; ++y)
      for (int x = 0; x < 8 * scale; ++x) {
        // True in the left half of the top row and the right half of the bottom row, where 0xF0
        // and 0x0F have their one bits. Dividing by the scale maps an enlarged pixel back to its
        // source.
        const bool one = (y / scale == 0) == (x / scale < 4);
        ASSERT_EQ(px(img, x, y), one ? kGreen : kRed) << x << "," << y;
      }
  };
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    MetafileWriter w;
    w.setTextColor(rgb(255, 0, 0));
    w.setBkColor(rgb(0, 255, 0));
    QByteArray b;
    put32(b, SRCCOPY);
    if (scale == 1) {
      // Here the size appears once, because a plain blit copies at the same size; the stretching
      // form below carries separate source and destination sizes.
      for (uint16_t v : {0, 0, 2, 8, 0, 0})  // source y, x, height, width, destination y, x
        put16(b, v);
    } else {
      for (uint16_t v : {2, 8, 0, 0, 4, 16, 0, 0})  // source h, w, y, x, destination h, w, y, x
        put16(b, v);
    }
    b.append(bitmap16());
    w.recordBytes(scale == 1 ? META_BITBLT : META_STRETCHBLT, b);
    const RenderResult r = render(w, QSize(8 * scale, 2 * scale));
    ASSERT_TRUE(r.ok());
    // The two colour settings and the blit; the end record is not counted.
    EXPECT_EQ(r.play.recordsPlayed, 3u);
    expect(r.image, scale);
  }
}

TEST(Player, RasterOperationsTable) {
  // Background left half 0x00F0F0, right half white; source is 0x0F0FF0.
  QImage src(4, 1, QImage::Format_RGB32);
  src.fill(qRgb(0x0F, 0x0F, 0xF0));
  struct Case {
    uint32_t rop;
    QRgb left, right;
  };
  // Left column for SRCAND by channel: 00 & 0F = 00, F0 & 0F = 00, F0 & F0 = F0. Over white, AND
  // returns the source and XOR its complement, F0F00F. DSTINVERT ignores the source: the left half
  // 00F0F0 becomes FF0F0F and white becomes black.
  const std::vector<Case> cases = {
      {SRCCOPY, 0x0F0FF0, 0x0F0FF0},
      {SRCAND, 0x0000F0, 0x0F0FF0},
      {SRCPAINT, 0x0FFFF0, 0xFFFFFF},
      {SRCINVERT, 0x0FFF00, 0xF0F00F},
      {BLACKNESS, 0x000000, 0x000000},
      {WHITENESS, 0xFFFFFF, 0xFFFFFF},
      {NOTSRCCOPY, 0xF0F00F, 0xF0F00F},
      {DSTINVERT, 0xFF0F0F, 0x000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rop);
    MetafileWriter w;
    w.selectObject(w.createPen(PS_NULL, 0, 0));
    w.selectObject(w.createBrush(BS_SOLID, rgb(0x00, 0xF0, 0xF0)));
    w.rectangle(0, 0, 2, 1);
    w.stretchDIBits(QRect(0, 0, 4, 1), QRect(0, 0, 4, 1), src, c.rop);
    const RenderResult r = render(w, QSize(4, 1));
    ASSERT_TRUE(r.ok());
    // Pixels 0 and 3 stand for the two halves, since the background rectangle covers only x 0 and
    // 1.
    EXPECT_EQ(px(r.image, 0, 0), c.left);
    EXPECT_EQ(px(r.image, 3, 0), c.right);
  }
}

TEST(Player, PenMixModes) {
  struct Case {
    uint16_t rop2;
    QRgb onWhite;
  };
  // The red pen is combined with the white background bit by bit: XOR gives FF0000 ^ FFFFFF =
  // 00FFFF, and AND leaves FF0000. NOT inverts white to black without using the pen colour.
  const std::vector<Case> cases = {
      {R2_COPYPEN, 0xFF0000}, {R2_XORPEN, 0x00FFFF}, {R2_NOT, 0x000000},
      {R2_NOP, 0xFFFFFF},     {R2_BLACK, 0x000000},  {R2_MASKPEN, 0xFF0000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rop2);
    MetafileWriter w;
    w.selectObject(w.createPen(PS_SOLID, 0, rgb(255, 0, 0)));
    w.setROP2(c.rop2);
    w.moveTo(0, 2);
    w.lineTo(10, 2);
    const RenderResult r = render(w, QSize(10, 5));
    EXPECT_EQ(px(r.image, 4, 2), c.onWhite);
    EXPECT_EQ(px(r.image, 4, 0), kWhite);
  }
  // Drawing twice with the XOR pen restores the background.
  MetafileWriter w;
  w.selectObject(w.createPen(PS_SOLID, 0, rgb(255, 0, 0)));
  w.setROP2(R2_XORPEN);
  for (int i = 0; i < 2; ++i) {
    w.moveTo(0, 2);
    w.lineTo(10, 2);
  }
  // 50 is the whole 10 x 5 image, so both passes must touch exactly the same pixels, end points
  // included.
  EXPECT_EQ(countColor(render(w, QSize(10, 5)).image, kWhite), 50);
}

TEST(Player, ShapesCoverTheirInsides) {
  struct Case {
    const char *name;
    std::function<void(MetafileWriter &)> draw;
    std::vector<QPoint> inside, outside;
  };
  // Arcs run counter-clockwise from the first radial point to the second: from the right (40, 20)
  // to the top (20, 0), which is the upper right quarter. The chord keeps only the part beyond the
  // line x - y = 20, so (32, 8) with 24 is inside and (22, 18) with 4 is outside, though a pie
  // would include it.
  const std::vector<Case> cases = {
      {"ellipse", [](MetafileWriter &w) { w.ellipse(0, 0, 40, 40); }, {{20, 20}, {2, 20}}, {{1, 1}, {38, 38}}},
      {"triangle", [](MetafileWriter &w) { w.polygon({{0, 0}, {40, 0}, {0, 40}}); }, {{5, 5}, {30, 5}}, {{30, 30}}},
      {"pie quadrant", [](MetafileWriter &w) { w.pie(0, 0, 40, 40, {40, 20}, {20, 0}); }, {{28, 12}},
       {{12, 12}, {28, 28}, {12, 28}}},
      {"chord", [](MetafileWriter &w) { w.chord(0, 0, 40, 40, {40, 20}, {20, 0}); }, {{32, 8}}, {{22, 18}}},
      {"round rectangle", [](MetafileWriter &w) { w.roundRect(0, 0, 40, 40, 20, 20); }, {{20, 20}, {20, 1}},
       {{0, 0}, {39, 39}}},
      {"poly-polygon with a hole",
       [](MetafileWriter &w) {
         // Under the default fill rule a point inside both squares is enclosed twice, an even
         // number, and stays empty.
         w.polyPolygon({{{0, 0}, {40, 0}, {40, 40}, {0, 40}}, {{10, 10}, {30, 10}, {30, 30}, {10, 30}}});
       },
       {{5, 5}}, {{20, 20}}},
      {"winding fills the hole",
       [](MetafileWriter &w) {
         // Both squares run in the same direction, so the inner area has winding number 2, which
         // is not zero and is therefore filled.
         w.setPolyFillMode(WINDING);
         w.polyPolygon({{{0, 0}, {40, 0}, {40, 40}, {0, 40}}, {{10, 10}, {30, 10}, {30, 30}, {10, 30}}});
       },
       {{5, 5}, {20, 20}}, {}},
      {"clip rectangle", [](MetafileWriter &w) {
         w.intersectClipRect(0, 0, 20, 40);
         w.rectangle(0, 0, 40, 40);
       }, {{5, 5}}, {{25, 5}}},
      {"excluded rectangle", [](MetafileWriter &w) {
         w.excludeClipRect(10, 10, 20, 20);
         w.rectangle(0, 0, 40, 40);
       }, {{5, 5}, {25, 25}}, {{15, 15}}},
      {"null clip region removes clipping", [](MetafileWriter &w) {
         w.intersectClipRect(0, 0, 5, 5);
         // Without the reset only the 5 x 5 corner could be painted, so red at (30, 30) shows that
         // the clip is gone.
         w.selectClipRegionNull();
         w.rectangle(0, 0, 40, 40);
       }, {{30, 30}}, {}},
      {"pattern blit", [](MetafileWriter &w) { w.patBlt(5, 5, 10, 10, PATCOPY); }, {{5, 5}, {14, 14}}, {{15, 15}, {4, 4}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MetafileWriter w = redFill();
    c.draw(w);
    const RenderResult r = render(w, QSize(40, 40));
    ASSERT_TRUE(r.ok());
    for (QPoint p : c.inside)
      EXPECT_EQ(px(r.image, p.x(), p.y()), kRed) << p.x() << "," << p.y();
    for (QPoint p : c.outside)
      EXPECT_EQ(px(r.image, p.x(), p.y()), kWhite) << p.x() << "," << p.y();
  }
}

TEST(Player, PensBrushesAndPalettes) {
  // Pen placement on a rectangle's border: one pixel and inside-frame pens
  // stay inside the box, other wide pens are centred on its outline.
  struct PenCase {
    uint16_t style;
    int width;
    QRect ink;
    // A border pixel that proves the thickness: x 13 is the innermost column of the 4-pixel inside
    // frame (10 to 13), and x 8 is the outermost column of the centred pen, 10 - 2.
    QPoint blue;
  };
  for (const PenCase &c : {PenCase{PS_SOLID, 1, QRect(QPoint(10, 10), QPoint(29, 29)), QPoint(10, 20)},
                           PenCase{PS_INSIDEFRAME, 4, QRect(QPoint(10, 10), QPoint(29, 29)), QPoint(13, 20)},
                           PenCase{PS_SOLID, 4, QRect(QPoint(8, 8), QPoint(31, 31)), QPoint(8, 20)}}) {
    SCOPED_TRACE(c.style * 100 + c.width);
    MetafileWriter w;
    w.selectObject(w.createPen(c.style, c.width, rgb(0, 0, 255)));
    // The empty brush leaves the interior white, which the check at (20, 20) relies on.
    w.selectObject(w.createBrush(BS_NULL, 0));
    w.rectangle(10, 10, 30, 30);
    const RenderResult r = render(w, QSize(40, 40));
    EXPECT_EQ(inkBounds(r.image), c.ink);
    EXPECT_EQ(px(r.image, c.blue.x(), c.blue.y()), kBlue);
    EXPECT_EQ(px(r.image, 20, 20), kWhite);
  }
  // A palette-index colour takes the selected palette's entry.
  {
    MetafileWriter w;
    // Entry 0 is almost black, so using the wrong index would not count as green.
    const int pal = w.createPalette({qRgb(1, 1, 1), qRgb(0, 255, 0)});
    w.selectPalette(pal);
    w.realizePalette();
    w.selectObject(w.createPen(PS_NULL, 0, 0));
    w.selectObject(w.createBrush(BS_SOLID, paletteIndex(1)));
    w.rectangle(0, 0, 10, 10);
    EXPECT_EQ(countColor(render(w, QSize(10, 10)).image, kGreen), 100);
  }
  // A hatch brush on an opaque background shows both colours.
  {
    MetafileWriter w;
    // In opaque mode the gaps between the hatch lines take the background colour. If they were
    // left transparent, white would remain and the last check would fail.
    w.setBkMode(OPAQUE);
    w.setBkColor(rgb(0, 255, 0));
    w.selectObject(w.createPen(PS_NULL, 0, 0));
    w.selectObject(w.createBrush(BS_HATCHED, rgb(255, 0, 0), HS_HORIZONTAL));
    w.rectangle(0, 0, 16, 16);
    const QImage img = render(w, QSize(16, 16)).image;
    EXPECT_GT(countColor(img, kRed), 0);
    EXPECT_GT(countColor(img, kGreen), 0);
    EXPECT_EQ(countColor(img, kWhite), 0);
  }
  // A DIB pattern brush tiles its bitmap.
  {
    QImage tile(2, 2, QImage::Format_RGB32);
    tile.fill(qRgb(0, 0, 255));
    // One of the tile's four pixels is red. The 8 x 8 area holds 16 tiles, giving 16 red and 48
    // blue pixels.
    tile.setPixel(0, 0, qRgb(255, 0, 0));
    MetafileWriter w;
    w.selectObject(w.createPen(PS_NULL, 0, 0));
    w.selectObject(w.createDibPatternBrush(tile));
    w.rectangle(0, 0, 8, 8);
    const QImage img = render(w, QSize(8, 8)).image;
    EXPECT_EQ(countColor(img, kRed), 16);
    EXPECT_EQ(countColor(img, kBlue), 48);
  }
}

TEST(Player, TextOpaqueRectangleAndGlyphs) {
  // Text needs fonts and so a GUI application; without one the text records would be skipped.
  ensureGui();
  MetafileWriter w;
  w.setBkColor(rgb(0, 255, 0));
  w.setTextColor(rgb(0, 0, 0));
  LogFont lf;
  lf.height = -20;
  lf.face = QStringLiteral("DejaVu Sans");
  w.selectObject(w.createFont(lf));
  const QRect box(0, 0, 60, 30);
  w.extTextOut(2, 2, ETO_OPAQUE, &box, QStringLiteral("Wm"));
  // The second text is drawn without a background, so only its glyphs count as ink on the white
  // right half of the image.
  w.setBkMode(TRANSPARENT);
  w.setTextAlign(TA_BASELINE | TA_RIGHT);
  w.textOut(120, 60, QString::fromUtf8("\u00c9"));
  const RenderResult r = render(w, QSize(128, 64));
  ASSERT_TRUE(r.ok()) << r.play.errorText.toStdString();
  EXPECT_EQ(r.play.recordsSkipped, 0u);
  // The opaque box is the background colour wherever no glyph covers it.
  EXPECT_EQ(px(r.image, 59, 29), kGreen);
  EXPECT_EQ(px(r.image, 60, 30), kWhite);
  const QRect glyphs = inkBounds(r.image, kGreen);
  EXPECT_TRUE(QRect(0, 0, 60, 30).contains(QRect(2, 2, 40, 20).intersected(glyphs)));
  EXPECT_GT(countColor(r.image, kBlack, QRect(0, 0, 60, 30)), 20);
  // Right-aligned at its baseline: ink ends at x 120 and above y 60.
  const QRect second = inkBounds(r.image.copy(64, 0, 64, 64));
  // The copied part starts at x 64, beyond the green box that ends at 59, so 64 is added back to
  // compare with image coordinates. The lower bound of 105 leaves room for glyph width and side
  // bearing.
  ASSERT_FALSE(second.isNull());
  EXPECT_LE(second.right() + 64, 120);
  EXPECT_GE(second.right() + 64, 105);
  EXPECT_LE(second.bottom(), 60);
}

TEST(Player, TextAtTheCurrentPositionMovesIt) {
  ensureGui();
  // Both calls pass the same coordinates. Without TA_UPDATECP the second text lies on top of the
  // first; with it, the passed point is ignored and the text starts at the current position, which
  // moveTo sets and each text advances.
  auto draw = [](bool updateCurrent) {
    MetafileWriter w;
    LogFont lf;
    lf.height = -16;
    lf.face = QStringLiteral("DejaVu Sans");
    w.selectObject(w.createFont(lf));
    w.setBkMode(TRANSPARENT);
    w.setTextAlign(updateCurrent ? TA_UPDATECP : TA_NOUPDATECP);
    w.moveTo(4, 4);
    w.textOut(4, 4, QStringLiteral("MMM"));
    w.textOut(4, 4, QStringLiteral("MMM"));
    return render(w, QSize(160, 32)).image;
  };
  const QRect once = inkBounds(draw(false));
  const QRect twice = inkBounds(draw(true));
  ASSERT_FALSE(once.isNull());
  EXPECT_EQ(twice.left(), once.left());
  // The second text starts where the first ended: about twice as wide.
  EXPECT_GT(twice.width(), once.width() * 3 / 2);
  EXPECT_LT(twice.width(), once.width() * 5 / 2);
}

TEST(Player, DamagedRecordsAreSkippedAndLimitsHold) {
  QByteArray b = rawHeader(0, 1);
  rawRecord(b, 5, META_POLYGON, {40, 1});                     // 40 points claimed, 1 word present
  rawRecord(b, 4, META_POLYPOLYGON, {9});                     // counts missing
  rawRecord(b, 6, META_TEXTOUT, {30, 0x4141, 0});             // string longer than the record
  rawRecord(b, 3, META_RECTANGLE);                            // no parameters
  rawRecord(b, 7, META_FRAMEREGION, {0, 0, 1, 1});            // not played
  rawRecord(b, 4, META_SELECTOBJECT, {7});                    // no such object
  rawRecord(b, 14, META_STRETCHDIB, {0x20, 0xCC, 0, 1, 1, 0, 0, 1, 1, 0, 0});  // no room for a DIB
  rawRecord(b, 3, 0x7777);                                    // unknown function
  rawRecord(b, 3, META_EOF);
  b[6] = char((b.size() / 2) & 0xFF);
  b[7] = char((b.size() / 2) >> 8);
  const RenderResult r = renderToImage(parse(b), QSize(16, 16));
  EXPECT_TRUE(r.play.ok());
  EXPECT_EQ(r.play.recordsPlayed, 0u);
  // Each record before the end record counts as skipped, yet the play as a whole still succeeds.
  EXPECT_EQ(r.play.recordsSkipped, 8u);
  // Only functions the player does not carry out are listed. Records of known functions with bad
  // contents are skipped without an entry here.
  EXPECT_EQ(r.play.unsupported, (std::vector<uint16_t>{META_FRAMEREGION, 0x7777}));
  EXPECT_EQ(countColor(r.image, kWhite), 256);

  MetafileWriter w = redFill();
  for (int i = 0; i < 100; ++i)
    w.rectangle(0, 0, 64, 64);
  PlayLimits limits;
  // The hundred rectangles cover 4096 pixels each, so a budget of 500 runs out before the file
  // ends and playing stops with an error.
  limits.maxWork = 500;
  const RenderResult limited = renderToImage(parse(w.finish()), QSize(64, 64), limits);
  EXPECT_EQ(limited.play.status, PlayStatus::WorkLimit);
  EXPECT_FALSE(limited.play.errorText.isEmpty());

  // Origins and clip moved without end stay bounded (no overflow) and draw nothing.
  MetafileWriter far = redFill();
  far.intersectClipRect(0, 0, 8, 8);
  // 70000 * 32767 = 2,293,690,000 exceeds the largest signed 32-bit value, 2,147,483,647, so
  // simply adding the offsets up in an int would overflow.
  for (int i = 0; i < 70000; ++i) {
    far.offsetWindowOrg(32767, -32767);
    far.offsetViewportOrg(32767, 32767);
  }
  // The bytes FF 7F are 32767 in little-endian order, for y and x alike. The clip is pushed far
  // off the image, so the rectangle must leave it white.
  for (int i = 0; i < 300; ++i)
    far.recordBytes(META_OFFSETCLIPRGN, QByteArray("\xff\x7f\xff\x7f", 4));
  far.rectangle(0, 0, 16, 16);
  const RenderResult farOut = renderToImage(parse(far.finish()), QSize(16, 16));
  EXPECT_TRUE(farOut.ok());
  EXPECT_EQ(countColor(farOut.image, kWhite), 256);

  MetafileWriter deep;
  for (int i = 0; i < 1000; ++i)
    deep.saveDC();
  const RenderResult saved = renderToImage(parse(deep.finish()), QSize(4, 4));
  EXPECT_TRUE(saved.ok());
  // Saves beyond the depth limit are not counted as played and do not fail the play, so the count
  // equals the limit itself.
  EXPECT_EQ(saved.play.recordsPlayed, size_t(PlayLimits{}.maxSaveDepth));
}

TEST(Player, FloodFillsOnImages) {
  auto boxed = [](MetafileWriter &w) {
    // Width 0 draws a one-pixel border. The 20 x 20 box then encloses 18 x 18 white pixels, and
    // its border has 20 * 4 - 4 = 76, with each corner counted once.
    w.selectObject(w.createPen(PS_SOLID, 0, rgb(0, 0, 0)));
    w.selectObject(w.createBrush(BS_NULL, 0));
    w.rectangle(10, 10, 30, 30);
    w.selectObject(w.createBrush(BS_SOLID, rgb(255, 0, 0)));
  };
  {
    MetafileWriter w;
    boxed(w);
    w.floodFill(20, 20, rgb(0, 0, 0));  // up to the black border
    const RenderResult r = render(w, QSize(40, 40));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(countColor(r.image, kRed), 18 * 18);
    EXPECT_EQ(countColor(r.image, kBlack), 20 * 4 - 4);
  }
  {
    MetafileWriter w;
    boxed(w);
    // This form fills the connected area that has the given colour, whereas floodFill above
    // spreads until it meets that colour. The black border keeps it out of the box, so 1600 - 400
    // = 1200 pixels turn red and the 324 inside stay white.
    w.extFloodFill(0, 0, rgb(255, 255, 255), FLOODFILLSURFACE);  // the white outside only
    const RenderResult r = render(w, QSize(40, 40));
    EXPECT_EQ(countColor(r.image, kRed), 40 * 40 - 20 * 20);
    EXPECT_EQ(countColor(r.image, kWhite), 18 * 18);
  }
  {
    // A target that cannot be read back leaves the fill undone and says so.
    MetafileWriter w;
    boxed(w);
    w.floodFill(20, 20, rgb(0, 0, 0));
    // A QPicture records drawing commands and has no pixels, so the fill cannot find its border.
    QPicture picture;
    QPainter p(&picture);
    const PlayResult res = play(parse(w.finish()), p);
    EXPECT_TRUE(res.ok());
    EXPECT_EQ(res.unsupported, std::vector<uint16_t>{META_FLOODFILL});
  }
}

TEST(Player, CallerStateIsKeptAndHonoured) {
  MetafileWriter w = redFill();
  w.setWindowExt(10, 10);
  w.rectangle(0, 0, 10, 10);
  const Metafile mf = parse(w.finish());
  QImage img(40, 20, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  // Set before the transform, so the clip is in plain image coordinates and the translation below
  // does not shift it.
  p.setClipRect(QRect(0, 0, 30, 20));
  const QTransform before = QTransform::fromTranslate(1, 0);
  p.setTransform(before);
  PlayOptions o;
  o.mapping = DeviceMapping::fitTo(QRect(0, 0, 40, 20));
  EXPECT_TRUE(play(mf, p, o).ok());
  // Playing changes the painter's transform and clip for its own mapping, so both must be back in
  // place for the caller afterwards.
  EXPECT_EQ(p.transform(), before);
  EXPECT_TRUE(p.hasClipping());
  p.end();
  // Filled from x 1 (the caller's translation) to the caller's clip at 29.
  EXPECT_EQ(inkBounds(img), QRect(QPoint(1, 0), QPoint(29, 19)));

  // This painter was never begun on a device, which must be reported as a status rather than drawn
  // on.
  QPainter idle;
  EXPECT_EQ(play(mf, idle).status, PlayStatus::PainterInactive);
}

TEST(Player, PlaceableBoundsCanSetTheWindow) {
  MetafileWriter w = redFill();
  w.rectangle(0, 0, 720, 720);  // half of a 1440 x 1440 box
  const Metafile mf = parse(w.finish(PlaceableBounds{QRect(0, 0, 1440, 1440), 1440}));
  for (bool fromBounds : {false, true}) {
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    PlayOptions o;
    o.mapping = DeviceMapping::fitTo(img.rect());
    o.windowFromPlaceableBounds = fromBounds;
    play(mf, p, o);
    p.end();
    // With the bounds as window, 1440 units span 20 pixels and 720 units end at 10. Without them a
    // unit is one pixel, so the 720-unit rectangle covers the whole image.
    EXPECT_EQ(inkBounds(img), fromBounds ? QRect(0, 0, 10, 10) : QRect(0, 0, 20, 20));
  }
}

}  // namespace
}  // namespace gdi::test
