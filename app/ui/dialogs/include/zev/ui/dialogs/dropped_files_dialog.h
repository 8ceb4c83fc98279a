// DroppedFilesDialog (850, "Import Dropped Files"): lists the files dropped
// on the program so the user can take some off the list (select them and
// press Delete) before they are batch-imported.
#ifndef ZEV_UI_DIALOGS_DROPPED_FILES_DIALOG_H
#define ZEV_UI_DIALOGS_DROPPED_FILES_DIALOG_H

#include <memory>

#include <QDialog>
#include <QStringList>

namespace zev::ui {

class DroppedFilesDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int kResultOk = 1, kResultCancel = 2;

  // `files`: full paths in the order they were dropped.
  explicit DroppedFilesDialog(const QStringList &files, QWidget *parent = nullptr);
  ~DroppedFilesDialog() override;

  // 1 OK (batchImportRequested was emitted), 2 Cancel.
  int exec() override;

  // The paths still listed, in list order.
  QStringList listedFiles() const;

signals:
  // Sent on OK before the dialog ends: the listed paths sorted, without
  // duplicates. Empty when the user took every file off the list (after
  // "You have reprieved ALL the files!"); the receiver then does nothing.
  void batchImportRequested(const QStringList &sortedPaths);

protected:
  void reject() override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void takeOffSelected();
  void finishOk();
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_DROPPED_FILES_DIALOG_H
