#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace orv::kit {

// Exceptions never cross a thread entry, a C callback or the end of a task's coroutine: they stop
// there and are handed to reportUncaught(), which by default writes one line to standard error.
// The program's logging replaces the reporter at start-up; tests replace it to see the reports.
using UncaughtReporter = std::function<void(std::string_view where, std::exception_ptr error)>;

// Installs `reporter` (an empty function restores the default) and returns the previous one.
UncaughtReporter setUncaughtReporter(UncaughtReporter reporter);
// Thread-safe; never throws.
void reportUncaught(std::string_view where, std::exception_ptr error) noexcept;
// what() of a std::exception, or a fixed text for anything else.
std::string describeException(std::exception_ptr error);

}  // namespace orv::kit
