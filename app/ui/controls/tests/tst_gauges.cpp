// Pie and bar gauges: the percentage text, which brush covers which part at
// 0 %, part-way and 100 % (and with a maximum of 0), the squared client
// area, the default brushes and the immediate repaint.
#include <QPainter>
#include <QtTest>

#include "zev/ui/controls/dialog_look.h"
#include "zev/ui/controls/gauges.h"

using namespace zev::ui;

namespace {

const QRgb kDone = qRgb(255, 0, 0), kRemaining = qRgb(0, 0, 255);
const QRgb kFrame = qRgb(255, 255, 0), kFill = qRgb(0, 255, 255);
const QRgb kBackground = qRgb(0, 128, 0);

// A window that gives its gauges brushes, as the progress dialogs do.
class Holder : public QWidget, public GaugeBrushSource {
public:
  Holder() {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(kBackground));
    setPalette(p);
    resize(300, 300);
  }
  QBrush GaugeBrush(const QWidget *, int type) const override {
    switch (type) {
    case kPieDoneBrush: return QColor(kDone);
    case kPieRemainingBrush: return QColor(kRemaining);
    case kBarFrameBrush: return QColor(kFrame);
    default: return QColor(kFill);
    }
  }
};

// A gauge inside a plain child of the holder: the brushes come from the
// nearest ancestor that gives them.
template <class Gauge> Gauge *Place(Holder &holder, QSize size) {
  auto *inner = new QWidget(&holder);
  inner->resize(300, 300);
  auto *gauge = new Gauge(inner);
  gauge->resize(size);
  return gauge;
}

QImage Shot(QWidget *holder) { return holder->grab().toImage(); }

class CountingPie : public PieCtrl {
public:
  int paints = 0;
protected:
  void paintEvent(QPaintEvent *e) override {
    ++paints;
    PieCtrl::paintEvent(e);
  }
};

}  // namespace

class TstGauges : public QObject {
  Q_OBJECT

private slots:
  void text_data();
  void text();
  void pieParts_data();
  void pieParts();
  void pieIsSquared();
  void barParts_data();
  void barParts();
  void defaultBrushes();
  void textBackground();
  void repaintsAtOnce();
};

void TstGauges::text_data() {
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("maximum");
  QTest::addColumn<QString>("text");
  QTest::newRow("start") << 0 << 100 << "0%";
  QTest::newRow("half") << 50 << 100 << "50%";
  QTest::newRow("third") << 1 << 3 << "33%";
  QTest::newRow("two thirds") << 2 << 3 << "67%";
  QTest::newRow("done") << 7 << 7 << "100%";
  QTest::newRow("maximum 0") << 5 << 0 << "100%";
  QTest::newRow("nothing of 0") << 0 << 0 << "100%";
}

void TstGauges::text() {
  QFETCH(int, value);
  QFETCH(int, maximum);
  QFETCH(QString, text);
  QCOMPARE(GaugeText(value, maximum), text);
}

void TstGauges::pieParts_data() {
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("maximum");
  // Colours at 1:30 (upper right), 4:30 (lower right), 7:30 and 10:30.
  QTest::addColumn<QList<QRgb>>("quadrants");
  QTest::newRow("0 %") << 0 << 100 << QList<QRgb>{kRemaining, kRemaining, kRemaining, kRemaining};
  QTest::newRow("25 %") << 25 << 100 << QList<QRgb>{kDone, kRemaining, kRemaining, kRemaining};
  QTest::newRow("50 %") << 50 << 100 << QList<QRgb>{kDone, kDone, kRemaining, kRemaining};
  QTest::newRow("75 %") << 75 << 100 << QList<QRgb>{kDone, kDone, kDone, kRemaining};
  QTest::newRow("100 %") << 100 << 100 << QList<QRgb>{kDone, kDone, kDone, kDone};
  QTest::newRow("maximum 0") << 0 << 0 << QList<QRgb>{kDone, kDone, kDone, kDone};
  QTest::newRow("just short of done") << 999 << 1000 << QList<QRgb>{kDone, kDone, kDone, kDone};
  QTest::newRow("just started") << 1 << 1000 << QList<QRgb>{kRemaining, kRemaining, kRemaining, kRemaining};
}

void TstGauges::pieParts() {
  QFETCH(int, value);
  QFETCH(int, maximum);
  QFETCH(QList<QRgb>, quadrants);
  Holder holder;
  auto *pie = Place<PieCtrl>(holder, QSize(100, 100));
  pie->setMaximum(maximum);
  pie->setValue(value);
  QCOMPARE(pie->value(), value);
  QCOMPARE(pie->maximum(), maximum);
  const QImage image = Shot(pie);
  const QPoint points[4] = {{72, 28}, {72, 72}, {28, 72}, {28, 28}};
  for (int i = 0; i < 4; ++i)
    QCOMPARE(image.pixel(points[i]), quadrants[i]);
  // The corners stay the window's.
  QCOMPARE(image.pixel(1, 1), kBackground);
  QCOMPARE(image.pixel(98, 98), kBackground);
}

void TstGauges::pieIsSquared() {
  Holder holder;
  auto *pie = Place<PieCtrl>(holder, QSize(160, 100));
  pie->setValue(100);
  const QImage image = Shot(pie);
  QCOMPARE(image.pixel(50, 20), kDone);
  QCOMPARE(image.pixel(130, 50), kBackground);  // right of the 100 x 100 square
}

void TstGauges::barParts_data() {
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("maximum");
  QTest::addColumn<int>("fillTop");  // first filled row inside the bar
  QTest::newRow("0 %") << 0 << 100 << 60;
  QTest::newRow("25 %") << 25 << 100 << 45;
  QTest::newRow("50 %") << 50 << 100 << 30;
  QTest::newRow("100 %") << 100 << 100 << 0;
  QTest::newRow("maximum 0") << 3 << 0 << 0;
}

void TstGauges::barParts() {
  QFETCH(int, value);
  QFETCH(int, maximum);
  QFETCH(int, fillTop);
  Holder holder;
  // 60 x 200 is squared to 60 x 60; the bar is x 10..49.
  auto *bar = Place<BarCtrl>(holder, QSize(60, 200));
  bar->setMaximum(maximum);
  bar->setValue(value);
  const QImage image = Shot(bar);
  const int x = 12;  // inside the outline, clear of the centred text
  for (int y = 1; y < 59; ++y) {
    if (y == fillTop)
      continue;  // the fill's outline
    QCOMPARE(image.pixel(x, y), y > fillTop ? kFill : kFrame);
  }
  QCOMPARE(image.pixel(5, 30), kBackground);
  QCOMPARE(image.pixel(30, 100), kBackground);
  QCOMPARE(image.pixel(10, 30), qRgb(0, 0, 0));
}

void TstGauges::defaultBrushes() {
  QWidget plain;
  plain.resize(100, 100);
  auto *pie = new PieCtrl(&plain);
  pie->resize(100, 100);
  pie->setValue(0);
  QCOMPARE(pie->grab().toImage().pixel(72, 28), qRgb(0, 255, 0));
  pie->setValue(100);
  QCOMPARE(pie->grab().toImage().pixel(72, 28), qRgb(16, 0, 16));
}

// The colour most of the percentage's cell is painted in.
static QRgb TextBackground(QWidget *gauge, QPoint centreTop) {
  const QImage image = gauge->grab().toImage();
  const QFontMetrics fm(gauge->font());
  const int w = fm.horizontalAdvance(QStringLiteral("100%"));
  QHash<QRgb, int> counts;
  for (int y = centreTop.y(); y < centreTop.y() + fm.height(); ++y)
    for (int x = centreTop.x() - w / 2; x < centreTop.x() + w / 2; ++x)
      ++counts[image.pixel(x, y)];
  QRgb best = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > counts.value(best))
      best = it.key();
  return best;
}

// In a window that gives the brushes (a program dialog) the text sits on
// light grey on a 3-D screen; a gauge anywhere else writes on white.
void TstGauges::textBackground() {
  QVERIFY(Colour3D());  // the offscreen screen is true-colour
  const int th = QFontMetrics(QFont()).height();
  Holder holder;
  auto *pie = Place<PieCtrl>(holder, QSize(100, 100));
  pie->setValue(100);
  auto *bar = Place<BarCtrl>(holder, QSize(100, 100));
  bar->setValue(100);
  QCOMPARE(TextBackground(pie, QPoint(50, 50 - th / 2)), qRgb(192, 192, 192));
  QCOMPARE(TextBackground(bar, QPoint(50, th + 2)), qRgb(192, 192, 192));
  // Above the maximum the bar is full and its text stays where a full bar
  // has it (a fill top above the control would put the text out of sight).
  bar->setMaximum(100);
  bar->setValue(2500);
  QCOMPARE(TextBackground(bar, QPoint(50, th + 2)), qRgb(192, 192, 192));

  QWidget plain;
  auto *lone = new PieCtrl(&plain);
  lone->resize(100, 100);
  lone->setValue(100);
  QCOMPARE(TextBackground(lone, QPoint(50, 50 - th / 2)), qRgb(255, 255, 255));
}

void TstGauges::repaintsAtOnce() {
  Holder holder;
  auto *pie = new CountingPie;
  pie->setParent(&holder);
  pie->resize(80, 80);
  holder.show();
  QVERIFY(QTest::qWaitForWindowExposed(&holder));
  const int before = pie->paints;
  pie->setValue(40);
  QCOMPARE(pie->paints, before + 1);
  pie->setMaximum(200);
  QCOMPARE(pie->paints, before + 2);
}

QTEST_MAIN(TstGauges)
#include "tst_gauges.moc"
