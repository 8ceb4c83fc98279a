// SlideWindow ("sldctrl"): the catalog's picture of the displayed entry. It
// paints the entry through TBitmapObj::ShowBitmap into its area, 262 x 224
// at least and the whole window when it is larger (the painter is handed
// over as the entry's DisplayDC), or a black box when there is no entry. A stale palette (markPaletteStale, a right click)
// makes the next paint remake the entry's display bitmap.
#ifndef ZEV_UI_CONTROLS_SLIDE_WINDOW_H
#define ZEV_UI_CONTROLS_SLIDE_WINDOW_H

#include <functional>

#include <QWidget>

namespace zev {
class TBitmapObj;
}

namespace zev::ui {

// Whether the screen shows at least 3 colours (decided once, at first use).
bool ColourDisplay();

class SlideWindow : public QWidget {
  Q_OBJECT
public:
  static constexpr int kAreaWidth = 262, kAreaHeight = 224;

  explicit SlideWindow(QWidget *parent = nullptr);

  // The catalog's displayed entry (may return null). Called at every paint.
  void setEntrySource(std::function<zev::TBitmapObj *()> current);
  // The palette changed: the next paint remakes the display bitmap.
  void markPaletteStale();
  bool paletteStale() const;

  QSize sizeHint() const override { return {kAreaWidth, kAreaHeight}; }

signals:
  // A double click while there is an entry: activate its OLE object.
  void activateRequested();

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  std::function<zev::TBitmapObj *()> current_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_CONTROLS_SLIDE_WINDOW_H
