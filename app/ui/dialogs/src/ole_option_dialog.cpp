// The OLE/clipboard option dialog.
#include <zev/ui/dialogs/ole_option_dialog.h>

#include <zev/ui/controls/bit_button.h>
#include <zev/ui/controls/dialog_look.h>

#include "dialog_parts.h"
#include "ui_oleoptiondialog.h"

namespace zev::ui {

namespace {
constexpr int kHelpContext = 21;
}

struct OleOptionDialog::Private {
  Ui::OleOptionDialog form;
  bool setUp = false;
};

OleOptionDialog::OleOptionDialog(bool pasteAllowed, bool pasteLinkAllowed, bool copyAllowed,
                                 QWidget *parent)
    : QDialog(parent), d_(std::make_unique<Private>()) {
  auto &f = d_->form;
  f.setupUi(this);
  const auto buttons = AddStandardButtons(f.buttonRow, this, {kIdCancel, kIdHelp});
  // The returned buttons follow the order of the ids passed in, so buttons[0] is Cancel and
  // buttons[1] is Help; an id added in front would shift both.
  connect(buttons[0], &QAbstractButton::clicked, this, [this] { done(kResultCancel); });
  connect(buttons[1], &QAbstractButton::clicked, this, [] { RequestHelp(kHelpContext); });
  connect(f.id875, &QPushButton::clicked, this, [this] { done(kResultPaste); });
  connect(f.id876, &QPushButton::clicked, this, [this] { done(kResultPasteLink); });
  connect(f.id877, &QPushButton::clicked, this, [this] { done(kResultCopy); });
  // The three flags only enable or grey out the choices. With all of them false the dialog still
  // opens, and Cancel, Help and Escape remain usable.
  f.id875->setEnabled(pasteAllowed);
  f.id876->setEnabled(pasteLinkAllowed);
  f.id877->setEnabled(copyAllowed);
  ApplyDialogLook(this);
  FitCaption(this);  // the caption is wider than the controls
}

OleOptionDialog::~OleOptionDialog() = default;

int OleOptionDialog::exec() { return QDialog::exec(); }

void OleOptionDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // A show event comes again whenever a hidden dialog is shown, so the flag limits the release to
  // the first showing.
  if (!d_->setUp) {
    d_->setUp = true;
    ReleaseCompression(ThreadRelease::Always);
  }
}

// Escape and the close box arrive here and get the same result as the Cancel button.
void OleOptionDialog::reject() { done(kResultCancel); }

}  // namespace zev::ui
