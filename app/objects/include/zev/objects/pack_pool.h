// TPackPool: worker threads that pack queued entries ahead of the
// compression job (load the picture, make its thumbnail, pack it by its
// method), so that a batch uses every core. Each worker has its own scratch
// names, its own UI seam (it never shows anything) and its own progress
// gauge; what it would have shown, its last diagnostic and its result come
// back in a ticket that the job takes on the main thread, in its own order.
#ifndef ZEV_OBJECTS_PACK_POOL_H
#define ZEV_OBJECTS_PACK_POOL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zev/support/ui_seam.h"

namespace zev {

class TBitmapObj;

// One entry handed to the pool. The worker owns the object's fields from
// Submit until Done(); the main thread reads the results only after that.
class TPackTicket {
public:
  TPackTicket(std::shared_ptr<TBitmapObj> object, std::string methodName)
      : object_(std::move(object)), methodName_(std::move(methodName)) {}

  TBitmapObj &Object() const { return *object_; }
  // The object's method name as it was handed over: what the status window
  // shows while the worker packs (the packing may change the method).
  const std::string &MethodName() const { return methodName_; }
  const std::shared_ptr<TBitmapObj> &Held() const { return object_; }
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Asks the pool to drop the entry: a ticket not started yet is never
  // packed; one being packed is finished and its result dropped.
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // The packer's latest progress value and the gauge's maximum (0 until the
  // picture is loaded).
  int32_t Progress() const { return progress_.load(std::memory_order_relaxed); }
  int32_t ProgressMax() const { return progressMax_.load(std::memory_order_relaxed); }

  // Results, valid once Done(): whether the picture was (or could be)
  // loaded, whether it was packed, the worker's last diagnostic, and the
  // message boxes and System Error pages it would have shown, in order.
  bool Loaded() const { return loaded_; }
  bool Packed() const { return packed_; }
  const std::string &Diagnostic() const { return diagnostic_; }
  const std::vector<ScriptedUi::Box> &Boxes() const { return boxes_; }
  const std::vector<ScriptedUi::Page> &Pages() const { return pages_; }

private:
  friend class TPackPool;
  std::shared_ptr<TBitmapObj> object_;
  const std::string methodName_;
  std::atomic<bool> done_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<int32_t> progress_{0};
  std::atomic<int32_t> progressMax_{0};
  bool loaded_ = false;
  bool packed_ = false;
  std::string diagnostic_;
  std::vector<ScriptedUi::Box> boxes_;
  std::vector<ScriptedUi::Page> pages_;
};

class TPackPool {
public:
  // Packs one loaded entry on a worker (AccuComp by default); it must not
  // touch anything but the object and thread-safe libraries.
  using Packer = std::function<bool(TBitmapObj &object)>;

  // Starts `workers` threads (at least 1, at most 255).
  TPackPool(unsigned workers, Packer packer);
  // Drops the tickets not started and waits for the ones being packed.
  ~TPackPool();
  TPackPool(const TPackPool &) = delete;
  TPackPool &operator=(const TPackPool &) = delete;

  unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }
  // Queues the object for a worker; the ticket tells when it is done.
  std::shared_ptr<TPackTicket> Submit(std::shared_ptr<TBitmapObj> object);
  // Waits until `ticket` is done or `timeout` has passed; true when done.
  bool WaitFor(const TPackTicket &ticket, std::chrono::microseconds timeout);

private:
  void Run(unsigned slot);
  void Work(TPackTicket &ticket);

  Packer packer_;
  std::mutex mutex_;
  std::condition_variable wake_;      // a ticket was queued, or the pool ends
  std::condition_variable finished_;  // a ticket is done
  std::deque<std::shared_ptr<TPackTicket>> waiting_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

// How many workers a pool gets: the processors this process may run on
// (its affinity mask), or $ZEVPIX_PACK_WORKERS when that is set to a number
// (0 there means none: everything is packed by the compression job itself).
unsigned DefaultPackWorkers();

}  // namespace zev

#endif  // ZEV_OBJECTS_PACK_POOL_H
