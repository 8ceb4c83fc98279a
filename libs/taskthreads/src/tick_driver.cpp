// The tick handler with its time budget, and the plain loop driver.
#include "scheduler.h"
#include "tick_carrier.h"

#include <chrono>
#include <thread>

extern "C" {

int taskthreads_on_tick(uint32_t budget_us) {
  if (taskthreads::currentThread())
    return 0;
  if (budget_us == 0) {
    EXECTASKTHREADS(0);
    return 0;
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto budget = std::chrono::microseconds(budget_us);
  // A pass is not started when the last one, taken again, would overrun the
  // budget: steps cannot be cut short, so this keeps ticks near the budget.
  auto now = start;
  Clock::duration lastPass{};
  do {
    const auto passStart = now;
    EXECTASKTHREADS(0);
    now = Clock::now();
    lastPass = now - passStart;
  } while (taskthreads::anyRunnable() && (now - start) + lastPass < budget);
  if (!taskthreads::anyRunnable())
    return 0;
  taskthreads::requestTickNow();
  return 1;
}

uint32_t taskthreads_run_loop(uint32_t budget_us, unsigned flags, int (*done)(void *user),
                              void *user, uint32_t max_ticks) {
  if (taskthreads::currentThread())
    return 0;
  uint32_t ticks = 0;
  bool tickAtOnce = true;
  while (GETNUMTHREADS() > 0 && (!done || !done(user)) && (max_ticks == 0 || ticks < max_ticks)) {
    if ((flags & TASKTHREADS_LOOP_REAL_TIME) && !tickAtOnce)
      std::this_thread::sleep_for(std::chrono::milliseconds(taskthreads::timeSlice()));
    tickAtOnce = taskthreads_on_tick(budget_us) != 0;
    ++ticks;
  }
  return ticks;
}

} // extern "C"
