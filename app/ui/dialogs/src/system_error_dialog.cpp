// The "System Error!" dialog.
#include <zev/ui/dialogs/system_error_dialog.h>

#include <QApplication>
#include <QFont>

#include <zev/ui/controls/dialog_look.h>
#include <zev/ui/controls/logo_picture.h>

#include "dialog_parts.h"
#include "ui_systemerrordialog.h"

namespace zev::ui {

namespace {

// The dialog's own small sans-serif face at 8 points.
QFont pageFont() {
  QFont font(QStringLiteral("Helvetica"));
  // Matters only where Helvetica is not installed: Qt then looks for another sans-serif face.
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  return font;
}

}  // namespace

struct SystemErrorDialog::Private {
  Ui::SystemErrorDialog form;
  int page = 0;
  bool isNote = false;
  bool setUp = false;
};

SystemErrorDialog::SystemErrorDialog(int page, bool isNote, const std::array<std::string, 9> &lines,
                                     const std::string &resourceLine, QWidget *parent)
    : QDialog(parent), d_(std::make_unique<Private>()) {
  d_->page = page;
  d_->isNote = isNote;
  // Must come before the labels are measured below, since their minimum heights are taken from the
  // font they inherit.
  setFont(pageFont());
  auto &f = d_->form;
  f.setupUi(this);
  // The button ends the dialog with 1, while Escape and the close box give 2 through reject(), so
  // the caller can tell them apart.
  connect(f.id1010, &QPushButton::clicked, this, [this] { done(1); });
  // Label i shows lines[i]. The loop runs over lines, so this table needs as many entries as that
  // array has, nine.
  QLabel *const lineLabels[9] = {f.id550, f.id551, f.id552, f.id553, f.id554,
                                 f.id555, f.id556, f.id557, f.id558};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Every line whole, empty ones keeping their place.
    lineLabels[i]->setText(FromBuffer(lines[i]));
    lineLabels[i]->setMinimumHeight(lineLabels[i]->fontMetrics().height());
  }
  f.id559->setText(FromBuffer(resourceLine));
  ApplyDialogLook(this);
  // Sounds when the dialog is constructed, before exec() shows it.
  QApplication::beep();
}

SystemErrorDialog::~SystemErrorDialog() = default;

int SystemErrorDialog::page() const { return d_->page; }
bool SystemErrorDialog::isNote() const { return d_->isNote; }

int SystemErrorDialog::exec() { return QDialog::exec(); }

void SystemErrorDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Only the first showing picks the picture and centres the window; a later one leaves it where
  // the user moved it.
  if (!d_->setUp) {
    d_->setUp = true;
    d_->form.id873->setPicture(d_->isNote ? kSystemNotePicture : kSystemErrorPicture, false);
    CentreOnScreen(this);
  }
}

void SystemErrorDialog::reject() { done(2); }

}  // namespace zev::ui
