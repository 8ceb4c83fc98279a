#include "zev/ui/controls/gauges.h"

#include "zev/ui/controls/dialog_look.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zev::ui {

GaugeBrushSource::~GaugeBrushSource() = default;

namespace {

const GaugeBrushSource *SourceOf(const QWidget *gauge) {
  for (const QWidget *w = gauge ? gauge->parentWidget() : nullptr; w; w = w->parentWidget())
    if (const auto *source = dynamic_cast<const GaugeBrushSource *>(w))
      return source;
  return nullptr;
}

}  // namespace

QBrush GaugeBrushFor(const QWidget *gauge, int type) {
  if (const GaugeBrushSource *source = SourceOf(gauge))
    return source->GaugeBrush(gauge, type);
  if (type == kPieDoneBrush || type == kBarFrameBrush)
    return QBrush(QColor(16, 0, 16));
  return QBrush(QColor(0, 255, 0));
}

namespace {

double Ratio(int value, int maximum) {
  return maximum > 0 ? static_cast<double>(value) / maximum : 1.0;
}

// The client rectangle made square: the larger of right and bottom is set
// to the smaller.
void Squared(const QWidget *w, int &r, int &b) {
  r = w->width();
  b = w->height();
  if (r > b)
    r = b;
  else
    b = r;
}

// Text at (x, y) aligned centre/top on an opaque background: the light grey
// a program dialog gives its controls' texts on a 3-D screen, else white.
void CentreTopText(QPainter &p, const QWidget *gauge, int x, int y, const QString &text) {
  const QFontMetrics fm(p.font());
  const int w = fm.horizontalAdvance(text);
  const QRect box(x - w / 2, y, w, fm.height());
  p.fillRect(box, SourceOf(gauge) && Colour3D() ? kLightGrey : QColor(Qt::white));
  p.setPen(Qt::black);
  p.drawText(box, Qt::AlignHCenter | Qt::AlignTop, text);
}

// Rectangle (l, t, r, b) with a black one-pixel outline over pixels l..r-1
// and t..b-1, filled with `brush`.
void Rectangle(QPainter &p, int l, int t, int r, int b, const QBrush &brush) {
  if (r - l < 1 || b - t < 1)
    return;
  p.fillRect(QRect(l, t, r - l, b - t), brush);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(l, t, r - l - 1, b - t - 1));
}

// Angle in Qt's convention (degrees, counter-clockwise from 3 o'clock) of
// the radial through `point` of an ellipse centred at `centre`.
double QtAngle(QPointF centre, QPoint point) {
  return std::atan2(-(point.y() - centre.y()), point.x() - centre.x()) * 180.0 / std::numbers::pi;
}

// A pie of the ellipse in `box` from the radial through p1 counter-clockwise
// (on the screen) to the radial through p2; the whole ellipse when the two
// points are the same.
void Pie(QPainter &p, const QRectF &box, QPoint p1, QPoint p2, const QBrush &brush) {
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(brush);
  if (p1 == p2) {
    p.drawEllipse(box);
    return;
  }
  const QPointF centre = box.center();
  const double start = QtAngle(centre, p1);
  double span = QtAngle(centre, p2) - start;
  while (span <= 0)
    span += 360;
  while (span > 360)
    span -= 360;
  p.drawPie(box, static_cast<int>(std::lround(start * 16)), static_cast<int>(std::lround(span * 16)));
}

}  // namespace

QString GaugeText(int value, int maximum) {
  return QString::number(std::lround(Ratio(value, maximum) * 100)) + QLatin1Char('%');
}

void Gauge::setMaximum(int maximum) {
  maximum_ = maximum;
  repaint();
}

void Gauge::setValue(int value) {
  value_ = value;
  repaint();
}

// ---- Pie ------------------------------------------------------------------------

void PieCtrl::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  int r = 0, b = 0;
  Squared(this, r, b);
  if (r < 1)
    return;
  const double d = r;
  const int m = r / 2;
  const double ratio = Ratio(value(), maximum());
  const long degrees = std::lround(ratio * 360 + 270);
  const double a = std::abs(degrees % 360) * std::numbers::pi / 180.0;
  const QPoint p1(m + static_cast<int>(std::lround(std::cos(a) * d)),
                  m + static_cast<int>(std::lround(std::sin(a) * d)));
  const QPoint p2(m, m - r);
  const QRectF box(0.5, 0.5, r - 1.0, b - 1.0);
  Pie(p, box, p1, p2, GaugeBrushFor(this, kPieDoneBrush));
  // When the done part is a whole turn (the points meet) but the value is
  // just short of the maximum, the remaining part is too small to show: it
  // is left out rather than painted over the whole pie.
  const bool nearlyDone = p1 == p2 && degrees - 270 >= 180;
  if (value() != maximum() && !nearlyDone)
    Pie(p, box, p2, p1, GaugeBrushFor(this, kPieRemainingBrush));
  p.setRenderHint(QPainter::Antialiasing, false);
  const QFontMetrics fm(font());
  CentreTopText(p, this, m, m - fm.height() / 2, GaugeText(value(), maximum()));
}

// ---- Bar ------------------------------------------------------------------------

void BarCtrl::paintEvent(QPaintEvent *) {
  QPainter p(this);
  int r = 0, b = 0;
  Squared(this, r, b);
  const int l = 0, t = 0;
  const double ratio = Ratio(value(), maximum());
  Rectangle(p, l + 10, t, r - 10, b, GaugeBrushFor(this, kBarFrameBrush));
  // A value above the maximum fills the whole bar; the fill top stays inside
  // the control so the percentage below it stays visible.
  const int f = std::max(0, static_cast<int>(std::lround((1.0 - ratio) * (b - t))));
  Rectangle(p, l + 10, t + f, r - 10, b, GaugeBrushFor(this, kBarFillBrush));
  const int th = QFontMetrics(font()).height();
  const int y = (b - f < 2 * th) ? f - th - 2 : f + th + 2;
  CentreTopText(p, this, r / 2, y, GaugeText(value(), maximum()));
}

}  // namespace zev::ui
