/*
 * Lets the user drag out a print rectangle on a black page and paints an image into it. All
 * drawing goes into canvas_, which paintEvent merely copies to the window, so an outline inverted
 * there can be removed by inverting it again. A left drag down and to the right, or one of the
 * presets, writes the rectangle to the shared record in logical pixels. show() then renders the
 * image at whatever rectangle the record holds at that moment.
 */
#include "zev/ui/controls/print_layout.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <zevimg/zevimg.h>

#include <algorithm>
#include <cmath>

namespace zev::ui {

namespace {

// One record for the process: constructing another control resets it to that control's size.
PrintLayoutRecord g_layout;
// The drag, shared by every layout window as one mouse is.
bool g_dragging = false;
// True when the next left press is to set g_anchor; each left release makes it true again.
bool g_freshAnchor = true;
QPoint g_anchor, g_press, g_last, g_release;

// Values beyond 16 bits stop at the limit instead of wrapping: 40000 becomes 32767.
int16_t Clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// The one-pixel outline of rectangle (l, t, r, b) over pixels l..r-1 and
// t..b-1, as four strips that do not overlap.
QList<QRect> OutlineStrips(int l, int t, int r, int b) {
  // The corners may come in any order, as a drag can run up or to the left.
  if (l > r)
    std::swap(l, r);
  if (t > b)
    std::swap(t, b);
  QList<QRect> strips;
  if (r - l < 1 || b - t < 1)
    return strips;
  // For (5, 5, 15, 9) the strips are rows 5 and 8, ten pixels wide, and columns 5 and 14 over rows
  // 6 and 7. A pixel in two strips would be inverted twice and drop out of the outline.
  strips << QRect(l, t, r - l, 1);
  if (b - 1 > t)
    strips << QRect(l, b - 1, r - l, 1);
  if (b - t > 2) {
    strips << QRect(l, t + 1, 1, b - t - 2);
    if (r - 1 > l)
      strips << QRect(r - 1, t + 1, 1, b - t - 2);
  }
  return strips;
}

// Rounds the edges rather than the sizes, so that strips which touch still touch without
// overlapping. At ratio 1.5, columns 0 and 1 become device pixels 0 to 1 and 2.
QRect ToDevice(const QRect &r, qreal ratio) {
  const int x0 = static_cast<int>(std::lround(r.left() * ratio));
  const int y0 = static_cast<int>(std::lround(r.top() * ratio));
  const int x1 = static_cast<int>(std::lround((r.left() + r.width()) * ratio));
  const int y1 = static_cast<int>(std::lround((r.top() + r.height()) * ratio));
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

PrintLayoutRecord &PrintLayout() { return g_layout; }

PrintLayoutCtrl::PrintLayoutCtrl(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("id862"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  initialiseRecord();
  clearCanvas();
}

void PrintLayoutCtrl::initialiseRecord() {
  g_layout.LayoutWidth = Clamp16(width());
  g_layout.LayoutHeight = Clamp16(height());
  g_layout.PrintX = 5;
  g_layout.PrintY = 5;
  g_layout.PrintWidth = g_layout.LayoutWidth;
  g_layout.PrintHeight = g_layout.LayoutHeight;
}

void PrintLayoutCtrl::clearCanvas() {
  const qreal ratio = devicePixelRatioF();
  // At least one pixel each way, so a control without size still has a canvas to paint on.
  const QSize pixels(std::max(1, static_cast<int>(std::lround(width() * ratio))),
                     std::max(1, static_cast<int>(std::lround(height() * ratio))));
  if (canvas_.size() != pixels || canvas_.devicePixelRatio() != ratio) {
    canvas_ = QImage(pixels, QImage::Format_RGB32);
    canvas_.setDevicePixelRatio(ratio);
  }
  canvas_.fill(Qt::black);
  update();
}

// Inverting the same outline twice restores the pixels, whatever was beneath. It works on device
// pixels and clips to the canvas, because a drag may leave the control and scanLine needs a row
// that exists.
void PrintLayoutCtrl::invertOutline(QPoint a, QPoint b) {
  const qreal ratio = canvas_.devicePixelRatio();
  const QRect bounds = canvas_.rect();
  for (const QRect &strip : OutlineStrips(a.x(), a.y(), b.x(), b.y())) {
    const QRect d = ToDevice(strip, ratio).intersected(bounds);
    for (int y = d.top(); y <= d.bottom(); ++y) {
      auto *row = reinterpret_cast<QRgb *>(canvas_.scanLine(y));
      for (int x = d.left(); x <= d.right(); ++x)
        row[x] ^= 0x00FFFFFFu;
    }
  }
  update();
}

void PrintLayoutCtrl::drawOutline(int l, int t, int r, int b) {
  QPainter p(&canvas_);
  for (const QRect &strip : OutlineStrips(l, t, r, b))
    p.fillRect(strip, QColor(0, 0, 255));
  update();
}

void PrintLayoutCtrl::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.drawImage(QPoint(0, 0), canvas_);
}

void PrintLayoutCtrl::resizeEvent(QResizeEvent *event) {
  // Until the first show the record follows the control's size; after that a resize clears the
  // canvas but keeps the chosen rectangle.
  if (!created_)
    initialiseRecord();
  clearCanvas();
  QWidget::resizeEvent(event);
}

void PrintLayoutCtrl::showEvent(QShowEvent *event) {
  if (!created_) {
    initialiseRecord();
    created_ = true;
  }
  if (canvas_.devicePixelRatio() != devicePixelRatioF())
    clearCanvas();
  QWidget::showEvent(event);
}

void PrintLayoutCtrl::mousePressEvent(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    // Only the canvas is wiped; the rectangle in the record stays.
    clearCanvas();
    return;
  }
  if (event->button() != Qt::LeftButton)
    return;
  clearCanvas();
  g_dragging = true;
  g_press = g_last = pos;
  if (g_freshAnchor) {
    g_anchor = pos;
    g_freshAnchor = false;
  }
}

void PrintLayoutCtrl::mouseMoveEvent(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  if (!g_dragging || pos == g_last)
    return;
  // Takes away the outline drawn by the previous move. On the first move g_last still equals
  // g_press, so there is nothing to invert.
  invertOutline(g_press, g_last);
  g_last = pos;
  invertOutline(g_anchor, g_last);
}

void PrintLayoutCtrl::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton)
    return;
  g_dragging = false;
  g_freshAnchor = true;
  g_release = event->position().toPoint();
  if (g_release == g_press) {
    clearCanvas();
  } else if (g_press.x() < g_release.x() && g_press.y() < g_release.y()) {
    // Dragging from (20, 30) to (120, 90) stores position 20, 30 and size 100 x 60.
    drawOutline(g_press.x(), g_press.y(), g_release.x(), g_release.y());
    g_layout.PrintX = Clamp16(g_press.x());
    g_layout.PrintY = Clamp16(g_press.y());
    g_layout.PrintWidth = Clamp16(g_release.x() - g_press.x());
    g_layout.PrintHeight = Clamp16(g_release.y() - g_press.y());
  } else {
    // A drag up or to the left keeps the rectangle chosen before.
    clearCanvas();
  }
}

void PrintLayoutCtrl::show(int16_t imageHandle) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const qreal ratio = canvas_.devicePixelRatio();
  const QRect target(g_layout.PrintX, g_layout.PrintY, g_layout.PrintWidth, g_layout.PrintHeight);
  const QRect pixels = ToDevice(target, ratio);
  // The limit is 67,108,864 device pixels, so 8192 x 8192 still passes.
  if (imageHandle >= 0 && !pixels.isEmpty() && qint64(pixels.width()) * pixels.height() <= (qint64(1) << 26)) {
    QImage image(pixels.size(), QImage::Format_ARGB32);
    if (!image.isNull() &&
        zevimg_render_argb(imageHandle, pixels.width(), pixels.height(),
                           reinterpret_cast<uint32_t *>(image.bits()),
                           static_cast<size_t>(image.bytesPerLine())) >= 0) {
      // With the ratio set, the painter draws the image at its logical size, matching target.
      image.setDevicePixelRatio(ratio);
      QPainter p(&canvas_);
      p.drawImage(target.topLeft(), image);
      update();
    }
  }
  // Override cursors stack, so an early return above would leave the wait cursor on.
  QGuiApplication::restoreOverrideCursor();
}

// The presets call this first, since it wipes the canvas and resets the record they then change.
void PrintLayoutCtrl::presetStart() {
  clearCanvas();
  const int w = width(), h = height();
  g_layout.PrintX = 5;
  g_layout.PrintY = 5;
  g_layout.PrintWidth = Clamp16(w);
  g_layout.PrintHeight = Clamp16(h);
  g_layout.LayoutWidth = Clamp16(w);
  g_layout.LayoutHeight = Clamp16(h);
}

void PrintLayoutCtrl::presetFullPage() {
  presetStart();
  drawOutline(5, 5, width() - 5, height() - 5);
}

void PrintLayoutCtrl::presetHalfPage() {
  presetStart();
  const int h = height();
  drawOutline(5, 5, width() - 5, h / 2);
  g_layout.PrintHeight = Clamp16(h / 2);
}

void PrintLayoutCtrl::presetCentred() {
  presetStart();
  const int w = width(), h = height();
  const int qw = w / 4, qh = h / 4;
  g_layout.PrintX = Clamp16(qw);
  g_layout.PrintY = Clamp16(qh);
  // The remainder of the division goes to the middle: a width of 203 gives margins of 50 and a
  // rectangle 103 wide.
  g_layout.PrintWidth = Clamp16((w - qw) - qw);
  g_layout.PrintHeight = Clamp16((h - qh) - qh);
  drawOutline(qw, qh, w - qw, h - qh);
}

}  // namespace zev::ui
