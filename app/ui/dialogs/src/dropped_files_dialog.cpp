// The dropped-files dialog.
#include <zev/ui/dialogs/dropped_files_dialog.h>

#include <algorithm>

#include <QKeyEvent>
#include <QListWidget>

#include <zev/support/ui_seam.h>
#include <zev/ui/controls/bit_button.h>
#include <zev/ui/controls/dialog_look.h>

#include "dialog_parts.h"
#include "ui_droppedfilesdialog.h"

namespace zev::ui {

namespace {
// Lets the user prune a list of dropped files before a batch import. The constructor fills the
// list and filters its key events, so that Delete or Backspace reaches takeOffSelected(). The rows
// are the only record of what is left: listedFiles() reads them back, and finishOk() sorts them,
// drops duplicates and hands them on by signal before the dialog closes.
constexpr int kHelpContext = 22;
}

struct DroppedFilesDialog::Private {
  Ui::DroppedFilesDialog form;
};

DroppedFilesDialog::DroppedFilesDialog(const QStringList &files, QWidget *parent)
    : QDialog(parent), d_(std::make_unique<Private>()) {
  auto &f = d_->form;
  f.setupUi(this);
  // The buttons come back in the order of the ids, so the indexes 0, 1 and 2 below must follow
  // this list.
  const auto buttons = AddStandardButtons(f.buttonRow, this, {kIdOk, kIdCancel, kIdHelp});
  connect(buttons[0], &QAbstractButton::clicked, this, [this] { finishOk(); });
  connect(buttons[1], &QAbstractButton::clicked, this, [this] { done(kResultCancel); });
  connect(buttons[2], &QAbstractButton::clicked, this, [] { RequestHelp(kHelpContext); });
  // Full paths in drop order: the list keeps them whole so every listed
  // file can be found again, however long its path.
  f.id491->addItems(files);
  f.id491->setToolTip(tr("Select files and press Delete to leave them out of the import."));
  f.id491->installEventFilter(this);
  ApplyDialogLook(this);
}

DroppedFilesDialog::~DroppedFilesDialog() = default;

int DroppedFilesDialog::exec() { return QDialog::exec(); }

QStringList DroppedFilesDialog::listedFiles() const {
  QStringList files;
  const QListWidget *list = d_->form.id491;
  for (int i = 0; i < list->count(); ++i)
    files.append(list->item(i)->text());
  return files;
}

bool DroppedFilesDialog::eventFilter(QObject *watched, QEvent *event) {
  if (watched == d_->form.id491 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
      // Returning true afterwards keeps the key from the list's own handling.
      takeOffSelected();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void DroppedFilesDialog::takeOffSelected() {
  // A separate list of pointers, so the deletions below do not disturb the loop. Deleting an item
  // also takes its row out of the widget; the file on disk is not touched.
  const QList<QListWidgetItem *> selected = d_->form.id491->selectedItems();
  for (QListWidgetItem *item : selected)
    delete item;
}

void DroppedFilesDialog::finishOk() {
  QStringList sorted = listedFiles();
  if (sorted.isEmpty()) {
    zev::AppMessageBox("You have reprieved ALL the files!", "ERROR", ZEV_MB_OK | ZEV_MB_ICONSTOP);
  } else {
    std::sort(sorted.begin(), sorted.end());
    // std::unique drops only neighbouring equals, hence the sort before it: b, a, b becomes a, b,
    // b and then a, b.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  }
  // Emitted for an empty list too, after the message, and before done() ends the dialog.
  emit batchImportRequested(sorted);
  done(kResultOk);
}

// Esc and the window's close button arrive here, so they give the same result as Cancel.
void DroppedFilesDialog::reject() { done(kResultCancel); }

}  // namespace zev::ui
