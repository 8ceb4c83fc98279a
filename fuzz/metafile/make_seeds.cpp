// Writes the seed corpus of metafile_open_fuzzer: small plain and placeable
// metafiles made by the metafile writer, with the placeable variants the
// metafile object tells apart (box from the origin or elsewhere, units below
// 1, no window of its own, a checksum that does not match, bytes after the
// metafile, a cut metafile proper).
#include <gdi/writer.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <optional>
#include <vector>

using namespace gdi;

namespace {

// Without setWindow the records carry no mapping at all, so the extent of the drawing has to come
// from elsewhere, such as the placeable box.
void shapes(MetafileWriter &w, bool setWindow) {
  if (setWindow) {
    w.setMapMode(MM_ANISOTROPIC);
    w.setWindowOrg(0, 0);
    w.setWindowExt(200, 100);
  }
  w.selectObject(w.createPen(PS_SOLID, 2, rgb(0, 0, 128)));
  w.selectObject(w.createBrush(BS_SOLID, rgb(200, 30, 30)));
  w.rectangle(10, 10, 90, 90);
  w.selectObject(w.createBrush(BS_HATCHED, rgb(0, 128, 0), HS_CROSS));
  w.ellipse(100, 10, 190, 90);
  w.polyline({{0, 50}, {50, 0}, {100, 50}, {150, 0}, {200, 50}});
  LogFont font;
  font.height = -12;
  font.face = QStringLiteral("DejaVu Sans");
  w.selectObject(w.createFont(font));
  w.textOut(20, 40, QStringLiteral("Zevpix"));
}

void picture(MetafileWriter &w) {
  QImage img(6, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      img.setPixel(x, y, qRgb(x * 40, y * 60, 128));
  w.stretchDIBits(QRect(0, 0, 60, 40), QRect(0, 0, 6, 4), img);
}

// Built from a point and a size because QRect's two-corner constructor counts the far corner as
// inside. Edges 10 and 1440 thus give a width of 1430, not 1431.
PlaceableBounds box(int left, int top, int right, int bottom, int upi) {
  PlaceableBounds b;
  b.box = QRect(QPoint(left, top), QSize(right - left, bottom - top));
  b.unitsPerInch = uint16_t(upi);
  return b;
}

// An empty placeable yields a plain metafile without the leading placeable header.
QByteArray make(bool setWindow, std::optional<PlaceableBounds> placeable, bool withPicture = false) {
  MetafileWriter w;
  shapes(w, setWindow);
  if (withPicture)
    picture(w);
  return w.finish(placeable);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(dir);
  QByteArray badChecksum = make(true, box(0, 0, 1000, 500, 1440));
  // The placeable header is 22 bytes long and its last word, at offset 20, is the checksum. XOR
  // with a nonzero value is sure to change it, whatever the writer computed.
  badChecksum[20] = char(badChecksum[20] ^ 0x33);
  // The tail is added after finish, so the size stored in the metafile header does not include it.
  const QByteArray withTail = make(true, box(10, 10, 1440, 720, 1440)) + QByteArray(16, '\x7F');
  // The end record takes 6 bytes, so dropping 8 removes it and also cuts into the record before
  // it, while the header still states the full size.
  const QByteArray cut = make(true, box(0, 0, 300, 200, 96)).chopped(8);
  // Names must stay distinct, since each is a file name and a repeat would overwrite the earlier
  // seed.
  const std::vector<std::pair<const char *, QByteArray>> seeds = {
      {"plain.wmf", make(true, std::nullopt, true)},
      {"plain_no_window.wmf", make(false, std::nullopt)},
      {"placeable_origin.wmf", make(true, box(0, 0, 1000, 500, 1440))},
      {"placeable_offset.wmf", make(true, box(10, 10, 1440, 720, 1440), true)},
      {"placeable_no_window.wmf", make(false, box(-100, 0, 100, 100, 96))},
      {"placeable_zero_units.wmf", make(false, box(5, 5, 200, 100, 0))},
      {"placeable_bad_checksum.wmf", badChecksum},
      {"placeable_tail.wmf", withTail},
      {"placeable_cut.wmf", cut},
  };
  for (const auto &[name, bytes] : seeds) {
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    // Opening with WriteOnly truncates, so a rerun replaces old seeds completely.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
  }
  return 0;
}
