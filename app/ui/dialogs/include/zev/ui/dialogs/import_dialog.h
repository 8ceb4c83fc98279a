// ImportDialog ("MAIN", "Zevpix v2.1 Import Utility"): picks one or many
// picture files to import. Beside the file, directory, type and place lists
// it previews the highlighted file (882, "&Preview" 883), shows its size,
// date and time (885 to 887) and, with "Include Subdirectories" (884),
// lists the matching files of the directory and all its subdirectories,
// filled as the walk goes; Esc or Close during the walk stops it.
#ifndef ZEV_UI_DIALOGS_IMPORT_DIALOG_H
#define ZEV_UI_DIALOGS_IMPORT_DIALOG_H

#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QString>

class QListWidgetItem;

namespace zev::ui {

class ImportDialog : public QDialog {
  Q_OBJECT
public:
  explicit ImportDialog(QWidget *parent = nullptr);
  ~ImportDialog() override;

  // The directory whose files are listed; setting it lists it (a folder
  // that cannot be opened is refused and false returned).
  bool setDirectory(const QString &path);
  QString directory() const;
  // The 1-based index of the chosen type; setting it lists its files.
  int typeIndex() const;
  void setTypeIndex(int index);
  // After OK: the selected files as full paths, sorted byte-wise without
  // duplicates (empty when nothing was selected or the dialog was closed).
  const std::vector<std::string> &selection() const;
  // Whether the subdirectory listing is still walking.
  bool walking() const;

signals:
  // The subdirectory listing has ended by itself (not when stopped).
  void walkFinished();

public slots:
  // OK: a typed mask lists its files, a typed folder is opened; otherwise
  // the selected files are taken and the dialog ends.
  void accept() override;
  // Close or Esc: stops a running walk, or ends the dialog.
  void reject() override;

protected:
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void listDirectory();
  void fillDirectoryList();
  void showDirectoryPath();
  void showPlace();
  void subdirectoryListing();
  void stopWalk();
  void sortWalkListing();
  void walkFound(const QStringList &relativePaths);
  void walkProgress(int directories, int files);
  void walkEnded(bool completed);
  void nameChanged(const QString &text);
  void previewPressed();
  void subdirectoriesClicked();
  void directoryActivated(QListWidgetItem *item);
  void typeChosen(int row);
  void placeChosen(int row);
  void collectSelection();
  QString fullPath(const QString &name) const;
  QString typeMask() const;
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_IMPORT_DIALOG_H
