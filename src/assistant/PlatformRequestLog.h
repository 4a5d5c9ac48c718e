#pragma once

// The diagnostic trace of requests made to the betting platform: one JSON line per request in
// "platform-requests.jsonl" under "<data root>/OrvaneAssistantNative", rotated to ".1" above 16 MiB.
// Every text that reaches the file is a short ASCII token with addresses removed, so the file holds no
// credentials, no query parameters and no more than the last 12 characters of an account. How much
// is written follows the diagnostic level: nothing at off, failures at errorsOnly, all at verbose.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/AccountInstanceID.h"
#include "kit/Actor.h"
#include "kit/DiagnosticLog.h"
#include "kit/FileSystem.h"
#include "kit/Instant.h"

namespace orv::assistant {

// One request, its texts reduced at construction.
struct PlatformRequestRecord {
  static constexpr std::size_t maximumPathLength = 120;
  static constexpr std::size_t maximumReasonLength = 48;
  static constexpr std::size_t maximumRouteLength = 32;
  static constexpr std::size_t maximumLotteryLength = 16;
  static constexpr std::size_t redactedAccountLength = 12;
  static constexpr std::int64_t maximumElapsedMilliseconds = 3'600'000;
  static constexpr std::int64_t maximumBytes = 100'000'000;
  // What a token keeps; every other scalar becomes "_".
  static constexpr std::string_view allowedScalars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.:/-";

  // Never fails: texts are reduced, numbers clamped (elapsed to 0 … 3,600,000, bytes to −1 …
  // 100,000,000, −1 standing for no size).
  PlatformRequestRecord(std::string_view account, std::string_view route, std::string_view api,
                        std::string_view lottery, kit::Instant startedAt,
                        std::optional<std::int64_t> elapsedMilliseconds, bool ok, std::string_view reason,
                        std::optional<std::int64_t> bytes);

  // Addresses → placeholder, every scalar outside `allowedScalars` → "_", then the first `limit`
  // characters.
  static std::string token(std::string_view text, std::size_t limit);
  // The path of an absolute address (percent-decoded), else the trimmed text, cut before the first
  // "?" or "#", as a token of at most 120 characters.
  static std::string pathOnly(std::string_view text);
  // The last 12 characters of the identifier.
  static std::string redacted(const foundation::AccountInstanceID& account);

  std::string account;
  std::string route;
  std::string api;
  std::string lottery;
  kit::Instant startedAt;
  std::optional<std::int64_t> elapsedMilliseconds;
  bool ok = false;
  std::string reason;
  std::optional<std::int64_t> bytes;

  friend bool operator==(const PlatformRequestRecord&, const PlatformRequestRecord&) = default;
};

// Named points inside the log's writes where a crash test may end the process. Nothing installs a
// hook in the program, so reaching a point costs one atomic load.
namespace PlatformRequestLogCrashPoint {

using Hook = void (*)(std::string_view point);

// A write of a batch transferred only part of its bytes (reached after each short write).
inline constexpr std::string_view writeCutShort = "request_log_write_cut_short";
// The file was renamed over ".1"; the new file does not exist yet.
inline constexpr std::string_view rotated = "request_log_rotated";

void install(Hook hook) noexcept;
void reach(std::string_view point) noexcept;

}  // namespace PlatformRequestLogCrashPoint

struct PlatformRequestLogOptions {
  // The file to write; absent: the default file below `dataRoot`.
  std::optional<std::filesystem::path> fileURL;
  // Absent: the program's data root of the process environment.
  std::optional<std::filesystem::path> dataRoot;
  kit::FileSystem* fileSystem = nullptr;  // the real one when null
  // The diagnostic level; DiagnosticLogSwitch::current() when empty.
  std::function<kit::DiagnosticLogLevel()> level;
};

// The log: a serial actor. No operation reports an error; a batch that cannot be written is lost and
// the next one is tried afresh.
class PlatformRequestLog : public kit::Actor {
 public:
  static constexpr std::uint64_t maximumBytes = 16'777'216;
  static constexpr std::size_t cadenceKeyCapacity = 512;
  static constexpr std::string_view successEvent = "platform_request";
  static constexpr std::string_view failureEvent = "platform_request_failed";
  static constexpr std::string_view folderName = "OrvaneAssistantNative";
  static constexpr std::string_view fileName = "platform-requests.jsonl";

  using Options = PlatformRequestLogOptions;

  explicit PlatformRequestLog(asio::any_io_executor executor, Options options = {});

  // The process-wide log on its own serial thread, made once with the default file.
  static PlatformRequestLog& shared();

  // "<data root>/OrvaneAssistantNative/platform-requests.jsonl", the folder made 0700 on the way;
  // nothing when the data root cannot be found or the folder cannot be made.
  static std::optional<std::filesystem::path> defaultFileURL(const std::optional<std::filesystem::path>& dataRoot = {},
                                                             kit::FileSystem& fileSystem = kit::FileSystem::real());
  // The older generation beside a log file.
  static std::filesystem::path rotatedFileURL(const std::filesystem::path& fileURL);

  // The JSON line of a record without its "\n"; nothing when it cannot be written.
  static std::optional<std::string> line(const PlatformRequestRecord& record,
                                         std::optional<std::int64_t> sincePreviousMilliseconds);

  // The file written, resolved on first use and then fixed.
  asio::awaitable<std::optional<std::filesystem::path>> fileURL();
  asio::awaitable<void> record(PlatformRequestRecord record);
  // Filters by level, moves the cadence table and appends the batch's lines in one write.
  asio::awaitable<void> record(std::vector<PlatformRequestRecord> batch);

 private:
  asio::awaitable<std::optional<std::filesystem::path>> doFileURL();
  asio::awaitable<void> doRecord(std::vector<PlatformRequestRecord> batch);
  const std::optional<std::filesystem::path>& resolved();
  void remember(const std::string& key, kit::Instant at);
  void append(const std::string& text, const std::filesystem::path& file);
  void rotateIfNeeded(const std::filesystem::path& file);

  Options options_;
  kit::FileSystem* fs_;
  bool isResolved_ = false;
  std::optional<std::filesystem::path> resolvedFileURL_;
  std::unordered_map<std::string, kit::Instant> previousStartByKey_;
};

}  // namespace orv::assistant
