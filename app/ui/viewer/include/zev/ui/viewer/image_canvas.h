// ImageCanvas: the picture of a viewer, drawn from a display copy that is
// made again only when the picture changed (never per paint); a paint
// draws just the exposed part. The zoom changes only how it is shown.
#ifndef ZEV_UI_VIEWER_IMAGE_CANVAS_H
#define ZEV_UI_VIEWER_IMAGE_CANVAS_H

#include <cstdint>

#include <QImage>
#include <QWidget>

namespace zev::ui {

class ImageCanvas : public QWidget {
  Q_OBJECT
public:
  explicit ImageCanvas(QWidget *parent = nullptr);

  // The picture to show and its size; the display copy is made at the next paint.
  void setPicture(int16_t handle, int width, int height);
  // The picture changed behind the same handle.
  void setStale();
  // 1 shows the picture at its size; the widget takes the zoomed size.
  void setZoom(double zoom);
  double zoom() const { return zoom_; }
  int pictureWidth() const { return width_; }
  int pictureHeight() const { return height_; }
  // The display copy (made now if it is stale); null without a picture.
  const QImage &display();
  // How often the display copy has been made (each costs a full conversion).
  int displayBuilds() const { return builds_; }

signals:
  // Ctrl + wheel asks for another zoom (steps: positive to zoom in).
  void zoomRequested(int steps);

protected:
  void paintEvent(QPaintEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private:
  int16_t handle_ = -1;
  int width_ = 0, height_ = 0;
  double zoom_ = 1.0;
  bool stale_ = true;
  int builds_ = 0;
  QImage display_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_VIEWER_IMAGE_CANVAS_H
