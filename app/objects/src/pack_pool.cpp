// The packing workers (see pack_pool.h).
#include "zev/objects/pack_pool.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "zev/objects/accucomp.h"
#include "zev/objects/bitmap_obj.h"
#include "zev/support/diagnostics.h"
#include "zev/support/scratch.h"

namespace zev {

namespace {

// The numbered scratch names a packing can use: every prefix, numbers 1 to 8.
void RemoveSlotScratch() {
  for (std::string_view prefix : kScratchPrefixes)
    for (unsigned number = 1; number <= 8; ++number)
      RemoveTempFile(prefix, number);
}

}  // namespace

TPackPool::TPackPool(unsigned workers, Packer packer) : packer_(std::move(packer)) {
  if (!packer_)
    packer_ = [](TBitmapObj &object) { return AccuComp(object, true); };
  workers = std::clamp(workers, 1u, 255u);
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i)
    threads_.emplace_back([this, i] { Run(i + 1); });
}

TPackPool::~TPackPool() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    for (const auto &ticket : waiting_)
      ticket->Cancel();
  }
  wake_.notify_all();
  for (std::thread &t : threads_)
    t.join();
}

std::shared_ptr<TPackTicket> TPackPool::Submit(std::shared_ptr<TBitmapObj> object) {
  std::string method = object->MethodName();
  auto ticket = std::make_shared<TPackTicket>(std::move(object), std::move(method));
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(ticket);
  }
  wake_.notify_one();
  return ticket;
}

bool TPackPool::WaitFor(const TPackTicket &ticket, std::chrono::microseconds timeout) {
  if (ticket.Done())
    return true;
  std::unique_lock lock(mutex_);
  return finished_.wait_for(lock, timeout, [&ticket] { return ticket.Done(); });
}

void TPackPool::Run(unsigned slot) {
  // This worker's own scratch names for its whole life.
  ScopedScratchSlot scratch(slot);
  for (;;) {
    std::shared_ptr<TPackTicket> ticket;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
      if (waiting_.empty())
        return;  // ending, and nothing left
      ticket = std::move(waiting_.front());
      waiting_.pop_front();
    }
    if (!ticket->Cancelled())
      Work(*ticket);
    RemoveSlotScratch();
    {
      // Under the lock, so that a waiter cannot miss the change. The main
      // thread holds the ticket until it is done, so the object is always
      // released there, never on a worker.
      std::lock_guard lock(mutex_);
      TPackTicket *done = ticket.get();
      ticket.reset();
      done->done_.store(true, std::memory_order_release);
    }
    finished_.notify_all();
  }
}

void TPackPool::Work(TPackTicket &ticket) {
  ScriptedUi seam;
  ScopedThreadUi ui(seam);
  ScopedProgressReceiver gauge([&ticket](int32_t value) { ticket.progress_.store(value, std::memory_order_relaxed); });
  TBitmapObj &object = ticket.Object();
  if (!object.IsLoaded) {
    // The page it names: 1 unless a batch queued a later page of a
    // multi-page file as an entry of its own.
    object.LoadPage(object.FileName, std::max<int>(object.CurrentPage, 1) - 1, false);
  }
  ticket.loaded_ = object.IsLoaded;
  if (ticket.loaded_ && !ticket.Cancelled()) {
    ticket.progressMax_.store(object.ProgressMax(), std::memory_order_relaxed);
    ticket.packed_ = packer_(object);
  }
  ticket.diagnostic_ = LastDiagnostic();
  ticket.boxes_ = seam.Boxes();
  ticket.pages_ = seam.Pages();
}

unsigned DefaultPackWorkers() {
  if (const char *env = std::getenv("ZEVPIX_PACK_WORKERS"); env != nullptr && *env != '\0') {
    char *end = nullptr;
    const long n = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && n >= 0)
      return static_cast<unsigned>(std::min<long>(n, 255));
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0)
      return static_cast<unsigned>(std::min(n, 255));
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : std::min(n, 255u);
}

}  // namespace zev
