/*
 * Builds small test drawings byte by byte in memory and provides the means to run outside tools
 * and to compare their renderings with ours. The byte helpers feed the record and command writers,
 * from which the WPG and CGM drawings are put together; the PostScript drawing is plain text. Each
 * call returns a complete file image, and no state is shared between calls. Within a drawing the
 * order matters, since attributes apply to the shapes written after them.
 */
#include "fixtures.h"

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <array>

namespace zev::kittest {

namespace {

// Low byte first, as WPG wants it: 2400 is 0x0960 and is written 60 09. Only the low 16 bits are
// kept.
void le16(QByteArray &b, int v) {
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}
// High byte first, as CGM wants it: 1000 is 0x03E8 and is written 03 E8.
void be16(QByteArray &b, int v) {
  b.append(char((v >> 8) & 0xFF));
  b.append(char(v & 0xFF));
}

// A WPG 1 record: type, short length, data.
void wpgRecord(QByteArray &out, int type, const QByteArray &data) {
  out.append(char(type));
  // A length byte of 0xFF announces a 16-bit length, so data of exactly 255 bytes already needs
  // the long form.
  if (data.size() < 0xFF) {
    out.append(char(data.size()));
  } else {
    out.append(char(0xFF));
    le16(out, int(data.size()));
  }
  out.append(data);
}

// A CGM command: class, element id, parameters (short form).
void cgmCommand(QByteArray &out, int cls, int id, const QByteArray &params = {}) {
  // Four bits of class, seven of id, five of length. The polygon below, class 4, id 7 with 16
  // bytes, gives 0x40F0. Length 31 marks the long form, so parameters must stay within 30 bytes.
  be16(out, (cls << 12) | (id << 5) | int(params.size()));
  out.append(params);
  // Commands start on 16-bit boundaries; the padding byte is not counted in the length.
  if (params.size() & 1)
    out.append('\0');
}
QByteArray cgmInts(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values)
    be16(b, v);
  return b;
}
QByteArray cgmString(const char *s) {
  QByteArray b;
  b.append(char(qstrlen(s)));
  b.append(s);
  return b;
}

}  // namespace

QByteArray WpgDrawing() {
  QByteArray out;
  out.append("\xFFWPC", 4);
  // The header is 16 bytes: four of signature, four of offset, and the eight written next.
  le16(out, 16), le16(out, 0);  // offset of the first record
  out.append(char(1)), out.append(char(0x16)), out.append(char(1)), out.append(char(0));
  le16(out, 0), le16(out, 0);
  // Start of the graphic: version 1, flags 0, 2 x 1 inch in 1200ths.
  QByteArray start;
  start.append(char(1)), start.append(char(0));
  le16(start, 2400), le16(start, 1200);
  wpgRecord(out, 0x0F, start);
  // Colours 0..3: black, red, blue, white.
  QByteArray map;
  le16(map, 0), le16(map, 4);
  // The explicit length is needed because the data contains zero bytes, at which a plain string
  // would end.
  map.append(QByteArray("\x00\x00\x00\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF", 12));
  wpgRecord(out, 0x0E, map);
  auto line = [&](int style, int colour, int width) {
    QByteArray d;
    d.append(char(style)), d.append(char(colour));
    le16(d, width);
    wpgRecord(out, 0x02, d);
  };
  auto fill = [&](int style, int colour) { wpgRecord(out, 0x01, QByteArray{char(style), char(colour)}); };
  // The y axis of WPG points up.
  line(1, 0, 24);
  fill(1, 1);
  QByteArray rect;
  // Corner, width and height: the rectangle reaches from 250 to 950 in y, the same band as the
  // ellipse, 600 plus and minus 350.
  le16(rect, 200), le16(rect, 250), le16(rect, 800), le16(rect, 700);
  wpgRecord(out, 0x07, rect);
  line(0, 0, 0);
  fill(1, 2);
  QByteArray ellipse;
  for (int v : {1800, 600, 350, 350, 0, 0, 0, 0})
    le16(ellipse, v);
  wpgRecord(out, 0x09, ellipse);
  line(1, 0, 24);
  fill(0, 3);
  // Two-point polylines: libwpg's own SVG writer fills a longer open one.
  for (auto [x1, y1, x2, y2] : {std::array{100, 120, 2300, 120}, std::array{2300, 120, 2300, 1080}}) {
    QByteArray poly;
    le16(poly, 2);
    for (int v : {x1, y1, x2, y2})
      le16(poly, v);
    wpgRecord(out, 0x06, poly);
  }
  wpgRecord(out, 0x10, {});
  return out;
}

QByteArray CgmDrawing() {
  QByteArray out;
  cgmCommand(out, 0, 1, cgmString("test"));        // BEGIN METAFILE
  cgmCommand(out, 1, 1, cgmInts({1}));             // METAFILE VERSION
  cgmCommand(out, 0, 3, cgmString("pic"));         // BEGIN PICTURE
  cgmCommand(out, 2, 2, cgmInts({1}));             // COLOUR SELECTION MODE: direct
  // No precision commands are written, so coordinates rely on the CGM default of 16-bit integers.
  cgmCommand(out, 2, 6, cgmInts({0, 0, 1000, 500}));  // VDC EXTENT
  cgmCommand(out, 0, 4);                           // BEGIN PICTURE BODY
  cgmCommand(out, 5, 4, QByteArray("\x00\x00\x00", 3));  // LINE COLOUR
  cgmCommand(out, 4, 1, cgmInts({50, 50, 950, 50, 950, 450}));  // POLYLINE
  cgmCommand(out, 5, 22, cgmInts({1}));            // INTERIOR STYLE: solid
  cgmCommand(out, 5, 23, QByteArray("\xFF\x00\x00", 3));  // FILL COLOUR
  cgmCommand(out, 4, 7, cgmInts({100, 100, 400, 100, 400, 400, 100, 400}));  // POLYGON
  cgmCommand(out, 5, 23, QByteArray("\x00\x00\xFF", 3));
  cgmCommand(out, 4, 12, cgmInts({700, 250, 150}));  // CIRCLE
  cgmCommand(out, 0, 5);                           // END PICTURE
  cgmCommand(out, 0, 2);                           // END METAFILE
  return out;
}

QByteArray PostScriptProgram() {
  return "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 200 100\n"
         "1 0 0 setrgbcolor 10 10 80 60 rectfill\n"
         "0 0 1 setrgbcolor newpath 150 50 30 0 360 arc fill\n"
         "0 setgray 2 setlinewidth newpath 5 5 moveto 195 5 lineto stroke\n"
         "showpage\n";
}

bool RunTool(const QString &program, const QStringList &args, int seconds) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty())
    return false;
  QProcess p;
  p.setProgram(path);
  p.setArguments(args);
  p.start();
  // Also false when the program could not be started. After a kill the second wait lets the
  // process end before its QProcess is destroyed.
  if (!p.waitForFinished(seconds * 1000)) {
    p.kill();
    p.waitForFinished();
    return false;
  }
  // The exit code means something only after a normal exit, so a crash is ruled out first.
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool HaveTool(const QString &program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

// Both images are stretched to one size on white, so differing sizes and transparent backgrounds
// do not count as mismatches.
double Mismatch(const QImage &a, const QImage &b, QSize compare) {
  auto flat = [&](const QImage &src) {
    QImage out(compare, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(out.rect(), src.convertToFormat(QImage::Format_ARGB32));
    return out;
  };
  // A missing image gives the worst score, so it cannot pass a tolerance below 1.
  if (a.isNull() || b.isNull())
    return 1.0;
  const QImage x = flat(a), y = flat(b);
  int bad = 0;
  for (int j = 0; j < compare.height(); ++j)
    for (int i = 0; i < compare.width(); ++i) {
      const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
      // A channel may differ by up to 64, which absorbs much of the difference in edge smoothing
      // between renderers.
      if (std::abs(qRed(p) - qRed(q)) > 64 || std::abs(qGreen(p) - qGreen(q)) > 64 ||
          std::abs(qBlue(p) - qBlue(q)) > 64)
        ++bad;
    }
  // The share of differing pixels: 300 of them in a 100 x 50 comparison give 0.06.
  return double(bad) / (compare.width() * compare.height());
}

}  // namespace zev::kittest
