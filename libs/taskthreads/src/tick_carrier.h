// Tick carriers and the tick host: each thread owns a small carrier object
// that can hold the library's periodic tick; the installed host (the
// program's event loop, or the built-in loop host) runs the timer itself.
#pragma once

#include "taskthreads/taskthreads.h"

#include <cstdint>

namespace taskthreads {

// Makes a carrier and returns its nonzero handle, or 0 when none can be had.
std::uint16_t createCarrier();
// Destroys a carrier; a timer it holds is stopped first.
void destroyCarrier(std::uint16_t carrier);

// Starts the periodic tick of `period_ms` on `carrier`; false when the host
// cannot start it.
bool startTick(std::uint16_t carrier, std::uint16_t period_ms);
// Stops the tick on `carrier` (no-op when it holds none).
void stopTick(std::uint16_t carrier);
// True when some carrier holds a running timer.
bool tickRunning();
// Asks the host for an immediate tick on whichever carrier holds the timer.
void requestTickNow();

// Installs the host; null installs the built-in loop host.
void installHost(const TaskThreadsTickHost *host);

} // namespace taskthreads
