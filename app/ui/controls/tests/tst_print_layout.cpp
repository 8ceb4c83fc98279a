// The print layout window: the record at creation, a drag down and to the
// right choosing the rectangle, drags up or left and plain clicks keeping
// it, the inverted outline while dragging, the presets, and Show drawing
// into the rectangle Centred drew.
#include <QtTest>

#include "entry_fixture.h"
#include "zev/ui/controls/print_layout.h"

using namespace zev::ui;

namespace {

const QRgb kBlack = qRgb(0, 0, 0), kBlue = qRgb(0, 0, 255), kWhite = qRgb(255, 255, 255);

// Builds the event as Qt would: a move names no button of its own but reports the one held, and a
// release reports none held any more. sendEvent delivers at once, so the canvas and record can be
// checked on the next line, even for a hidden window.
void Mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent event(type, QPointF(pos), w->mapToGlobal(QPointF(pos)),
                    type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// There are two moves, so an outline drawn at the halfway point has to be taken away again before
// the final one.
void Drag(QWidget *w, QPoint from, QPoint to) {
  Mouse(w, QEvent::MouseButtonPress, from);
  Mouse(w, QEvent::MouseMove, (from + to) / 2);
  Mouse(w, QEvent::MouseMove, to);
  Mouse(w, QEvent::MouseButtonRelease, to);
}

// An image without pixels also counts as black.
bool AllBlack(const QImage &image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != kBlack)
        return false;
  return true;
}

struct Rect {
  int x, y, w, h;
};
// Gives a copy of the shared record, so a value kept from before a drag does not change with it.
Rect Record() {
  const PrintLayoutRecord &r = PrintLayout();
  return {r.PrintX, r.PrintY, r.PrintWidth, r.PrintHeight};
}
bool operator==(const Rect &a, const Rect &b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

}  // namespace

class TstPrintLayout : public QObject {
  Q_OBJECT

private slots:
  void recordAtCreation();
  void dragChoosesRectangle();
  void outlineWhileDragging();
  void dragUpOrLeftKeepsRectangle_data();
  void dragUpOrLeftKeepsRectangle();
  void clickClearsOutlineKeepsRectangle();
  void presets_data();
  void presets();
  void centredThenShow();
};

void TstPrintLayout::recordAtCreation() {
  PrintLayoutCtrl layout;
  layout.resize(200, 150);
  layout.show();
  // Waits until the window is really on screen, so the record is checked after the window has been
  // laid out and shown.
  QVERIFY(QTest::qWaitForWindowExposed(&layout));
  const PrintLayoutRecord &r = PrintLayout();
  // QCOMPARE wants both sides of one type, hence the int16_t constants.
  QCOMPARE(r.LayoutWidth, int16_t{200});
  QCOMPARE(r.LayoutHeight, int16_t{150});
  // The record starts at (5, 5) yet holds the full window size. The extra parentheses keep the
  // commas of the braces within one macro argument.
  QVERIFY((Record() == Rect{5, 5, 200, 150}));
  QVERIFY(AllBlack(layout.canvas()));
  QCOMPARE(layout.objectName(), QStringLiteral("id862"));
}

void TstPrintLayout::dragChoosesRectangle() {
  PrintLayoutCtrl layout;
  layout.resize(200, 150);
  Drag(&layout, QPoint(20, 30), QPoint(100, 110));
  // The size is the difference of the two points: 100 - 20 = 80 and 110 - 30 = 80.
  QVERIFY((Record() == Rect{20, 30, 80, 80}));
  const QImage &c = layout.canvas();
  QCOMPARE(c.pixel(20, 30), kBlue);
  // The right and bottom ends are exclusive: the last blue pixel is at (99, 109), and the release
  // point itself stays black.
  QCOMPARE(c.pixel(99, 30), kBlue);
  QCOMPARE(c.pixel(20, 109), kBlue);
  QCOMPARE(c.pixel(99, 109), kBlue);
  QCOMPARE(c.pixel(100, 110), kBlack);
  QCOMPARE(c.pixel(50, 60), kBlack);
}

void TstPrintLayout::outlineWhileDragging() {
  PrintLayoutCtrl layout;
  layout.resize(200, 150);
  Mouse(&layout, QEvent::MouseButtonPress, QPoint(10, 10));
  Mouse(&layout, QEvent::MouseMove, QPoint(50, 40));
  // Inverting the black canvas gives white, and this is before any release, so no blue is there
  // yet.
  QCOMPARE(layout.canvas().pixel(10, 10), kWhite);
  QCOMPARE(layout.canvas().pixel(49, 39), kWhite);
  QCOMPARE(layout.canvas().pixel(30, 39), kWhite);
  Mouse(&layout, QEvent::MouseMove, QPoint(80, 60));
  // The old outline is gone, the new one there; the shared corner stays.
  QCOMPARE(layout.canvas().pixel(49, 20), kBlack);
  QCOMPARE(layout.canvas().pixel(30, 39), kBlack);
  QCOMPARE(layout.canvas().pixel(79, 59), kWhite);
  QCOMPARE(layout.canvas().pixel(10, 10), kWhite);
  Mouse(&layout, QEvent::MouseButtonRelease, QPoint(80, 60));
  // Only the release turns the outline from inverted to blue.
  QCOMPARE(layout.canvas().pixel(79, 59), kBlue);
}

void TstPrintLayout::dragUpOrLeftKeepsRectangle_data() {
  QTest::addColumn<QPoint>("to");
  QTest::newRow("up") << QPoint(120, 10);
  QTest::newRow("left") << QPoint(10, 120);
  QTest::newRow("up and left") << QPoint(10, 10);
  // Both directions must grow: here the width is 70 but the height 0, so nothing is chosen.
  QTest::newRow("straight across") << QPoint(120, 50);
}

void TstPrintLayout::dragUpOrLeftKeepsRectangle() {
  QFETCH(QPoint, to);
  PrintLayoutCtrl layout;
  layout.resize(200, 150);
  // A good drag first gives the shared record a known value, (10, 10, 30, 30), that the refused
  // drag must leave alone.
  Drag(&layout, QPoint(10, 10), QPoint(40, 40));
  const Rect before = Record();
  Drag(&layout, QPoint(50, 50), to);
  QVERIFY(Record() == before);
  // The old blue outline goes although its rectangle is still the recorded one, so canvas and
  // record may differ after a refused drag.
  QVERIFY(AllBlack(layout.canvas()));
}

void TstPrintLayout::clickClearsOutlineKeepsRectangle() {
  PrintLayoutCtrl layout;
  layout.resize(200, 150);
  Drag(&layout, QPoint(10, 10), QPoint(40, 40));
  QCOMPARE(layout.canvas().pixel(10, 10), kBlue);
  const Rect before = Record();
  // Press and release at one point, with no move between, is a rectangle of size 0 and is refused
  // like a drag upwards.
  Mouse(&layout, QEvent::MouseButtonPress, QPoint(70, 70));
  Mouse(&layout, QEvent::MouseButtonRelease, QPoint(70, 70));
  QVERIFY(Record() == before);
  QVERIFY(AllBlack(layout.canvas()));
}

void TstPrintLayout::presets_data() {
  QTest::addColumn<int>("preset");
  QTest::addColumn<QRect>("record");   // x, y, width, height
  QTest::addColumn<QRect>("outline");  // left, top and the exclusive right, bottom as x, y, w, h
  // The record holds the window's full size, while the outline stops 5 short of the right and
  // bottom: 200 - 5 = 195 = 5 + 190, and 160 - 5 = 155 = 5 + 150.
  QTest::newRow("full page") << 0 << QRect(5, 5, 200, 160) << QRect(5, 5, 190, 150);
  // The recorded height is 160 / 2 = 80. The outline ends at row 80, so from row 5 it is 75 high.
  QTest::newRow("half page") << 1 << QRect(5, 5, 200, 80) << QRect(5, 5, 190, 75);
  // A quarter of the window is left free on each side: 200 / 4 = 50 and 160 / 4 = 40, with half
  // the width and height between.
  QTest::newRow("centred") << 2 << QRect(50, 40, 100, 80) << QRect(50, 40, 100, 80);
}

void TstPrintLayout::presets() {
  QFETCH(int, preset);
  QFETCH(QRect, record);
  QFETCH(QRect, outline);
  PrintLayoutCtrl layout;
  layout.resize(200, 160);
  // Starts from another rectangle and outline, so a preset that did nothing would be noticed.
  Drag(&layout, QPoint(10, 10), QPoint(40, 40));
  if (preset == 0)
    layout.presetFullPage();
  else if (preset == 1)
    layout.presetHalfPage();
  else
    layout.presetCentred();
  const Rect r = Record();
  QCOMPARE(QRect(r.x, r.y, r.w, r.h), record);
  QCOMPARE(PrintLayout().LayoutWidth, int16_t{200});
  QCOMPARE(PrintLayout().LayoutHeight, int16_t{160});
  const QImage &c = layout.canvas();
  QCOMPARE(c.pixel(outline.left(), outline.top()), kBlue);
  // QRect::right() is left + width - 1, so this is the last pixel inside the exclusive ends, (194,
  // 154) for the full page.
  QCOMPARE(c.pixel(outline.right(), outline.bottom()), kBlue);
  QCOMPARE(c.pixel(outline.left() + 1, outline.top() + 1), kBlack);
  QCOMPARE(c.pixel(outline.left() - 1, outline.top() - 1), kBlack);
  QCOMPARE(c.pixel(10, 40), kBlack);  // the dragged outline is gone
}

void TstPrintLayout::centredThenShow() {
  // 30 x 20 has other proportions than the 100 x 80 rectangle, so red in both far corners shows
  // that the picture is stretched to fill it.
  auto picture = SolidEntry(QSize(30, 20), Qt::red);
  PrintLayoutCtrl layout;
  layout.resize(200, 160);
  layout.presetCentred();
  // This overload takes an image handle and draws into the rectangle already recorded; the preset
  // must come first.
  layout.show(picture->AccuHandle);
  const QImage &c = layout.canvas();
  for (const QPoint p : {QPoint(50, 40), QPoint(149, 119), QPoint(100, 80)})
    QCOMPARE(c.pixel(p), qRgb(255, 0, 0));
  // Points one pixel beyond two corners, then above and to the left: nothing may spill over the
  // rectangle.
  for (const QPoint p : {QPoint(49, 39), QPoint(150, 120), QPoint(100, 20), QPoint(20, 80)})
    QCOMPARE(c.pixel(p), kBlack);
}

QTEST_MAIN(TstPrintLayout)
#include "tst_print_layout.moc"
