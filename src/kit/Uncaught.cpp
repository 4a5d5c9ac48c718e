#include "kit/Uncaught.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace orv::kit {

namespace {
std::mutex& reporterMutex() {
  static std::mutex m;
  return m;
}
UncaughtReporter& reporterSlot() {
  static UncaughtReporter r;
  return r;
}
}  // namespace

UncaughtReporter setUncaughtReporter(UncaughtReporter reporter) {
  std::lock_guard lock(reporterMutex());
  return std::exchange(reporterSlot(), std::move(reporter));
}

std::string describeException(std::exception_ptr error) {
  if (!error) return "no exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void reportUncaught(std::string_view where, std::exception_ptr error) noexcept {
  try {
    UncaughtReporter reporter;
    {
      std::lock_guard lock(reporterMutex());
      reporter = reporterSlot();
    }
    if (reporter) {
      reporter(where, error);
      return;
    }
    const std::string text = describeException(error);
    std::fprintf(stderr, "orvane28: uncaught exception in %.*s: %s\n", static_cast<int>(where.size()), where.data(),
                 text.c_str());
  } catch (...) {
    std::fputs("orvane28: uncaught exception (the report itself failed)\n", stderr);
  }
}

}  // namespace orv::kit
