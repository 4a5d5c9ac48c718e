#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Actor.h"
#include "kit/Clock.h"
#include "kit/FileSystem.h"

namespace orv::history {

// The draw history's diary: one JSON object per line in "history-events.jsonl" beside the history
// databases. Fields whose names hint at credentials or request contents are left out, paths in values
// are masked, values are cut to 200 characters, and the file stays below 2 MiB: past that it becomes
// "history-events.previous.jsonl" (replacing the one before) and a new file starts. Whether a line is
// written follows the process-wide diagnostic log switch. Writing never fails towards the caller.
//
// An actor. Every log of one file (the collection engine's and the history runtime's share one)
// writes through one writer of that path, so their lines never interleave. Folders are made 0700 and
// the files 0600; lines are appended with O_APPEND.
class Orvane2HistoryEventLog : public kit::Actor {
 public:
  enum class Event {
    runtimeStart,
    hedgeObserved,
    responseRejected,
    expectedRecoveryLifecycle,
    officialBreakSkipped,
    officialBreakResumed,
    latestRequestStarted,
    latestRequestSucceeded,
    latestRequestFailed,
    persistFailed,
    latestPublished,
    latestPublishRejected,
    latestPublishInvalidNumbers,
    validationRejected,
    duplicateSkipped,
    conflictDetected,
    temporaryInserted,
    gapDetected,
    backfillStarted,
    backfillPageReceived,
    backfillCompleted,
    backfillIncomplete,
    backfillFailed,
    backfillYielded,
    backfillCancelled,
    mergeStarted,
    mergeCompleted,
    mergeFailed,
    integrityCheckPassed,
    integrityCheckFailed,
    backupCompleted,
    backupFailed,
    restoreStarted,
    restoreCompleted,
    restoreFailed,
    gapScanLatestFailed,
    gapScanBaseMaxFailed,
    gapScanEmptyBase,
    countsRefreshFailed,
    errorAcknowledged,
  };
  static constexpr std::size_t kEventCount = 40;

  static constexpr std::array<std::string_view, 10> forbiddenKeySubstrings = {
      "password", "token", "cookie", "proxy", "authorization", "auth", "secret", "credential", "body", "payload"};
  static constexpr std::size_t maxValueLength = 200;
  static constexpr std::uint64_t maximumFileBytes = 2'097'152;
  static constexpr std::string_view fileName = "history-events.jsonl";

  // Nothing is touched on disk until the first line.
  Orvane2HistoryEventLog(asio::any_io_executor executor, const std::filesystem::path& directory,
                         kit::Clock& clock = kit::SystemClock::instance(),
                         kit::FileSystem& fileSystem = kit::FileSystem::real());
  ~Orvane2HistoryEventLog() override;

  const std::filesystem::path& fileURL() const { return url_; }
  // The file the diary rotates into.
  std::filesystem::path previousFileURL() const;

  // Writes one line, or drops it (switch, encoding or file failure); never throws.
  asio::awaitable<void> log(Event event, std::map<std::string, std::string> fields = {});

  // Masks home folders and paths: "/Users/<name>" → "/Users/<user>", then any path of two or more
  // components → "<path>".
  static std::string redactSensitiveText(std::string_view text);
  // The "at" text: RFC 3339 to the second in Beijing time with its offset ("2026-03-01T20:15:07+08:00");
  // no value when the Asia/Shanghai zone data is missing.
  static std::optional<std::string> timestamp(kit::Instant at);

  static std::string_view toString(Event event);
  static std::optional<Event> parseEvent(std::string_view rawValue);

  struct Writer;

 private:
  asio::awaitable<void> doLog(Event event, std::map<std::string, std::string> fields);
  void append(const std::map<std::string, std::string>& line);

  std::filesystem::path url_;
  kit::Clock* clock_;
  kit::FileSystem* fileSystem_;
  std::shared_ptr<Writer> writer_;
};

}  // namespace orv::history
