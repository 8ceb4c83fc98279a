// Switching between the program's stack and a thread's stack with ucontext,
// keeping the C++ exception state and the address sanitizer's view of the
// stacks in step with the switch.
#include "thread_record.h"

#include "asan_support.h"

#include "zev/host.h"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>


namespace taskthreads {

namespace {

// Per OS thread: a cooperative thread runs on the OS thread that ticks it,
// and a call from any other OS thread (a worker of the program) is outside
// every cooperative thread.
thread_local ThreadRecord *gCurrent = nullptr;

ExceptionState *runtimeExceptionState() {
  // The runtime's per-thread record starts with the caught-exception chain
  // and the uncaught count (Itanium C++ ABI, section 2.2.2).
  return reinterpret_cast<ExceptionState *>(abi::__cxa_get_globals());
}

void swapExceptionState(ExceptionState &saveInto, const ExceptionState &load) {
  ExceptionState *live = runtimeExceptionState();
  saveInto = *live;
  *live = load;
}

// Runs the thread procedure; an exit or any other exception ends here.
void runBody(ThreadRecord *rec) {
  try {
    rec->Proc(rec, rec->Param1, rec->Param2, rec->Param3);
  } catch (const ThreadExit &) {
  } catch (...) {
    zev_trail_write("taskthreads", "an exception escaped a thread procedure; the thread ended");
  }
}

[[noreturn]] void entryTrampoline() {
  ThreadRecord *rec = gCurrent;
#if defined(TASKTHREADS_ASAN)
  __sanitizer_finish_switch_fiber(nullptr, &rec->schedulerStackBottom, &rec->schedulerStackSize);
#endif
  runBody(rec);
  switchOutForGood(rec, 1);
}

} // namespace

void switchOutForGood(ThreadRecord *rec, std::uint16_t value) {
  rec->stackDone = true;
  rec->handBack = value;
  swapExceptionState(rec->threadExceptions, rec->schedulerExceptions);
#if defined(TASKTHREADS_ASAN)
  // A null save slot tells the sanitizer this stack is gone for good.
  __sanitizer_start_switch_fiber(nullptr, rec->schedulerStackBottom, rec->schedulerStackSize);
#endif
  setcontext(&rec->SchedulerContext);
  std::abort(); // setcontext does not return on success
}

ThreadRecord *currentThread() { return gCurrent; }

void prepareEntry(ThreadRecord *rec) {
  getcontext(&rec->ThreadContext);
  rec->ThreadContext.uc_stack.ss_sp = rec->StackSegment.base();
  rec->ThreadContext.uc_stack.ss_size = rec->StackSegment.size();
  rec->ThreadContext.uc_link = nullptr;
  makecontext(&rec->ThreadContext, &entryTrampoline, 0);
  rec->threadExceptions = ExceptionState{};
}

std::uint16_t switchIn(ThreadRecord *rec, std::uint16_t resumeValue, ResumeAction action) {
  rec->resumeValue = resumeValue;
  rec->resumeAction = action;
  rec->handBack = 0;
  gCurrent = rec;
  swapExceptionState(rec->schedulerExceptions, rec->threadExceptions);
#if defined(TASKTHREADS_ASAN)
  __sanitizer_start_switch_fiber(&rec->schedulerFakeStack, rec->StackSegment.base(),
                                 rec->StackSegment.size());
#endif
  swapcontext(&rec->SchedulerContext, &rec->ThreadContext);
#if defined(TASKTHREADS_ASAN)
  __sanitizer_finish_switch_fiber(rec->schedulerFakeStack, nullptr, nullptr);
#endif
  gCurrent = nullptr;
  return rec->handBack;
}

void switchOut(ThreadRecord *rec, std::uint16_t value) {
  rec->handBack = value;
  swapExceptionState(rec->threadExceptions, rec->schedulerExceptions);
#if defined(TASKTHREADS_ASAN)
  __sanitizer_start_switch_fiber(&rec->threadFakeStack, rec->schedulerStackBottom,
                                 rec->schedulerStackSize);
#endif
  swapcontext(&rec->ThreadContext, &rec->SchedulerContext);
#if defined(TASKTHREADS_ASAN)
  __sanitizer_finish_switch_fiber(rec->threadFakeStack, &rec->schedulerStackBottom,
                                  &rec->schedulerStackSize);
#endif
}

} // namespace taskthreads
