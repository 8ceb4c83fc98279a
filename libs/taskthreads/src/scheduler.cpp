// The thread list, the scheduling pass and the thread exports.
#include "scheduler.h"

#include "tick_carrier.h"

#include "zev/host.h"

#include <algorithm>
#include <exception>
#include <new>
#include <unistd.h>
#include <unordered_set>

using taskthreads::currentThread;
using taskthreads::ResumeAction;

namespace {

constexpr std::uint16_t kVersion = 0x0100;
constexpr std::uint16_t kMinStack = 512;
constexpr std::uint16_t kMaxStack = 65504;
constexpr std::uint16_t kMinPriority = 10;
constexpr std::uint16_t kMaxPriority = 1000;
constexpr std::uint16_t kMinSlice = 50;
constexpr std::uint16_t kMaxSlice = 1000;

ThreadRecord *gHead = nullptr;
// The carrier that holds (or last held) the tick.
std::uint16_t gTickCarrier = 0;
std::uint16_t gTimeSlice = 50;
// Every record this library made and has not yet released, so that stale or
// foreign pointers are ignored like null ones.
std::unordered_set<const ThreadRecord *> gLive;

// Deliveries of the exit exception before code that keeps swallowing it is
// given up on.
constexpr int kMaxExitDeliveries = 8;

// Throws the exit exception, or, once the thread has swallowed it too often,
// leaves the thread for good without unwinding the rest of its stack.
[[noreturn]] void deliverExit(ThreadRecord *rec) {
  rec->exitRequested = true;
  if (++rec->exitDeliveries > kMaxExitDeliveries) {
    zev_trail_write("taskthreads",
                    "a thread kept catching its exit; it was ended without unwinding its stack");
    taskthreads::switchOutForGood(rec, TASKTHREADS_EXEC_ENDED);
  }
  throw taskthreads::ThreadExit{};
}

bool isLive(const ThreadRecord *rec) { return rec && gLive.count(rec) != 0; }
bool inThread() { return currentThread() != nullptr; }

// Moves the tick onto `carrier` (stopping it wherever it ran before).
void moveTick(std::uint16_t carrier) {
  taskthreads::stopTick(gTickCarrier);
  gTickCarrier = carrier;
  if (!taskthreads::startTick(carrier, gTimeSlice))
    zev_trail_write("taskthreads", "the tick timer could not be restarted; listed threads wait");
}

void freeRecord(ThreadRecord *rec) {
  gLive.erase(rec);
  if (gTickCarrier == rec->HiddenWindow)
    gTickCarrier = 0;
  taskthreads::destroyCarrier(rec->HiddenWindow);
  delete rec; // unmaps the stack
}

// Unwinds a thread suspended at a yield so the destructors of its frames run.
void unwindSuspended(ThreadRecord *rec) {
  if (!rec->Started || rec->stackDone)
    return;
  // With exitRequested set the thread cannot yield again, so one resume runs
  // it to its entry frame unless it never gives up the processor at all.
  taskthreads::switchIn(rec, 1, ResumeAction::Unwind);
  if (!rec->stackDone)
    zev_trail_write("taskthreads", "a disposed thread could not be unwound; its frames were dropped");
  rec->Finished = 1;
}

} // namespace

namespace taskthreads {

bool anyRunnable() {
  for (const ThreadRecord *rec = gHead; rec; rec = rec->Next)
    if (!rec->Paused && !rec->Finished && !rec->waiting)
      return true;
  return false;
}

std::uint16_t timeSlice() { return gTimeSlice; }

} // namespace taskthreads

extern "C" {

uint16_t GETTASKTHREADSVERSION(void) { return kVersion; }

uint16_t GETNUMTHREADS(void) {
  uint16_t n = 0;
  for (const ThreadRecord *rec = gHead; rec; rec = rec->Next)
    ++n;
  return n;
}

void SETTASKTHREADSTIMESLICE(uint16_t milliseconds) {
  if (milliseconds == gTimeSlice)
    return;
  if (milliseconds >= kMinSlice && milliseconds <= kMaxSlice)
    gTimeSlice = milliseconds;
  // Re-arm so the period takes effect now; with nothing listed the tick stays
  // off rather than firing for an empty list.
  if (gHead)
    moveTick(gTickCarrier);
}

uint16_t taskthreads_current_task(void) {
  return static_cast<uint16_t>(static_cast<unsigned long>(::getpid()) % 0xFFFFu + 1u);
}

ThreadRecord *CREATETHREAD(ThreadProc proc, uint16_t stackSize, uint16_t param1, uint16_t param2,
                           uintptr_t param3) {
  if (!proc || inThread())
    return nullptr;
  ThreadRecord *rec = new (std::nothrow) ThreadRecord();
  if (!rec)
    return nullptr;
  rec->OwnerTask = taskthreads_current_task();
  rec->Proc = proc;
  rec->Param1 = param1;
  rec->Param2 = param2;
  rec->Param3 = param3;
  rec->Priority = 100;
  rec->StackSize = std::clamp(stackSize, kMinStack, kMaxStack);
  rec->HiddenWindow = taskthreads::createCarrier();
  if (rec->HiddenWindow == 0) {
    delete rec;
    return nullptr;
  }
  bool registered = false;
  try {
    registered = gLive.insert(rec).second;
  } catch (...) {
  }
  if (!registered || !rec->StackSegment.allocate()) {
    gLive.erase(rec);
    taskthreads::destroyCarrier(rec->HiddenWindow);
    delete rec;
    return nullptr;
  }
  taskthreads::prepareEntry(rec);
  return rec;
}

void DISPOSETHREAD(ThreadRecord **thread) {
  if (!thread || !isLive(*thread))
    return;
  ThreadRecord *rec = *thread;
  const bool suspended = rec->Started && !rec->stackDone;
  if (inThread()) {
    // From inside a thread only records that need neither the list nor a
    // switch can be released.
    if (rec == currentThread() || rec->listed || suspended)
      return;
  } else {
    // Releasing a listed record would leave the list pointing at freed memory.
    if (rec->listed)
      REMOVETHREAD(rec);
    unwindSuspended(rec);
  }
  freeRecord(rec);
  *thread = nullptr;
}

uint16_t EXECTHREAD(ThreadRecord *thread) {
  if (!isLive(thread) || thread->Finished || inThread())
    return TASKTHREADS_EXEC_ENDED;
  if (thread->Paused)
    return TASKTHREADS_EXEC_PAUSED;
  thread->Started = 1;
  const uint16_t result = taskthreads::switchIn(thread, TASKTHREADS_YIELD_CONTINUE,
                                                ResumeAction::Continue);
  if (result == TASKTHREADS_EXEC_ENDED)
    thread->Finished = 1;
  return result;
}

uint16_t YIELDTHREAD(void) {
  ThreadRecord *rec = currentThread();
  if (!rec)
    return TASKTHREADS_YIELD_OUTSIDE;
  if (rec->exitRequested) {
    // Unwinding already: let the destructors finish without switching.
    if (std::uncaught_exceptions() > 0)
      return TASKTHREADS_YIELD_END;
    // The exit was caught and not rethrown: deliver it again.
    zev_trail_write("taskthreads", "a thread caught its exit without rethrowing; exiting again");
    deliverExit(rec);
  }
  taskthreads::switchOut(rec, TASKTHREADS_EXEC_YIELDED);
  if (rec->resumeAction == ResumeAction::Unwind) {
    rec->exitRequested = true;
    // Throwing while another exception is in flight would end the program;
    // the thread then sees 1 and its next yield or exit unwinds it.
    if (std::uncaught_exceptions() > 0)
      return TASKTHREADS_YIELD_END;
    deliverExit(rec);
  }
  return rec->resumeValue;
}

void EXITTHREAD(void) {
  ThreadRecord *rec = currentThread();
  if (!rec)
    return;
  if (std::uncaught_exceptions() > 0) {
    // Called from a destructor while the stack unwinds: the unwinding in
    // progress already leads to the thread's end once it is an exit.
    if (rec->exitRequested)
      return;
  }
  deliverExit(rec);
}

void TERMINATETHREAD(ThreadRecord *thread) {
  if (!isLive(thread) || !thread->Started || thread->Finished || inThread())
    return;
  if (!thread->stackDone)
    taskthreads::switchIn(thread, TASKTHREADS_YIELD_END, ResumeAction::Continue);
  thread->Finished = 1;
}

void SETTHREADPRIORITY(ThreadRecord *thread, uint16_t priority) {
  if (isLive(thread))
    thread->Priority = std::clamp(priority, kMinPriority, kMaxPriority);
}

void SETTHREADPAUSE(ThreadRecord *thread, uint16_t pause) {
  if (isLive(thread))
    thread->Paused = pause != 0 ? 1 : 0;
}

uint16_t ISTHREADPAUSED(ThreadRecord *thread) { return isLive(thread) ? thread->Paused : 0; }

void taskthreads_set_waiting(ThreadRecord *thread, int waiting) {
  if (!isLive(thread))
    return;
  const bool wasWaiting = thread->waiting;
  thread->waiting = waiting != 0;
  if (wasWaiting && !thread->waiting && thread->listed && !inThread())
    taskthreads::requestTickNow();
}

int taskthreads_is_waiting(ThreadRecord *thread) { return isLive(thread) && thread->waiting ? 1 : 0; }

uint16_t ISTHREADFINISHED(ThreadRecord *thread) { return isLive(thread) ? thread->Finished : 0; }

uint16_t ADDTHREAD(ThreadRecord *thread) {
  if (!isLive(thread) || inThread())
    return 0;
  if (thread->listed)
    return 1;
  if (!gHead) {
    taskthreads::stopTick(gTickCarrier);
    gTickCarrier = thread->HiddenWindow;
    if (!taskthreads::startTick(gTickCarrier, gTimeSlice)) {
      gTickCarrier = 0;
      return 0;
    }
    thread->Prev = nullptr;
    thread->Next = nullptr;
  } else {
    thread->Prev = nullptr;
    thread->Next = gHead;
    gHead->Prev = thread;
  }
  gHead = thread;
  thread->listed = true;
  // A tick lost when the host could not restart it is asked for again.
  if (!taskthreads::tickRunning())
    moveTick(gHead->HiddenWindow);
  return 1;
}

void REMOVETHREAD(ThreadRecord *thread) {
  if (!gHead || !isLive(thread) || !thread->listed || inThread())
    return;
  if (thread == gHead) {
    gHead = thread->Next;
    if (gHead) {
      gHead->Prev = nullptr;
      // The tick must not stay on a thread that has left the list: disposing
      // that thread would take the timer with it.
      if (gTickCarrier == thread->HiddenWindow)
        moveTick(gHead->HiddenWindow);
    } else {
      taskthreads::stopTick(gTickCarrier);
    }
  } else {
    if (thread->Prev)
      thread->Prev->Next = thread->Next;
    if (thread->Next)
      thread->Next->Prev = thread->Prev;
    moveTick(gHead->HiddenWindow);
  }
  thread->Prev = nullptr;
  thread->Next = nullptr;
  thread->listed = false;
}

ThreadRecord *STARTTHREAD(ThreadProc proc, uint16_t stackSize, uint16_t param1, uint16_t param2,
                          uintptr_t param3) {
  ThreadRecord *rec = CREATETHREAD(proc, stackSize, param1, param2, param3);
  if (rec && !ADDTHREAD(rec))
    DISPOSETHREAD(&rec);
  return rec;
}

void ENDTHREAD(ThreadRecord **thread) {
  if (!thread || !isLive(*thread) || inThread())
    return;
  TERMINATETHREAD(*thread);
  REMOVETHREAD(*thread);
  DISPOSETHREAD(thread);
}

void EXECTASKTHREADS(uint16_t task) {
  if (!gHead || inThread())
    return;
  auto eligible = [task](const ThreadRecord *rec) { return task == 0 || rec->OwnerTask == task; };
  uint16_t highest = 0;
  for (const ThreadRecord *rec = gHead; rec; rec = rec->Next)
    if (eligible(rec))
      highest = std::max(highest, rec->Priority);
  for (ThreadRecord *rec = gHead, *next = nullptr; rec; rec = next) {
    next = rec->Next;
    if (!eligible(rec))
      continue;
    rec->Credit = static_cast<uint16_t>(rec->Credit + rec->Priority);
    if (rec->Credit >= highest) {
      rec->Credit = static_cast<uint16_t>(rec->Credit - highest);
      if (EXECTHREAD(rec) == TASKTHREADS_EXEC_ENDED)
        REMOVETHREAD(rec);
    }
  }
}

void ENDTASKTHREADS(uint16_t task) {
  if (!gHead || inThread() || task == 0)
    return;
  for (ThreadRecord *rec = gHead, *next = nullptr; rec; rec = next) {
    next = rec->Next;
    if (rec->OwnerTask == task) {
      ThreadRecord *victim = rec;
      ENDTHREAD(&victim);
    }
  }
}

int taskthreads_set_tick_host(const TaskThreadsTickHost *host) {
  if (gHead || inThread())
    return 0;
  if (host && (!host->start_timer || !host->stop_timer))
    return 0;
  taskthreads::stopTick(gTickCarrier);
  gTickCarrier = 0;
  taskthreads::installHost(host);
  return 1;
}

} // extern "C"
