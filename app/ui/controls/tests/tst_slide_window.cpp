// The slide window and ShowBitmap: the entry centred in the 262 x 224 box on
// black (and drawn larger in a larger window), the status texts, the display bitmap made again only when it is
// stale (or the picture changed), the black box without an entry, video and
// the palette and mouse rules.
#include <QSignalSpy>
#include <QtTest>

#include <zev/support/ui_seam.h>

#include "entry_fixture.h"
#include "zev/ui/controls/bitmap_drawing.h"
#include "zev/ui/controls/slide_window.h"

using namespace zev::ui;

namespace {

const QRgb kBlack = qRgb(0, 0, 0), kRed = qRgb(255, 0, 0);

// Sends a single event, without a matching release, so each mouse rule is tested alone.
void Click(QWidget *w, QEvent::Type type, Qt::MouseButton button) {
  QMouseEvent event(type, QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), button, button, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

}  // namespace

class TstSlideWindow : public QObject {
  Q_OBJECT

  zev::ScriptedUi ui_;
  zev::TBitmapObj *current_ = nullptr;

private slots:
  // The scripted UI collects the status texts and the installed drawing does the painting, so both
  // must be in place before a slide window is grabbed.
  void initTestCase() {
    zev::InstallUi(&ui_);
    InstallBitmapDrawing();
  }
  // Taken out while ui_ still exists, so the program is not left with a pointer to a destroyed
  // object.
  void cleanupTestCase() { zev::InstallUi(nullptr); }
  // Runs before every data row as well, so a status history holds the texts of that row only.
  void init() { current_ = nullptr; ui_.ClearRecords(); }

  void centredInBox_data();
  void centredInBox();
  void displayBitmapRemadeOnlyWhenStale();
  void blackLinesSurviveShrinking();
  void growsWithTheWindow_data();
  void growsWithTheWindow();
  void blackWithoutEntry();
  void blackForUndecodedEntry();
  void videoIsBlack();
  void mouseRules();
};

void TstSlideWindow::centredInBox_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QPoint>("offset");
  // Half of the free space goes before the picture: (262 - 100) / 2 = 81 and (224 - 50) / 2 = 87.
  QTest::newRow("small") << QSize(100, 50) << QPoint(81, 87);
  QTest::newRow("box size") << QSize(262, 224) << QPoint(0, 0);
  // One spare pixel halves to 0, so the picture starts at the edge and the spare column and row
  // lie at the right and bottom.
  QTest::newRow("one short") << QSize(261, 223) << QPoint(0, 0);
  // 161 / 2 and 173 / 2 round down to 80 and 86.
  QTest::newRow("odd") << QSize(101, 51) << QPoint(80, 86);
  QTest::newRow("one pixel") << QSize(1, 1) << QPoint(130, 111);
}

void TstSlideWindow::centredInBox() {
  QFETCH(QSize, size);
  QFETCH(QPoint, offset);
  auto entry = SolidEntry(size, Qt::red);
  SlideWindow slide;
  slide.resize(262, 224);
  // The window asks for the entry through this function and does not own it. The entry is declared
  // before the window and so outlives it.
  slide.setEntrySource([&] { return entry.get(); });
  const QImage image = slide.grab().toImage();
  QCOMPARE(image.pixel(offset), kRed);
  QCOMPARE(image.pixel(offset + QPoint(size.width() - 1, size.height() - 1)), kRed);
  // At offset 0 there is no pixel before the picture, and reading x = -1 would be outside the
  // image.
  if (offset.x() > 0) {
    QCOMPARE(image.pixel(offset.x() - 1, offset.y()), kBlack);
    QCOMPARE(image.pixel(offset.x() + size.width(), offset.y()), kBlack);
  }
  if (offset.y() > 0)
    QCOMPARE(image.pixel(offset.x(), offset.y() - 1), kBlack);
  const auto &status = ui_.StatusHistory();
  // Just the last two texts are compared, the entry's key while drawing and then Ready, so an
  // extra paint beforehand does no harm.
  QVERIFY(status.size() >= 2);
  QCOMPARE(status[status.size() - 2], std::string("key1"));
  QCOMPARE(status.back(), std::string("Ready"));
  // Drawing makes the display bitmap and takes back the stale mark; the next test relies on this
  // to count the builds.
  QVERIFY(!entry->DisplayStale);
  QCOMPARE(entry->DisplayDC, uintptr_t{0});
}

void TstSlideWindow::displayBitmapRemadeOnlyWhenStale() {
  QtBitmapDrawing &drawing = ProgramBitmapDrawing();
  auto entry = SolidEntry(QSize(40, 30), Qt::red);
  SlideWindow slide;
  slide.resize(262, 224);
  slide.setEntrySource([&] { return entry.get(); });
  // The drawing is shared by the whole program and its counter has run on through earlier tests,
  // so the builds are counted from here.
  const int start = drawing.DisplayBitmapBuilds();
  slide.grab();
  QCOMPARE(drawing.DisplayBitmapBuilds(), start + 1);
  // Two more paints of an unchanged entry must reuse the bitmap.
  slide.grab();
  slide.grab();
  QCOMPARE(drawing.DisplayBitmapBuilds(), start + 1);
  // The entry asks for it.
  entry->SetDisplayStale(true);
  slide.grab();
  QCOMPARE(drawing.DisplayBitmapBuilds(), start + 2);
  // A stale palette, once.
  slide.markPaletteStale();
  QVERIFY(slide.paletteStale());
  slide.grab();
  QVERIFY(!slide.paletteStale());
  slide.grab();
  QCOMPARE(drawing.DisplayBitmapBuilds(), start + 3);
  // Another entry made: the shared bitmap is forgotten and made for it.
  auto other = SolidEntry(QSize(40, 30), Qt::blue, "key2");
  // With the stale mark off, the build counted below can come only from the change of entry.
  other->DisplayStale = false;
  slide.setEntrySource([&] { return other.get(); });
  const QImage image = slide.grab().toImage();
  QCOMPARE(drawing.DisplayBitmapBuilds(), start + 4);
  QCOMPARE(image.pixel(131, 112), qRgb(0, 0, 255));
  // Showing the first one again makes it for that one, even unasked.
  entry->DisplayStale = false;
  slide.setEntrySource([&] { return entry.get(); });
  QCOMPARE(slide.grab().toImage().pixel(131, 112), kRed);
  QCOMPARE(drawing.DisplayBitmapBuilds(), start + 5);
}

void TstSlideWindow::blackLinesSurviveShrinking() {
  // A white 1-bit page twice the box's size with a one-pixel black line.
  constexpr int w = 524, h = 448, stride = 68, line = 101;
  // Set bits pick palette entry 1, white, so the page starts all white.
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * h, 0xFF);
  for (int y = 0; y < h; ++y)
    rows[static_cast<size_t>(y) * stride + line / 8] &= static_cast<uint8_t>(~(0x80 >> (line % 8)));
  const ZevImgColor palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  zev::TBitmapObj entry;
  entry.AccuHandle = zevimg_from_pixels(w, h, 1, rows.data(), stride, palette, 2);
  QVERIFY(entry.AccuHandle >= 0);
  // The header is read from the new image, and the bit depth is checked afterwards to be sure that
  // the 1-bit case is tested.
  QVERIFY(entry.RefreshHeader());
  QCOMPARE(entry.BitsPerPixel(), 1);
  entry.DisplayWidth = 262;
  entry.DisplayHeight = 224;
  // The entry is filled by hand, so it must be marked ready by hand too; otherwise it would be
  // drawn as a black box.
  entry.Ready = true;
  SlideWindow slide;
  slide.resize(262, 224);
  slide.setEntrySource([&] { return &entry; });
  const QImage image = slide.grab().toImage();
  // At half size column 101 falls on 101 / 2 = 50. Two columns further on must be white, so the
  // line may not smear.
  QCOMPARE(image.pixel(line / 2, 100), kBlack);
  QCOMPARE(image.pixel(line / 2 + 2, 100), qRgb(255, 255, 255));
}

void TstSlideWindow::growsWithTheWindow_data() {
  QTest::addColumn<QSize>("window");
  QTest::newRow("the box") << QSize(262, 224);
  // At 2:1 the height is the limit here, as 300 x 2 = 600 is less than 700; in the next row it is
  // the width, as 640 / 2 = 320 is less than 520.
  QTest::newRow("wider") << QSize(700, 300);
  QTest::newRow("larger") << QSize(640, 520);
  // There is room for more than 800 x 400 here, so this row tests that the picture is not enlarged
  // past its own size.
  QTest::newRow("larger than the picture") << QSize(1200, 900);
}

// A 2:1 picture of 800 x 400 is shown as large as the window allows, centred,
// with its sides in proportion, never beyond its own size, and in the box at
// exactly the entry's own display size.
void TstSlideWindow::growsWithTheWindow() {
  QFETCH(QSize, window);
  auto entry = SolidEntry(QSize(800, 400), Qt::red);
  int32_t w = 800, h = 400;
  // Changes w and h in place to the display size for the small box, which the checks below take as
  // the least size.
  zev::FitDisplaySize(w, h);
  entry->DisplayWidth = static_cast<int16_t>(w);
  entry->DisplayHeight = static_cast<int16_t>(h);
  SlideWindow slide;
  slide.resize(window);
  slide.setEntrySource([&] { return entry.get(); });
  const QImage image = slide.grab().toImage();
  // Starts empty and is joined with each red pixel, so it ends as the smallest rectangle around
  // all of them.
  QRect red;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == kRed)
        red |= QRect(x, y, 1, 1);
  QVERIFY(!red.isEmpty());
  if (window == QSize(262, 224)) {
    // In the box the size must match to the pixel; the larger windows below get a few pixels of
    // tolerance for rounding.
    QCOMPARE(red.size(), QSize(w, h));
    return;
  }
  QVERIFY(red.width() > w);
  QVERIFY(red.width() <= 800 && red.height() <= 400);
  QVERIFY(QRect(QPoint(0, 0), window).contains(red));
  QVERIFY(qAbs(red.width() - 2 * red.height()) <= 4);
  QVERIFY(qAbs(red.center().x() - window.width() / 2) <= 2);
  QVERIFY(qAbs(red.center().y() - window.height() / 2) <= 2);
  // Close to the window in one direction (or at the picture's own size).
  QVERIFY(red.width() >= window.width() * 9 / 10 - 2 || red.height() >= window.height() * 9 / 10 - 2 ||
          red.width() == 800);
}

void TstSlideWindow::blackWithoutEntry() {
  QWidget parent;
  QPalette p = parent.palette();
  // Yellow shows through wherever the child window leaves its area unpainted, which a black parent
  // would hide.
  p.setColor(QPalette::Window, Qt::yellow);
  parent.setPalette(p);
  parent.setAutoFillBackground(true);
  auto *slide = new SlideWindow(&parent);
  slide->resize(300, 250);  // larger than its smallest box: all of it is drawn
  parent.resize(320, 270);
  slide->setEntrySource([] { return nullptr; });
  const QImage image = parent.grab().toImage();
  QCOMPARE(image.pixel(0, 0), kBlack);
  // The last pixel of the 300 x 250 window; the next column and row belong to the parent and must
  // still be yellow.
  QCOMPARE(image.pixel(299, 249), kBlack);
  QCOMPARE(image.pixel(300, 10), qRgb(255, 255, 0));
  QCOMPARE(image.pixel(10, 250), qRgb(255, 255, 0));
  // Without an entry there is no key to report, so not even Ready appears.
  QVERIFY(ui_.StatusHistory().empty());
}

void TstSlideWindow::blackForUndecodedEntry() {
  QWidget parent;
  QPalette p = parent.palette();
  p.setColor(QPalette::Window, Qt::yellow);
  parent.setPalette(p);
  parent.setAutoFillBackground(true);
  parent.resize(262, 224);
  auto entry = SolidEntry(QSize(100, 50), Qt::red);
  // The entry does have red pixels; only this flag keeps them from being drawn, and the middle
  // point checked below is where they would be.
  entry->Ready = false;
  auto *slide = new SlideWindow(&parent);
  slide->resize(262, 224);
  slide->setEntrySource([&] { return entry.get(); });
  const QImage image = parent.grab().toImage();
  for (const QPoint at : {QPoint(0, 0), QPoint(131, 112), QPoint(261, 223)})
    QCOMPARE(image.pixel(at), kBlack);
}

void TstSlideWindow::videoIsBlack() {
  auto entry = SolidEntry(QSize(100, 50), Qt::red, "clip");
  entry->HasVideo = true;
  SlideWindow slide;
  slide.resize(262, 224);
  slide.setEntrySource([&] { return entry.get(); });
  const QImage image = slide.grab().toImage();
  QCOMPARE(image.pixel(131, 112), kBlack);
  // The whole history is compared: the key is reported once, and no Ready follows as it does for a
  // still picture.
  QCOMPARE(ui_.StatusHistory(), std::vector<std::string>{"clip"});
  entry->HasVideo = false;
}

void TstSlideWindow::mouseRules() {
  auto entry = SolidEntry(QSize(10, 10), Qt::red);
  SlideWindow slide;
  slide.resize(262, 224);
  QSignalSpy activate(&slide, &SlideWindow::activateRequested);
  slide.setEntrySource([] { return nullptr; });
  // With no entry there is nothing to activate, so the double click must not raise the signal.
  Click(&slide, QEvent::MouseButtonDblClick, Qt::LeftButton);
  QCOMPARE(activate.count(), 0);
  slide.setEntrySource([&] { return entry.get(); });
  Click(&slide, QEvent::MouseButtonDblClick, Qt::LeftButton);
  QCOMPARE(activate.count(), 1);
  // A paint clears the stale mark first, so that the mark seen after the right button can come
  // only from that press.
  slide.grab();
  QVERIFY(!slide.paletteStale());
  Click(&slide, QEvent::MouseButtonPress, Qt::RightButton);
  QVERIFY(slide.paletteStale());
  // The press merely sets the mark; the next paint acts on it and clears it.
  slide.grab();
  QVERIFY(!slide.paletteStale());
}

QTEST_MAIN(TstSlideWindow)
#include "tst_slide_window.moc"
