// ThreadRecord: the library's bookkeeping for one cooperative thread, and the
// library-wide scheduler state shared by the exports.
#pragma once

#include "taskthreads/taskthreads.h"

#include "guarded_stack.h"

#include <cstdint>
#include <ucontext.h>

namespace taskthreads {

// The C++ exception runtime keeps its caught-exception chain and uncaught
// count per system thread; each flow of control needs its own copy, swapped
// in and out with the stack.
struct ExceptionState {
  void *caughtExceptions = nullptr;
  unsigned int uncaughtExceptions = 0;
};

// How a suspended thread is to continue when it is resumed.
enum class ResumeAction : std::uint8_t { Continue, Unwind };

} // namespace taskthreads

struct ThreadRecord {
  std::uint8_t Started = 0;
  std::uint8_t Paused = 0;
  std::uint8_t Finished = 0;
  std::uint16_t OwnerTask = 0;
  std::uint16_t HiddenWindow = 0; // tick carrier handle
  ThreadRecord *Prev = nullptr;
  ThreadRecord *Next = nullptr;
  std::uint16_t Priority = 100;
  std::uint16_t Credit = 0;
  std::uint16_t StackSize = 0;
  taskthreads::GuardedStack StackSegment;
  ThreadProc Proc = nullptr;
  ucontext_t ThreadContext{};
  ucontext_t SchedulerContext{};
  std::uint16_t Param1 = 0;
  std::uint16_t Param2 = 0;
  std::uintptr_t Param3 = 0;

  // ---- beyond the classic fields ----
  bool listed = false;
  // The thread has said it waits for work: it runs at its turns but asks for
  // no immediate ticks.
  bool waiting = false;
  // The thread's entry frame has been left: nothing lives on its stack.
  bool stackDone = false;
  // EXITTHREAD was called, or the thread is being unwound for disposal.
  bool exitRequested = false;
  // How often the exit exception was thrown; code that keeps catching it is
  // given up on after a few deliveries.
  int exitDeliveries = 0;
  // Value a resumed YIELDTHREAD returns (1 or 2), and what it does first.
  std::uint16_t resumeValue = 0;
  taskthreads::ResumeAction resumeAction = taskthreads::ResumeAction::Continue;
  // Value the thread hands back when it gives up the processor (1 or 2).
  std::uint16_t handBack = 0;

  taskthreads::ExceptionState threadExceptions;
  taskthreads::ExceptionState schedulerExceptions;
  // Sanitizer bookkeeping of the two stacks.
  void *threadFakeStack = nullptr;
  void *schedulerFakeStack = nullptr;
  const void *schedulerStackBottom = nullptr;
  std::size_t schedulerStackSize = 0;
};

namespace taskthreads {

// The thread that is running now; null while the program itself runs.
ThreadRecord *currentThread();

// Prepares `rec`'s thread context to enter its procedure on its own stack.
void prepareEntry(ThreadRecord *rec);

// Runs `rec` from its saved context until it hands the processor back;
// returns the value handed back (2 after a yield, 1 after its end).
std::uint16_t switchIn(ThreadRecord *rec, std::uint16_t resumeValue, ResumeAction action);

// Inside a thread: hands `value` back to whoever ran it and returns when the
// thread is resumed.
void switchOut(ThreadRecord *rec, std::uint16_t value);

// Inside a thread: leaves the thread for good, dropping whatever is still on
// its stack, and hands `value` back. Does not return.
[[noreturn]] void switchOutForGood(ThreadRecord *rec, std::uint16_t value);

// The private exception that unwinds a thread's stack to its entry.
struct ThreadExit {};

} // namespace taskthreads
