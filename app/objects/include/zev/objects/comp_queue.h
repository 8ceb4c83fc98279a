// TCompQueue: the compression queue and its background job. Saved entries
// wait here; a cooperative thread of taskthreads takes them one by one,
// packs each, puts it into the current database in one open/close bracket
// and replaces its summary in the catalog's InfoList. Its texts, gauges and
// list go through the UI seam (Ui()), so the status window only draws them;
// what it needs of the catalog goes through TCompCatalog.
#ifndef ZEV_OBJECTS_COMP_QUEUE_H
#define ZEV_OBJECTS_COMP_QUEUE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The cooperative thread's record (taskthreads).
struct ThreadRecord;

namespace zev {

class TBitmapObj;
class TInfoList;
class TPackPool;
class TPackTicket;

// What the queue needs of the catalog window. All calls come from the main
// thread or from inside the compression thread (which runs only between the
// main thread's events).
class TCompCatalog {
public:
  virtual ~TCompCatalog();
  // The catalog's sorted summaries.
  virtual TInfoList &InfoList() = 0;
  // The displayed entry (SlideObj), null when none. The queue never releases
  // an object the catalog displays: the catalog holds its own reference.
  virtual TBitmapObj *DisplayedEntry() = 0;
  // Deletes the catalog list item of exactly this key (ignoring case).
  virtual void RemoveListKey(const std::string &key) = 0;
  // The entry list repaints (an entry's texts changed).
  virtual void InvalidateList() = 0;
  // The displayed entry has been stored under `key`: the catalog shows its
  // summary again.
  virtual void DisplayedEntryStored(const std::string &key) = 0;
};

class TCompQueue {
public:
  // Packs one entry (inside the compression thread); AccuComp by default.
  using Packer = std::function<bool(TBitmapObj &object)>;

  static constexpr uint16_t kStackSize = 16384;

  // Init: an empty queue without a thread. The catalog must outlive it.
  // With `workers` above 0 the packing of the next entries runs ahead on
  // that many worker threads (at most two entries each at a time); the job
  // still stores them one by one in queue order. The packer then runs on
  // the workers and must be safe there. The entry the catalog displays, and
  // metafiles, OLE objects, videos and sounds, are packed by the job itself.
  explicit TCompQueue(TCompCatalog &catalog, Packer packer = {}, unsigned workers = 0);
  // Done: StopCompThread; the queued objects are released (the displayed
  // one stays with the catalog).
  ~TCompQueue();
  TCompQueue(const TCompQueue &) = delete;
  TCompQueue &operator=(const TCompQueue &) = delete;

  // SetupWindow: hidden window, RefreshTotals, StartCompThread. False when
  // the thread could not be started (recorded).
  bool Setup();
  // True when the queue is empty; otherwise the window is shown and false.
  bool CanClose();

  // Queues an object: a "none" object goes to index 1 (right after the one
  // worked on), every other one to the end. False only for null.
  bool StartCompress(std::shared_ptr<TBitmapObj> object);
  // The queued object whose key equals `key` ignoring case, or null.
  TBitmapObj *FindJob(std::string_view key) const;
  // Takes a failed, aborted or deleted object out: its catalog list item and
  // summary go, it becomes a new, changed "none" entry without stored bytes.
  void RemoveJob(TBitmapObj *object);

  void RefreshTotals();
  void RefreshQueueList();
  // The packers' progress (UpdateProc): moves the pie and, when an abort was
  // asked for, puts the question; Yes ends the thread here.
  void ReportProgress(int32_t value);

  bool StartCompThread();
  bool StopCompThread();
  // Pauses (true) or releases (false) the compression thread, as a message
  // box does; nothing without a thread. ThreadPaused: paused now.
  void PauseThread(bool pause) { Pause(pause); }
  bool ThreadPaused() const;

  // Commands of the status window.
  void Hide();
  // "Abort Current Image" / "Push to Resume".
  void AbortOrResume();
  // "Delete": the waiting object at position `listIndex` of the queue list
  // (after the question). False when nothing was deleted.
  bool Delete(int listIndex);
  // "Delete ALL": every waiting object, the one worked on stays.
  bool DeleteAll();

  // Inspection.
  size_t Count() const { return queue_.size(); }
  TBitmapObj *At(size_t i) const { return i < queue_.size() ? queue_[i].get() : nullptr; }
  // Keys of the queue list (the waiting objects, the one worked on excluded).
  std::vector<std::string> ListKeys() const;
  bool AbortRequested() const { return abortRequested_; }
  bool ThreadAlive() const;
  bool Busy() const { return busy_; }
  // Nothing queued and nothing being worked on.
  bool Idle() const { return queue_.empty() && !busy_; }
  // Worker threads packing ahead (0: the job packs everything itself).
  unsigned Workers() const;
  // Entries handed to the workers and not taken yet, dropped ones included.
  size_t PackingAhead() const { return tickets_.size() + dropped_.size(); }

private:
  static void ThreadEntry(::ThreadRecord *self, uint16_t, uint16_t, uintptr_t param);
  void ThreadMain();
  bool Pack(TBitmapObj &object);
  bool StoreObject(TBitmapObj &object);
  void ReplaceSummary(const TBitmapObj &object);
  void Finished(TBitmapObj *object);
  void TakeOut(TBitmapObj *object);
  void ForgetFromList(TBitmapObj *object);
  void PublishList();
  void Pause(bool pause);
  bool IsDisplayed(const TBitmapObj *object);
  bool AskAbortCurrent();
  // Hands the next entries in queue order to the workers, as far as the
  // bound allows; forgets dropped tickets that are done.
  void RunAhead();
  bool RunsAhead(const TBitmapObj &object);
  // The head's ticket, waited for in short slices; false when the job must
  // look again at its next turn (not done yet).
  bool TakeTicket(TPackTicket &ticket, bool &loaded, bool &ok);
  // The object leaves the queue: its ticket goes. True when a worker still
  // packs it (the result is dropped once it is done).
  bool DropTicket(const TBitmapObj *object);

  TCompCatalog &catalog_;
  Packer packer_;
  std::unique_ptr<TPackPool> pool_;
  std::unordered_map<const TBitmapObj *, std::shared_ptr<TPackTicket>> tickets_;
  std::vector<std::shared_ptr<TPackTicket>> dropped_;
  const TBitmapObj *packingHere_ = nullptr;  // packed by the job itself now
  std::vector<std::shared_ptr<TBitmapObj>> queue_;
  std::vector<TBitmapObj *> listObjects_;  // the queue list, in its order
  ::ThreadRecord *thread_ = nullptr;
  int32_t pieMax_ = 10;
  bool abortRequested_ = false;
  bool busy_ = false;
  bool packing_ = false;
  bool stopping_ = false;
};

}  // namespace zev

#endif  // ZEV_OBJECTS_COMP_QUEUE_H
