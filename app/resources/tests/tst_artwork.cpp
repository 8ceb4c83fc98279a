// The artwork: every bitmap the program names exists at its logical size,
// renders at the device pixel ratio and is not blank; the dialog pattern is
// exact; the help cursor's hot spot is the drawn arrow tip.
#include <QPainter>
#include <QSet>
#include <QtTest>

#include "zev/resources/artwork.h"

namespace {

// Number of distinct colours (alpha included) in the image.
int DistinctColours(const QImage &image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  QSet<QRgb> seen;
  for (int y = 0; y < argb.height(); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) seen.insert(line[x]);
  }
  return static_cast<int>(seen.size());
}

int OpaquePixels(const QImage &image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  int count = 0;
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) count += qAlpha(argb.pixel(x, y)) > 0 ? 1 : 0;
  return count;
}

}  // namespace

class TstArtwork : public QObject {
  Q_OBJECT

 private slots:
  void bitmapSizes_data();
  void bitmapSizes();
  void everyBitmapRenders_data();
  void everyBitmapRenders();
  void unknownIds();
  void exactImageSizes();
  void faceStatesDiffer();
  void opaqueThumbnails();
  void pixmapsAreCached();
  void myBrushPattern();
  void helpCursor();
  void iconAndBackdrop();
};

// The ids the program refers to, with the sizes it lays them out at.
void TstArtwork::bitmapSizes_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QSize>("size");
  for (int series : {1000, 3000, 5000}) {
    for (int offset : {0, 1, 3, 4, 5, 6, 9, 10, 11, 101})
      QTest::addRow("%d", series + offset) << series + offset << QSize(63, 39);
    QTest::addRow("%d", series + 2) << series + 2 << QSize(80, 65);
    QTest::addRow("%d", series + 12) << series + 12 << QSize(20, 20);
  }
  for (int series : {2000, 4000, 6000}) {
    QTest::addRow("%d", series) << series << QSize(63, 30);
    QTest::addRow("%d", series + 101) << series + 101 << QSize(63, 30);
  }
  for (int id : {494, 495, 496}) QTest::addRow("%d", id) << id << QSize(16, 16);
  for (int id : {739, 741, 742}) QTest::addRow("%d", id) << id << QSize(64, 48);
  QTest::newRow("889") << 889 << QSize(32, 32);
  QTest::newRow("200") << 200 << QSize(8, 8);
  QTest::newRow("100") << 100 << QSize(8, 8);
}

void TstArtwork::bitmapSizes() {
  QFETCH(int, id);
  QFETCH(QSize, size);
  QVERIFY(zev::res::HasBitmap(id));
  QCOMPARE(zev::res::BitmapSize(id), size);
  QVERIFY(zev::res::BitmapIds().contains(id));
}

void TstArtwork::everyBitmapRenders_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<qreal>("dpr");
  for (int id : zev::res::BitmapIds())
    for (qreal dpr : {1.0, 1.5, 2.0}) QTest::addRow("%d@%g", id, dpr) << id << dpr;
}

void TstArtwork::everyBitmapRenders() {
  QFETCH(int, id);
  QFETCH(qreal, dpr);
  const QSize logical = zev::res::BitmapSize(id);
  const QPixmap pixmap = zev::res::Bitmap(id, dpr);
  QVERIFY2(!pixmap.isNull(), "no source for this bitmap");
  QCOMPARE(pixmap.devicePixelRatio(), dpr);
  QCOMPARE(pixmap.size(), QSize(qCeil(logical.width() * dpr), qCeil(logical.height() * dpr)));
  QCOMPARE(pixmap.deviceIndependentSize().toSize(), logical);
  const QImage image = pixmap.toImage();
  QVERIFY2(DistinctColours(image) >= 2, "the bitmap is a single flat colour");
  QVERIFY2(OpaquePixels(image) >= image.width() * image.height() / 8, "the bitmap is mostly empty");
}

void TstArtwork::unknownIds() {
  for (int id : {0, -1, 1, 99, 1007, 1008, 1013, 2001, 2012, 7000, 1102}) {
    QVERIFY2(!zev::res::HasBitmap(id), qPrintable(QString::number(id)));
    QVERIFY(zev::res::BitmapSize(id).isEmpty());
    QVERIFY(zev::res::Bitmap(id, 1.0).isNull());
    QVERIFY(zev::res::BitmapImage(id, QSize(64, 48)).isNull());
  }
  // A nonsensical ratio draws as 1 rather than failing or allocating wildly.
  for (qreal dpr : {0.0, -2.0, qQNaN(), qInf(), 1e9}) {
    const QPixmap pixmap = zev::res::Bitmap(1010, dpr);
    QCOMPARE(pixmap.size(), QSize(63, 39));
    QCOMPARE(pixmap.devicePixelRatio(), 1.0);
  }
}

void TstArtwork::exactImageSizes() {
  for (const QSize size : {QSize(64, 48), QSize(32, 24), QSize(128, 96), QSize(1, 1)}) {
    const QImage image = zev::res::BitmapImage(742, size);
    QCOMPARE(image.size(), size);
    QCOMPARE(image.devicePixelRatio(), 1.0);
  }
  QVERIFY(zev::res::BitmapImage(742, QSize(0, 48)).isNull());
  QVERIFY(zev::res::BitmapImage(742, QSize(-5, -5)).isNull());
  // At the logical size the image matches the ratio-1 pixmap.
  QCOMPARE(zev::res::BitmapImage(739, QSize(64, 48)),
           zev::res::Bitmap(739, 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Normal, pressed and focused faces of one button must be three different
// pictures, and different buttons must not share a face.
void TstArtwork::faceStatesDiffer() {
  QSet<QByteArray> seen;
  for (int offset : {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 101}) {
    for (int series : {1000, 3000, 5000}) {
      const QImage face = zev::res::Bitmap(series + offset, 1.0).toImage();
      const QByteArray bytes(reinterpret_cast<const char *>(face.constBits()), face.sizeInBytes());
      QVERIFY2(!seen.contains(bytes), qPrintable(QStringLiteral("%1 repeats another face").arg(series + offset)));
      seen.insert(bytes);
    }
  }
  // A pressed face has its bevel inverted: dark at the top-left corner, light
  // at the bottom-right; the normal face the other way round.
  const QImage normal = zev::res::Bitmap(1010, 1.0).toImage();
  const QImage pressed = zev::res::Bitmap(3010, 1.0).toImage();
  QVERIFY(qGray(normal.pixel(0, 0)) > qGray(normal.pixel(62, 38)));
  QVERIFY(qGray(pressed.pixel(0, 0)) < qGray(pressed.pixel(62, 38)));
}

// Thumbnails go into the image library as plain pictures and are copied
// without alpha: they must cover their whole area.
void TstArtwork::opaqueThumbnails() {
  for (int id : {739, 741, 742}) {
    const QImage image = zev::res::BitmapImage(id, QSize(64, 48));
    QCOMPARE(OpaquePixels(image), 64 * 48);
  }
}

void TstArtwork::pixmapsAreCached() {
  QCOMPARE(zev::res::Bitmap(1002, 2.0).cacheKey(), zev::res::Bitmap(1002, 2.0).cacheKey());
  QVERIFY(zev::res::Bitmap(1002, 2.0).cacheKey() != zev::res::Bitmap(1002, 1.0).cacheKey());
}

void TstArtwork::myBrushPattern() {
  const QImage image = zev::res::MyBrushImage();
  QCOMPARE(image.size(), QSize(8, 8));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const QRgb expected = (x % 2 == 1 && y % 2 == 1) ? qRgb(255, 255, 255) : qRgb(192, 192, 192);
      QCOMPARE(image.pixel(x, y), expected);
    }
  }
  const QBrush brush = zev::res::MyBrush();
  QCOMPARE(brush.style(), Qt::TexturePattern);
  QCOMPARE(brush.textureImage().convertToFormat(QImage::Format_RGB32), image);

  // Filling a 16 x 16 area repeats the pattern pixel for pixel.
  QImage filled(16, 16, QImage::Format_RGB32);
  filled.fill(Qt::black);
  QPainter painter(&filled);
  painter.fillRect(filled.rect(), brush);
  painter.end();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) QCOMPARE(filled.pixel(x, y), image.pixel(x % 8, y % 8));
}

void TstArtwork::helpCursor() {
  QCOMPARE(zev::res::HelpCursorHotSpot(), QPoint(0, 0));
  for (qreal dpr : {1.0, 2.0}) {
    const QCursor cursor = zev::res::HelpCursor(dpr);
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), zev::res::HelpCursorHotSpot());
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(32, 32) * dpr);
    // The arrow's tip is drawn at the hot spot: the pixel there is part of its
    // dark outline, and the arrow runs down and to the right from it.
    const QPoint tip = zev::res::HelpCursorHotSpot() * dpr;
    QVERIFY(qAlpha(image.pixel(tip)) > 128);
    QVERIFY(qGray(image.pixel(tip)) < 96);
    QVERIFY(qAlpha(image.pixel(tip + QPoint(2, 6) * dpr)) > 200);
    // The corner diagonally opposite stays clear.
    QCOMPARE(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
  }
}

void TstArtwork::iconAndBackdrop() {
  const QIcon icon = zev::res::AppIcon();
  QVERIFY(!icon.isNull());
  QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
  QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
  const QImage large = zev::res::AppIconImage(64);
  QCOMPARE(large.size(), QSize(64, 64));
  QVERIFY(DistinctColours(large) > 4);
  QVERIFY(zev::res::AppIconImage(0).isNull());

  for (qreal dpr : {1.0, 2.0}) {
    const QBrush backdrop = zev::res::BackdropBrush(dpr);
    QCOMPARE(backdrop.style(), Qt::TexturePattern);
    QCOMPARE(backdrop.texture().size(), QSize(8, 8) * dpr);
  }
  QCOMPARE(zev::res::BackdropBrush().style(), Qt::TexturePattern);
}

QTEST_MAIN(TstArtwork)
#include "tst_artwork.moc"
