// The note search dialogs.
#include <zev/ui/dialogs/search_dialog.h>

#include <zev/ui/controls/bit_button.h>
#include <zev/ui/controls/dialog_look.h>

#include "dialog_parts.h"
#include "ui_matchfounddialog.h"
#include "ui_searchdialog.h"

namespace zev::ui {

namespace {
constexpr int kSearchHelpContext = 13;
}

struct SearchDialog::Private {
  explicit Private(SearchTransfer &b) : buffer(b) {}
  // A reference to the caller's object, not a copy: it must outlive the dialog, because the OK
  // handler writes to it.
  SearchTransfer &buffer;
  Ui::SearchDialog form;
  bool setUp = false;
};

SearchDialog::SearchDialog(SearchTransfer &buffer, QWidget *parent)
    : QDialog(parent), d_(std::make_unique<Private>(buffer)) {
  auto &f = d_->form;
  f.setupUi(this);
  const auto buttons = AddStandardButtons(f.buttonRow, this, {kIdOk, kIdCancel, kIdHelp});
  connect(buttons[0], &QAbstractButton::clicked, this, [this] {
    // The controls are copied back only here, before done(), so the buffer is complete when exec()
    // returns. Cancel, Escape and the close box leave the caller's text and case flag as they
    // were.
    d_->buffer.text = ToBuffer(d_->form.id801->text(), SearchTransfer::kTextBytes);
    d_->buffer.caseSensitive = d_->form.id802->isChecked() ? 1 : 0;
    done(kResultOk);
  });
  connect(buttons[1], &QAbstractButton::clicked, this, [this] { done(kResultCancel); });
  connect(buttons[2], &QAbstractButton::clicked, this, [] { RequestHelp(kSearchHelpContext); });
  // The previous search is offered again: any nonzero caseSensitive ticks the box, while OK writes
  // back exactly 1 or 0.
  f.id801->setText(FromBuffer(buffer.text));
  f.id802->setChecked(buffer.caseSensitive != 0);
  ApplyDialogLook(this);
}

SearchDialog::~SearchDialog() = default;

int SearchDialog::exec() { return QDialog::exec(); }

void SearchDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Without this flag each new showing of the same dialog would ask for the release again.
  if (!d_->setUp) {
    d_->setUp = true;
    ReleaseCompression(ThreadRelease::IfPaused);
  }
}

// Escape and the close box end here, without the copying that OK does.
void SearchDialog::reject() { done(kResultCancel); }

struct MatchFoundDialog::Private {
  Ui::MatchFoundDialog form;
  bool setUp = false;
};

MatchFoundDialog::MatchFoundDialog(int16_t previousMatch, QWidget *parent)
    : QDialog(parent), d_(std::make_unique<Private>()) {
  auto &f = d_->form;
  f.setupUi(this);
  const auto buttons = AddStandardButtons(f.buttonRow, this, {kIdOk, kIdCancel});
  // The dialog does no searching itself. Each of the four buttons just ends it with its own result
  // code, and the caller acts on that.
  connect(buttons[0], &QAbstractButton::clicked, this, [this] { done(kResultOk); });
  connect(buttons[1], &QAbstractButton::clicked, this, [this] { done(kResultCancel); });
  connect(f.id826, &QPushButton::clicked, this, [this] { done(kResultPrev); });
  connect(f.id827, &QPushButton::clicked, this, [this] { done(kResultNext); });
  // A negative value means there is no earlier match to go back to. Match 0 is a real one and
  // keeps the button enabled; id827 is not restricted here.
  f.id826->setEnabled(previousMatch >= 0);
  ApplyDialogLook(this);
}

MatchFoundDialog::~MatchFoundDialog() = default;

int MatchFoundDialog::exec() { return QDialog::exec(); }

void MatchFoundDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!d_->setUp) {
    d_->setUp = true;
    ReleaseCompression(ThreadRelease::IfPaused);
  }
}

// Dismissing the window counts as Cancel, never as one of the two moves.
void MatchFoundDialog::reject() { done(kResultCancel); }

}  // namespace zev::ui
