#include "zev/ui/controls/panels.h"

#include <QPainter>

#include "zev/ui/controls/dialog_look.h"

namespace zev::ui {

Panel::Panel(Kind kind, QWidget *parent) : QFrame(parent), kind_(kind) {
  setFrameShape(QFrame::NoFrame);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

Panel::Panel(QWidget *parent) : Panel(Kind::Sunken, parent) {}

void Panel::setKind(Kind kind) {
  kind_ = kind;
  update();
}

void Panel::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const int w = width(), h = height();
  // The background: light grey under a one-pixel black outline.
  p.fillRect(rect(), kLightGrey);
  p.setPen(Qt::black);
  p.drawRect(0, 0, w - 1, h - 1);
  if (!Colour3D())
    return;  // the black frame is all
  // Parts outside the client area are cut off, as on the window's own DC.
  p.setClipRect(rect());
  if (kind_ == Kind::Sunken) {
    p.fillRect(-1, -1, w + 1, 3, kShadowGrey);
    p.fillRect(-1, 0, 3, h, kShadowGrey);
    p.fillRect(1, h - 1, w - 1, 1, Qt::white);
    p.fillRect(0, h, w - 1, 1, Qt::white);
    p.fillRect(w - 1, 1, 1, h, Qt::white);
    p.fillRect(w, 0, 1, h + 1, Qt::white);
  } else {
    p.fillRect(-1, -1, w + 2, 2, Qt::white);
    p.fillRect(-1, 1, 2, h, Qt::white);
    p.fillRect(1, h - 1, w, 1, kShadowGrey);
    p.fillRect(0, h, w + 1, 1, kShadowGrey);
    p.fillRect(-1, h + 1, w + 2, 1, kShadowGrey);
    for (int i = 0; i <= 2; ++i)
      p.fillRect(w - 2 + i, 1 - i, 1, h + i - 2, kShadowGrey);
  }
}

}  // namespace zev::ui
