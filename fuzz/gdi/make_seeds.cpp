// Writes the seed corpus of gdi_play_fuzzer: small metafiles of several
// drawing kinds, plain and placeable, made by the writer.
#include <gdi/writer.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <functional>
#include <vector>

using namespace gdi;

namespace {

// Channels wrap at 256, so the ramps jump: at x = 7 red is 280 & 0xFF = 24. With indexed set, Qt
// reduces the picture to a palette of at most 256 colours.
QImage testPicture(int w, int h, bool indexed) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y, qRgb((x * 40) & 0xFF, (y * 60) & 0xFF, ((x + y) * 25) & 0xFF));
  return indexed ? img.convertToFormat(QImage::Format_Indexed8) : img;
}

// The window set here is the same rectangle main passes as the placeable bounds, so change both
// together.
void shapes(MetafileWriter &w) {
  w.setMapMode(MM_ANISOTROPIC);
  w.setWindowOrg(-40, -40);
  w.setWindowExt(687, 686);
  const int pen = w.createPen(PS_DASH, 0, rgb(0, 0, 128));
  const int wide = w.createPen(PS_SOLID, 12, rgb(200, 0, 0));
  const int brush = w.createBrush(BS_HATCHED, rgb(0, 128, 0), HS_DIAGCROSS);
  w.selectObject(pen);
  w.selectObject(brush);
  w.rectangle(0, 0, 300, 200);
  w.roundRect(310, 0, 600, 200, 40, 30);
  w.ellipse(0, 220, 300, 420);
  w.selectObject(wide);
  w.arc(310, 220, 600, 420, {600, 320}, {455, 220});
  w.pie(0, 440, 300, 640, {300, 540}, {150, 440});
  w.chord(310, 440, 600, 640, {600, 540}, {310, 540});
  w.setPolyFillMode(WINDING);
  w.polygon({{0, 0}, {600, 600}, {600, 0}, {0, 600}});
  w.polyline({{0, 300}, {100, 250}, {200, 350}, {300, 300}});
  // Both rings run the same way round, so under WINDING the inner triangle counts 2 and is filled;
  // ALTERNATE would leave it as a hole.
  w.polyPolygon({{{10, 10}, {90, 10}, {90, 90}, {10, 90}}, {{30, 30}, {70, 30}, {70, 70}}});
  w.moveTo(0, 0);
  w.lineTo(646, 645);
  w.setPixel(5, 5, rgb(255, 0, 255));
  // floodFill takes a boundary colour, here that of pen, which outlined the rectangle around (150,
  // 100). With FLOODFILLSURFACE the next call instead spreads over pixels that have the given
  // colour.
  w.floodFill(150, 100, rgb(0, 0, 128));
  w.extFloodFill(620, 620, rgb(255, 255, 255), FLOODFILLSURFACE);
  w.deleteObject(pen);
  w.deleteObject(wide);
}

void text(MetafileWriter &w) {
  LogFont lf;
  lf.height = -24;
  lf.weight = 700;
  lf.italic = true;
  lf.face = QStringLiteral("DejaVu Sans");
  const int f1 = w.createFont(lf);
  // lf is reused, so the second font keeps the weight, italic and face of the first. A negative
  // height measures the characters, a positive one the whole cell; escapement is in tenths of a
  // degree, so 450 is 45 degrees.
  lf.height = 18;
  lf.escapement = 450;
  lf.underline = true;
  const int f2 = w.createFont(lf);
  w.selectObject(f1);
  w.setTextColor(rgb(0, 0, 255));
  w.setBkColor(rgb(255, 255, 0));
  w.setBkMode(OPAQUE);
  w.textOut(10, 10, QString::fromUtf8("Zevpix \u20ac caf\u00e9"));
  w.selectObject(f2);
  // TA_UPDATECP makes text start at the current position and advance it. The moveTo places
  // "along", "the line" follows on, and the 0, 0 arguments are ignored.
  w.setTextAlign(TA_UPDATECP | TA_BASELINE);
  w.moveTo(20, 80);
  w.textOut(0, 0, QStringLiteral("along"));
  w.textOut(0, 0, QStringLiteral("the line"));
  const QRect box(5, 90, 200, 30);
  // Replacing the alignment also drops TA_UPDATECP, so the coordinates count again.
  w.setTextAlign(TA_CENTER | TA_BOTTOM);
  // The list holds one advance per character, seven for "clipped"; keep both lengths equal.
  w.extTextOut(100, 118, ETO_OPAQUE | ETO_CLIPPED, &box, QStringLiteral("clipped"), {9, 9, 9, 9, 9, 9, 9});
}

void bitmaps(MetafileWriter &w) {
  w.setStretchBltMode(COLORONCOLOR);
  w.stretchDIBits(QRect(0, 0, 40, 30), QRect(0, 0, 8, 6), testPicture(8, 6, false));
  w.stretchDIBits(QRect(40, 0, 40, 30), QRect(1, 1, 6, 4), testPicture(8, 6, true), SRCCOPY, 8);
  // Negative extents mirror the picture: starting from (80, 30) it covers x 40 to 80 and y 0 to
  // 30, so SRCINVERT combines it with the picture drawn just before.
  w.stretchDIBits(QRect(80, 30, -40, -30), QRect(0, 0, 8, 6), testPicture(8, 6, true), SRCINVERT, 4);
  // The detour through Format_Mono leaves two colours at most, which a depth of 1 can hold. Nine
  // pixels also make a row that ends partway through a byte.
  QImage mono = testPicture(9, 5, false).convertToFormat(QImage::Format_Mono).convertToFormat(QImage::Format_Indexed8);
  w.stretchDIBits(QRect(0, 30, 36, 20), QRect(0, 0, 9, 5), mono, SRCAND, 1);
  w.dibStretchBlt(QRect(0, 50, 20, 20), QRect(0, 0, 8, 6), testPicture(8, 6, false), SRCPAINT);
  w.dibBitBlt(QPoint(30, 50), QRect(0, 0, 8, 6), testPicture(8, 6, false));
  w.setDIBitsToDevice(QPoint(50, 50), testPicture(5, 5, false));
  w.selectObject(w.createDibPatternBrush(testPicture(4, 4, false)));
  w.patBlt(0, 70, 80, 10, PATCOPY);
  w.patBlt(0, 0, 80, 80, DSTINVERT);
  w.patBlt(70, 70, 10, 10, BLACKNESS);
  w.patBlt(60, 70, 10, 10, WHITENESS);
  // The oldest blits carry a device-dependent monochrome bitmap.
  QByteArray b;
  // Words go low byte first. The first two form SRCCOPY (0x00CC0020); then come source height,
  // width, y and x, the same four for the destination, and the bitmap's type, width 16, height 4
  // and 2 bytes per row.
  for (uint16_t v : {0x0020, 0x00CC, 4, 16, 0, 0, 20, 40, 40, 40, 0, 16, 4, 2})
    b.append(char(v & 0xFF)).append(char(v >> 8));
  b.append(char(1)).append(char(1));
  // Four rows of two bytes. The explicit length matters because the data contains a zero byte,
  // where a plain C string would end.
  b.append(QByteArray("\xF0\x0F\x33\xCC\xAA\x55\x00\xFF", 8));
  w.recordBytes(META_STRETCHBLT, b);
}

void stateAndClip(MetafileWriter &w) {
  const int red = w.createBrush(BS_SOLID, rgb(255, 0, 0));
  const int pal = w.createPalette({qRgb(0, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200)});
  w.selectPalette(pal);
  w.realizePalette();
  w.selectObject(red);
  w.saveDC();
  w.setMapMode(MM_ISOTROPIC);
  // In isotropic mode the window extent has to precede the viewport extent, which is shrunk to fit
  // it: 1000 x 500 into 100 x 100 gives 100 x 50.
  w.setWindowExt(1000, 500);
  w.setViewportExt(100, 100);
  w.scaleWindowExt(3, 2, 1, 1);
  w.scaleViewportExt(1, 1, 2, 3);
  w.offsetWindowOrg(10, -10);
  w.offsetViewportOrg(2, 2);
  w.intersectClipRect(0, 0, 800, 800);
  w.excludeClipRect(100, 100, 300, 300);
  w.rectangle(0, 0, 1000, 1000);
  w.saveDC();
  w.setROP2(R2_XORPEN);
  // Entry 1 of the palette selected above, the green one.
  w.selectObject(w.createBrush(BS_SOLID, paletteIndex(1)));
  w.ellipse(0, 0, 900, 900);
  // A positive number names a saved level, so this returns to the first saveDC and discards both.
  // The later -1 and -5 then ask for levels that do not exist.
  w.restoreDC(1);
  w.selectClipRegionNull();
  w.setROP2(R2_NOTXORPEN);
  w.rectangle(10, 10, 50, 50);
  w.restoreDC(-1);
  w.restoreDC(-5);
}

void metricModes(MetafileWriter &w) {
  const uint16_t modes[] = {MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_TEXT};
  int i = 0;
  for (uint16_t m : modes) {
    w.setMapMode(m);
    // In the metric and English modes y grows upwards, so the origin is moved 50 pixels down to
    // keep the rectangles in view.
    w.setViewportOrg(0, 50);
    w.selectObject(w.createBrush(BS_SOLID, rgb(40 * i, 255 - 40 * i, 100)));
    w.rectangle(i * 40, 0, i * 40 + 30, 30);
    ++i;
  }
}

void put16(QByteArray &b, uint16_t v) {
  b.append(char(v & 0xFF));
  b.append(char(v >> 8));
}
void put32(QByteArray &b, uint32_t v) {
  put16(b, uint16_t(v & 0xFFFF));
  put16(b, uint16_t(v >> 16));
}

// StretchDIBits records with run-length bitmaps (8 and 4 bits), which the
// writer itself never makes.
void runLength(MetafileWriter &w) {
  for (int bits : {8, 4}) {
    QByteArray b;
    put32(b, SRCCOPY);
    put16(b, DIB_RGB_COLORS);
    // Heights come before widths and y before x: source 4 by 6 at 0, 0, then destination 20 by 30.
    // The 4-bit picture goes at y = 20, below the 8-bit one.
    for (int v : {4, 6, 0, 0, 20, 30, bits == 8 ? 0 : 20, 0})
      put16(b, uint16_t(v));
    put32(b, 40);
    put32(b, 6);
    put32(b, 4);
    put16(b, 1);
    put16(b, uint16_t(bits));
    // Compression has to match the depth: 1 is RLE8, 2 is RLE4.
    put32(b, bits == 8 ? 1 : 2);
    for (int i = 0; i < 3; ++i)
      put32(b, 0);
    put32(b, 4);
    put32(b, 0);
    for (uint32_t c : {0x000000u, 0xFF0000u, 0x00FF00u, 0x0000FFu})
      put32(b, c);
    // At 8 bits: a row of three 1s and three 2s, a row of four literal pixels, then a jump of 2
    // right and 1 up, two 3s and the end mark. At 4 bits the literal run takes only two bytes, so
    // the following 03 01 becomes a run of its own.
    b.append(QByteArray("\x03\x01\x03\x02\x00\x00"
                        "\x00\x04\x01\x02\x03\x01\x00\x00"
                        "\x00\x02\x02\x01\x02\x03\x00\x01",
                        22));
    w.recordBytes(META_STRETCHDIB, b);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(dir);
  struct Seed {
    const char *name;
    std::function<void(MetafileWriter &)> build;
    bool placeable;
  };
  const std::vector<Seed> seeds = {
      {"shapes_placeable.wmf", shapes, true}, {"shapes_plain.wmf", shapes, false},
      {"text_plain.wmf", text, false},        {"text_placeable.wmf", text, true},
      {"bitmaps_plain.wmf", bitmaps, false},  {"state_clip_placeable.wmf", stateAndClip, true},
      {"metric_plain.wmf", metricModes, false},  {"runlength_plain.wmf", runLength, false},
  };
  for (const Seed &s : seeds) {
    MetafileWriter w;
    s.build(w);
    // Every placeable seed gets this box, whatever window its builder sets. At 576 units per inch,
    // 687 units are about 1.19 inches.
    const QByteArray bytes =
        w.finish(s.placeable ? std::optional<PlaceableBounds>(PlaceableBounds{QRect(-40, -40, 687, 686), 576})
                             : std::nullopt);
    QFile f(dir + QLatin1Char('/') + QLatin1String(s.name));
    // A short write counts as a failure too; the first one ends the run and leaves the files
    // already written.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
      std::fprintf(stderr, "cannot write %s\n", s.name);
      return 1;
    }
  }
  return 0;
}
