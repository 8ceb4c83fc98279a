// Helpers shared by the thread library's tests: a thread procedure that
// counts its steps, a recording tick host, and peeks at record fields.
#pragma once

#include "taskthreads/taskthreads.h"
#include "thread_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tt {

// A thread that yields `limit` times and then exits (or returns), recording
// what each yield returned. A yield result of 1 makes it exit at once.
struct CountingThread {
  explicit CountingThread(int limit, std::vector<int> *order = nullptr, int id = 0)
      : limit(limit), order(order), id(id) {}

  int limit;
  std::vector<int> *order;
  int id;
  bool entered = false;
  bool returnInsteadOfExit = false;
  int steps = 0;
  ThreadRecord *self = nullptr;
  uint16_t param1 = 0, param2 = 0;
  std::vector<uint16_t> yieldResults;

  uintptr_t param() { return reinterpret_cast<uintptr_t>(this); }

  static void proc(ThreadRecord *self, uint16_t p1, uint16_t p2, uintptr_t p3) {
    auto *t = reinterpret_cast<CountingThread *>(p3);
    t->entered = true;
    t->self = self;
    t->param1 = p1;
    t->param2 = p2;
    while (t->steps < t->limit) {
      ++t->steps;
      if (t->order)
        t->order->push_back(t->id);
      const uint16_t r = YIELDTHREAD();
      t->yieldResults.push_back(r);
      if (r == 1)
        break;
    }
    if (t->returnInsteadOfExit)
      return;
    EXITTHREAD();
    ADD_FAILURE() << "EXITTHREAD returned inside a thread";
  }
};

// Checks that a test leaves the thread list as it found it (empty).
struct ListGuard {
  ListGuard() { EXPECT_EQ(GETNUMTHREADS(), 0) << "an earlier test left threads listed"; }
  ~ListGuard() { EXPECT_EQ(GETNUMTHREADS(), 0) << "the test left threads listed"; }
};

inline uint16_t storedStackSize(const ThreadRecord *rec) { return rec->StackSize; }
inline uint16_t priority(const ThreadRecord *rec) { return rec->Priority; }
inline uint16_t carrier(const ThreadRecord *rec) { return rec->HiddenWindow; }

// A tick host that records every call and can refuse to start the timer.
struct RecordingHost {
  struct Call {
    char kind; // 's' start, 'x' stop, 'n' tick now
    uint16_t carrier;
    uint16_t period;
    bool operator==(const Call &) const = default;
  };
  std::vector<Call> calls;
  bool refuseStart = false;
  uint16_t running = 0; // carrier holding the timer, 0 none
  uint16_t period = 0;

  TaskThreadsTickHost host() {
    return TaskThreadsTickHost{this, &start, &stop, &now};
  }
  static int start(void *user, uint16_t carrier, uint16_t period) {
    auto *h = static_cast<RecordingHost *>(user);
    h->calls.push_back({'s', carrier, period});
    if (h->refuseStart)
      return 0;
    h->running = carrier;
    h->period = period;
    return 1;
  }
  static void stop(void *user, uint16_t carrier) {
    auto *h = static_cast<RecordingHost *>(user);
    h->calls.push_back({'x', carrier, 0});
    if (h->running == carrier)
      h->running = 0;
  }
  static void now(void *user, uint16_t carrier) {
    static_cast<RecordingHost *>(user)->calls.push_back({'n', carrier, 0});
  }
};

// Installs a RecordingHost for the scope of a test.
struct HostScope {
  RecordingHost rec;
  HostScope() {
    const TaskThreadsTickHost h = rec.host();
    EXPECT_EQ(taskthreads_set_tick_host(&h), 1);
  }
  ~HostScope() { EXPECT_EQ(taskthreads_set_tick_host(nullptr), 1); }
};

} // namespace tt
