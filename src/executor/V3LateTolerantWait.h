#pragma once

// Bounds how long a supervisor round waits for a read without abandoning the read.

#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Task.h"

namespace orv::executor {

// True when `read` ends within `timeout` (monotonic time of `clock`); false when the time-out comes
// first or the waiting coroutine is cancelled. The read is never cancelled: a later round may wait
// for the same task again.
asio::awaitable<bool> v3LateTolerantWait(const kit::Task& read, kit::Clock& clock, kit::Clock::Duration timeout);

}  // namespace orv::executor
