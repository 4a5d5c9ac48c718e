#pragma once

// Small helpers shared by the model's source files.

#include <cstdio>
#include <exception>
#include <string>

#include "kit/Clock.h"
#include "kit/Error.h"
#include "kit/TaskSet.h"
#include "kit/Uuid.h"

namespace orv::scheduler::detail {

// The last six characters of the UUID's upper-case text.
inline std::string shortID(const kit::Uuid& id) {
  const auto text = id.upperString();
  return text.substr(text.size() - 6);
}

// Seconds with one decimal ("%.1f").
inline std::string oneDecimal(double seconds) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
  return buffer;
}

inline std::string secondsSince(const kit::Clock& clock, kit::Clock::TimePoint start) {
  return oneDecimal(kit::toSeconds(clock.monotonicNow() - start));
}

// The text a failure shows the user.
inline std::string describe(std::exception_ptr error) { return kit::describeError(error, "未知错误"); }

// The stable name of a failure's case.
inline std::string reasonOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const kit::Error& e) {
    return e.code();
  } catch (...) {
    return "error";
  }
}

bool isAborted(std::exception_ptr error);

// Ends the operation with the owner-gone cancellation once the model has gone: for the step after a
// wait that swallowed its own failure (where kit::guarded would have been swallowed with it).
inline void stillThere(const kit::Lifeline::Token& alive) {
  if (!alive) kit::throwOwnerGone();
}

}  // namespace orv::scheduler::detail
