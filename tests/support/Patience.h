#pragma once

// How long a test waits, on the real clock, for something that must happen: long enough that only a
// hang runs out of it, never a machine busy with other builds and tests (where a page that loads in
// a second when idle can take thirty). A wait that holds returns at once, so a generous ceiling costs
// nothing on a passing run. ctest's own time-outs (cmake/OrvTargets.cmake) stay well above it.
//
// Waits that show that something does NOT happen keep their own short spans.

#include <chrono>

namespace orv::test {

inline constexpr std::chrono::seconds kPatience{120};

}  // namespace orv::test
