// The tick: which carrier holds the timer, the period, the budgeted tick
// handler and the plain loop driver.
#include "taskthreads/taskthreads.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using tt::CountingThread;
using Call = tt::RecordingHost::Call;

TEST(Tick, FollowsTheListAndStaysOnAListedThread) {
  tt::ListGuard guard;
  tt::HostScope scope;
  auto &host = scope.rec;
  CountingThread a(10), b(10), c(10);
  ThreadRecord *ra = CREATETHREAD(&CountingThread::proc, 0, 0, 0, a.param());
  ThreadRecord *rb = CREATETHREAD(&CountingThread::proc, 0, 0, 0, b.param());
  ThreadRecord *rc = CREATETHREAD(&CountingThread::proc, 0, 0, 0, c.param());
  const uint16_t ca = tt::carrier(ra), cb = tt::carrier(rb), cc = tt::carrier(rc);
  EXPECT_NE(ca, 0);
  EXPECT_NE(ca, cb);
  EXPECT_TRUE(host.calls.empty()); // creating threads arms nothing

  ASSERT_EQ(ADDTHREAD(ra), 1); // into the empty list: the tick starts on a
  EXPECT_EQ(host.calls, (std::vector<Call>{{'s', ca, 50}}));
  ASSERT_EQ(ADDTHREAD(rb), 1);
  ASSERT_EQ(ADDTHREAD(rc), 1); // list: c b a, tick on a
  EXPECT_EQ(host.calls.size(), 1u);

  host.calls.clear();
  REMOVETHREAD(rb); // not the head: the tick moves to the head
  EXPECT_EQ(host.calls, (std::vector<Call>{{'x', ca, 0}, {'s', cc, 50}}));
  EXPECT_EQ(host.running, cc);

  host.calls.clear();
  ASSERT_EQ(ADDTHREAD(rb), 1); // list: b c a, tick on c
  REMOVETHREAD(rb);            // the head, not carrying the tick: nothing moves
  EXPECT_TRUE(host.calls.empty());
  REMOVETHREAD(rc); // the head carrying the tick: it moves on to a
  EXPECT_EQ(host.calls, (std::vector<Call>{{'x', cc, 0}, {'s', ca, 50}}));

  host.calls.clear();
  DISPOSETHREAD(&rc); // an unlisted thread's carrier holds nothing
  EXPECT_TRUE(host.calls.empty());
  REMOVETHREAD(ra); // the last one: the tick stops
  EXPECT_EQ(host.calls, (std::vector<Call>{{'x', ca, 0}}));
  EXPECT_EQ(host.running, 0);
  DISPOSETHREAD(&ra);
  DISPOSETHREAD(&rb);
}

TEST(Tick, AddFailsWhenTheTimerCannotStart) {
  tt::ListGuard guard;
  tt::HostScope scope;
  scope.rec.refuseStart = true;
  CountingThread t(10);
  ThreadRecord *rec = CREATETHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  EXPECT_EQ(ADDTHREAD(rec), 0);
  EXPECT_EQ(GETNUMTHREADS(), 0);
  EXPECT_EQ(STARTTHREAD(&CountingThread::proc, 0, 0, 0, t.param()), nullptr);
  EXPECT_EQ(GETNUMTHREADS(), 0);
  scope.rec.refuseStart = false;
  EXPECT_EQ(ADDTHREAD(rec), 1);
  ENDTHREAD(&rec);
  EXPECT_FALSE(t.entered);
}

TEST(Tick, LostTickIsAskedForAgainByTheNextAdd) {
  tt::ListGuard guard;
  tt::HostScope scope;
  auto &host = scope.rec;
  CountingThread a(10), b(10), c(10);
  ThreadRecord *ra = STARTTHREAD(&CountingThread::proc, 0, 0, 0, a.param());
  ThreadRecord *rb = STARTTHREAD(&CountingThread::proc, 0, 0, 0, b.param()); // list: b a
  host.refuseStart = true;
  REMOVETHREAD(ra); // the tick would move to b, but cannot be started
  EXPECT_EQ(host.running, 0);
  EXPECT_EQ(GETNUMTHREADS(), 1);
  host.refuseStart = false;
  host.calls.clear();
  ThreadRecord *rc = CREATETHREAD(&CountingThread::proc, 0, 0, 0, c.param());
  EXPECT_EQ(ADDTHREAD(rc), 1);
  EXPECT_EQ(host.calls, (std::vector<Call>{{'s', tt::carrier(rc), 50}}));
  EXPECT_EQ(host.running, tt::carrier(rc));
  ENDTHREAD(&rc);
  ENDTHREAD(&rb);
  DISPOSETHREAD(&ra);
  EXPECT_EQ(host.running, 0);
}

TEST(Tick, TimeSlicePeriods) {
  tt::ListGuard guard;
  tt::HostScope scope;
  auto &host = scope.rec;
  CountingThread t(10);
  ThreadRecord *rec = STARTTHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  const uint16_t c = tt::carrier(rec);
  struct Case {
    uint16_t given;
    std::vector<Call> calls;
  };
  const Case cases[] = {
      {50, {}},                              // unchanged: nothing happens
      {20, {{'x', c, 0}, {'s', c, 50}}},     // out of range: old period, re-armed
      {1000, {{'x', c, 0}, {'s', c, 1000}}}, // once a second
      {1001, {{'x', c, 0}, {'s', c, 1000}}},
      {49, {{'x', c, 0}, {'s', c, 1000}}},
      {50, {{'x', c, 0}, {'s', c, 50}}},
  };
  for (const Case &k : cases) {
    host.calls.clear();
    SETTASKTHREADSTIMESLICE(k.given);
    EXPECT_EQ(host.calls, k.calls) << k.given;
  }
  ENDTHREAD(&rec);
  // With nothing listed the period changes but no timer is started.
  host.calls.clear();
  SETTASKTHREADSTIMESLICE(200);
  EXPECT_TRUE(host.calls.empty());
  rec = STARTTHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  EXPECT_EQ(host.calls, (std::vector<Call>{{'s', tt::carrier(rec), 200}}));
  ENDTHREAD(&rec);
  SETTASKTHREADSTIMESLICE(50);
}

TEST(Tick, HostCannotChangeWhileThreadsAreListed) {
  tt::ListGuard guard;
  CountingThread t(10);
  ThreadRecord *rec = STARTTHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  tt::RecordingHost other;
  const TaskThreadsTickHost h = other.host();
  EXPECT_EQ(taskthreads_set_tick_host(&h), 0);
  ENDTHREAD(&rec);
  const TaskThreadsTickHost incomplete{nullptr, nullptr, &tt::RecordingHost::stop, nullptr};
  EXPECT_EQ(taskthreads_set_tick_host(&incomplete), 0);
  EXPECT_EQ(taskthreads_set_tick_host(nullptr), 1);
}

TEST(TickHandler, WithoutBudgetRunsOnePass) {
  tt::ListGuard guard;
  tt::HostScope scope;
  CountingThread t(10);
  ThreadRecord *rec = STARTTHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  EXPECT_EQ(taskthreads_on_tick(0), 0);
  EXPECT_EQ(t.steps, 1);
  ENDTHREAD(&rec);
}

TEST(TickHandler, BudgetRunsPassesUntilTheWorkIsDone) {
  tt::ListGuard guard;
  tt::HostScope scope;
  CountingThread fast(200), slow(200);
  ThreadRecord *rf = STARTTHREAD(&CountingThread::proc, 0, 0, 0, fast.param());
  ThreadRecord *rs = STARTTHREAD(&CountingThread::proc, 0, 0, 0, slow.param());
  SETTHREADPRIORITY(rs, 10);
  // A generous budget: both threads run to their ends within one tick, with
  // the priorities still honoured pass by pass.
  EXPECT_EQ(taskthreads_on_tick(10'000'000), 0);
  EXPECT_EQ(GETNUMTHREADS(), 0);
  EXPECT_EQ(fast.steps, 200);
  EXPECT_EQ(slow.steps, 200);
  EXPECT_EQ(ISTHREADFINISHED(rf), 1);
  for (const Call &c : scope.rec.calls)
    EXPECT_NE(c.kind, 'n'); // no immediate tick once the work is done
  DISPOSETHREAD(&rf);
  DISPOSETHREAD(&rs);
}

// A thread whose every step takes a while.
void sleepyProc(ThreadRecord *, uint16_t, uint16_t, uintptr_t p3) {
  auto *steps = reinterpret_cast<int *>(p3);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ++*steps;
    if (YIELDTHREAD() == 1)
      EXITTHREAD();
  }
}

TEST(TickHandler, BudgetEndsTheTickAndAsksForTheNextAtOnce) {
  tt::ListGuard guard;
  tt::HostScope scope;
  int steps = 0;
  ThreadRecord *rec = STARTTHREAD(&sleepyProc, 0, 0, 0, reinterpret_cast<uintptr_t>(&steps));
  const uint16_t c = tt::carrier(rec);
  scope.rec.calls.clear();
  EXPECT_EQ(taskthreads_on_tick(1000), 1); // 1 ms: one step exceeds it
  EXPECT_EQ(steps, 1);                     // a step is never cut short, nor repeated past the budget
  EXPECT_EQ(scope.rec.calls, (std::vector<Call>{{'n', c, 0}}));
  // Paused: nothing is runnable, so the tick ends without asking for more.
  SETTHREADPAUSE(rec, 1);
  scope.rec.calls.clear();
  EXPECT_EQ(taskthreads_on_tick(1000), 0);
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(scope.rec.calls.empty());
  ENDTHREAD(&rec);
}

TEST(TickHandler, AWaitingThreadRunsOncePerTickAndAsksForNoImmediateTick) {
  tt::ListGuard guard;
  tt::HostScope scope;
  CountingThread t(1000);
  ThreadRecord *rec = STARTTHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  const uint16_t c = tt::carrier(rec);
  taskthreads_set_waiting(rec, 1);
  EXPECT_EQ(taskthreads_is_waiting(rec), 1);
  EXPECT_EQ(ISTHREADPAUSED(rec), 0);
  scope.rec.calls.clear();
  // A generous budget: a thread with work would run many passes; a waiting
  // one gets its one turn of the tick, and the tick asks for no more.
  EXPECT_EQ(taskthreads_on_tick(10'000'000), 0);
  EXPECT_EQ(t.steps, 1);
  EXPECT_TRUE(scope.rec.calls.empty());
  // New work: the mark is cleared and the next tick is asked for at once.
  taskthreads_set_waiting(rec, 0);
  EXPECT_EQ(scope.rec.calls, (std::vector<Call>{{'n', c, 0}}));
  scope.rec.calls.clear();
  taskthreads_set_waiting(rec, 0);  // already with work: nothing more
  EXPECT_TRUE(scope.rec.calls.empty());
  taskthreads_on_tick(1000);  // with work again: passes until the budget is spent
  EXPECT_GT(t.steps, 1);
  taskthreads_set_waiting(nullptr, 1);  // null is ignored
  EXPECT_EQ(taskthreads_is_waiting(nullptr), 0);
  ENDTHREAD(&rec);
}

struct StopAfter {
  const CountingThread *t;
  int steps;
  static int done(void *user) {
    auto *s = static_cast<StopAfter *>(user);
    return s->t->steps >= s->steps;
  }
};

TEST(LoopDriver, RunsUntilTheListIsEmptyOrDone) {
  tt::ListGuard guard;
  CountingThread t(50);
  ThreadRecord *rec = STARTTHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  StopAfter stop{&t, 7};
  // Without a budget each tick is one pass, one step.
  EXPECT_EQ(taskthreads_run_loop(0, 0, &StopAfter::done, &stop, 0), 7u);
  EXPECT_EQ(t.steps, 7);
  EXPECT_EQ(taskthreads_run_loop(0, 0, nullptr, nullptr, 5), 5u);
  EXPECT_EQ(t.steps, 12);
  // With a budget the rest fits in one tick; the list empties and the loop ends.
  EXPECT_EQ(taskthreads_run_loop(TASKTHREADS_DEFAULT_TICK_BUDGET_US, 0, nullptr, nullptr, 0), 1u);
  EXPECT_EQ(t.steps, 50);
  EXPECT_EQ(GETNUMTHREADS(), 0);
  EXPECT_EQ(taskthreads_run_loop(0, 0, nullptr, nullptr, 0), 0u);
  DISPOSETHREAD(&rec);
}

TEST(LoopDriver, RealTimeWaitsBetweenTicks) {
  tt::ListGuard guard;
  CountingThread t(2);
  ThreadRecord *rec = STARTTHREAD(&CountingThread::proc, 0, 0, 0, t.param());
  EXPECT_EQ(taskthreads_run_loop(0, TASKTHREADS_LOOP_REAL_TIME, nullptr, nullptr, 0), 3u);
  EXPECT_EQ(ISTHREADFINISHED(rec), 1);
  DISPOSETHREAD(&rec);
}

} // namespace
