// PieCtrl and BarCtrl: the progress gauges of the progress and status
// dialogs. Each shows value / maximum as a pie (done part growing clockwise
// from 12 o'clock) or a bar (filling from the bottom up) with the percentage
// as text. A maximum of 0 counts as complete ("100%"). The brushes come from
// the nearest ancestor that is a GaugeBrushSource; inside such a window the
// text sits on the dialogs' light grey on a 3-D screen, elsewhere on white.
#ifndef ZEV_UI_CONTROLS_GAUGES_H
#define ZEV_UI_CONTROLS_GAUGES_H

#include <QBrush>
#include <QString>
#include <QWidget>

namespace zev::ui {

// Brush types a gauge asks for.
inline constexpr int kPieDoneBrush = 100;
inline constexpr int kPieRemainingBrush = 101;
inline constexpr int kBarFrameBrush = 102;
inline constexpr int kBarFillBrush = 103;

// Implemented by a window that holds gauges and gives their brushes.
class GaugeBrushSource {
public:
  virtual ~GaugeBrushSource();
  virtual QBrush GaugeBrush(const QWidget *gauge, int type) const = 0;
};

// The brush of `type` for `gauge`: from its nearest GaugeBrushSource
// ancestor, else dark RGB(16, 0, 16) for 100/102 and green for 101/103.
QBrush GaugeBrushFor(const QWidget *gauge, int type);

// The percentage text of value / maximum (maximum <= 0: "100%").
QString GaugeText(int value, int maximum);

// What both gauges hold: a maximum and a value (100 and 0 at creation).
class Gauge : public QWidget {
  Q_OBJECT
public:
  // Both repaint at once.
  void setMaximum(int maximum);
  int maximum() const { return maximum_; }
  void setValue(int value);
  int value() const { return value_; }

protected:
  explicit Gauge(QWidget *parent = nullptr) : QWidget(parent) {}

private:
  int maximum_ = 100;
  int value_ = 0;
};

class PieCtrl : public Gauge {
  Q_OBJECT
public:
  explicit PieCtrl(QWidget *parent = nullptr) : Gauge(parent) {}

protected:
  void paintEvent(QPaintEvent *event) override;
};

class BarCtrl : public Gauge {
  Q_OBJECT
public:
  explicit BarCtrl(QWidget *parent = nullptr) : Gauge(parent) {}

protected:
  void paintEvent(QPaintEvent *event) override;
};

}  // namespace zev::ui

#endif  // ZEV_UI_CONTROLS_GAUGES_H
