// The storage method dialog.
#include <zev/ui/dialogs/storage_dialog.h>

#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <zev/ui/controls/bit_button.h>
#include <zev/ui/controls/dialog_look.h>
#include <zev/ui/controls/panels.h>

#include "dialog_parts.h"
#include "ui_storagedialog.h"

namespace zev::ui {

namespace {
constexpr int kHelpContext = 14;
}

struct StorageDialog::Private {
  explicit Private(StorageTransfer &b) : buffer(b) {}
  // The caller's object, which must live as long as the dialog; finish() writes the answers into
  // it.
  StorageTransfer &buffer;
  Ui::StorageDialog form;
  // Index i here stands for method[i] in the buffer, both when loading and when saving, so the
  // order of the four buttons must not change on its own.
  std::array<QRadioButton *, 4> radios{};
  // Null until setLzwNote() is first called; the dialog owns the label as its parent.
  QLabel *lzwNote = nullptr;
  bool setUp = false;
};

StorageDialog::StorageDialog(StorageTransfer &buffer, bool jpegAllowed, bool keyEditable,
                             QWidget *parent)
    : QDialog(parent), d_(std::make_unique<Private>(buffer)) {
  auto &f = d_->form;
  f.setupUi(this);
  d_->radios = {f.id601, f.id602, f.id603, f.id604};
  const auto buttons = AddStandardButtons(f.buttonRow, this, {kIdOk, kIdNo, kIdCancel, kIdHelp});
  // Only OK goes through finish(). No and Cancel differ in their result code alone, and both leave
  // the buffer untouched.
  connect(buttons[0], &QAbstractButton::clicked, this, [this] { finish(kResultOk); });
  connect(buttons[1], &QAbstractButton::clicked, this, [this] { done(kResultNo); });
  connect(buttons[2], &QAbstractButton::clicked, this, [this] { done(kResultCancel); });
  connect(buttons[3], &QAbstractButton::clicked, this, [] { RequestHelp(kHelpContext); });

  // The caller's data first, then what the caller does not allow.
  f.id605->setText(FromBuffer(buffer.key));
  for (std::size_t i = 0; i < d_->radios.size(); ++i)
    if (buffer.method[i] != 0)
      d_->radios[i]->setChecked(true);
  f.id606->setText(FromBuffer(buffer.factor));
  // Disabling locks the controls but does not clear them: a method or factor loaded above stays in
  // place, and finish() writes it back.
  if (!jpegAllowed) {
    f.id602->setEnabled(false);
    f.id606->setEnabled(false);
  }
  if (!keyEditable)
    f.id605->setEnabled(false);

  f.id480->setKind(Panel::Kind::Sunken);
  ApplyDialogLook(this);
  FitCaption(this);  // the caption is wider than the controls
}

StorageDialog::~StorageDialog() = default;

int StorageDialog::exec() { return QDialog::exec(); }

void StorageDialog::setLzwNote(const QString &note) {
  // The label and its connection are made on the first call only; later calls just change the
  // text, so toggles are never handled twice.
  if (d_->lzwNote == nullptr) {
    d_->lzwNote = new QLabel(this);
    d_->lzwNote->setObjectName(QStringLiteral("lzwNote"));
    d_->lzwNote->setTextFormat(Qt::PlainText);
    if (auto *top = qobject_cast<QVBoxLayout *>(layout()))
      top->insertWidget(1, d_->lzwNote);
    // The note speaks of the LZW choice: it is there while LZW is chosen.
    connect(d_->form.id601, &QRadioButton::toggled, d_->lzwNote,
            [this](bool) { d_->lzwNote->setVisible(!d_->lzwNote->text().isEmpty() && d_->form.id601->isChecked()); });
  }
  // The toggle handler does not run when only the text changes, so visibility is worked out again
  // here. An empty note hides the label.
  d_->lzwNote->setText(note);
  d_->lzwNote->setVisible(!note.isEmpty() && d_->form.id601->isChecked());
}

QString StorageDialog::lzwNote() const {
  // isVisibleTo() ignores whether the dialog itself is on screen, so the note can be read before
  // the dialog is shown. A hidden note reads as empty.
  return d_->lzwNote != nullptr && d_->lzwNote->isVisibleTo(const_cast<StorageDialog *>(this)) ? d_->lzwNote->text()
                                                                                               : QString();
}

void StorageDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!d_->setUp) {
    d_->setUp = true;
    ReleaseCompression(ThreadRelease::Always);
  }
}

void StorageDialog::reject() { done(kResultCancel); }

// Fills the whole buffer before done(), so the caller finds it complete when exec() returns. With
// only id603 checked, method becomes 0, 0, 1, 0.
void StorageDialog::finish(int result) {
  auto &f = d_->form;
  StorageTransfer &b = d_->buffer;
  b.key = ToBuffer(f.id605->text(), StorageTransfer::kKeyBytes);
  for (std::size_t i = 0; i < d_->radios.size(); ++i)
    b.method[i] = d_->radios[i]->isChecked() ? 1 : 0;
  // The factor is cut by characters before it is converted for the buffer.
  b.factor = ToBuffer(f.id606->text().left(StorageTransfer::kFactorChars), 8);
  done(result);
}

}  // namespace zev::ui
