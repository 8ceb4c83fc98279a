// Small scope guards the catalog's commands share: the wait cursor, and the
// compression thread held paused for a command.
#ifndef ZEV_CATALOG_COMMAND_HELPERS_H
#define ZEV_CATALOG_COMMAND_HELPERS_H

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

}  // namespace zev

#endif  // ZEV_CATALOG_COMMAND_HELPERS_H
