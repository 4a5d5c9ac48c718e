#pragma once

// Small helpers shared by the collection engine's working parts (loop, collection, recoveries,
// housekeeping). Internal to the history library.

#include <cmath>
#include <cstdint>
#include <string>

#include "history/BCLCTransport.h"
#include "kit/Asio.h"
#include "kit/Instant.h"

namespace orv::history::work {

// Whether the calling coroutine has been asked to stop.
inline asio::awaitable<bool> cancelled() { co_return isCancelled(co_await asio::this_coro::cancellation_state); }

inline std::string decimal(std::int64_t value) { return std::to_string(value); }

// Seconds to whole milliseconds, halves away from zero.
inline std::string milliseconds(double seconds) { return std::to_string(std::llround(seconds * 1000.0)); }

}  // namespace orv::history::work
