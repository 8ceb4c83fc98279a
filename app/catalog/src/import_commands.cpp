// The catalog's import commands (see import_commands.h).
#include "zev/catalog/import_commands.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <zevimg/zevimg.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "zev/catalog/displayed_entry.h"
#include "zev/objects/bitmap_obj.h"
#include "zev/objects/comp_queue.h"
#include "zev/objects/file_helpers.h"
#include "zev/store/info_obj.h"
#include "zev/store/text.h"
#include "zev/support/diagnostics.h"
#include "zev/support/file_routines.h"
#include "zev/support/text_routines.h"
#include "zev/support/ui_seam.h"
#include "zev/ui/dialogs/dropped_files_dialog.h"

#include "command_helpers.h"
#include "zev/support/dir_walk.h"
#include "zev/ui/dialogs/file_dialogs.h"

namespace zev {

namespace {


// Brings picture files into the catalog, either one that is shown at once or a batch that goes to
// the compression queue. Import sends more than one chosen file to BatchImport; DropFiles gets
// there through ReceiveDroppedList, which expands folders. BatchImport settles keys, pages and
// storage method, queues an object per entry and keeps its key in pending_. JobRemoved takes keys
// out of pending_ and collects unreadable files, which the timer of watchQueue reports once the
// queue is idle.
std::string Megabytes(int64_t bytes) {
  char text[32];
  // Megabytes are decimal here: 2,500,000 bytes give "2.5 MB".
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// The pictures of a folder and its subfolders, in name order.
std::vector<std::string> FolderPictures(const std::string &folder) {
  std::vector<std::string> found;
  // The mask of the import dialog's "ALL formats" entry, its last.
  const std::string mask = ui::ImportTypeMask(ui::ImportTypeCount());
  WalkDirectory(folder, mask, [&](const std::string &relative) {
    found.push_back(folder + relative);
    return true;
  });
  // The order is by byte value of the full path, so upper-case names come before lower-case ones:
  // "B.bmp" before "a.bmp".
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

// Builds the note only for a bitmap entry whose file is identified as JPEG by its content. The
// result is empty for other entries and whenever a size cannot be found, so callers can test for
// an empty string.
std::string LzwSizeNote(const TBitmapObj &object) {
  if (object.Kind != TBitmapRecord::kBitmap || object.FileName.empty())
    return {};
  if (zevimg_identify(object.FileName.c_str()) != ZEVIMG_JPEG)
    return {};
  int64_t width = 0, height = 0;
  int bits = 24;
  if (object.IsLoaded && !object.pBi.empty()) {
    width = object.Width();
    height = object.Height();
    bits = object.BitsPerPixel();
  } else {
    // An entry that is not loaded is measured through the reader, without decoding the picture
    // here. A size the reader cannot tell comes back as -1 by -1 and is caught by the check below.
    QImageReader reader(QString::fromStdString(object.FileName));
    const QSize size = reader.size();
    width = size.width();
    height = size.height();
    if (reader.imageFormat() == QImage::Format_Grayscale8)
      bits = 8;
  }
  const int64_t file = DOSFileSize(object.FileName);
  // The file size is the divisor of the ratio, so zero must not get past this check.
  if (width <= 0 || height <= 0 || file <= 0)
    return {};
  const int64_t bitmap = BitmapFileSize(width, height, bits);
  char times[32];
  // A bitmap of 36,000,000 bytes against a JPEG of 4,000,000 gives "9.0", and the note reads
  // "about 36.0 MB, 9.0 times its file of 4.0 MB".
  std::snprintf(times, sizeof times, "%.1f", static_cast<double>(bitmap) / static_cast<double>(file));
  return "LZW packs this JPEG photo as a bitmap: about " + Megabytes(bitmap) + ", " + times +
         " times its file of " + Megabytes(file) + ".";
}

// The entry and the host are kept by reference and must outlive this object.
ImportCommands::ImportCommands(DisplayedEntry &entry, DisplayedEntryHost &host, QObject *parent)
    : QObject(parent), entry_(entry), host_(host) {}

ImportCommands::~ImportCommands() = default;

// Has to be called while the job can still be found in the queue, because its loaded state and
// file name are read from there. Keys that no batch put into pending_ are ignored, and a key
// counts once since it is erased first.
void ImportCommands::JobRemoved(const std::string &key) {
  const auto it = pending_.find(key);
  if (it == pending_.end())
    return;
  pending_.erase(it);
  // The job works on the head of the queue and loads it first; a head that
  // is taken out still not loaded could not be read. Objects the user
  // deletes wait behind the head, and an aborted one was loaded: neither
  // is told.
  const TCompQueue *queue = host_.compressionQueue();
  if (const TBitmapObj *job = queue != nullptr ? queue->FindJob(key) : nullptr;
      job && job == queue->At(0) && !job->IsLoaded)
    unreadable_.push_back(FileNamePart(job->FileName));
}

// One timer serves all batches: it is made at the first call, belongs to this object and is
// started again by later batches. Every 250 milliseconds it looks whether the queue is idle; a
// missing queue counts as idle.
void ImportCommands::watchQueue() {
  if (watch_ == nullptr) {
    watch_ = new QTimer(this);
    watch_->setInterval(250);
    connect(watch_, &QTimer::timeout, this, [this] {
      const TCompQueue *queue = host_.compressionQueue();
      if (queue != nullptr && !queue->Idle())
        return;
      watch_->stop();
      // Keys still waiting here belong to no running job any more, so they must not be matched
      // against a later batch.
      pending_.clear();
      if (unreadable_.empty())
        return;
      std::string text = "Not stored: these files could not be read as pictures:";
      for (const std::string &name : unreadable_)
        text += "\n" + name;
      // The list is emptied before the box opens, because events can run while the box is up and
      // the same names would otherwise be told twice.
      unreadable_.clear();
      AppMessageBox(text, "Batch Import", ZEV_MB_OK | ZEV_MB_ICONINFORMATION);
    });
  }
  if (!pending_.empty())
    watch_->start();
}

// Setting an empty function brings the built-in dialog back, since chooseFiles tests chooser_
// before calling it.
void ImportCommands::SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
void ImportCommands::SetDuplicateChooser(DuplicateChooser chooser) { duplicates_ = std::move(chooser); }

std::vector<std::string> ImportCommands::chooseFiles() {
  // The dialog starts in the import directory; the folder the files were
  // chosen in is the next import's.
  const QString previous = QDir::currentPath();
  // The current directory belongs to the whole process, so it is changed just for the choice and
  // put back before returning.
  if (!importDir_.empty())
    QDir::setCurrent(QString::fromStdString(importDir_));
  std::vector<std::string> chosen;
  if (chooser_) {
    chosen = chooser_(host_.DialogParent());
  } else {
    chosen = ui::RunImportDialog(host_.DialogParent());
  }
  // A cancelled choice leaves the remembered folder as it was.
  if (!chosen.empty())
    importDir_ = DirectoryPart(chosen.front());
  QDir::setCurrent(previous);
  return chosen;
}

// Asks once for the whole batch; BatchImport keeps the answer. No value means cancel and ends the
// batch. The sample key in the text comes from FreeKey with a test that calls no key taken, so the
// key really stored can differ from it.
std::optional<DuplicateKey> ImportCommands::askDuplicates(const std::string &first, int count) {
  if (duplicates_)
    return duplicates_(host_.DialogParent(), first, count);
  QMessageBox box(QMessageBox::Question, QStringLiteral("Keys already taken"),
                  QString::fromStdString(
                      (count == 1 ? std::string("One file of this batch has a key")
                                  : std::to_string(count) + " files of this batch have keys") +
                      " that the database or the batch has already (the first: " + first +
                      ").\nReplace the entries of those keys, skip those files, or store them under free keys "
                      "(" + FreeKey(first, [](std::string_view) { return false; }) + ")?"),
                  QMessageBox::NoButton, host_.DialogParent());
  box.setObjectName(QStringLiteral("dlgDuplicateKeys"));
  QPushButton *replace = box.addButton(QStringLiteral("&Replace"), QMessageBox::DestructiveRole);
  QPushButton *skip = box.addButton(QStringLiteral("&Skip"), QMessageBox::RejectRole);
  QPushButton *rename = box.addButton(QStringLiteral("Store under &free keys"), QMessageBox::AcceptRole);
  QPushButton *cancel = box.addButton(QMessageBox::Cancel);
  replace->setObjectName(QStringLiteral("replace"));
  skip->setObjectName(QStringLiteral("skip"));
  rename->setObjectName(QStringLiteral("rename"));
  box.setDefaultButton(rename);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == replace)
    return DuplicateKey::Replace;
  if (box.clickedButton() == skip)
    return DuplicateKey::Skip;
  if (box.clickedButton() == rename)
    return DuplicateKey::Rename;
  return std::nullopt;
}

// ---- Import (403) -----------------------------------------------------------------

void ImportCommands::Import() {
  ThreadPause pause(host_.compressionQueue());
  RecordCheckpoint("ImportSlide (begin)");
  std::vector<std::string> paths = chooseFiles();
  // A single file is checked for format and memory and then displayed, without the batch's
  // questions. An empty choice falls through both branches and does nothing.
  if (paths.size() == 1) {
    const std::string path = paths.front();
    paths.clear();
    if (!IsSupportedFile(path)) {
      Ui().ShowSystemError(kPageFormatNotAllowed);
    } else if (const int64_t memory = SystemResourceProbe().freeMemory ? SystemResourceProbe().freeMemory() : -1;
               memory >= 0 && memory < 2 * DOSFileSize(path)) {
      // The file needs free memory of twice its size: 10 MB on disk asks for 20 MB. Without a
      // probe the figure is -1 and the check is passed over.
      Ui().ShowSystemNote(kPageResourcesLow);
    } else if (entry_.ShowSlideObj(path, true, nullptr, 0, true) && entry_.SlideObj() != nullptr) {
      // ShowInfo gets the address of a copy, which stays valid even if the displayed entry changes
      // meanwhile.
      const std::string key = entry_.SlideObj()->ImageName;
      host_.ShowInfo(&key);
    }
  } else if (paths.size() > 1) {
    BatchImport(std::move(paths));
  }
  RecordCheckpoint("ImportSlide (end)");
}

// ---- Dropped files ----------------------------------------------------------------

void ImportCommands::DropFiles(const QStringList &paths) {
  if (paths.isEmpty())
    return;
  ui::DroppedFilesDialog dialog(paths, host_.DialogParent());
  // The dialog's list reaches the catalog as a message of its own: the batch
  // runs after the drop has ended, not inside the dialog.
  connect(&dialog, &ui::DroppedFilesDialog::batchImportRequested, this, [this](const QStringList &sorted) {
    QMetaObject::invokeMethod(this, [this, sorted] { ReceiveDroppedList(sorted); }, Qt::QueuedConnection);
  });
  dialog.exec();
}

void ImportCommands::ReceiveDroppedList(const QStringList &paths) {
  if (paths.isEmpty())
    return;
  std::vector<std::string> names;
  // Paths are compared in absolute, cleaned form, so a picture dropped both by itself and within
  // its folder is taken once, at the place where it first turns up.
  std::set<std::string> seen;
  for (const QString &path : paths) {
    const std::string p = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdString();
    if (QFileInfo(path).isDir()) {
      for (std::string &picture : FolderPictures(p))
        if (seen.insert(picture).second)
          names.push_back(std::move(picture));
    } else if (seen.insert(p).second) {
      names.push_back(p);
    }
  }
  if (names.empty()) {
    AppMessageBox("The dropped folders hold no pictures this program can store.", "Import Dropped Files",
                  ZEV_MB_OK | ZEV_MB_ICONINFORMATION);
    return;
  }
  BatchImport(std::move(names));
}

// ---- BatchImport ------------------------------------------------------------------

void ImportCommands::BatchImport(std::vector<std::string> names) {
  RecordCheckpoint("BatchImport (begin)");
  TCompQueue *queue = host_.compressionQueue();
  // The pause lasts until the method returns, so the questions and the queue changes below happen
  // with the job held.
  ThreadPause pause(queue);
  const int n = static_cast<int>(names.size());
  if (AppMessageBox("Are you sure you want to continue", "\"Batch Mode\" Import of " + std::to_string(n) + " images",
                    ZEV_MB_YESNO | ZEV_MB_ICONQUESTION) != ZEV_IDYES)
    return;
  // Once the progress display has begun, the loop ends through finished and break, not return, so
  // that ProgressEnd and the list update below are reached.
  if (!Ui().ProgressBegin("Batch Importing...", n)) {
    RecordDiagnostic("StartBatchThread", "Could not create StatusDlg", 0);
    return;
  }

  TInfoList &list = host_.InfoList();
  // A key is taken when an entry (stored or queued) or an earlier file of
  // this batch has it.
  auto taken = [&](std::string_view key) {
    return list.FindInfo(std::string(key)) != nullptr || (queue != nullptr && queue->FindJob(key) != nullptr);
  };
  // This first pass only counts clashes for the question's text; the loop tests each key again.
  // Letters a to z are folded within the batch, so "rose" and "ROSE" count as one duplicate. Page
  // keys are not looked at here.
  int duplicates = 0;
  std::string firstDuplicate;
  {
    std::set<std::string> batchKeys;
    for (const std::string &name : names) {
      const std::string key = ImportKey(name);
      std::string folded = key;
      for (char &c : folded)
        if (c >= 'a' && c <= 'z')
          c = static_cast<char>(c - 'a' + 'A');
      if (taken(key) || !batchKeys.insert(folded).second) {
        if (duplicates++ == 0)
          firstDuplicate = key;
      }
    }
  }

  std::vector<std::string> notes;
  std::optional<DuplicateKey> rule;
  std::optional<bool> everyPage;
  uint8_t method = kMethodLzw;
  int16_t factor = 3;
  bool first = true, finished = true, full = false;
  int queued = 0, refused = 0;
  // Counts the entries that may still be added; each queued object that replaces no list entry
  // uses one up.
  int room = kDatabaseEntryLimit - list.Count();

  for (int i = 0; i < n && finished; ++i) {
    const std::string &name = names[static_cast<size_t>(i)];
    const std::string shownName = FileNamePart(name);
    if (!IsSupportedFile(name)) {
      notes.push_back(shownName + ": not a picture this program can store");
    } else {
      // A multi-page file: page 1, or every page as an entry of its own.
      const int pages = ImportPageCount(name);
      if (pages > 1 && !everyPage)
        everyPage = AppMessageBox(shownName + " has " + std::to_string(pages) +
                                      " pages. Store every page of the batch's multi-page files as an entry of its "
                                      "own (" + PageKey(name, 1) + ", " + PageKey(name, 2) +
                                      ", ...)?\nNo stores page 1 of each.",
                                  "Multi-page files", ZEV_MB_YESNO | ZEV_MB_ICONQUESTION) == ZEV_IDYES;
      const bool paged = pages > 1 && everyPage.value_or(false);
      if (pages > 1 && !paged)
        notes.push_back(shownName + ": stored page 1 of " + std::to_string(pages));
      for (int page = 0; page < (paged ? pages : 1) && finished; ++page) {
        auto object = std::make_shared<TBitmapObj>(name);
        std::string key = paged ? PageKey(name, page + 1) : ImportKey(name);
        object->ImageName = key;
        if (first) {
          first = false;
          // The storage method is asked for once, on the batch's first object, and then applied to
          // the others. Cancelling ends the batch before anything is queued.
          if (!entry_.StorageMethodDialog(*object, method)) {
            finished = false;
            break;
          }
          factor = object->JpegFactor;
        }
        bool replaces = false;
        if (taken(key)) {
          // A clash found only now, such as one between page keys, was not counted in the first
          // pass; the question then names this key and a count of one.
          if (!rule)
            rule = askDuplicates(firstDuplicate.empty() ? key : firstDuplicate, std::max(duplicates, 1));
          if (!rule) {
            finished = false;
            break;
          }
          if (*rule == DuplicateKey::Skip) {
            notes.push_back(shownName + ": skipped, the key " + key + " is taken");
            continue;
          }
          TBitmapObj *job = queue != nullptr ? queue->FindJob(key) : nullptr;
          // A job with InQueue set is left alone even under Replace: the new file then gets a free
          // key and a note, as under Rename.
          if (*rule == DuplicateKey::Replace && !(job != nullptr && job->InQueue)) {
            // The new picture takes the entry's place: one summary per key.
            if (job != nullptr) {
              queue->RemoveJob(job);
            } else if (TInfoObj *info = list.FindInfo(key)) {
              // The key is copied and taken off the displayed list before Free, as info must not
              // be used afterwards.
              key = info->Key();  // the stored spelling, so the record is replaced
              host_.RemoveListKey(key);
              list.Free(info);
              replaces = true;
              host_.MarkModified();
            }
            object->ImageName = key;
          } else {
            key = FreeKey(key, taken);
            object->ImageName = key;
            notes.push_back(shownName + ": stored as " + key);
          }
        }
        // A replacement takes over an existing place, so it may go on even when no room is left.
        if (!replaces && room <= 0) {
          full = true;
          finished = false;
          break;
        }
        // Asked before every object, since the objects queued so far also need space.
        if (!entry_.HasDiskSpaceFor(DOSFileSize(name))) {
          Ui().ShowSystemError(kPageDiskSpace);
          finished = false;
          break;
        }
        // A page of its own: the job loads that page when its turn comes.
        if (paged)
          object->CurrentPage = static_cast<int16_t>(page + 1);
        object->Method = method;
        object->JpegFactor = factor;
        Ui().ProgressLines("Importing...", key);
        if (entry_.EnqueueNew(object)) {
          ++queued;
          // JobRemoved recognises the batch's jobs by this key, so it must be the final one, after
          // any renaming.
          pending_.insert(key);
          if (!replaces)
            --room;
        } else {
          notes.push_back(shownName + ": could not be queued");
        }
      }
    }
    // The count includes the file that met the limit: stopping at index 7 of 10 files gives 3 not
    // stored. It counts files, whereas queued counts entries, pages included.
    if (full)
      refused = n - i;
    // A true result from ProgressStep stops the batch; objects already queued stay in the queue.
    if (finished && Ui().ProgressStep(i + 1))
      finished = false;
  }

  Ui().ProgressEnd();
  watchQueue();
  host_.RebuildList(false);
  host_.UpdateImageCount();
  if (full || !notes.empty()) {
    std::string text;
    if (full)
      text = std::string(kDatabaseFullText) + "\n" + std::to_string(queued) + " stored, " + std::to_string(refused) +
             " not stored\n";
    for (const std::string &note : notes)
      text += note + "\n";
    // Drops the last line break. The text cannot be empty here, because the limit was met or there
    // is at least one note.
    text.pop_back();
    AppMessageBox(text, "Batch Import", ZEV_MB_OK | (full ? ZEV_MB_ICONEXCLAMATION : ZEV_MB_ICONINFORMATION));
  }
  if (finished)
    RecordCheckpoint("BatchImport (end)");
}

}  // namespace zev
