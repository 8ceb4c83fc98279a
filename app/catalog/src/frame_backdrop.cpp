// The frame's backdrop and painted title.
#include "frame_backdrop.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include <zev/catalog/dlg_win.h>
#include <zev/resources/artwork.h>

namespace zev {

// Fills the frame with the backdrop brush and, once switched on, draws the title over it twice, as
// shadow and as text. The font is built at the first call and shared afterwards, so a Qt
// application must exist by then. titleRect measures with that font and paintEvent draws with it,
// so both have to keep using the same one.
QFont FrameTitleFont() {
  static const QFont font = [] {
    QFont f;
    f.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                   QStringLiteral("Tinos"), QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
    f.setStyleHint(QFont::Serif, QFont::PreferQuality);
    f.setWeight(QFont::Black);
    f.setPixelSize(60);
    // The title is sized by its character cell: scale the em so that the
    // line height comes to 60 pixels whatever serif font is installed.
    const int height = QFontMetrics(f).height();
    // A font measuring 80 pixels high at an em of 60 gets 3600 / 80 = 45.
    if (height > 0 && height != 60)
      f.setPixelSize(std::max(1, 60 * 60 / height));
    return f;
  }();
  return font;
}

FrameBackdrop::FrameBackdrop(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frameBackdrop"));
  // Qt no longer erases the background, so paintEvent must fill the whole exposed rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void FrameBackdrop::setTitleShown(bool shown) {
  if (shown == titleShown_)
    return;
  titleShown_ = shown;
  update();
}

QRect FrameBackdrop::titleRect() const {
  const QFontMetrics metrics(FrameTitleFont());
  const QString text = QString::fromLatin1(kPaintedTitle);
  const int w = metrics.horizontalAdvance(text);
  const int h = metrics.height();
  return QRect(width() - w - 15, height() - h, w, h);
}

void FrameBackdrop::paintEvent(QPaintEvent *event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), res::BackdropBrush());
  if (!titleShown_)
    return;
  painter.setFont(FrameTitleFont());
  const QString text = QString::fromLatin1(kPaintedTitle);
  const QRect red = titleRect();
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;
  painter.setPen(Qt::black);
  // The shadow goes first so that the red text covers it.
  painter.drawText(red.translated(5, 0), flags, text);
  painter.setPen(QColor(255, 0, 0));
  painter.drawText(red, flags, text);
}

}  // namespace zev
