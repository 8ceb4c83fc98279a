#include "zev/ui/controls/dialog_look.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QSpacerItem>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include <zev/resources/artwork.h>

#include "zev/ui/controls/bit_button.h"
#include "zev/ui/controls/gauges.h"
#include "zev/ui/controls/logo_picture.h"
#include "zev/ui/controls/panels.h"
#include "zev/ui/controls/preview_window.h"
#include "zev/ui/controls/print_layout.h"
#include "zev/ui/controls/slide_window.h"

namespace zev::ui {

bool Colour3D() {
  static const bool colour3d = [] {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return !screen || screen->depth() >= 3;
  }();
  return colour3d;
}

namespace {

// The program's own controls paint themselves completely.
bool OwnControl(const QWidget *w) {
  return qobject_cast<const BitButton *>(w) || qobject_cast<const PieCtrl *>(w) ||
         qobject_cast<const BarCtrl *>(w) || qobject_cast<const SlideWindow *>(w) ||
         qobject_cast<const PrintLayoutCtrl *>(w) || qobject_cast<const PreviewWindow *>(w) ||
         qobject_cast<const LogoPicture *>(w) || qobject_cast<const Panel *>(w);
}

// Dark texts on the light greys, whatever colours the desktop's theme
// gives: light texts of a dark theme would not read on them.
void DarkTexts(QPalette &p) {
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Active, role, Qt::black);
    p.setColor(QPalette::Inactive, role, Qt::black);
    p.setColor(QPalette::Disabled, role, kShadowGrey);
  }
}

}  // namespace

void FitCaption(QWidget *window) {
  if (!window || window->windowTitle().isEmpty())
    return;
  // The title bar's buttons and margins beside the text.
  constexpr int kTitleBarExtra = 140;
  const int needed = window->fontMetrics().horizontalAdvance(window->windowTitle()) + kTitleBarExtra;
  if (window->sizeHint().width() >= needed || window->minimumWidth() >= needed)
    return;
  QLayout *layout = window->layout();
  auto *spacer = new QSpacerItem(needed, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  if (auto *grid = qobject_cast<QGridLayout *>(layout))
    grid->addItem(spacer, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
  else if (auto *box = qobject_cast<QBoxLayout *>(layout); box && box->direction() >= QBoxLayout::TopToBottom)
    box->addSpacerItem(spacer);
  else {
    delete spacer;
    window->setMinimumWidth(needed);
  }
}

void ApplyDialogLook(QWidget *dialog) {
  if (!dialog || !Colour3D())
    return;
  QPalette look = dialog->palette();
  DarkTexts(look);
  look.setBrush(QPalette::Window, res::MyBrush());
  dialog->setPalette(look);
  dialog->setAutoFillBackground(true);
  const QBrush grey(kLightGrey);
  for (QWidget *w : dialog->findChildren<QWidget *>()) {
    // Windows the dialog owns (its own dialogs) keep the look they were given.
    if (w->window() != dialog->window())
      continue;
    if (OwnControl(w) || OwnControl(w->parentWidget()))
      continue;
    QPalette p = w->palette();
    p.setBrush(QPalette::Window, grey);
    p.setBrush(QPalette::Base, grey);
    p.setBrush(QPalette::Button, grey);
    DarkTexts(p);
    w->setPalette(p);
    // Texts and buttons sit on their own grey, not on the pattern.
    if (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) ||
        qobject_cast<QGroupBox *>(w))
      w->setAutoFillBackground(true);
  }
}

}  // namespace zev::ui
