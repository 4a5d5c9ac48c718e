#pragma once

// The one error of the scheduler model. Every case carries the text the user sees; the cases have
// no payload and compare by case.

#include <string>
#include <string_view>

#include "kit/Error.h"

namespace orv::scheduler {

class SchedulerError : public kit::Error {
 public:
  enum class Kind {
    accountMustBeDisabled,
    invalidCommand,
    storage,
    expired,
    wrongGroup,
    accountUnavailable,
    alreadySent,
    duplicate,
    busy,
  };

  explicit SchedulerError(Kind kind);
  // The same case with what caused it, for the logs (`detail()`, also in what()); never shown to the user.
  SchedulerError(Kind kind, std::string detail);

  Kind kind() const noexcept { return kind_; }
  const std::string& detail() const noexcept { return detail_; }
  const char* what() const noexcept override { return what_.c_str(); }
  // The text shown to the user (never empty); the same as `message()`.
  const std::string& errorDescription() const noexcept { return message(); }

  static std::string_view codeOf(Kind kind);
  static std::string_view descriptionOf(Kind kind);

  friend bool operator==(const SchedulerError& a, const SchedulerError& b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
  std::string detail_;
  std::string what_;
};

}  // namespace orv::scheduler
