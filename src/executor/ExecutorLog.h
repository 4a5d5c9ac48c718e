#pragma once

// The signed-in user's executor log ("logs/executor.log" in the user's folder) and the moment before
// which the user asked to hide the history ("history-hidden-before.json").

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Clock.h"
#include "kit/FileSystem.h"
#include "kit/Instant.h"

namespace orv::executor {

class ExecutorLog {
 public:
  // A log at or below this size takes the next line; above it, it becomes "executor.previous.log".
  static constexpr std::uint64_t kRotationBytes = 1'048'576;
  static constexpr std::string_view kFailureNotice = "运行日志未能保存，请检查数据目录";

  // `onFailure` gets kFailureNotice for every line that could not be written (the distributor's notice).
  ExecutorLog(const kit::Clock& clock, std::function<void(std::string)> onFailure,
              kit::FileSystem& files = kit::FileSystem::real());

  // The signed-in user's folder; none before login and after logout, when lines are dropped.
  void setUserRoot(std::optional<std::filesystem::path> userRoot) { userRoot_ = std::move(userRoot); }
  const std::optional<std::filesystem::path>& userRoot() const noexcept { return userRoot_; }

  // Appends "<UTC time to the second>Z <line>\n": opened, written and closed within the call. Never throws.
  // A lost line sets the notice; the first of a run of lost lines also goes, with its cause, to the
  // diagnostic log.
  void log(std::string_view line) noexcept;
  // log("diag " + text with every line feed made a space).
  void diagnostic(std::string_view text) noexcept;

  // Stores now as the user's hidden-before moment and returns it. Throws scheduler::SchedulerError
  // accountUnavailable without a signed-in user, kit::FileError when the file cannot be written.
  kit::Instant hideHistory();

 private:
  void write(std::string_view line);

  const kit::Clock& clock_;
  std::function<void(std::string)> onFailure_;
  kit::FileSystem& files_;
  std::optional<std::filesystem::path> userRoot_;
  bool failing_ = false;  // the last line was lost
};

// The moment stored by hideHistory() in `userRoot`; the distant past when the file is missing or does
// not hold one JSON number.
kit::Instant loadHistoryHiddenBefore(const std::filesystem::path& userRoot,
                                     kit::FileSystem& files = kit::FileSystem::real());

// Foundation's distant past (the year 1), the moment before anything was hidden.
inline constexpr kit::Instant kDistantPast = kit::Instant::fromSince2001(-63'114'076'800.0);

}  // namespace orv::executor
