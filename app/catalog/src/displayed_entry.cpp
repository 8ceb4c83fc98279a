// The displayed entry of the catalog window (see displayed_entry.h).
#include "zev/catalog/displayed_entry.h"

#include <QApplication>
#include <QTimer>

#include <zevimg/zevimg.h>
#include <zev/mci/mci.h>

#include <array>

#include "zev/catalog/import_commands.h"
#include "zev/ui/dialogs/sound_manager_dialog.h"
#include "zev/objects/avi_obj.h"
#include "zev/objects/bitmap_obj.h"
#include "zev/objects/comp_queue.h"
#include "zev/objects/file_helpers.h"
#include "zev/objects/ole_obj.h"
#include "zev/catalog/ole_command.h"
#include "zev/objects/wav_obj.h"
#include "zev/store/info_obj.h"
#include "zev/store/registry.h"
#include "zev/store/rez_file.h"
#include "zev/store/rez_session.h"
#include "zev/store/text.h"
#include "zev/support/diagnostics.h"
#include "zev/support/file_routines.h"
#include "zev/support/scratch.h"
#include "zev/support/text_routines.h"
#include "zev/support/ui_seam.h"

#include "command_helpers.h"

namespace zev {

DisplayedEntryHost::~DisplayedEntryHost() = default;

namespace {

constexpr size_t kKeyBytes = 24;    // the stored key field
constexpr size_t kNoteBytes = 4096;  // the stored note field

// The position in this table is the bit number in devices_: vcr, at index 8, sets bit 8.
// Reordering the names changes what each bit means.
constexpr std::array<std::string_view, 11> kDeviceTypes = {
    "cdaudio", "dat",      "digitalvideo", "MMMovie", "other",    "overlay",
    "scanner", "sequencer", "vcr",         "videodisc", "waveaudio"};

// Whether a media device of `type` opens (it is closed again at once).
bool DeviceOpens(std::string_view type) {
  // The type name serves as both the device to open and the name to close it by, so a successful
  // probe must send the close or the device would stay open.
  std::string reply;
  const std::string name(type);
  if (mci::SendString("open " + name + " wait", reply) != mci::kOk)
    return false;
  mci::SendString("close " + name + " wait", reply);
  return true;
}

// A multi-page picture whose pages are stepped (a video counts as single).
bool SteppedPages(const TBitmapObj &object) {
  return object.IsMultiPage() && object.Kind != TBitmapRecord::kVideo;
}

std::string PageCounterText(int position, int maximum) {
  return std::to_string(position) + " of " + std::to_string(maximum);
}

}  // namespace

// Only the device probe gets a default here. The other hooks start empty, and their callers fall
// back to the built-in dialog or to FreeDiskSpace.
DisplayedEntry::DisplayedEntry(DisplayedEntryHost &host) : host_(host), deviceProbe_(DeviceOpens) {}

// Dropping the entry calls back into the host, so the host must outlive this object.
DisplayedEntry::~DisplayedEntry() { Drop(); }

void DisplayedEntry::SetStorageDialogRunner(StorageDialogRunner runner) { runner_ = std::move(runner); }

void DisplayedEntry::SetSoundManagerRunner(SoundManagerRunner runner) { soundManager_ = std::move(runner); }

void DisplayedEntry::SetFreeDiskProbe(std::function<int64_t(const std::string &)> probe) {
  freeDisk_ = std::move(probe);
}

// Unlike the other hooks, an empty probe has no fallback: ProbeMediaDevices then finds no device
// at all.
void DisplayedEntry::SetDeviceProbe(std::function<bool(std::string_view)> probe) {
  deviceProbe_ = std::move(probe);
}

// Looks the job up by key and not by object, so a stored entry counts as queued when another
// object of the same name has a job.
bool DisplayedEntry::queued(const TBitmapObj &object) const {
  const TCompQueue *queue = host_.compressionQueue();
  return queue != nullptr && queue->FindJob(object.ImageName) != nullptr;
}

// The space must exceed the size: with 5000 bytes free, a size of 5000 is refused. A database path
// without a directory part is measured in the current directory.
bool DisplayedEntry::hasDiskSpaceFor(int64_t size) const {
  const std::string &db = DatabasePath();
  std::string directory = DirectoryPart(db);
  if (directory.empty())
    directory = ".";
  const int64_t free = freeDisk_ ? freeDisk_(directory) : FreeDiskSpace(directory);
  return free > size;
}

// Stops the timer and closes the clip while slide_ still points to the entry, then gives up this
// object's reference. Calling it with nothing displayed does nothing.
void DisplayedEntry::disposeSlide() {
  if (!slide_)
    return;
  if (playWatch_)
    playWatch_->stop();
  if (slide_->AVIObj)
    slide_->AVIObj->CloseAVI();
  host_.ClearSlideVideo();
  // A queued entry lives on in the queue, which holds its own reference.
  slide_.reset();
}

void DisplayedEntry::Drop() { disposeSlide(); }

// ---- Showing an entry ------------------------------------------------------------

bool DisplayedEntry::ShowSlideObj(const std::string &name, bool fromFile, std::shared_ptr<TBitmapObj> queuedObject,
                                  int page, bool askToSave) {
  // The refusal comes before anything is torn down, so the entry on screen stays. The result tells
  // whether there is one.
  if (IsClipFile(name) && !VideoPossible()) {
    Ui().ShowSystemNote(kPageVideoOnly);
    return slide_ != nullptr;
  }
  // The old entry is dealt with completely before the new one loads. The early returns of true in
  // this block mean that an entry is still displayed, not that the requested one was shown.
  if (slide_) {
    if (name == slide_->ImageName &&
        AppMessageBox("Extract anyway?", "Image is already displayed.", ZEV_MB_ICONQUESTION | ZEV_MB_YESNO) !=
            ZEV_IDYES)
      return true;
    // An edited note lives only in the host's field until now. Marking the entry carries the edit
    // into the save question below.
    if (host_.NoteModified())
      slide_->MarkChanged();
    if (playWatch_)
      playWatch_->stop();
    if (slide_->AVIObj)
      slide_->AVIObj->CloseAVI();
    host_.ClearSlideVideo();
    // A stepped multi-page picture is not offered for saving here, since Save turns its current
    // page into an entry of its own.
    if (askToSave && slide_->NeedsSave() && !SteppedPages(*slide_) &&
        AppMessageBox("Save Image?", "New or changed image:", ZEV_MB_ICONQUESTION | ZEV_MB_YESNO) == ZEV_IDYES) {
      if (!hasDiskSpaceFor(slide_->TotalSize())) {
        Ui().ShowSystemError(kPageDiskSpace);
        return true;
      }
      if (CheckResourceState()) {
        Ui().ShowSystemNote(kPageResourcesLow);
        return true;
      }
      if (!SaveSlide(slide_, true)) {
        AppMessageBox("Save/Compression failed or was aborted!", "ShowSlide Note:", ZEV_MB_ICONINFORMATION);
        return true;
      }
    }
    // This must be read before disposeSlide, which empties slide_. When a job still holds the
    // entry, the info panel keeps describing it.
    const bool keptByQueue = queued(*slide_);
    disposeSlide();
    if (!keptByQueue)
      host_.ShowInfo(nullptr);
  }

  // A placeholder range while loading; finishShow sets the real one from the page or frame count.
  Ui().SetPageScrollRange(1, 10, true);
  Ui().SetPageScrollPos(1, true);
  Ui().SetStatusText("Loading...");
  WaitCursor cursor;

  if (queuedObject) {
    // The page argument counts from 0 and CurrentPage from 1, so page 2 is already loaded when
    // CurrentPage is 3.
    slide_ = std::move(queuedObject);
    // The object the job is packing right now keeps its picture: reloading
    // it would pull the pixels from under the packer.
    const bool reload = !slide_->IsLoaded || slide_->CurrentPage != page + 1;
    if (reload && !slide_->InQueue)
      slide_->LoadPage(slide_->FileName, page, true);
    slide_->ClearChangeMarks();
  } else if (fromFile) {
    // The file is loaded into a local object and moved to slide_ only on success, so a failed load
    // leaves slide_ empty for the test further down.
    auto object = std::make_shared<TBitmapObj>(name);
    if (!FileExists(name)) {
      object.reset();
      cursor.Restore();
      Ui().SetStatusText("");  // nothing is loading any more
      Ui().ShowSystemError(kPageFormatNotAllowed);
      return false;
    }
    if (object->LoadPage(name, page, true) == 1)
      slide_ = std::move(object);
  } else if (!loadFromDatabase(name)) {
    Ui().SetStatusText("");
    return false;
  }

  cursor.Restore();
  // Only a file whose LoadPage failed arrives here without an entry; a failed database load has
  // already returned.
  if (slide_) {
    finishShow();
    return true;
  }
  Ui().SetStatusText("");
  host_.ShowInfo(nullptr);
  return false;
}

// Fetches the entry and expands it in place. slide_ is set before the expansion and emptied again
// if that fails, so the caller never sees a half-loaded entry.
bool DisplayedEntry::loadFromDatabase(const std::string &key) {
  std::unique_ptr<TBitmapObj> object = GetStoredEntry(key, "TZevDlg.ShowSlideObj");
  if (!object) {
    RecordDiagnostic("TBitmapObj.ShowSlideObj", "SlideObj = nil", 0);
    return false;
  }
  slide_ = std::shared_ptr<TBitmapObj>(std::move(object));
  host_.ShowInfo(&key);
  Ui().SetStatusText("Extracting...");
  const bool expanded = slide_->AccuComp(false);
  Ui().SetStatusText("");
  if (!expanded) {
    RecordDiagnostic("TBitmapObj.ShowSlideObj", "NOT StartDeCompress", 0);
    slide_.reset();
    return false;
  }
  slide_->IsLoaded = true;
  slide_->SetDisplayStale(true);
  return true;
}

// Brings the note, counter, scroll bar and picture in line with the new entry; slide_ must be set.
// The modified flag is cleared after the text is filled in, so that filling it does not count as
// an edit.
void DisplayedEntry::finishShow() {
  host_.SetNoteText(slide_->Note);
  host_.SetNoteModified(false);
  Ui().SetPageCounter(PageCounterText(slide_->CurrentPage, slide_->PageCount));
  if (slide_->Kind == TBitmapRecord::kVideo) {
    const int frames = slide_->AVIObj ? slide_->AVIObj->Length() : 0;
    // Frames count from 0, unlike pages: a clip of 250 frames gets the range 0 to 249. The lower
    // bound keeps a clip without frames at 0 to 0 instead of ending at -1.
    Ui().SetPageScrollRange(0, std::max(frames - 1, 0), true);
    Ui().SetPageScrollPos(0, true);
    // The clip's first frame, centred in the slide window.
    if (slide_->AVIObj)
      slide_->AVIObj->Cue(host_.SlideVideoWindow());
  } else {
    Ui().SetPageScrollRange(1, slide_->PageCount, true);
    Ui().SetPageScrollPos(slide_->CurrentPage, true);
  }
  host_.RepaintSlide();
  Ui().SetStatusText("Ready");
}

// The queue pause covers only the reading of the selected key and is released before the entry is
// loaded. An entry that has a job in the queue is not shown from here.
void DisplayedEntry::ShowSelected() {
  ThreadPause pause(host_.compressionQueue());
  // Cut to the size of the stored key field, so that a longer list text still matches the key in
  // the database.
  const std::string key(CutUtf8(host_.SelectedKey(), kKeyBytes));
  if (key.empty()) {
    AppMessageBox("No image selected", "Note:", ZEV_MB_ICONEXCLAMATION);
    return;
  }
  pause.Release();
  const TCompQueue *queue = host_.compressionQueue();
  if (queue == nullptr || queue->FindJob(key) == nullptr)
    ShowSlideObj(key, false, nullptr, 0, true);
}

// Answers a move of the page scroll bar. For a video the position is a frame number counted from
// 0, for other pictures a page number counted from 1.
void DisplayedEntry::PageChanged() {
  if (!slide_)
    return;
  const int position = Ui().PageScrollPos();
  if (slide_->Kind == TBitmapRecord::kVideo) {
    if (clipOpen()) {
      slide_->AVIObj->SeekTo(position);
      // The frame goes to the slide window also after a play in the clip's
      // own window.
      slide_->AVIObj->Update(host_.SlideVideoWindow());
    }
    Ui().SetPageCounter(PageCounterText(position, Ui().PageScrollMax()));
    return;
  }
  // Besides single pages, this stops a scroll event that reports the page already shown from
  // loading it again.
  if (!slide_->IsMultiPage() || position == slide_->CurrentPage)
    return;
  if (slide_->InQueue) {
    // Being packed right now: its picture stays until the job is done.
    Ui().SetPageScrollPos(slide_->CurrentPage, true);
    return;
  }
  // The note belongs to the whole entry and not to one page, so its text and edited state are
  // taken before the load and put back after it. Position 4 loads page index 3.
  WaitCursor cursor;
  const std::string note = host_.NoteText();
  const bool edited = host_.NoteModified();
  slide_->LoadPage(slide_->FileName, position - 1, false);
  cursor.Restore();
  host_.RepaintSlide();
  host_.SetNoteText(note);
  host_.SetNoteModified(edited);
  Ui().SetPageCounter(PageCounterText(position, Ui().PageScrollMax()));
}

// ---- Saving ------------------------------------------------------------------------

bool DisplayedEntry::QuerySaveOnClose() {
  if (!slide_)
    return true;
  // An OLE entry's object window has its own say on closing.
  if (slide_->IsOle && slide_->OleObj && !slide_->OleObj->CanClose())
    return false;
  const bool changed = slide_->NeedsSave() || host_.NoteModified();
  // Stepped pages close without a question, even when changed.
  if (!changed || SteppedPages(*slide_))
    return true;
  if (AppMessageBox("Save Image?", "New or changed image:", ZEV_MB_ICONQUESTION | ZEV_MB_YESNO) != ZEV_IDYES)
    return true;
  if (SaveSlide(slide_, true))
    return true;
  // Closing now would lose the picture the user asked to keep.
  AppMessageBox("Save/Compression failed or was aborted!", "Note:", ZEV_MB_ICONINFORMATION);
  return false;
}

void DisplayedEntry::Save() {
  ThreadPause pause(host_.compressionQueue());
  if (!slide_)
    return;
  if (!slide_->NeedsSave() && !host_.NoteModified()) {
    QApplication::beep();
    return;
  }
  WaitCursor cursor;
  // By default the displayed entry itself is saved. For a stepped picture a new single-page entry
  // takes its place, and the displayed one stays as it is on screen.
  std::shared_ptr<TBitmapObj> object = slide_;
  if (SteppedPages(*slide_) && !slide_->IsOle) {
    object = pageAsNewEntry(*slide_);
    if (!object)
      return;
  }
  if (SaveSlide(object, true)) {
    // SaveSlide clears the marks itself after storing. This line also covers the dialog's No
    // result, for which SaveSlide returns true without reaching that step. Saving a single page
    // leaves the marks of the multi-page picture alone.
    if (object == slide_ && !SteppedPages(*object))
      object->ClearChangeMarks();
    host_.SetNoteModified(false);
  } else {
    AppMessageBox("Save/Compression failed or was aborted!", "Note:", ZEV_MB_ICONINFORMATION);
  }
}

// Makes an entry of the current page by writing it to a bitmap file and loading that file as a
// single-page picture. Returns null when there is no image handle or a step fails.
std::shared_ptr<TBitmapObj> DisplayedEntry::pageAsNewEntry(TBitmapObj &object) {
  const std::string scratch = TempFileName("Apg", 1);
  if (scratch.empty() || object.AccuHandle < 0)
    return nullptr;
  // The page number takes the place of the extension: base name scans at page 3 gives scans.3 in
  // the scratch directory. Pages of one picture thus get different file names.
  const std::string pagePath =
      AddSeparator(DirectoryPart(scratch)) + BaseName(FileNamePart(object.FileName)) + "." +
      std::to_string(object.CurrentPage);
  if (zevimg_save(object.AccuHandle, pagePath.c_str(), ZEVIMG_DIB) < 0) {
    RecordDiagnostic("TZevDlg.CMSaveSlide", "Could not save page", object.CurrentPage);
    DeleteFile(pagePath);
    return nullptr;
  }
  auto page = std::make_shared<TBitmapObj>(pagePath);
  const bool loaded = page->LoadPage(pagePath, 0, false) == 1;
  // The file is needed only for the load, so it is deleted before the result is tested and goes on
  // either outcome.
  DeleteFile(pagePath);
  if (!loaded)
    return nullptr;
  page->WavObj = std::move(object.WavObj);
  page->HasSound = page->WavObj != nullptr && object.HasSound;
  object.HasSound = false;
  return page;
}

// Asks for the key and the storage method until the answer is usable or the dialog is left. On
// true, method is set and the object's JpegFactor and, if loaded, its key may have changed; the
// choices stay in storage_ for the next call.
bool DisplayedEntry::StorageMethodDialog(TBitmapObj &object, uint8_t &method) {
  const bool loaded = object.IsLoaded;
  // Only a loaded picture can be ruled out, as its kind and depth are known: 4 bits per pixel
  // excludes JPEG, 8 bits does not. An object not yet loaded is offered every method.
  const bool jpegAllowed = !(loaded && (object.Kind == TBitmapRecord::kOle || object.Kind == TBitmapRecord::kMetafile ||
                                        object.IsOle || object.IsMeta || object.BitsPerPixel() < 8));
  // storage_ may still hold JPEG from an earlier picture. The choices go back to their defaults,
  // but the factor is kept.
  if (!jpegAllowed && storage_.method[1] != 0) {
    const std::string factor = storage_.factor;
    storage_ = ui::StorageTransfer{};
    storage_.factor = factor;
  }
  const std::string sizeNote = LzwSizeNote(object);
  for (;;) {
    // Set afresh in each round, so after a refused key the dialog opens again with the object's
    // own name. An object not yet loaded gets the default that stands for its file name.
    storage_.key = loaded ? std::string(CutUtf8(object.ImageName, kKeyBytes))
                          : std::string(kFileNameDefaultKey);
    int result = 0;
    if (runner_) {
      result = runner_(storage_, jpegAllowed, loaded, host_.DialogParent());
    } else {
      ui::StorageDialog dialog(storage_, jpegAllowed, loaded, host_.DialogParent());
      dialog.setLzwNote(QString::fromStdString(sizeNote));
      result = dialog.exec();
    }
    // Here 6 is a signal to SaveSlide and not a storage method: SaveSlide returns true without
    // storing anything.
    if (result == ui::StorageDialog::kResultNo) {
      method = 6;
      return true;
    }
    // Every other result counts as cancelled, and SaveSlide then reports failure.
    if (result != ui::StorageDialog::kResultOk) {
      method = kMethodNone;
      return false;
    }
    const std::string typed = storage_.key;
    const bool fileNameKey = EqualIgnoringAsciiCase(typed, kFileNameDefaultKey);
    // Refuses a key already in the info list, which would give two entries the same name.
    if (host_.InfoList().FindInfo(typed) != nullptr) {
      AppMessageBox("Already exists! - Change name", typed, ZEV_MB_ICONHAND);
      continue;
    }
    if (loaded && !fileNameKey && (typed.empty() || typed.size() > kKeyBytes)) {
      // The database keeps 24 bytes of a key: a longer one would be cut and
      // could then meet another entry's key.
      AppMessageBox("A key has 1 to 24 characters - Change name", typed, ZEV_MB_ICONHAND);
      continue;
    }
    // Typing the file-name default leaves ImageName as it was.
    if (loaded && !fileNameKey)
      object.ImageName = typed;
    // The flags are tested in this order and the first one set wins; with none of the three set,
    // LZW is used.
    if (storage_.method[1])
      method = kMethodJpegFactor;
    else if (storage_.method[2])
      method = kMethodNone;
    else if (storage_.method[3])
      method = kMethodCustom;
    else
      method = kMethodLzw;
    // Unreadable text gives 3, and numbers are held to 0 to 100: "250" becomes 100 and "-4"
    // becomes 0. The text is corrected too, so the next dialog shows the value really used. The
    // limits also make the cast to 16 bits lossless.
    int32_t factor = 3;
    if (!TextToInt(storage_.factor, factor)) {
      factor = 3;
      storage_.factor = "3";
    } else if (factor < 0) {
      factor = 0;
      storage_.factor = "0";
    } else if (factor > 100) {
      factor = 100;
      storage_.factor = "100";
    }
    object.JpegFactor = static_cast<int16_t>(factor);
    return true;
  }
}

// Adds the summary first and then starts the job, undoing the first if the second fails. The list
// is rebuilt only once both exist.
bool DisplayedEntry::EnqueueNew(const std::shared_ptr<TBitmapObj> &object) {
  TCompQueue *queue = host_.compressionQueue();
  TInfoList &list = host_.InfoList();
  std::unique_ptr<TInfoObj> summary = MakeInfo(*object, true);
  // The plain pointer is taken before the move, which empties summary; it is needed to find the
  // list's object again if the job does not start.
  const TInfoObj *inserted = summary.get();
  if (!list.Insert(std::move(summary)))
    return false;
  if (queue == nullptr || !queue->StartCompress(object)) {
    RecordDiagnostic("SaveSlide", "Failed StartCompress", 0);
    list.Free(inserted);  // no "working..." summary without a job behind it
    return false;
  }
  host_.RebuildList(false);
  host_.UpdateImageCount();
  return true;
}

// Stores an entry by one of two ways: a new one goes to the compression queue, a stored one has
// its record rewritten by saveStored. True for a new entry means that its job was accepted, not
// that the data is already in the file.
bool DisplayedEntry::SaveSlide(const std::shared_ptr<TBitmapObj> &object, bool ask) {
  if (!object)
    return false;
  if (!hasDiskSpaceFor(object->TotalSize())) {
    Ui().ShowSystemError(kPageDiskSpace);
    return false;
  }
  if (CheckResourceState()) {
    Ui().ShowSystemNote(kPageResourcesLow);
    return false;
  }

  // An OLE entry already stored is removed from the file, the list and InfoList and then marked
  // new, so that it takes the queue path below. restoreOle makes that path skip the dialog and use
  // LZW.
  bool restoreOle = false;
  if (object->IsOle && object->OleObj) {
    if (!object->IsNew) {
      // The object's record is written anew: the old one leaves the index.
      if (OpenRezFile()) {
        if (TRezFile *file = CurrentRezFile(); file && file->Delete(object->ImageName))
          file->Flush();
      } else {
        RecordDiagnostic("TZevDlg.SaveSlide", "Could not OpenRezFile", 0);
      }
      if (!CloseRezFile())
        RecordDiagnostic("TZevDlg.SaveSlide", "Could not CloseRezFile", 0);
      host_.MarkModified();
      host_.RemoveListKey(object->ImageName);
      if (TInfoObj *info = host_.InfoList().FindInfo(object->ImageName))
        host_.InfoList().Free(info);
      object->IsNew = true;
      restoreOle = true;
    }
    // Extent and size are read from the live object before EnqueueNew builds the summary from the
    // entry.
    object->OleObj->QueryExtent();
    object->OleWidth = object->OleObj->ExtentWidth();
    object->OleHeight = object->OleObj->ExtentHeight();
    object->OleDataSize = object->OleObj->QuerySize();
    object->DataSize = object->OleDataSize;
  }

  if (object->IsNew) {
    uint8_t method = kMethodNone;
    if (restoreOle)
      method = kMethodLzw;
    else if (ask && !StorageMethodDialog(*object, method))
      return false;
    if (method == 6)
      return true;
    // Without a question the object keeps the method its caller gave it; method is still only the
    // initial kMethodNone then.
    if (ask || restoreOle)
      object->Method = method;
    object->Note = std::string(CutUtf8(host_.NoteText(), kNoteBytes));
    if (TCompQueue *queue = host_.compressionQueue())
      queue->RefreshTotals();
    if (!EnqueueNew(object))
      return false;
    // Has to follow EnqueueNew, which rebuilds the list and so brings in the key to select.
    if (object->IsLoaded)
      host_.SelectKey(object->ImageName);
  } else if (!saveStored(*object)) {
    return false;
  }
  object->ClearChangeMarks();
  host_.SetNoteModified(false);
  return true;
}

// Updates note and sound of an entry already in the database. The picture is not written from the
// screen: the stored record is fetched, changed and put back under the same key.
bool DisplayedEntry::saveStored(TBitmapObj &object) {
  WaitCursor cursor;
  const std::string key = object.ImageName;
  if (host_.NoteModified())
    object.Note = std::string(CutUtf8(host_.NoteText(), kNoteBytes));
  if (TCompQueue *queue = host_.compressionQueue(); queue != nullptr) {
    // A job for this key will write the record itself, so nothing is written here. When the job is
    // the displayed object, the note set above has already reached it.
    if (TBitmapObj *job = queue->FindJob(key)) {
      // The job stores it: only the note it will write changes.
      if (host_.NoteModified() && job != &object)
        job->Note = object.Note;
      return true;
    }
  }
  std::unique_ptr<TBitmapObj> copy = GetStoredEntry(key, "TZevDlg.SaveSlide");
  if (!copy) {
    RecordDiagnostic("SaveSlide (TempBitmapObj = nil)", "TempImageName", 0);
    return false;
  }
  // The displayed entry's sound is lent to the copy for the put.
  bool lent = false;
  // There are three cases. A newly recorded sound is compressed and lent to the copy, a sound that
  // is not a new recording leaves the copy's stored one in place, and an entry without sound
  // removes it from the copy.
  if (object.HasSound && object.WavObj) {
    if (object.WavObj->IsRecorded()) {
      Ui().SetStatusText("Recompressing audio...");
      if (object.WavObj->AccuCompWav(true, copy->Method)) {
        copy->WavObj = std::move(object.WavObj);
        copy->HasSound = true;
        lent = true;
      } else {
        RecordDiagnostic("SaveSlide", "Could not compress WAVObj", 0);
      }
      Ui().SetStatusText("");
    }
  } else {
    copy->WavObj.reset();
    copy->HasSound = false;
  }
  if (host_.NoteModified())
    copy->Note = object.Note;
  if (TInfoObj *info = host_.InfoList().FindInfo(key)) {
    info->SetHasSound(copy->HasSound);
    info->SetHasNote(copy->HasNote());
    host_.RepaintList();  // the note and sound markers show at once
  }
  host_.SelectKey(key);
  host_.MarkModified();
  // Each step runs only if the ones before it succeeded, but closing is tried in any case, and a
  // failed close also makes the save fail.
  bool ok = OpenRezFile();
  if (!ok)
    RecordDiagnostic("TZevDlg.SaveSlide", "Could not OpenRezFile", 0);
  TRezFile *file = CurrentRezFile();
  ok = ok && file != nullptr && file->Put(*copy, key) && file->Flush();
  if (!CloseRezFile()) {
    RecordDiagnostic("TZevDlg.SaveSlide", "Could not CloseRezFile", 0);
    ok = false;
  }
  // The sound was moved, not copied, so it must come back before the copy is destroyed or the
  // displayed entry would lose it.
  if (lent) {
    object.WavObj = std::move(copy->WavObj);
    object.WavObj->MarkStored();
  }
  host_.RepaintSlide();
  return ok;
}

// ---- Media buttons -------------------------------------------------------------------

void DisplayedEntry::ProbeMediaDevices() {
  // Cleared first, so that a repeated probe also forgets devices that no longer open.
  devices_.reset();
  for (size_t i = 0; i < kDeviceTypes.size(); ++i)
    if (deviceProbe_ && deviceProbe_(kDeviceTypes[i]))
      devices_.set(i);
}

void DisplayedEntry::Video() {
  if (!slide_)
    return;
  if (slide_->Kind != TBitmapRecord::kVideo || !VideoPossible()) {
    Ui().ShowSystemNote(kPageVideoOnly);
    return;
  }
  if (!clipOpen()) {
    // The clip does not open (the user was told why): nothing to play.
    RecordDiagnostic("TZevDlg.CMVideo", "the clip is not open", 0);
    return;
  }
  slide_->AVIObj->PlayInWindow(host_.SlideVideoWindow());
  watchPlay();
}

// More than a query: a clip that has lost its device is opened again and cued, so callers may use
// AVIObj right after a true result.
bool DisplayedEntry::clipOpen() {
  TAVIObj *clip = slide_ ? slide_->AVIObj.get() : nullptr;
  if (clip == nullptr)
    return false;
  // Another clip may have taken the media alias meanwhile (a batch import
  // of clips opens each one): the shown clip is opened again.
  if (!clip->DeviceOpen && clip->OpenAVI(clip->ClipPath()))
    clip->Cue(host_.SlideVideoWindow());
  return clip->DeviceOpen;
}

// Lets the scroll bar and counter follow a running clip, polled every 100 ms. The timer is made
// once and reused, so its signal is connected only once.
void DisplayedEntry::watchPlay() {
  if (!playWatch_) {
    playWatch_ = std::make_unique<QTimer>();
    playWatch_->setInterval(100);
    QObject::connect(playWatch_.get(), &QTimer::timeout, [this] {
      // The clip is looked up anew at each tick, as the displayed entry may have changed since the
      // play began; without an open clip the timer stops itself.
      TAVIObj *clip = slide_ ? slide_->AVIObj.get() : nullptr;
      if (clip == nullptr || !clip->DeviceOpen) {
        playWatch_->stop();
        return;
      }
      const bool playing = clip->Playing();
      // On the tick that finds the play ended, the code below still runs once, so the scroll bar
      // shows where the clip came to rest.
      if (!playing) {
        playWatch_->stop();
        clip->FinishPlay();
      }
      const int at = clip->Position();
      Ui().SetPageScrollPos(at, true);
      Ui().SetPageCounter(PageCounterText(at, Ui().PageScrollMax()));
    });
  }
  playWatch_->start();
}

// An attached sound has priority. Only an OLE entry without one leads to the offer to activate the
// object; any other entry gets the hint to record first.
void DisplayedEntry::Play() {
  if (!slide_)
    return;
  if (!SoundPossible()) {
    AppMessageBox("Must have an MCI device capable of Audio Playback", "Note:", ZEV_MB_ICONINFORMATION);
  } else if (slide_->HasSound && slide_->WavObj) {
    slide_->WavObj->Play(false);
  } else if (!slide_->IsOle) {
    AppMessageBox("You must \"Record\" first", "No sound attached!", ZEV_MB_ICONEXCLAMATION);
  } else {
    if (AppMessageBox("Do you want to \"play\" OLE object", "No sound attached!", ZEV_MB_ICONQUESTION | ZEV_MB_YESNO) ==
        ZEV_IDYES)
      ActivateOleEntry(*slide_, [this] { host_.RepaintSlide(); });
  }
}

void DisplayedEntry::Record() {
  if (!SoundPossible()) {
    AppMessageBox("Must have an MCI device capable of recording", "Note:", ZEV_MB_ICONINFORMATION);
    return;
  }
  if (!slide_)
    return;
  // The pause lasts until the method returns, so it covers the whole time the dialog is open and
  // may change the entry's sound.
  ThreadPause pause(host_.compressionQueue());
  if (soundManager_) {
    soundManager_(*slide_, host_.DialogParent());
  } else {
    ui::SoundManagerDialog dialog(*slide_, host_.DialogParent());
    dialog.exec();
  }
  host_.RepaintSlide();
}

}  // namespace zev
