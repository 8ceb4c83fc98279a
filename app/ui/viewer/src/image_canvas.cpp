// The viewer's picture widget (see image_canvas.h).
#include <zev/ui/viewer/image_canvas.h>

#include <zevimg/zevimg.h>

#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zev::ui {

// Draws a picture held by the zevimg library, known here by its handle, at a zoom factor. A new
// picture or a call to setStale marks the cached copy as out of date and asks for a repaint;
// display() then renders it again at the picture's own size when it is next needed. Zoom changes
// the widget's size and the scaling in paintEvent, so the cached copy survives it. Turning the
// wheel with Control held emits zoomRequested and leaves it to the receiver to call setZoom.
ImageCanvas::ImageCanvas(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FullResWindow"));
  // The canvas paints every pixel it covers itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ImageCanvas::setPicture(int16_t handle, int width, int height) {
  handle_ = handle;
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  setStale();
  // Applying the unchanged zoom again gives the widget the new picture's size.
  setZoom(zoom_);
}

void ImageCanvas::setStale() {
  stale_ = true;
  update();
}

void ImageCanvas::setZoom(double zoom) {
  zoom_ = std::clamp(zoom, 1.0 / 64, 32.0);
  // The floor of 1 covers an empty picture and strong reductions: 20 pixels at 1/64 round to 0.
  resize(std::max(1, int(std::lround(width_ * zoom_))), std::max(1, int(std::lround(height_ * zoom_))));
  update();
}

const QImage &ImageCanvas::display() {
  // After a failed render the copy is null, so its size differs from the picture's and the next
  // call tries again.
  if (stale_ || display_.size() != QSize(width_, height_)) {
    stale_ = false;
    display_ = QImage();
    if (handle_ >= 0 && width_ > 0 && height_ > 0) {
      // The library writes opaque 0xAARRGGBB pixels, which is this format's layout.
      QImage made(width_, height_, QImage::Format_RGB32);
      if (!made.isNull() &&
          zevimg_render_argb(handle_, width_, height_, reinterpret_cast<uint32_t *>(made.bits()),
                             size_t(made.bytesPerLine())) >= 0) {
        display_ = std::move(made);
        ++builds_;
      }
    }
  }
  return display_;
}

void ImageCanvas::paintEvent(QPaintEvent *event) {
  QPainter p(this);
  const QRect exposed = event->rect();
  p.fillRect(exposed, Qt::black);
  const QImage &image = display();
  if (image.isNull())
    return;
  if (zoom_ == 1.0) {
    const QRect part = exposed.intersected(image.rect());
    p.drawImage(part.topLeft(), image, part);
    return;
  }
  // Only the source pixels under the exposed part are scaled.
  const QRectF source = QRectF(exposed.x() / zoom_, exposed.y() / zoom_, exposed.width() / zoom_,
                               exposed.height() / zoom_)
                            .intersected(QRectF(image.rect()));
  if (source.isEmpty())
    return;
  // At zoom 2, an exposed 10 by 10 at (20, 40) reads 5 by 5 at (10, 20), and this maps it back.
  const QRectF target(source.x() * zoom_, source.y() * zoom_, source.width() * zoom_, source.height() * zoom_);
  p.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 1.0);
  p.drawImage(target, image, source);
}

void ImageCanvas::wheelEvent(QWheelEvent *event) {
  if (!(event->modifiers() & Qt::ControlModifier)) {
    event->ignore();  // the scroll area scrolls
    return;
  }
  const int steps = event->angleDelta().y() / 120;
  if (steps != 0)
    emit zoomRequested(steps);
  event->accept();
}

}  // namespace zev::ui
