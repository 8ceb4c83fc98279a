/*
 * Shows video frames over black in a top-level window, and keeps one such window for reuse between
 * calls.
 */
#include "zev/ui/controls/video_window.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace zev::ui {

VideoWindow::VideoWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("videoWindow"));
  setWindowTitle(QStringLiteral("Video"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A clip window left open does not keep the program running.
  setAttribute(Qt::WA_QuitOnClose, false);
}

void VideoWindow::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  frames_.draw(p);
}

uint32_t OpenDefaultVideoWindow(QWidget *owner, int width, int height) {
  // QPointer turns null when the window is destroyed, for instance with its owner, so the next
  // call builds another. While it lives, a new owner argument is ignored.
  static QPointer<VideoWindow> window;
  if (!window)
    window = new VideoWindow(owner);
  window->resize(std::max(width, 64), std::max(height, 48));
  window->show();
  window->raise();
  return window->videoWindow();
}

}  // namespace zev::ui
