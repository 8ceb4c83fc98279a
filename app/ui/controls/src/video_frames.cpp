/*
 * Passes the newest video frame from whichever thread presents it to the GUI thread that paints
 * it. Present stores a shared pointer and position under the mutex, then queues a widget update;
 * draw copies both under that mutex and paints after releasing it, so a slow paint does not block
 * delivery. The surface stays registered from construction to destruction.
 */
#include "zev/ui/controls/video_frames.h"

#include <QMetaObject>
#include <QPainter>
#include <QWidget>

namespace zev::ui {

VideoFrames::VideoFrames(QWidget *widget) : widget_(widget), guard_(widget) {
  handle_ = mci::RegisterVideoSurface(this);
}

VideoFrames::~VideoFrames() { mci::UnregisterVideoSurface(handle_); }

mci::VideoRect VideoFrames::Area() {
  // Asked on the GUI thread, which sends the commands.
  return {0, 0, widget_->width(), widget_->height()};
}

void VideoFrames::Present(std::shared_ptr<const mci::VideoFrame> frame, mci::VideoRect at) {
  {
    std::lock_guard lock(mutex_);
    frame_ = std::move(frame);
    at_ = QRect(at.x, at.y, at.width, at.height);
  }
  // Repaints coalesce; a widget gone by then takes no call.
  QMetaObject::invokeMethod(widget_, [w = guard_] {
    if (w)
      w->update();
  }, Qt::QueuedConnection);
}

bool VideoFrames::draw(QPainter &painter) {
  std::shared_ptr<const mci::VideoFrame> frame;
  QRect at;
  {
    std::lock_guard lock(mutex_);
    frame = frame_;
    at = at_;
  }
  if (!frame || frame->width <= 0 || frame->height <= 0)
    return false;
  // The QImage wraps the pixels without copying them, so the local shared pointer has to outlive
  // the drawing.
  const QImage image(frame->pixels.data(), frame->width, frame->height, frame->width * 4, QImage::Format_RGB32);
  painter.drawImage(at.topLeft(), image);
  return true;
}

void VideoFrames::clear() {
  std::lock_guard lock(mutex_);
  frame_.reset();
}

bool VideoFrames::hasFrame() {
  std::lock_guard lock(mutex_);
  return frame_ != nullptr;
}

}  // namespace zev::ui
