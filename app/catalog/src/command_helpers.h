// What the catalog's commands share: the wait cursor and the compression
// thread held paused for a command (scope guards), and reading one stored
// entry with its payload.
#ifndef ZEV_CATALOG_COMMAND_HELPERS_H
#define ZEV_CATALOG_COMMAND_HELPERS_H

#include <memory>
#include <string>
#include <string_view>

#include <zev/objects/bitmap_obj.h>
#include <zev/objects/comp_queue.h>
#include <zev/support/ui_seam.h>

namespace zev {

// The wait cursor for a scope (or until Restore).
class WaitCursor {
public:
  WaitCursor() { Ui().SetWaitCursor(true); }
  ~WaitCursor() { Restore(); }
  void Restore() {
    if (on_)
      Ui().SetWaitCursor(false);
    on_ = false;
  }
  WaitCursor(const WaitCursor &) = delete;
  WaitCursor &operator=(const WaitCursor &) = delete;

private:
  bool on_ = true;
};

// Holds the compression thread paused for a command and lets it go again
// afterwards (or at Release), unless it was paused before.
class ThreadPause {
public:
  explicit ThreadPause(TCompQueue *queue) : queue_(queue) {
    if (queue_) {
      wasPaused_ = queue_->ThreadPaused();
      queue_->PauseThread(true);
    }
  }
  ~ThreadPause() { Release(); }
  void Release() {
    if (queue_ && !wasPaused_)
      queue_->PauseThread(false);
    queue_ = nullptr;
  }
  ThreadPause(const ThreadPause &) = delete;
  ThreadPause &operator=(const ThreadPause &) = delete;

private:
  TCompQueue *queue_;
  bool wasPaused_ = false;
};

// The entry stored under `key` in the current database, payload included,
// read in one bracket; null when there is none. A bracket that cannot be
// opened or closed is recorded at `location`.
std::unique_ptr<TBitmapObj> GetStoredEntry(const std::string &key, std::string_view location);

}  // namespace zev

#endif  // ZEV_CATALOG_COMMAND_HELPERS_H
