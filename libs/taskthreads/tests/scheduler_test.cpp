// Switching results, the scheduling pass, priorities, pause and clamps.
#include "taskthreads/taskthreads.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using tt::CountingThread;

// Steps cooperative threads by hand and through whole passes, and checks the codes that come back.
// EXECTHREAD gives 2 when the thread yielded, 1 when it is finished or null and 3 when it is
// paused. A thread from CREATETHREAD is stepped directly and freed with DISPOSETHREAD; one from
// STARTTHREAD is also listed, so EXECTASKTHREADS reaches it, and it must be off the list again
// before the test ends. The CountingThread objects live on the test's stack and are handed over by
// address, so they must outlive their thread's last step.
TEST(Version, IsOnePointZero) { EXPECT_EQ(GETTASKTHREADSVERSION(), 0x0100); }

TEST(OutsideThread, YieldAndExitReturnAtOnce) {
  EXPECT_EQ(YIELDTHREAD(), 0);
  EXITTHREAD(); // returns
  SUCCEED();
}

// Another OS thread (a packing worker) is outside every cooperative thread,
// even while one runs on the thread that ticks it: its yield and exit
// return at once and never switch the running thread's stack.
TEST(OutsideThread, AnotherOsThreadIsOutsideTheRunningThread) {
  struct Probe {
    // 99 is neither of the results expected below, so a leftover 99 shows that the yield's result
    // was never stored.
    uint16_t workerYield = 99;
    bool workerExitReturned = false;
    uint16_t ownYield = 99;
  } probe;
  ThreadRecord *rec = CREATETHREAD(
      [](ThreadRecord *, uint16_t, uint16_t, uintptr_t param) {
        auto &p = *reinterpret_cast<Probe *>(param);
        std::thread worker([&p] {
          p.workerYield = YIELDTHREAD();
          EXITTHREAD();
          p.workerExitReturned = true;
        });
        // Joining before the yield means the worker's writes are complete when the first
        // EXECTHREAD returns and the probe is read.
        worker.join();
        p.ownYield = YIELDTHREAD();
      },
      16384, 0, 0, reinterpret_cast<uintptr_t>(&probe));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(EXECTHREAD(rec), 2);
  EXPECT_EQ(probe.workerYield, 0);
  EXPECT_TRUE(probe.workerExitReturned);
  // The second step resumes inside the yield, stores its result in ownYield and falls off the end
  // of the lambda, which counts as an exit.
  EXPECT_EQ(EXECTHREAD(rec), 1);
  EXPECT_EQ(probe.ownYield, 2);
  DISPOSETHREAD(&rec);
}

TEST(Exec, StepsAreYieldsUntilTheEnd) {
  CountingThread t(3);
  ThreadRecord *rec = CREATETHREAD(&CountingThread::proc, 16384, 7, 9, t.param());
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(EXECTHREAD(rec), 2);
  EXPECT_EQ(t.steps, 1);
  EXPECT_EQ(t.param1, 7);
  EXPECT_EQ(t.param2, 9);
  EXPECT_EQ(t.self, rec);
  EXPECT_EQ(EXECTHREAD(rec), 2);
  EXPECT_EQ(EXECTHREAD(rec), 2);
  EXPECT_EQ(ISTHREADFINISHED(rec), 0);
  EXPECT_EQ(EXECTHREAD(rec), 1); // exits after its third yield
  EXPECT_EQ(ISTHREADFINISHED(rec), 1);
  // A yield's result is stored only once the thread resumes, so the third 2 is pushed during the
  // fourth EXECTHREAD. A 1 would have ended the loop early.
  EXPECT_EQ(t.yieldResults, (std::vector<uint16_t>{2, 2, 2}));
  EXPECT_EQ(EXECTHREAD(rec), 1); // finished: nothing runs
  EXPECT_EQ(t.steps, 3);
  DISPOSETHREAD(&rec);
  EXPECT_EQ(rec, nullptr);
}

TEST(Exec, NullAndPausedAndReturningProc) {
  EXPECT_EQ(EXECTHREAD(nullptr), 1);
  CountingThread t(1);
  ThreadRecord *rec = CREATETHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  SETTHREADPAUSE(rec, 5);
  // The pause value 5 reads back as 1: the query answers yes or no, not the value that was set.
  EXPECT_EQ(ISTHREADPAUSED(rec), 1);
  EXPECT_EQ(EXECTHREAD(rec), 3);
  EXPECT_EQ(t.steps, 0);
  SETTHREADPAUSE(rec, 0);
  EXPECT_EQ(ISTHREADPAUSED(rec), 0);
  EXPECT_EQ(EXECTHREAD(rec), 2);
  // This procedure returns instead of calling EXITTHREAD: treated as an exit.
  t.returnInsteadOfExit = true;
  // The flag was set while the thread was suspended in its only yield. On resuming, steps is 1 and
  // no longer below the limit of 1, so the loop ends and the flag is read then.
  EXPECT_EQ(EXECTHREAD(rec), 1);
  EXPECT_EQ(ISTHREADFINISHED(rec), 1);
  DISPOSETHREAD(&rec);
}

TEST(Create, RefusesNullProcAndClampsStack) {
  EXPECT_EQ(CREATETHREAD(nullptr, 16384, 0, 0, 0), nullptr);
  EXPECT_EQ(STARTTHREAD(nullptr, 16384, 0, 0, 0), nullptr);
  struct Case {
    uint16_t requested, stored;
  };
  // The pairs sit on both sides of each bound: 511 is raised to 512 and 65505 is lowered to 65504.
  for (Case c : {Case{0, 512}, Case{511, 512}, Case{512, 512}, Case{16384, 16384},
                 Case{65504, 65504}, Case{65505, 65504}, Case{65535, 65504}}) {
    CountingThread t(1);
    ThreadRecord *rec = CREATETHREAD(&CountingThread::proc, c.requested, 0, 0, t.param());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(tt::storedStackSize(rec), c.stored) << c.requested;
    // Whatever was asked for, the real stack carries a deep call chain.
    EXPECT_EQ(EXECTHREAD(rec), 2);
    // The thread is still suspended in its yield here, so this also disposes of one that never
    // reached its end.
    DISPOSETHREAD(&rec);
  }
}

TEST(Priority, ClampsToTenThroughThousand) {
  CountingThread t(1);
  ThreadRecord *rec = CREATETHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  struct Case {
    uint16_t given, stored;
  };
  EXPECT_EQ(tt::priority(rec), 100);
  for (Case c : {Case{0, 10}, Case{9, 10}, Case{10, 10}, Case{500, 500}, Case{1000, 1000},
                 Case{1001, 1000}, Case{65535, 1000}}) {
    SETTHREADPRIORITY(rec, c.given);
    EXPECT_EQ(tt::priority(rec), c.stored) << c.given;
  }
  SETTHREADPRIORITY(nullptr, 50); // ignored
  DISPOSETHREAD(&rec);
}

TEST(Pass, PrioritiesHundredAndFiftyOverFourPasses) {
  tt::ListGuard guard;
  // Limits of 100 are far above the six passes that run, so neither thread exits and both stay
  // listed until ENDTHREAD.
  CountingThread a(100), b(100);
  ThreadRecord *ra = STARTTHREAD(&CountingThread::proc, 16384, 0, 0, a.param());
  ThreadRecord *rb = STARTTHREAD(&CountingThread::proc, 16384, 0, 0, b.param());
  ASSERT_NE(ra, nullptr);
  ASSERT_NE(rb, nullptr);
  SETTHREADPRIORITY(rb, 50);
  for (int pass = 0; pass < 4; ++pass)
    EXECTASKTHREADS(0);
  // Priority 100 gets a step in every pass and 50 in every second one: 4 and 2 after four passes,
  // 6 and 3 after six.
  EXPECT_EQ(a.steps, 4);
  EXPECT_EQ(b.steps, 2);
  // Passes for this task behave the same; another task's pass runs nothing.
  EXECTASKTHREADS(taskthreads_current_task());
  EXECTASKTHREADS(taskthreads_current_task());
  EXPECT_EQ(a.steps, 6);
  EXPECT_EQ(b.steps, 3);
  EXECTASKTHREADS(static_cast<uint16_t>(taskthreads_current_task() + 1));
  EXPECT_EQ(a.steps, 6);
  EXPECT_EQ(b.steps, 3);
  ENDTHREAD(&ra);
  ENDTHREAD(&rb);
}

TEST(Pass, NewestThreadRunsFirst) {
  tt::ListGuard guard;
  std::vector<int> order;
  CountingThread a(10, &order, 1), b(10, &order, 2), c(10, &order, 3);
  ThreadRecord *ra = STARTTHREAD(&CountingThread::proc, 0, 0, 0, a.param());
  ThreadRecord *rb = STARTTHREAD(&CountingThread::proc, 0, 0, 0, b.param());
  ThreadRecord *rc = STARTTHREAD(&CountingThread::proc, 0, 0, 0, c.param());
  EXECTASKTHREADS(0);
  // Each thread pushes its id as it steps. They were started as 1, 2, 3, so one pass records the
  // reverse.
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  ENDTHREAD(&ra);
  ENDTHREAD(&rb);
  ENDTHREAD(&rc);
}

TEST(Pass, PausedThreadKeepsItsTurnsAndResumes) {
  tt::ListGuard guard;
  CountingThread t(100);
  ThreadRecord *rec = STARTTHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  EXECTASKTHREADS(0);
  EXPECT_EQ(t.steps, 1);
  SETTHREADPAUSE(rec, 1);
  EXECTASKTHREADS(0);
  EXECTASKTHREADS(0);
  EXPECT_EQ(t.steps, 1);
  EXPECT_EQ(GETNUMTHREADS(), 1); // a paused thread stays listed
  SETTHREADPAUSE(rec, 0);
  EXECTASKTHREADS(0);
  // Passes missed during the pause are not made up: one pass after resuming adds one step, from 1
  // to 2.
  EXPECT_EQ(t.steps, 2);
  ENDTHREAD(&rec);
}

TEST(Pass, ExitOnFirstStepUnlistsTheThread) {
  tt::ListGuard guard;
  CountingThread t(0); // exits without yielding
  ThreadRecord *rec = STARTTHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  ASSERT_EQ(GETNUMTHREADS(), 1);
  EXECTASKTHREADS(0);
  EXPECT_EQ(t.steps, 0);
  // With a limit of 0 no step is counted, so only this flag tells a thread that ran and exited
  // from one that never ran.
  EXPECT_TRUE(t.entered);
  EXPECT_EQ(GETNUMTHREADS(), 0);
  // Leaving the list does not free the record; it can still be queried and needs its own
  // DISPOSETHREAD.
  EXPECT_EQ(ISTHREADFINISHED(rec), 1);
  EXPECT_EQ(EXECTHREAD(rec), 1);
  DISPOSETHREAD(&rec);
  EXPECT_EQ(rec, nullptr);
}

TEST(Pass, ExitOnFirstStepDirectly) {
  CountingThread t(0);
  ThreadRecord *rec = CREATETHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  EXPECT_EQ(EXECTHREAD(rec), 1);
  EXPECT_EQ(ISTHREADFINISHED(rec), 1);
  DISPOSETHREAD(&rec);
}

TEST(Pass, EmptyListDoesNothing) {
  EXPECT_EQ(GETNUMTHREADS(), 0);
  EXECTASKTHREADS(0);
  ENDTASKTHREADS(taskthreads_current_task());
  EXPECT_EQ(GETNUMTHREADS(), 0);
}

} // namespace
