// The compression queue and its background job (see comp_queue.h).
#include "zev/objects/comp_queue.h"

#include <taskthreads/taskthreads.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "zev/objects/accucomp.h"
#include "attachments.h"
#include "zev/objects/bitmap_obj.h"
#include "zev/objects/file_helpers.h"
#include "zev/objects/pack_pool.h"
#include "zev/store/info_obj.h"
#include "zev/store/rez_file.h"
#include "zev/store/rez_session.h"
#include "zev/support/diagnostics.h"
#include "zev/support/text_routines.h"
#include "zev/support/ui_seam.h"

namespace zev {

TCompCatalog::~TCompCatalog() = default;

namespace {

void SetText(CompressionText which, std::string_view text) { Ui().SetCompressionText(which, text); }

// Ends the running compression thread; its frames are unwound.
[[noreturn]] void EndThisThread() {
  EXITTHREAD();
  // EXITTHREAD returns only outside a thread, which the job never is.
  std::abort();
}

void YieldOrEnd() {
  if (YIELDTHREAD() == TASKTHREADS_YIELD_END)
    EndThisThread();
}

}  // namespace

// How long one turn of the job waits for the entry a worker packs before it
// lets the event loop run again.
constexpr std::chrono::microseconds kWaitSlice{4000};

TCompQueue::TCompQueue(TCompCatalog &catalog, Packer packer, unsigned workers)
    : catalog_(catalog), packer_(std::move(packer)) {
  if (!packer_)
    packer_ = [](TBitmapObj &object) { return AccuComp(object, true); };
  if (workers > 0)
    pool_ = std::make_unique<TPackPool>(workers, packer_);
  queue_.reserve(10);
  SetCompressionPauser([this](bool pause) { Pause(pause); });
  SetProgressReceiver([this](int32_t value) { ReportProgress(value); });
}

TCompQueue::~TCompQueue() {
  if (!StopCompThread())
    RecordDiagnostic("TCompDlg.Done", "Could not stop thread", 0);
  SetProgressReceiver(nullptr);
  SetCompressionPauser(nullptr);
  // The workers finish what they pack; their results are dropped.
  pool_.reset();
  tickets_.clear();
  dropped_.clear();
  listObjects_.clear();
  queue_.clear();  // the displayed entry survives through the catalog's reference
}

bool TCompQueue::Setup() {
  Ui().ShowCompressionWindow(false);
  SetText(CompressionText::AbortButton, "Abort Current Image");
  RefreshTotals();
  return StartCompThread();
}

bool TCompQueue::CanClose() {
  if (queue_.empty())
    return true;
  Ui().ShowCompressionWindow(true);
  return false;
}

void TCompQueue::Hide() { Ui().ShowCompressionWindow(false); }

bool TCompQueue::StartCompress(std::shared_ptr<TBitmapObj> object) {
  if (!object)
    return false;
  object->InQueue = false;
  // An uncompressed entry is quick to store: it goes right after the current one.
  if (object->Method == kMethodNone && !queue_.empty())
    queue_.insert(queue_.begin() + 1, std::move(object));
  else
    queue_.push_back(std::move(object));
  RefreshTotals();
  RefreshQueueList();
  // The workers start at once, even while the job is paused (as during a
  // batch import's own loop).
  if (ThreadAlive())
    RunAhead();
  // The job waits for work while the queue is empty: wake it.
  if (thread_)
    taskthreads_set_waiting(thread_, 0);
  return true;
}

TBitmapObj *TCompQueue::FindJob(std::string_view key) const {
  for (const auto &o : queue_)
    if (EqualIgnoringAsciiCase(o->ImageName, key))
      return o.get();
  return nullptr;
}

bool TCompQueue::IsDisplayed(const TBitmapObj *object) { return object && catalog_.DisplayedEntry() == object; }

void TCompQueue::TakeOut(TBitmapObj *object) {
  ForgetFromList(object);
  auto it = std::find_if(queue_.begin(), queue_.end(), [object](const auto &p) { return p.get() == object; });
  if (it != queue_.end())
    queue_.erase(it);  // released unless the catalog still holds it
}

void TCompQueue::ForgetFromList(TBitmapObj *object) {
  auto it = std::find(listObjects_.begin(), listObjects_.end(), object);
  if (it != listObjects_.end()) {
    listObjects_.erase(it);
    PublishList();
  }
}

void TCompQueue::RemoveJob(TBitmapObj *object) {
  if (!object)
    return;
  // Keeps the object alive until this step is done, even if it is the last reference.
  std::shared_ptr<TBitmapObj> hold;
  for (const auto &p : queue_)
    if (p.get() == object)
      hold = p;
  const std::string key = object->ImageName;
  // An object a worker still packs belongs to the worker until it is done:
  // it leaves the queue as it is, and its result is dropped then.
  const bool packing = DropTicket(object);
  if (packing)
    TakeOut(object);
  catalog_.RemoveListKey(key);
  if (!packing) {
    object->IsNew = true;
    object->IsChanged = true;
    object->DataSize = 0;
    object->Method = kMethodNone;
  }
  TInfoList &list = catalog_.InfoList();
  if (TInfoObj *info = list.FindInfo(key))
    list.Free(info);
  if (!packing)
    TakeOut(object);
}

bool TCompQueue::DropTicket(const TBitmapObj *object) {
  const auto it = tickets_.find(object);
  if (it == tickets_.end())
    return false;
  std::shared_ptr<TPackTicket> ticket = std::move(it->second);
  tickets_.erase(it);
  if (ticket->Done())
    return false;  // its result goes with the object
  ticket->Cancel();
  dropped_.push_back(std::move(ticket));
  return true;
}

unsigned TCompQueue::Workers() const { return pool_ ? pool_->Workers() : 0; }

bool TCompQueue::RunsAhead(const TBitmapObj &o) {
  if (!pool_ || &o == packingHere_ || IsDisplayed(&o) || o.HasVideo || o.HasSound ||
      o.Kind != TBitmapRecord::kBitmap)
    return false;
  if (o.IsLoaded)
    return !o.IsMeta && !o.IsOle;
  // Raster files only: metafiles, drawings of other programs, clips (which
  // all share the one media alias) and objects are opened by the job itself.
  const std::string ext = UpperCase(Extension(o.FileName));
  return ext != "WMF" && ext != "OLE" && !IsClipFile(o.FileName) && !attach::IsVectorFile(o.FileName);
}

void TCompQueue::RunAhead() {
  if (!pool_)
    return;
  std::erase_if(dropped_, [](const auto &ticket) { return ticket->Done(); });
  // At most two pictures a worker: the ones waiting in the pool, those
  // being packed, and those packed but not stored yet.
  const size_t bound = 2 * static_cast<size_t>(pool_->Workers());
  for (const auto &object : queue_) {
    if (tickets_.size() + dropped_.size() >= bound)
      break;
    if (tickets_.contains(object.get()) || !RunsAhead(*object))
      continue;
    tickets_.emplace(object.get(), pool_->Submit(object));
  }
}

void TCompQueue::RefreshTotals() {
  int64_t raw = 0, stored = 0;
  const TInfoList &list = catalog_.InfoList();
  for (int i = 0; i < list.Count(); ++i) {
    const TInfoObj *info = list.At(i);
    raw += info->UncompressedSize();
    stored += info->StoredSize();
  }
  Ui().SetCompressionBar(static_cast<int32_t>(std::llround(static_cast<double>(raw) / 1024.0)),
                         static_cast<int32_t>(std::llround(static_cast<double>(stored) / 1024.0)));
  SetText(CompressionText::Status, "idle...");
  SetText(CompressionText::Name, "");
  SetText(CompressionText::Method, "");
  SetText(CompressionText::Bytes, std::to_string(stored) + " bytes");
  SetText(CompressionText::Pending, std::to_string(listObjects_.size()) + " pending");
}

void TCompQueue::PublishList() {
  std::vector<std::string> keys;
  keys.reserve(listObjects_.size());
  for (const TBitmapObj *o : listObjects_)
    keys.push_back(o->ImageName);
  Ui().SetCompressionQueue(keys);
  SetText(CompressionText::Pending, std::to_string(listObjects_.size()) + " pending");
}

void TCompQueue::RefreshQueueList() {
  listObjects_.clear();
  for (size_t i = 0; i < queue_.size(); ++i) {
    TBitmapObj *o = queue_[i].get();
    if (o->InQueue || i == 0) {
      SetText(CompressionText::Name, o->ImageName);
      // A worker may be changing the method of the one it packs.
      const auto ticket = tickets_.find(o);
      SetText(CompressionText::Method, ticket != tickets_.end() && !ticket->second->Done()
                                           ? ticket->second->MethodName()
                                           : o->MethodName());
    } else {
      listObjects_.push_back(o);
    }
  }
  PublishList();
}

std::vector<std::string> TCompQueue::ListKeys() const {
  std::vector<std::string> keys;
  for (const TBitmapObj *o : listObjects_)
    keys.push_back(o->ImageName);
  return keys;
}

void TCompQueue::ReportProgress(int32_t value) {
  Ui().SetCompressionPie(pieMax_, value);
  // The abort question belongs to the job's own packing; progress from a
  // packer run elsewhere (for example on the main thread) only moves the pie.
  if (!abortRequested_ || !packing_)
    return;
  if (AskAbortCurrent())
    EndThisThread();
}

bool TCompQueue::AskAbortCurrent() {
  SETTHREADPAUSE(thread_, 1);
  const int answer =
      Ui().AppMessageBox("Are you sure?", "Abort compressing current file!", ZEV_MB_ICONQUESTION | ZEV_MB_YESNO);
  if (answer == ZEV_IDYES) {
    if (!queue_.empty()) {
      queue_.front()->InQueue = false;
      RemoveJob(queue_.front().get());
    }
    SetText(CompressionText::Status, "aborted...");
    SetText(CompressionText::Name, "");
    SetText(CompressionText::Method, "");
    abortRequested_ = false;
    pieMax_ = 10;
    Ui().SetCompressionPie(pieMax_, 0);
    SetText(CompressionText::AbortButton, "Push to Resume");
    packing_ = false;
    packingHere_ = nullptr;
    busy_ = false;
    SETTHREADPAUSE(thread_, 0);
    return true;
  }
  SETTHREADPAUSE(thread_, 0);
  abortRequested_ = false;
  return false;
}

bool TCompQueue::ThreadPaused() const { return thread_ != nullptr && ISTHREADPAUSED(thread_) != 0; }

bool TCompQueue::ThreadAlive() const { return thread_ != nullptr && ISTHREADFINISHED(thread_) == 0; }

void TCompQueue::Pause(bool pause) {
  if (thread_)
    SETTHREADPAUSE(thread_, pause ? 1 : 0);
}

bool TCompQueue::StartCompThread() {
  StopCompThread();
  stopping_ = false;
  thread_ = STARTTHREAD(&TCompQueue::ThreadEntry, kStackSize, 0, 0, reinterpret_cast<uintptr_t>(this));
  if (!thread_) {
    RecordDiagnostic("TCompDlg.StartCompThread", "Could start CompThreadRec", 0);
    return false;
  }
  return true;
}

bool TCompQueue::StopCompThread() {
  RecordDiagnostic("TCompDlg.StopCompThread", "Stopping CompThread", 0);
  if (thread_) {
    stopping_ = true;
    ENDTHREAD(&thread_);
    stopping_ = false;
  }
  thread_ = nullptr;
  packing_ = false;
  packingHere_ = nullptr;
  busy_ = false;
  for (const auto &o : queue_)
    o->InQueue = false;
  return true;
}

void TCompQueue::AbortOrResume() {
  if (thread_ == nullptr || ISTHREADFINISHED(thread_)) {
    SetText(CompressionText::AbortButton, "Abort Current Image");
    StartCompThread();
  } else if (!queue_.empty()) {
    abortRequested_ = true;  // asked at the packer's next progress report
  }
}

bool TCompQueue::Delete(int listIndex) {
  if (queue_.empty() || listObjects_.empty())
    return false;
  bool deleted = false;
  const int answer = Ui().AppMessageBox("Are you sure?", "Delete.", ZEV_MB_YESNO);
  if (answer == ZEV_IDYES && listIndex >= 0 && static_cast<size_t>(listIndex) < listObjects_.size()) {
    TBitmapObj *object = listObjects_[static_cast<size_t>(listIndex)];
    if (!object->InQueue) {
      RemoveJob(object);
      deleted = true;
    }
    RefreshTotals();
  }
  return deleted;
}

bool TCompQueue::DeleteAll() {
  if (listObjects_.empty())
    return false;
  const int answer = Ui().AppMessageBox("Are you sure?", "Delete ALL!", ZEV_MB_YESNO);
  bool deleted = false;
  if (answer == ZEV_IDYES) {
    const std::vector<TBitmapObj *> listed = listObjects_;
    for (TBitmapObj *object : listed)
      if (!object->InQueue) {
        RemoveJob(object);
        deleted = true;
      }
    listObjects_.clear();
    PublishList();
  }
  RefreshTotals();
  return deleted;
}

void TCompQueue::ThreadEntry(::ThreadRecord *, uint16_t, uint16_t, uintptr_t param) {
  reinterpret_cast<TCompQueue *>(param)->ThreadMain();
}

bool TCompQueue::Pack(TBitmapObj &object) {
  packing_ = true;
  struct Done {
    bool &flag;
    ~Done() { flag = false; }
  } done{packing_};
  return packer_(object);
}

bool TCompQueue::StoreObject(TBitmapObj &object) {
  // One bracket: the file is complete on disk again when it closes. A
  // database that cannot be opened gets nothing written into it.
  const bool wasOpen = CurrentRezFile() != nullptr;
  if (!OpenRezFile()) {
    RecordDiagnostic("TZevDlg.CMDelSlide", "Could not OpenRezFile", 0);
    return false;
  }
  TRezFile *file = CurrentRezFile();
  bool ok = file != nullptr && file->Put(object, object.ImageName) && file->Flush();
  if (!wasOpen && !CloseRezFile()) {
    RecordDiagnostic("TZevDlg.CMDelSlide", "Could not CloseRezFile", 0);
    ok = false;
  }
  if (ok)
    object.ClearChangeMarks();
  return ok;
}

void TCompQueue::ReplaceSummary(const TBitmapObj &object) {
  TInfoList &list = catalog_.InfoList();
  TInfoObj *old = list.FindInfo(object.ImageName);
  if (!old) {
    RecordDiagnostic("Could not find", object.ImageName, 0);
    return;
  }
  list.Free(old);
  list.Insert(MakeInfo(object, false));
}

void TCompQueue::Finished(TBitmapObj *object) {
  const std::string key = object->ImageName;
  TBitmapObj *displayed = catalog_.DisplayedEntry();
  if (displayed && (displayed == object || EqualIgnoringAsciiCase(displayed->ImageName, key))) {
    catalog_.DisplayedEntryStored(key);
    TakeOut(object);
    RecordCheckpoint(key + ":      After Dselete");
    if (displayed->IsMultiPage())
      displayed->MarkChanged();
  } else {
    TakeOut(object);
    RecordCheckpoint(key + ":      After Dispose");
  }
}

bool TCompQueue::TakeTicket(TPackTicket &ticket, bool &loaded, bool &ok) {
  // The job's turn stays short: it waits a little for the worker, then lets
  // the event loop run, keeping the workers fed meanwhile.
  const int32_t max = ticket.ProgressMax();
  pieMax_ = max > 0 ? max : 10;
  Ui().SetCompressionPie(pieMax_, ticket.Progress());
  if (!pool_->WaitFor(ticket, kWaitSlice)) {
    if (abortRequested_ && AskAbortCurrent())
      EndThisThread();
    return false;
  }
  // What the worker would have shown is shown now, in its order.
  for (const ScriptedUi::Box &box : ticket.Boxes())
    Ui().AppMessageBox(box.text, box.caption, box.style);
  for (const ScriptedUi::Page &page : ticket.Pages()) {
    if (page.isNote)
      Ui().ShowSystemNote(page.page);
    else
      Ui().ShowSystemError(page.page);
  }
  loaded = ticket.Loaded();
  ok = ticket.Packed();
  return true;
}

void TCompQueue::ThreadMain() {
  busy_ = false;
  for (;;) {
    RunAhead();
    if (!queue_.empty() && !busy_) {
      busy_ = true;
      // The job's own reference: the object stays alive while its frames
      // are on this stack, whatever happens to the queue meanwhile.
      const std::shared_ptr<TBitmapObj> object = queue_.front();
      object->InQueue = true;
      RefreshQueueList();
      const std::string name = object->ImageName;
      RecordCheckpoint(name + ": Before CreateImage");
      YieldOrEnd();

      bool loaded = true, ok = false, packed = false;
      RunAhead();
      if (const auto it = tickets_.find(object.get()); it != tickets_.end()) {
        // Packed ahead by a worker: the job waits for it in short turns.
        const std::shared_ptr<TPackTicket> ticket = it->second;
        SetText(CompressionText::Status, "Compressing image...");
        while (!TakeTicket(*ticket, loaded, ok)) {
          YieldOrEnd();
          RunAhead();
        }
        tickets_.erase(object.get());
        packed = true;
      } else if (!object->IsLoaded) {
        packingHere_ = object.get();
        SetText(CompressionText::Status, "Loading...");
        SetText(CompressionText::Name, object->ImageName);
        // The page it names: 1 unless a batch queued a later page of a
        // multi-page file as an entry of its own.
        object->LoadPage(object->FileName, std::max<int>(object->CurrentPage, 1) - 1, false);
        loaded = object->IsLoaded;
      }
      if (!loaded) {
        packingHere_ = nullptr;
        // A file that is gone or not a picture leaves the queue quietly.
        RecordCheckpoint(name + ":      Bad Format   ");
        object->InQueue = false;
        RemoveJob(object.get());
      } else {
        RecordCheckpoint(name + ":  After CreateImage");
        pieMax_ = object->ProgressMax();
        Ui().SetCompressionPie(pieMax_, 0);
        RecordCheckpoint(name + ":    Before AccuComp");
        if (!packed) {
          packingHere_ = object.get();
          ok = Pack(*object);
        }
        packingHere_ = nullptr;
        RecordCheckpoint(name + ":     After AccuComp");
        if (stopping_)
          EndThisThread();
        if (ok) {
          SetText(CompressionText::Status, "Storing image...");
          ok = StoreObject(*object);
        }
        if (ok) {
          ReplaceSummary(*object);
          catalog_.InvalidateList();
          object->InQueue = false;
          Finished(object.get());
        } else {
          const int answer = Ui().AppMessageBox("Could be a \"big\" problem...", "Compression Failed",
                                                ZEV_MB_ICONQUESTION | ZEV_MB_ABORTRETRYIGNORE);
          object->InQueue = false;
          if (answer == ZEV_IDABORT) {
            while (!queue_.empty())
              RemoveJob(queue_.front().get());
          } else if (answer == ZEV_IDRETRY) {
            // Stays at the head of the queue and is packed again at the next turn.
          } else {
            RemoveJob(object.get());
          }
        }
      }
      busy_ = false;
      RefreshTotals();
      RefreshQueueList();
      RecordDiagnostic("CompThread", "", 0);
    }
    // With nothing queued the job only looks again at the next periodic
    // tick, so an idle catalog does not keep the event loop busy.
    taskthreads_set_waiting(thread_, queue_.empty() ? 1 : 0);
    YieldOrEnd();
  }
}

}  // namespace zev
