// The frame's client area: the backdrop pattern (bitmap 200) and, once the
// start-up About box has closed, the title "Zevpix..." in red with a black
// shadow in the bottom-right corner.
#ifndef ZEV_CATALOG_FRAME_BACKDROP_H
#define ZEV_CATALOG_FRAME_BACKDROP_H

#include <QFont>
#include <QWidget>

namespace zev {

// The title's font: a heavy serif (Times New Roman where installed) whose
// character cell is 60 pixels high.
QFont FrameTitleFont();

class FrameBackdrop : public QWidget {
  Q_OBJECT

public:
  explicit FrameBackdrop(QWidget *parent = nullptr);

  // Whether the painted title is drawn (the backdrop is always drawn).
  void setTitleShown(bool shown);
  bool titleShown() const { return titleShown_; }

  // Where the red title goes for the current size (its shadow is 5 pixels
  // further right).
  QRect titleRect() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  bool titleShown_ = false;
};

}  // namespace zev

#endif  // ZEV_CATALOG_FRAME_BACKDROP_H
