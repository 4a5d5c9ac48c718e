#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/Actor.h"
#include "kit/FileSystem.h"
#include "kit/Instant.h"

namespace orv::kit::json {
class Value;
}

namespace orv::foundation {

// One report of a draw offered to the draw race gate, and what became of it.
struct Orvane28DrawRaceEvent {
  kit::Instant at;                  // when the report arrived
  std::string sourceAccountSuffix;  // last 6 characters of the reporting account's UUID (upper case)
  std::string period;               // the digits of the reported period, at most 24
  std::string outcome;              // the gate's outcome word ("accepted", "rejectedMalformed", …)
  kit::Instant scheduledOpenAt;     // the scheduled open time of the draw's slot, as reported
  std::int64_t latencyMilliseconds = 0;  // from scheduledOpenAt to at, never below 0

  friend bool operator==(const Orvane28DrawRaceEvent&, const Orvane28DrawRaceEvent&) = default;
};

// One step of the start-up check of the locally computed period against the platform's.
struct Orvane28StartupPeriodVerificationEvent {
  kit::Instant at;
  std::string sourceAccountSuffix;
  std::optional<std::string> localPeriod;
  std::optional<std::string> platformPeriod;
  std::string outcome;
  std::optional<std::string> reason;

  friend bool operator==(const Orvane28StartupPeriodVerificationEvent&,
                         const Orvane28StartupPeriodVerificationEvent&) = default;
};

// JSON lines: members in field order, dates ISO 8601 UTC with whole seconds, absent fields left out.
kit::json::Value toJson(const Orvane28DrawRaceEvent& event);
void fromJson(const kit::json::Value& value, Orvane28DrawRaceEvent& event);
kit::json::Value toJson(const Orvane28StartupPeriodVerificationEvent& event);
void fromJson(const kit::json::Value& value, Orvane28StartupPeriodVerificationEvent& event);

// Receives one draw race event per offer to the gate. It cannot fail: whoever makes one handles its
// own failures.
using Orvane28DrawRaceEventSink = std::function<asio::awaitable<void>(Orvane28DrawRaceEvent)>;

namespace detail {

// An append-only file of lines with a byte bound. When the next line would take the file past the
// bound, the file becomes the previous generation (replacing the one before it) and the line starts a
// new file; so the newest lines are never lost and at most two generations are kept. Not thread-safe:
// its owner serialises appends.
class BoundedLineFile {
 public:
  static constexpr std::int64_t kMinimumBytes = 4096;

  BoundedLineFile(std::filesystem::path path, std::int64_t maximumBytes, kit::FileSystem& fileSystem);

  const std::filesystem::path& path() const { return path_; }
  // "<stem>.previous<extension>" beside the file: "race.jsonl" → "race.previous.jsonl".
  const std::filesystem::path& previousPath() const { return previousPath_; }
  std::int64_t maximumBytes() const { return maximumBytes_; }

  // Appends `line` (which ends with a line feed). Creates missing folders (0700) and the file (0600).
  // Throws kit::FileError; after a failure the file holds every line written before.
  void append(const std::string& line);

 private:
  std::filesystem::path path_;
  std::filesystem::path previousPath_;
  std::int64_t maximumBytes_;
  kit::FileSystem* fileSystem_;
};

}  // namespace detail

namespace detail {

// An actor that keeps events of one kind in a BoundedLineFile, one compact JSON line each.
template <class Event>
class BoundedEventLog : public kit::Actor {
 public:
  // `maximumBytes` below 4096 counts as 4096. Nothing is touched on disk until the first append.
  BoundedEventLog(asio::any_io_executor executor, std::filesystem::path path, std::int64_t maximumBytes,
                  kit::FileSystem& fileSystem = kit::FileSystem::real());

  const std::filesystem::path& path() const { return file_.path(); }
  const std::filesystem::path& previousPath() const { return file_.previousPath(); }
  std::int64_t maximumBytes() const { return file_.maximumBytes(); }

  // Writes one line. Throws kit::FileError (the event is then lost; the log stays usable).
  asio::awaitable<void> append(Event event);

 private:
  asio::awaitable<void> doAppend(Event event);

  BoundedLineFile file_;  // touched only on the strand
};

extern template class BoundedEventLog<Orvane28DrawRaceEvent>;
extern template class BoundedEventLog<Orvane28StartupPeriodVerificationEvent>;

}  // namespace detail

// The draw race log: one JSON line per draw race event, rotated to one previous file at its bound.
// An actor: appends never interleave. Each file has exactly one log object.
class Orvane28SharedFactsEventLog : public detail::BoundedEventLog<Orvane28DrawRaceEvent> {
 public:
  using BoundedEventLog::BoundedEventLog;

  // A sink for the draw race gate that appends to `log`; a failed append is written to the
  // diagnostic log ("[shared-facts] drawRaceLogAppendFailed …") and the event dropped, since the sink
  // cannot fail.
  static Orvane28DrawRaceEventSink sinkFor(std::shared_ptr<Orvane28SharedFactsEventLog> log);
};

// The start-up period verification log: the same shape as the draw race log, for its own events.
class Orvane28StartupPeriodVerificationEventLog : public detail::BoundedEventLog<Orvane28StartupPeriodVerificationEvent> {
 public:
  using BoundedEventLog::BoundedEventLog;
};

}  // namespace orv::foundation
