// Ending, terminating and disposing threads; the list; calls that must do
// nothing from inside a thread; stale record pointers.
#include "taskthreads/taskthreads.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tt::CountingThread;

// The first pass enters the thread and takes it to its first yield; the second resumes that yield
// with 2 and stops at the next one. ENDTHREAD then resumes the thread once more with 1, which is
// why the results read 2, 1 while the step count stays at 2.
TEST(EndThread, SuspendedThreadSeesOneAndIsDisposed) {
  tt::ListGuard guard;
  CountingThread t(100);
  ThreadRecord *rec = STARTTHREAD(&CountingThread::proc, 16384, 0, 0, t.param());
  ASSERT_NE(rec, nullptr);
  EXECTASKTHREADS(0);
  EXECTASKTHREADS(0);
  ASSERT_EQ(t.steps, 2);
  ENDTHREAD(&rec);
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(GETNUMTHREADS(), 0);
  EXPECT_EQ(t.yieldResults, (std::vector<uint16_t>{2, 1}));
  EXPECT_EQ(t.steps, 2); // it exited instead of going on
}

TEST(EndThread, NeverRunThreadIsNotEntered) {
  tt::ListGuard guard;
  CountingThread t(100);
  ThreadRecord *rec = STARTTHREAD(&CountingThread::proc, 16384, 0, 0, t.param());
  ASSERT_EQ(GETNUMTHREADS(), 1);
  // No pass has run, so the thread has no frames to leave; entering the procedure merely to end it
  // would set `entered`.
  ENDTHREAD(&rec);
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(GETNUMTHREADS(), 0);
  EXPECT_FALSE(t.entered);
}

TEST(EndThread, NullVariableAndNullPointerAreIgnored) {
  ENDTHREAD(nullptr);
  ThreadRecord *none = nullptr;
  // Two kinds of null are covered: no variable at all, and a variable that holds no record.
  ENDTHREAD(&none);
  DISPOSETHREAD(nullptr);
  DISPOSETHREAD(&none);
  TERMINATETHREAD(nullptr);
  REMOVETHREAD(nullptr);
  EXPECT_EQ(ADDTHREAD(nullptr), 0);
  EXPECT_EQ(ISTHREADPAUSED(nullptr), 0);
  EXPECT_EQ(ISTHREADFINISHED(nullptr), 0);
  SETTHREADPAUSE(nullptr, 1);
  EXPECT_EQ(GETNUMTHREADS(), 0);
}

TEST(Terminate, DoesNothingBeforeStartAndAfterFinish) {
  CountingThread t(1);
  ThreadRecord *rec = CREATETHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  TERMINATETHREAD(rec); // not started
  EXPECT_EQ(ISTHREADFINISHED(rec), 0);
  EXPECT_FALSE(t.entered);
  EXPECT_EQ(EXECTHREAD(rec), 2);
  // With a limit of 1 the thread yields once and ends when resumed, so the two runs hand back 2
  // and then 1.
  EXPECT_EQ(EXECTHREAD(rec), 1);
  TERMINATETHREAD(rec); // finished
  // The lone 2 comes from the normal resume; a 1 here would mean that a TERMINATETHREAD call had
  // reached the thread.
  EXPECT_EQ(t.yieldResults, (std::vector<uint16_t>{2}));
  DISPOSETHREAD(&rec);
}

// A thread that ignores the end request and yields again.
struct Stubborn {
  int yields = 0;
  int destroyed = 0;
  std::vector<uint16_t> results;
  struct Sentinel {
    Stubborn *s;
    // Runs only if the thread's frame is really unwound, so it tells unwinding from merely freeing
    // the stack.
    ~Sentinel() { ++s->destroyed; }
  };
  static void proc(ThreadRecord *, uint16_t, uint16_t, uintptr_t p3) {
    auto *s = reinterpret_cast<Stubborn *>(p3);
    Sentinel sentinel{s};
    for (;;) {
      // Counted before the yield, so while the thread is suspended this is one ahead of the number
      // of results.
      ++s->yields;
      s->results.push_back(YIELDTHREAD());
    }
  }
};

// TERMINATETHREAD resumes the first yield with 1, and the loop yields again. The thread now counts
// as finished although its frame is still alive: two yields begun, one result, no destructor run.
// Disposal has to unwind that frame.
TEST(Terminate, ThreadThatYieldsAgainIsFinishedAndUnwoundOnDispose) {
  Stubborn s;
  ThreadRecord *rec = CREATETHREAD(&Stubborn::proc, 0, 0, 0, reinterpret_cast<uintptr_t>(&s));
  EXPECT_EQ(EXECTHREAD(rec), 2);
  TERMINATETHREAD(rec);
  EXPECT_EQ(ISTHREADFINISHED(rec), 1);
  EXPECT_EQ(s.results, (std::vector<uint16_t>{1}));
  EXPECT_EQ(EXECTHREAD(rec), 1); // finished threads never run again
  EXPECT_EQ(s.yields, 2);
  EXPECT_EQ(s.destroyed, 0);
  DISPOSETHREAD(&rec); // its frames are unwound, not dropped
  EXPECT_EQ(s.destroyed, 1);
  EXPECT_EQ(rec, nullptr);
}

TEST(Dispose, ListedThreadIsUnlistedFirst) {
  tt::ListGuard guard;
  CountingThread a(10), b(10);
  ThreadRecord *ra = STARTTHREAD(&CountingThread::proc, 0, 0, 0, a.param());
  ThreadRecord *rb = STARTTHREAD(&CountingThread::proc, 0, 0, 0, b.param());
  EXECTASKTHREADS(0);
  DISPOSETHREAD(&ra);
  EXPECT_EQ(ra, nullptr);
  EXPECT_EQ(GETNUMTHREADS(), 1);
  EXECTASKTHREADS(0); // the list is still sound
  // One pass before the disposal and one after it: 2 shows that the list still leads to the
  // remaining thread.
  EXPECT_EQ(b.steps, 2);
  ENDTHREAD(&rb);
}

TEST(Records, StalePointersAreIgnored) {
  tt::ListGuard guard;
  CountingThread t(10);
  ThreadRecord *rec = CREATETHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  // DISPOSETHREAD clears only the variable it is given, so this copy keeps the old address.
  ThreadRecord *copy = rec;
  DISPOSETHREAD(&rec);
  EXPECT_EQ(EXECTHREAD(copy), 1);
  EXPECT_EQ(ADDTHREAD(copy), 0);
  EXPECT_EQ(ISTHREADFINISHED(copy), 0);
  SETTHREADPAUSE(copy, 1);
  SETTHREADPRIORITY(copy, 500);
  TERMINATETHREAD(copy);
  ENDTHREAD(&copy);
  DISPOSETHREAD(&copy);
  EXPECT_FALSE(t.entered);
}

TEST(List, AddTwiceListsOnceAndRemoveUnlistedIsIgnored) {
  tt::ListGuard guard;
  CountingThread t(10);
  ThreadRecord *rec = CREATETHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  REMOVETHREAD(rec); // not listed
  EXPECT_EQ(ADDTHREAD(rec), 1);
  // Adding again still reports 1 but must not link the record twice; a second entry would show in
  // the count and could give the thread two steps in one pass.
  EXPECT_EQ(ADDTHREAD(rec), 1);
  EXPECT_EQ(GETNUMTHREADS(), 1);
  EXECTASKTHREADS(0);
  EXPECT_EQ(t.steps, 1);
  REMOVETHREAD(rec);
  EXPECT_EQ(GETNUMTHREADS(), 0);
  EXECTASKTHREADS(0);
  EXPECT_EQ(t.steps, 1);
  // A removed thread can be listed again and carries on where it was.
  EXPECT_EQ(ADDTHREAD(rec), 1);
  EXECTASKTHREADS(0);
  EXPECT_EQ(t.steps, 2);
  ENDTHREAD(&rec);
}

TEST(List, EndTaskThreadsMatchesTheOwner) {
  tt::ListGuard guard;
  CountingThread a(10), b(10);
  ThreadRecord *ra = STARTTHREAD(&CountingThread::proc, 0, 0, 0, a.param());
  ThreadRecord *rb = STARTTHREAD(&CountingThread::proc, 0, 0, 0, b.param());
  EXECTASKTHREADS(0);
  ENDTASKTHREADS(0); // matches no task
  // The cast wraps 65535 to 0, which matches no task either, so this value never equals the
  // current task.
  ENDTASKTHREADS(static_cast<uint16_t>(taskthreads_current_task() + 1));
  EXPECT_EQ(GETNUMTHREADS(), 2);
  ENDTASKTHREADS(taskthreads_current_task());
  EXPECT_EQ(GETNUMTHREADS(), 0);
  // Each thread was suspended at its first yield, so the end request is the only value that yield
  // returns.
  EXPECT_EQ(a.yieldResults, (std::vector<uint16_t>{1}));
  EXPECT_EQ(b.yieldResults, (std::vector<uint16_t>{1}));
  // The records were disposed by ENDTASKTHREADS; the variables are stale.
  EXPECT_EQ(ISTHREADFINISHED(ra), 0);
  EXPECT_EQ(ISTHREADFINISHED(rb), 0);
}

// From inside a thread, every call that would change the list or switch
// threads must do nothing.
struct Meddler {
  ThreadRecord *other = nullptr;
  ThreadRecord *otherCopy = nullptr;
  // The results start at values the calls must not produce, so an expected null, 0 or 1 proves
  // that the call returned and was recorded.
  ThreadRecord *created = reinterpret_cast<ThreadRecord *>(1);
  ThreadRecord *started = reinterpret_cast<ThreadRecord *>(1);
  uint16_t execResult = 0, addResult = 9;
  int tickResult = 9, hostResult = 9;
  uint32_t loopResult = 9;
  uint16_t numInside = 0;
  static void proc(ThreadRecord *self, uint16_t, uint16_t, uintptr_t p3) {
    auto *m = reinterpret_cast<Meddler *>(p3);
    m->created = CREATETHREAD(&CountingThread::proc, 0, 0, 0, 0);
    m->started = STARTTHREAD(&CountingThread::proc, 0, 0, 0, 0);
    m->execResult = EXECTHREAD(m->other);
    TERMINATETHREAD(m->other);
    m->addResult = ADDTHREAD(m->other);
    REMOVETHREAD(self);
    EXECTASKTHREADS(0);
    ENDTASKTHREADS(taskthreads_current_task());
    // Given a copy, so that a call that did act would show as a cleared variable without
    // disturbing `other`.
    ENDTHREAD(&m->otherCopy);
    ThreadRecord *me = self;
    DISPOSETHREAD(&me);
    ENDTHREAD(&me);
    m->tickResult = taskthreads_on_tick(TASKTHREADS_DEFAULT_TICK_BUDGET_US);
    m->loopResult = taskthreads_run_loop(0, 0, nullptr, nullptr, 1);
    m->hostResult = taskthreads_set_tick_host(nullptr);
    m->numInside = GETNUMTHREADS();
    // Suspends here so that the test can inspect the outcome while this thread is still alive and
    // listed.
    YIELDTHREAD();
    EXITTHREAD();
  }
};

TEST(InsideThread, ListAndSwitchCallsDoNothing) {
  tt::ListGuard guard;
  CountingThread other(10);
  Meddler m;
  ThreadRecord *ro = STARTTHREAD(&CountingThread::proc, 0, 0, 0, other.param());
  EXECTASKTHREADS(0);
  ASSERT_EQ(other.steps, 1);
  REMOVETHREAD(ro); // so that only the meddler runs below
  m.other = ro;
  m.otherCopy = ro;
  ThreadRecord *rm = STARTTHREAD(&Meddler::proc, 0, 0, 0, reinterpret_cast<uintptr_t>(&m));
  ASSERT_NE(rm, nullptr);
  ASSERT_EQ(ADDTHREAD(ro), 1);
  REMOVETHREAD(ro);
  EXPECT_EQ(EXECTHREAD(rm), 2);
  EXPECT_EQ(m.created, nullptr);
  EXPECT_EQ(m.started, nullptr);
  // A finished thread also gives 1, so the unchanged step count below is what shows that the other
  // thread did not run.
  EXPECT_EQ(m.execResult, 1);
  EXPECT_EQ(m.addResult, 0);
  EXPECT_EQ(m.tickResult, 0);
  EXPECT_EQ(m.loopResult, 0u);
  EXPECT_EQ(m.hostResult, 0);
  // Adding the other thread and removing this one would also leave 1, so the ADDTHREAD result is
  // checked separately.
  EXPECT_EQ(m.numInside, 1);
  EXPECT_EQ(m.otherCopy, ro); // ENDTHREAD did nothing
  EXPECT_EQ(other.steps, 1);
  EXPECT_EQ(ISTHREADFINISHED(ro), 0);
  EXPECT_EQ(GETNUMTHREADS(), 1);
  EXPECT_EQ(EXECTHREAD(rm), 1);
  ENDTHREAD(&rm);
  ENDTHREAD(&ro);
  // A single 1 means that nothing resumed this thread between its first step and the final
  // ENDTHREAD.
  EXPECT_EQ(other.yieldResults, (std::vector<uint16_t>{1}));
}

TEST(InsideThread, PriorityAndPauseWorkFromInside) {
  struct Self {
    static void proc(ThreadRecord *self, uint16_t, uint16_t, uintptr_t) {
      SETTHREADPRIORITY(self, 700);
      SETTHREADPAUSE(self, 1); // takes effect at the next turn
      YIELDTHREAD();
      EXITTHREAD();
    }
  };
  ThreadRecord *rec = CREATETHREAD(&Self::proc, 0, 0, 0, 0);
  EXPECT_EQ(EXECTHREAD(rec), 2);
  EXPECT_EQ(tt::priority(rec), 700);
  EXPECT_EQ(ISTHREADPAUSED(rec), 1);
  // 3 reports a paused thread that was not run; had it been resumed, it would have reached
  // EXITTHREAD and given 1, as it does once the pause is lifted.
  EXPECT_EQ(EXECTHREAD(rec), 3);
  SETTHREADPAUSE(rec, 0);
  EXPECT_EQ(EXECTHREAD(rec), 1);
  DISPOSETHREAD(&rec);
}

} // namespace
