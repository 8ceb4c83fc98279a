// ImportCommands: how pictures get into the catalog's database. Import (403)
// runs the import dialog: one file is shown as a new, unsaved entry; two or
// more are batch-imported. Files and folders dropped on the catalog or the
// frame are listed in dialog 850 and batch-imported after its OK (folders
// contribute their pictures, subfolders included). BatchImport asks once,
// shows its progress in the job progress window, asks for the storage
// method with the first file only and hands every file to the compression
// queue; keys that are taken, multi-page files, files that are no pictures
// and a full database are dealt with once per batch and told in one summary.
//
// It works on the displayed entry (showing, the storage dialog, queueing)
// and reaches the window through DisplayedEntryHost.
#ifndef ZEV_CATALOG_IMPORT_COMMANDS_H
#define ZEV_CATALOG_IMPORT_COMMANDS_H

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QStringList>

#include <zev/objects/import_rules.h>

class QTimer;
class QWidget;

namespace zev {

class DisplayedEntry;
class DisplayedEntryHost;
class TBitmapObj;

// The line the storage dialog shows under LZW when `object` (loaded or not)
// is a JPEG file: how much larger its entry gets than the file by LZW,
// estimated from the size of its bitmap. "" for any other picture.
std::string LzwSizeNote(const TBitmapObj &object);

class ImportCommands : public QObject {
  Q_OBJECT

public:
  // Chooses files to import: sorted full paths, empty on Cancel.
  using FileChooser = std::function<std::vector<std::string>(QWidget *parent)>;
  // Asks what a batch does with files whose keys are taken (`first` is the
  // first such key, `count` how many files of the batch have one); nothing
  // on Cancel, which ends the batch.
  using DuplicateChooser =
      std::function<std::optional<DuplicateKey>(QWidget *parent, const std::string &first, int count)>;

  // `entry` and `host` must outlive this object.
  ImportCommands(DisplayedEntry &entry, DisplayedEntryHost &host, QObject *parent = nullptr);
  ~ImportCommands() override;

  // Import (403).
  void Import();
  // Files dropped on the catalog (or forwarded by the frame): dialog 850,
  // then, after its OK, the batch import of the listed files, queued so that
  // the drop has ended first.
  void DropFiles(const QStringList &paths);
  // Batch-imports `names` (full paths).
  void BatchImport(std::vector<std::string> names);

  // The files of the dialog's OK as the program receives them: a folder
  // becomes its pictures, in name order; null-length results do nothing.
  void ReceiveDroppedList(const QStringList &paths);

  // The catalog list lost `key` (RemoveJob): a file of a batch that the
  // compression job could not read is told, with the others, once the
  // queue has worked through the batch.
  void JobRemoved(const std::string &key);

  // Where the import dialog starts (the folder of the last import).
  const std::string &ImportDirectory() const { return importDir_; }

  // Test seams: null restores the program's own dialogs.
  void SetFileChooser(FileChooser chooser);
  void SetDuplicateChooser(DuplicateChooser chooser);

private:
  std::vector<std::string> chooseFiles();
  std::optional<DuplicateKey> askDuplicates(const std::string &first, int count);
  void watchQueue();

  // Keys a batch queued that the job has not dealt with yet, and the files
  // it could not read.
  std::set<std::string> pending_;
  std::vector<std::string> unreadable_;
  QTimer *watch_ = nullptr;
  DisplayedEntry &entry_;
  DisplayedEntryHost &host_;
  std::string importDir_;
  FileChooser chooser_;
  DuplicateChooser duplicates_;
};

}  // namespace zev

#endif  // ZEV_CATALOG_IMPORT_COMMANDS_H
