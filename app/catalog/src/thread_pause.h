// ThreadPause: holds the compression thread paused for a catalog command and
// lets it go again afterwards, unless it was paused before.
#ifndef ZEV_CATALOG_THREAD_PAUSE_H
#define ZEV_CATALOG_THREAD_PAUSE_H

#include <zev/objects/comp_queue.h>

namespace zev {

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

#endif  // ZEV_CATALOG_THREAD_PAUSE_H
