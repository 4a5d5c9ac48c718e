// Linked into every test program (not into the crash drivers, which end themselves on purpose): the
// crash trace is in place before main()'s first line.

#include "support/CrashTrace.h"

namespace {

[[maybe_unused]] const bool crashTraceInstalled = [] {
  orv::test::installCrashTrace();
  return true;
}();

}  // namespace
