// PrintLayoutCtrl ("prnctrl"): the black page of the Print Layout dialog on
// which the user drags the printed rectangle with the left mouse button
// (only a drag down and to the right counts), or picks a preset. The choice
// lives in the process-wide PrintLayout() record, which the printouts read.
#ifndef ZEV_UI_CONTROLS_PRINT_LAYOUT_H
#define ZEV_UI_CONTROLS_PRINT_LAYOUT_H

#include <cstdint>

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <zev/printing/page_layout.h>

namespace zev::ui {

// The chosen rectangle, in pixels of the layout window of LayoutWidth x
// LayoutHeight.
using PrintLayoutRecord = zev::TPrintLayout;
PrintLayoutRecord &PrintLayout();

class PrintLayoutCtrl : public QWidget {
  Q_OBJECT
public:
  explicit PrintLayoutCtrl(QWidget *parent = nullptr);

  // Draws image-library picture `imageHandle` into the chosen rectangle.
  void show(int16_t imageHandle);
  using QWidget::show;
  // Presets: the whole page, its upper half, the middle half each way.
  void presetFullPage();
  void presetHalfPage();
  void presetCentred();

  // What the window shows (its pixels at the screen's pixel ratio).
  const QImage &canvas() const { return canvas_; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  void clearCanvas();
  void invertOutline(QPoint a, QPoint b);
  void drawOutline(int l, int t, int r, int b);
  void presetStart();
  void initialiseRecord();

  QImage canvas_;
  bool created_ = false;
};

}  // namespace zev::ui

#endif  // ZEV_UI_CONTROLS_PRINT_LAYOUT_H
