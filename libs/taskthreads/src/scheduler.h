// Scheduler internals shared by the exports and the tick driver.
#pragma once

#include "thread_record.h"

namespace taskthreads {

// True when some listed thread would run if its turn came and has work (not
// paused, not finished, not waiting for work).
bool anyRunnable();

// The tick period in milliseconds.
std::uint16_t timeSlice();

} // namespace taskthreads
