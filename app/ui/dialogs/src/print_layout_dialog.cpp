// The print layout dialog.
#include <zev/ui/dialogs/print_layout_dialog.h>

#include <zev/ui/controls/bit_button.h>
#include <zev/ui/controls/dialog_look.h>
#include <zev/ui/controls/print_layout.h>

#include "dialog_parts.h"
#include "ui_printlayoutdialog.h"

namespace zev::ui {

namespace {
constexpr int kHelpContext = 10;
}

// Hands out a reference to one static value, so what OK stores outlives the dialog and a caller
// can read or set it later. It is 0 until something writes to it.
uint8_t &PrintNotes() {
  static uint8_t printNotes = 0;
  return printNotes;
}

struct PrintLayoutDialog::Private {
  Ui::PrintLayoutDialog form;
  // A negative handle means there is no image; 0 is a valid one.
  int16_t image = -1;
  bool setUp = false;
};

PrintLayoutDialog::PrintLayoutDialog(int16_t imageHandle, QWidget *parent)
    : QDialog(parent), d_(std::make_unique<Private>()) {
  d_->image = imageHandle;
  auto &f = d_->form;
  f.setupUi(this);
  const auto buttons = AddStandardButtons(f.buttonRow, this, {kIdOk, kIdCancel, kIdHelp});
  connect(buttons[0], &QAbstractButton::clicked, this, [this] {
    // Only a full check mark counts as 1. The grey state that the id856 preset leaves behind is
    // stored as 0, just like an empty box. Cancel and Escape never get here, so they leave the
    // earlier value alone.
    PrintNotes() = d_->form.id860->checkState() == Qt::Checked ? 1 : 0;
    done(kResultOk);
  });
  connect(buttons[1], &QAbstractButton::clicked, this, [this] { done(kResultCancel); });
  connect(buttons[2], &QAbstractButton::clicked, this, [] { RequestHelp(kHelpContext); });

  // Each of the three preset buttons sets the notes box together with the layout, overriding what
  // the user had ticked before.
  connect(f.id856, &QPushButton::clicked, this, [this] {
    d_->form.id860->setCheckState(Qt::PartiallyChecked);
    d_->form.id862->presetFullPage();
  });
  connect(f.id857, &QPushButton::clicked, this, [this] {
    d_->form.id860->setCheckState(Qt::Checked);
    d_->form.id862->presetHalfPage();
  });
  connect(f.id858, &QPushButton::clicked, this, [this] {
    d_->form.id860->setCheckState(Qt::Unchecked);
    d_->form.id862->presetCentred();
  });
  connect(f.id864, &QPushButton::clicked, this, [this] {
    if (d_->image >= 0)
      d_->form.id862->show(d_->image);
  });
  connect(f.id861, &QPushButton::clicked, this, [this] { done(kResultThumbnailCatalog); });

  // Checked is the state that goes with the half page preset, which showEvent() applies on the
  // first showing.
  f.id860->setCheckState(Qt::Checked);
  if (imageHandle < 0) {
    for (QPushButton *b : {f.id864, f.id856, f.id857, f.id858})
      b->setEnabled(false);
  }
  ApplyDialogLook(this);
}

PrintLayoutDialog::~PrintLayoutDialog() = default;

int PrintLayoutDialog::exec() { return QDialog::exec(); }

PrintLayoutCtrl *PrintLayoutDialog::layoutWindow() const { return d_->form.id862; }

void PrintLayoutDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Once only: a second showing would otherwise replace the layout the user has set with the half
  // page.
  if (!d_->setUp) {
    d_->setUp = true;
    // The layout window has its size now: start from the half page.
    d_->form.id862->presetHalfPage();
    ReleaseCompression(ThreadRelease::Always);
  }
}

void PrintLayoutDialog::reject() { done(kResultCancel); }

}  // namespace zev::ui
