#include "zev/ui/controls/slide_window.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

#include <zev/objects/bitmap_obj.h>
#include <zev/objects/ole_obj.h>
#include <zevimg/zevimg.h>

namespace zev::ui {

namespace {

// One palette state for every slide window of the process.
bool g_paletteStale = false;

// The OLE object's icon (the entry's thumbnail) in the middle of the box.
void DrawOleIcon(QPainter &p, const TBitmapObj &entry, const QRect &area) {
  if (entry.AccuIcon < 0)
    return;
  constexpr int w = 64, h = 48;
  QImage icon(w, h, QImage::Format_ARGB32);
  if (zevimg_render_argb(entry.AccuIcon, w, h, reinterpret_cast<uint32_t *>(icon.bits()),
                         static_cast<size_t>(icon.bytesPerLine())) < 0)
    return;
  p.drawImage(QPoint((area.width() - w) / 2, (area.height() - h) / 2), icon);
}

}  // namespace

bool ColourDisplay() {
  static const bool colour = [] {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return !screen || screen->depth() >= 2;
  }();
  return colour;
}

SlideWindow::SlideWindow(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("id475"));
}

void SlideWindow::setEntrySource(std::function<TBitmapObj *()> current) {
  current_ = std::move(current);
  update();
}

void SlideWindow::markPaletteStale() {
  g_paletteStale = true;
  update();
}

bool SlideWindow::paletteStale() const { return g_paletteStale; }

void SlideWindow::paintEvent(QPaintEvent *) {
  QPainter p(this);
  // The box is at least the slide's own size; a larger window draws the
  // entry larger.
  const QRect box(0, 0, std::max(width(), int(kAreaWidth)), std::max(height(), int(kAreaHeight)));
  p.setClipRect(box);
  p.save();
  TBitmapObj *entry = current_ ? current_() : nullptr;
  if (entry) {
    if (ColourDisplay()) {
      p.setBackground(QColor(0, 0, 128));
      p.setPen(Qt::white);
    }
    entry->SetDisplayDC(reinterpret_cast<uintptr_t>(&p));
    entry->SetDisplayWindow(reinterpret_cast<uintptr_t>(static_cast<QWidget *>(this)));
    // A stale palette forces a new display bitmap; a remake the entry asked
    // for itself is kept.
    if (g_paletteStale)
      entry->SetDisplayStale(true);
    if (entry->IsOle) {
      p.fillRect(box, Qt::black);
      // The objects' pictures, fitted; the OLE icon when there are none.
      if (entry->OleObj && !entry->OleObj->Document().objects.empty())
        entry->OleObj->DrawAll(p, box);
      else
        DrawOleIcon(p, *entry, box);
    } else {
      // An entry whose picture is not decoded (yet) draws nothing: the box
      // stays black rather than showing what lies beneath the window.
      if (!entry->Ready)
        p.fillRect(box, Qt::black);
      entry->ShowBitmap();
      if (entry->HasVideo)
        video_.draw(p);
    }
    // The painter ends with this paint.
    entry->SetDisplayDC(0);
    g_paletteStale = false;
  } else {
    p.fillRect(box, Qt::black);
  }
  p.restore();
}

void SlideWindow::clearVideo() {
  video_.clear();
  update();
}

void SlideWindow::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::RightButton) {
    g_paletteStale = true;
    update();
    return;
  }
  QWidget::mousePressEvent(event);
}

void SlideWindow::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !current_ || !current_()) {
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  emit activateRequested();
  QGuiApplication::restoreOverrideCursor();
}

}  // namespace zev::ui
