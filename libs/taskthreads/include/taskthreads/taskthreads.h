/* taskthreads: cooperative threads for a single-threaded event loop.
 *
 * A cooperative thread is a procedure that runs on a stack of its own, step by
 * step, between the events of the program's event loop. It runs only when the
 * scheduler hands it the processor and gives it back only by YIELDTHREAD or
 * EXITTHREAD. The scheduler is driven by a periodic tick that the program's
 * event loop delivers through the small tick-host interface below; a plain
 * loop driver (taskthreads_run_loop) serves tests and command-line tools.
 *
 * Exactly one flow of control runs at a time: the program (outside all
 * threads) or the current thread. All functions must be called from the one
 * system thread that uses the library; nothing here is safe for concurrent
 * system threads.
 *
 * Ending a thread and its resources
 * ---------------------------------
 * EXITTHREAD called inside a thread throws a private exception that unwinds
 * the thread's stack to its entry, so the destructors of every C++ frame run
 * (files close, memory is freed); then control returns to the scheduler. A
 * thread that is disposed while it is still suspended at a yield (for example
 * one that was terminated and yielded again instead of exiting) is unwound the
 * same way: its pending YIELDTHREAD throws that exception.
 *
 * The contract for code running on a thread:
 *  - It is C++ or C built with unwind tables (-fexceptions); a frame without
 *    them cannot be unwound and ends the program.
 *  - A `catch (...)` must rethrow (`throw;`). An exit that is swallowed is not
 *    lost: the thread's next YIELDTHREAD (or EXITTHREAD) throws it again
 *    without switching, and a ThreadProc that returns is treated as having
 *    called EXITTHREAD. Code that swallows it eight times over is given up
 *    on: the thread ends without unwinding the rest of its stack (whatever
 *    those frames hold is lost) and the diagnostic trail says so.
 *  - While the thread unwinds, destructors may call YIELDTHREAD (it returns 1
 *    at once, without switching) and EXITTHREAD (it returns at once). Outside
 *    an unwinding neither may be called from a destructor or any other
 *    noexcept function, since either may throw the exit exception.
 *  - Any other exception escaping ThreadProc ends the thread like EXITTHREAD
 *    (and leaves a line in the diagnostic trail); it never reaches the
 *    scheduler's caller.
 *  - Exceptions work normally on the thread: each flow of control keeps its
 *    own caught and in-flight exceptions, so a thread may yield inside a
 *    handler and rethrow after it is resumed.
 *
 * Stacks: the record keeps the requested stack size clamped to 512..65504
 * bytes, but each thread really runs on a private mapping of at least 1 MiB
 * with an inaccessible guard page below it, so library code (image codecs,
 * file I/O) fits, and an overflow stops the program with SIGSEGV instead of
 * corrupting memory.
 *
 * Record pointers: every export ignores a null pointer, and also a pointer
 * that is not a live record of this library (for example one already
 * disposed through a copy of the variable, as long as no new record has
 * been made at the same address since). */
#ifndef TASKTHREADS_TASKTHREADS_H
#define TASKTHREADS_TASKTHREADS_H

#include <stddef.h>
#include <stdint.h>

#define TASKTHREADS_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* One cooperative thread. Opaque: callers hold the pointer and never look
 * inside. */
typedef struct ThreadRecord ThreadRecord;

/* Entry procedure of a thread: entered on the thread's own stack with its
 * record and the three values given at creation. It ends by calling
 * EXITTHREAD; returning is treated the same way. After each YIELDTHREAD it
 * checks the result: 1 means the thread is being ended, and it tidies up and
 * calls EXITTHREAD. */
typedef void (*ThreadProc)(ThreadRecord *self, uint16_t param1, uint16_t param2,
                           uintptr_t param3);

/* Results of EXECTHREAD. */
enum {
  TASKTHREADS_EXEC_ENDED = 1,  /* nothing ran (null, finished, or a thread is running), or the thread ended */
  TASKTHREADS_EXEC_YIELDED = 2, /* the thread ran one step and yielded */
  TASKTHREADS_EXEC_PAUSED = 3   /* the thread is paused and was not run */
};

/* Results of YIELDTHREAD. */
enum {
  TASKTHREADS_YIELD_OUTSIDE = 0,   /* called outside any thread; nothing happened */
  TASKTHREADS_YIELD_END = 1,       /* the thread is being ended: tidy up and EXITTHREAD */
  TASKTHREADS_YIELD_CONTINUE = 2   /* resumed by the scheduler: carry on */
};

/* ---- The library's exports ------------------------------------------------
 * "Does nothing inside a thread" below means: when called while a cooperative
 * thread is running (from that thread's code), the call changes nothing and
 * returns the failure value given. */

/* Version of the library: 0x0100. Any context. */
TASKTHREADS_API uint16_t GETTASKTHREADSVERSION(void);

/* Number of threads in the thread list. Any context. */
TASKTHREADS_API uint16_t GETNUMTHREADS(void);

/* Sets the tick period. A value equal to the current period changes nothing.
 * Otherwise a value in 50..1000 ms becomes the period (others are ignored)
 * and, while threads are listed, the tick is stopped and started again so the
 * period takes effect at once. The default period is 50 ms. Any context. */
TASKTHREADS_API void SETTASKTHREADSTIMESLICE(uint16_t milliseconds);

/* Makes a thread (not yet listed): priority 100, credit 0, stack size the
 * requested one clamped to 512..65504, its own tick carrier and stack.
 * Returns null when `proc` is null, when called inside a thread, or when the
 * carrier or stack cannot be had (nothing is left behind then). The caller
 * owns the record and releases it with DISPOSETHREAD or ENDTHREAD. */
TASKTHREADS_API ThreadRecord *CREATETHREAD(ThreadProc proc, uint16_t stackSize, uint16_t param1,
                                           uint16_t param2, uintptr_t param3);

/* Releases the thread `*thread` (carrier, stack, record) and sets `*thread`
 * to null. A thread suspended at a yield is first unwound (see above). A
 * thread that is still listed is first removed from the list. Inside a
 * thread it does nothing (and `*thread` is kept) for the running thread
 * itself, for a listed thread and for one suspended at a yield; other records
 * are released. Null `thread` or `*thread` is ignored. */
TASKTHREADS_API void DISPOSETHREAD(ThreadRecord **thread);

/* Runs one step of a thread: to its next yield or its end. Returns 3 when the
 * thread is paused (it is not run), 2 after a yield, 1 after its end (the
 * thread is then finished). Returns 1 and does nothing for null, for a
 * finished thread and inside a thread. */
TASKTHREADS_API uint16_t EXECTHREAD(ThreadRecord *thread);

/* Inside a thread: suspends it and hands the processor back to whoever ran
 * it. Returns 2 when the thread is resumed by EXECTHREAD, 1 when it is being
 * ended (TERMINATETHREAD); after 1 the thread tidies up and calls
 * EXITTHREAD. Outside a thread returns 0 at once. May throw the private exit
 * exception when the thread is being disposed or an exit was swallowed (see
 * above). */
TASKTHREADS_API uint16_t YIELDTHREAD(void);

/* Inside a thread: ends it. Unwinds the thread's stack (destructors run) and
 * hands control back to whoever ran it; it does not return. Outside a thread
 * it returns at once. */
TASKTHREADS_API void EXITTHREAD(void);

/* Ends a thread that is suspended at a yield: resumes it with its pending
 * YIELDTHREAD returning 1 and lets it run to its exit (or its next yield);
 * the thread is finished afterwards either way. Does nothing for null, for a
 * thread not yet started or already finished, and inside a thread. */
TASKTHREADS_API void TERMINATETHREAD(ThreadRecord *thread);

/* Sets the priority, clamped to 10..1000. Any context. */
TASKTHREADS_API void SETTHREADPRIORITY(ThreadRecord *thread, uint16_t priority);

/* Pauses (nonzero) or unpauses (0) a thread. Takes effect at the thread's
 * next turn; a running thread is not stopped. Any context. */
TASKTHREADS_API void SETTHREADPAUSE(ThreadRecord *thread, uint16_t pause);

/* 1 when the thread is paused, else 0 (also for null). Any context. */
TASKTHREADS_API uint16_t ISTHREADPAUSED(ThreadRecord *thread);

/* Marks a thread as waiting for work (nonzero) or as having work (0). A
 * waiting thread still runs at its turns of the periodic tick (it is not
 * paused), but it does not count as runnable work for the budgeted tick
 * handler: no further passes and no immediate tick are asked for on its
 * account, so an idle thread costs one step per tick period only. Clearing
 * the mark outside a thread asks the host for an immediate tick, so new work
 * starts at once. Threads are created with work. Any context. */
TASKTHREADS_API void taskthreads_set_waiting(ThreadRecord *thread, int waiting);

/* 1 when the thread is marked as waiting for work, else 0 (also for null). */
TASKTHREADS_API int taskthreads_is_waiting(ThreadRecord *thread);

/* 1 when the thread has finished, else 0 (also for null). Any context. */
TASKTHREADS_API uint16_t ISTHREADFINISHED(ThreadRecord *thread);

/* Puts a thread at the head of the thread list. Into an empty list it starts
 * the tick on the thread's carrier; when the host cannot start the timer the
 * list stays empty and the result is 0. Returns 1 when the thread is listed
 * (also when it already was: it is not listed twice), 0 for null and inside
 * a thread. */
TASKTHREADS_API uint16_t ADDTHREAD(ThreadRecord *thread);

/* Takes a thread out of the list. When the list becomes empty the tick
 * stops; otherwise the tick is carried on by the new head. Does nothing for
 * null, for a thread not listed, and inside a thread. */
TASKTHREADS_API void REMOVETHREAD(ThreadRecord *thread);

/* CREATETHREAD, then ADDTHREAD; when adding fails the thread is disposed and
 * the result is null. */
TASKTHREADS_API ThreadRecord *STARTTHREAD(ThreadProc proc, uint16_t stackSize, uint16_t param1,
                                          uint16_t param2, uintptr_t param3);

/* TERMINATETHREAD, REMOVETHREAD and DISPOSETHREAD on `*thread`, in that
 * order; `*thread` becomes null. Does nothing for a null variable or inside a
 * thread. */
TASKTHREADS_API void ENDTHREAD(ThreadRecord **thread);

/* One scheduling pass over the threads of `task` (0 = all tasks): each
 * eligible thread gains its priority as credit; those whose credit reaches
 * the highest eligible priority pay it and run one step; threads that end
 * are removed from the list (not disposed). Does nothing for an empty list
 * and inside a thread. */
TASKTHREADS_API void EXECTASKTHREADS(uint16_t task);

/* Ends (as ENDTHREAD) every listed thread owned by `task`; 0 matches no
 * task. Does nothing for an empty list and inside a thread. */
TASKTHREADS_API void ENDTASKTHREADS(uint16_t task);

/* ---- The program's side: task, tick host and drivers ----------------------- */

/* The task handle of this process, stored as the owner of every thread it
 * creates (nonzero). */
TASKTHREADS_API uint16_t taskthreads_current_task(void);

/* The tick host: how the library asks the program's event loop for its
 * periodic tick. `carrier` names the thread's tick carrier that holds the
 * timer (nonzero); at most one carrier holds the timer at a time.
 *  - start_timer: start (or restart) a periodic timer of `period_ms` on
 *    `carrier` whose expiry calls taskthreads_on_tick(). Returns nonzero on
 *    success, 0 when no timer can be had.
 *  - stop_timer: stop the timer on `carrier` (no-op when none runs).
 *  - tick_now: optional (may be null): deliver the next tick as soon as the
 *    event loop has handled its pending events, then go on with the period
 *    (with Qt: a zero-time single-shot timer on the same handler). Without
 *    it a budgeted tick handler still works, but a long job gets one budget
 *    per period only.
 * The functions are never called from inside a cooperative thread except by
 * SETTASKTHREADSTIMESLICE. */
typedef struct TaskThreadsTickHost {
  void *user;
  int (*start_timer)(void *user, uint16_t carrier, uint16_t period_ms);
  void (*stop_timer)(void *user, uint16_t carrier);
  void (*tick_now)(void *user, uint16_t carrier);
} TaskThreadsTickHost;

/* Installs the program's tick host (copied). Null installs the built-in loop
 * host that taskthreads_run_loop drives; that one is active at load. Returns
 * 0 and changes nothing while threads are listed or inside a thread, else 1. */
TASKTHREADS_API int taskthreads_set_tick_host(const TaskThreadsTickHost *host);

/* The tick handler the host calls on each timer expiry. With `budget_us` 0 it
 * runs exactly one scheduling pass over all tasks. With a budget it runs
 * further passes while some listed thread is runnable (not paused, not
 * finished, not waiting for work) and another pass as long as the last one still fits in
 * `budget_us` microseconds. A step in progress is never cut short, so a call
 * outlasts the budget only when a step takes longer than the ones before it. When runnable work remains it asks the host
 * for an immediate tick (tick_now) and returns 1, else returns 0. Does
 * nothing and returns 0 inside a thread. */
TASKTHREADS_API int taskthreads_on_tick(uint32_t budget_us);

/* The budget the program's tick handler is meant to use: 10 ms. */
#define TASKTHREADS_DEFAULT_TICK_BUDGET_US 10000u

/* Flags of taskthreads_run_loop. */
enum {
  /* Wait a full tick period between ticks (unless an immediate tick was
   * asked for), as a real event loop would; without it ticks follow each
   * other at once. */
  TASKTHREADS_LOOP_REAL_TIME = 1
};

/* Plain loop driver for tests and command-line tools: calls
 * taskthreads_on_tick(budget_us) until the thread list is empty, `done`
 * (when not null) returns nonzero, or `max_ticks` ticks ran (0 = no limit).
 * `done` is asked before each tick. Returns the number of ticks run; 0 inside
 * a thread. Works with any installed host. In real time it waits one tick
 * period after each tick that left no runnable work (as the event loop's
 * timer would) and none after a tick that asked for the next at once. A loop
 * whose listed threads all stay paused runs until `done` or `max_ticks`. */
TASKTHREADS_API uint32_t taskthreads_run_loop(uint32_t budget_us, unsigned flags,
                                              int (*done)(void *user), void *user,
                                              uint32_t max_ticks);

#ifdef __cplusplus
}
#endif

#endif /* TASKTHREADS_TASKTHREADS_H */
