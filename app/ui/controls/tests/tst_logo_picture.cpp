// Logo windows: the box fitting, black without a picture, the bitmap logo
// fitted and centred, two windows showing the picture set last, and the
// plug-in's metafile logo.
#include <QtTest>

#include "zev/ui/controls/logo_picture.h"

using namespace zev::ui;

namespace {

// Bitmap 104 is red 108 x 122, 105 blue 74 x 98; no metafile.
class FakeLogos : public LogoSource {
public:
  // Ids other than 104 and 105 get a null image, which is how the tests offer a window no picture:
  // 0 and -1 both end here.
  QImage Bitmap(int id) override {
    if (id != 104 && id != 105)
      return {};
    // The two logos differ in colour and in size, so one middle pixel tells which of them a window
    // shows.
    QImage image(id == 104 ? QSize(108, 122) : QSize(74, 98), QImage::Format_RGB32);
    image.fill(id == 104 ? Qt::red : Qt::blue);
    return image;
  }
  QByteArray Metafile() override { return {}; }
};

// grab() paints the widget without showing it, so these tests need no visible window. The
// coordinates are widget pixels and match image pixels at a device pixel ratio of 1.
QRgb Middle(QWidget *w) { return w->grab().toImage().pixel(w->width() / 2, w->height() / 2); }

}  // namespace

class TstLogoPicture : public QObject {
  Q_OBJECT

  FakeLogos fake_;

private slots:
  // The source is set for the whole program, not for one window, so it is put in place before each
  // test and taken out again after it.
  void init() { SetLogoSource(&fake_); }
  void cleanup() { SetLogoSource(nullptr); }

  void fitBox_data();
  void fitBox();
  void blackWithoutPicture();
  void bitmapFittedAndCentred();
  void twoWindowsShowTheLastPicture();
  void pluginMetafileLogo();
};

void TstLogoPicture::fitBox_data() {
  QTest::addColumn<QRect>("box");
  QTest::addColumn<int>("r");
  QTest::addColumn<int>("b");
  QTest::addColumn<QRect>("fitted");
  // The room inside is r - 2 by b - 2, here 198 x 98, so the box lands at ((198 - 100) / 2, (98 -
  // 80) / 2) = (49, 9).
  QTest::newRow("small, centred") << QRect(0, 0, 100, 80) << 200 << 100 << QRect(49, 9, 100, 80);
  // The result may stay wider than r: 244 is more than 200. (198 - 244) / 2 would be negative, so
  // the left edge is 0, while the top is (198 - 82) / 2 = 58.
  QTest::newRow("shrunk in steps") << QRect(0, 0, 300, 100) << 200 << 200 << QRect(0, 58, 244, 82);
  // A box 49 over r and 49 over b is expected back unshrunk, with both edges held at 0.
  QTest::newRow("just fits") << QRect(0, 0, 249, 149) << 200 << 100 << QRect(0, 0, 249, 149);
  QTest::newRow("exact client") << QRect(0, 0, 198, 98) << 200 << 100 << QRect(0, 0, 198, 98);
}

void TstLogoPicture::fitBox() {
  QFETCH(QRect, box);
  QFETCH(int, r);
  QFETCH(int, b);
  QFETCH(QRect, fitted);
  QCOMPARE(FitLogoBox(box, r, b), fitted);
}

void TstLogoPicture::blackWithoutPicture() {
  LogoPicture logo;
  logo.resize(120, 130);
  logo.setPicture(0, false);
  QCOMPARE(Middle(&logo), qRgb(0, 0, 0));
  // The corner is checked too, so black has to reach the edge of the window.
  QCOMPARE(logo.grab().toImage().pixel(0, 0), qRgb(0, 0, 0));
  logo.setPicture(-1, false);
  QCOMPARE(Middle(&logo), qRgb(0, 0, 0));
}

void TstLogoPicture::bitmapFittedAndCentred() {
  LogoPicture logo;
  logo.resize(200, 200);
  logo.setPicture(104, false);
  const QImage image = logo.grab().toImage();
  // 108 x 122 fits; centred at ((198 - 108) / 2, (198 - 122) / 2) = (45, 38).
  QCOMPARE(image.pixel(45, 38), qRgb(255, 0, 0));
  // The last red pixel is at (45 + 108 - 1, 38 + 122 - 1) = (152, 159).
  QCOMPARE(image.pixel(152, 159), qRgb(255, 0, 0));
  QVERIFY(image.pixel(44, 38) != qRgb(255, 0, 0));
  QVERIFY(image.pixel(153, 100) != qRgb(255, 0, 0));
}

void TstLogoPicture::twoWindowsShowTheLastPicture() {
  LogoPicture about, error;
  about.resize(150, 150);
  error.resize(150, 150);
  about.setPicture(104, false);
  QCOMPARE(Middle(&about), qRgb(255, 0, 0));
  // The second window was never given a picture itself; it turns red because the picture belongs
  // to all logo windows together.
  QCOMPARE(Middle(&error), qRgb(255, 0, 0));
  error.setPicture(105, false);
  QCOMPARE(Middle(&about), qRgb(0, 0, 255));
  QCOMPARE(Middle(&error), qRgb(0, 0, 255));
  QCOMPARE(LogoPicture::pictureId(), 105);
}

void TstLogoPicture::pluginMetafileLogo() {
  SetLogoSource(nullptr);  // the real plug-in beside the program
  LogoPicture logo;
  logo.resize(240, 240);
  logo.setPicture(1, true);
  QVERIFY(LogoPicture::showsMetafile());
  const QImage image = logo.grab().toImage();
  QSet<QRgb> colours;
  // Every fourth pixel both ways gives 60 x 60 samples, and more than three colours among them
  // rules out a plain fill.
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4)
      colours.insert(image.pixel(x, y));
  QVERIFY2(colours.size() > 3, "the logo is drawn");
  // A bitmap logo set afterwards replaces it in every window.
  SetLogoSource(&fake_);
  // The fake has to be the source before this call, since the blue expected below is its bitmap
  // 105.
  logo.setPicture(105, false);
  QVERIFY(!LogoPicture::showsMetafile());
  QCOMPARE(Middle(&logo), qRgb(0, 0, 255));
}

QTEST_MAIN(TstLogoPicture)
#include "tst_logo_picture.moc"
