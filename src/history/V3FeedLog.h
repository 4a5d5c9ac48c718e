#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "history/V3HistoryRuntimeEngineDriver.h"
#include "kit/Clock.h"
#include "kit/FileSystem.h"
#include "kit/Json.h"

namespace orv::history {

// The feed's own log, "server-feed-events.jsonl" in the user's draw history folder: one JSON object a
// line, sorted keys, each with "loggedAt" (seconds since 1970). Above 4,000,000 bytes the log moves to
// "server-feed-events.previous.jsonl" before the next entry. Storage failures never reach the caller;
// they print "server_feed_diagnostic_storage_failed" on standard error at most once a minute.
// Not thread-safe: its owner's actor calls it.
class V3FeedLog {
 public:
  static constexpr std::string_view kFileName = "server-feed-events.jsonl";
  static constexpr std::string_view kPreviousFileName = "server-feed-events.previous.jsonl";
  static constexpr std::uint64_t kRotateAboveBytes = 4'000'000;

  using NoticeWriter = std::function<void(std::string_view)>;

  V3FeedLog(std::filesystem::path root, const kit::Clock& clock, kit::FileSystem& fs = kit::FileSystem::real(),
            NoticeWriter notice = {});

  // `fields` must be a JSON object; its "loggedAt" is replaced.
  void log(kit::json::Value fields);

 private:
  bool append(kit::json::Value fields);
  void reportFailure();

  std::filesystem::path path_;
  std::filesystem::path previousPath_;
  const kit::Clock& clock_;
  kit::FileSystem& fs_;
  NoticeWriter notice_;
  std::optional<kit::Clock::TimePoint> lastDiagnosticFailure_;
};

// The engine status of an error the feed server reports in its status message.
V3HistoryRuntimeEngineDriver::Status feedServerStatus(std::string_view error, const std::optional<std::string>& severity,
                                                      std::optional<std::int64_t> serverPeriod,
                                                      std::int64_t receivedPeriod, double secondsAfterSlot);

// A JSON number for seconds with their fraction.
kit::json::Value feedSecondsValue(double seconds);

}  // namespace orv::history
