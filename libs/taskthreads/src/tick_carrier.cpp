// Carrier table and tick host dispatch.
#include "tick_carrier.h"

#include <map>

namespace taskthreads {

namespace {

// The built-in host has no event loop of its own: its timer always starts,
// and taskthreads_run_loop (or a test) delivers the ticks.
int loopStart(void *, std::uint16_t, std::uint16_t) { return 1; }
void loopStop(void *, std::uint16_t) {}

constexpr TaskThreadsTickHost kLoopHost{nullptr, &loopStart, &loopStop, nullptr};

TaskThreadsTickHost gHost = kLoopHost;

// Carrier handle -> whether it holds the timer now.
std::map<std::uint16_t, bool> gCarriers;
std::uint16_t gNextHandle = 1;

} // namespace

std::uint16_t createCarrier() {
  if (gCarriers.size() >= 0xFFFFu)
    return 0;
  while (gNextHandle == 0 || gCarriers.count(gNextHandle))
    ++gNextHandle;
  const std::uint16_t handle = gNextHandle++;
  try {
    gCarriers.emplace(handle, false);
  } catch (...) {
    return 0;
  }
  return handle;
}

void destroyCarrier(std::uint16_t carrier) {
  stopTick(carrier);
  gCarriers.erase(carrier);
}

bool startTick(std::uint16_t carrier, std::uint16_t period_ms) {
  auto it = gCarriers.find(carrier);
  if (it == gCarriers.end() || !gHost.start_timer)
    return false;
  if (gHost.start_timer(gHost.user, carrier, period_ms) == 0)
    return false;
  it->second = true;
  return true;
}

void stopTick(std::uint16_t carrier) {
  auto it = gCarriers.find(carrier);
  if (it == gCarriers.end() || !it->second)
    return;
  it->second = false;
  if (gHost.stop_timer)
    gHost.stop_timer(gHost.user, carrier);
}

bool tickRunning() {
  for (const auto &[handle, holdsTimer] : gCarriers)
    if (holdsTimer)
      return true;
  return false;
}

void requestTickNow() {
  if (!gHost.tick_now)
    return;
  for (const auto &[handle, holdsTimer] : gCarriers)
    if (holdsTimer) {
      gHost.tick_now(gHost.user, handle);
      return;
    }
}

void installHost(const TaskThreadsTickHost *host) { gHost = host ? *host : kLoopHost; }

} // namespace taskthreads
