#include "history/Orvane2HistoryEventLog.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "foundation/Orvane28BusinessDay.h"
#include "foundation/Orvane28SharedFactsEventLog.h"
#include "kit/DiagnosticLog.h"
#include "kit/Json.h"
#include "kit/Regex.h"
#include "kit/Text.h"
#include "kit/TimeZone.h"

namespace orv::history {

namespace {

constexpr std::array<std::string_view, Orvane2HistoryEventLog::kEventCount> kEventNames = {
    "runtime_start",
    "hedge_observed",
    "response_rejected",
    "expected_recovery_lifecycle",
    "official_break_skipped",
    "official_break_resumed",
    "latest_request_started",
    "latest_request_succeeded",
    "latest_request_failed",
    "persist_failed",
    "latest_published",
    "latest_publish_rejected",
    "latest_publish_invalid_numbers",
    "validation_rejected",
    "duplicate_skipped",
    "conflict_detected",
    "temporary_inserted",
    "gap_detected",
    "backfill_started",
    "backfill_page_received",
    "backfill_completed",
    "backfill_incomplete",
    "backfill_failed",
    "backfill_yielded",
    "backfill_cancelled",
    "merge_started",
    "merge_completed",
    "merge_failed",
    "integrity_check_passed",
    "integrity_check_failed",
    "backup_completed",
    "backup_failed",
    "restore_started",
    "restore_completed",
    "restore_failed",
    "gap_scan_latest_failed",
    "gap_scan_base_max_failed",
    "gap_scan_empty_base",
    "counts_refresh_failed",
    "error_acknowledged",
};

const std::optional<kit::Regex>& userRegex() {
  static const std::optional<kit::Regex> regex = []() -> std::optional<kit::Regex> {
    try {
      return kit::Regex::compile(R"(/Users/[^/\n]+)");
    } catch (const kit::Error&) {
      return std::nullopt;
    }
  }();
  return regex;
}

const std::optional<kit::Regex>& pathRegex() {
  static const std::optional<kit::Regex> regex = []() -> std::optional<kit::Regex> {
    try {
      return kit::Regex::compile(R"((?:file://)?~?(?:/[^/\s]+){2,}/?)");
    } catch (const kit::Error&) {
      return std::nullopt;
    }
  }();
  return regex;
}

// The civil date of a day count since 1970-01-01.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

std::mutex writersMutex;
std::map<std::filesystem::path, std::weak_ptr<Orvane2HistoryEventLog::Writer>>& writers() {
  static std::map<std::filesystem::path, std::weak_ptr<Orvane2HistoryEventLog::Writer>> map;
  return map;
}

}  // namespace

// The one writer of a file, shared by every log of that path in the process.
struct Orvane2HistoryEventLog::Writer {
  Writer(const std::filesystem::path& path, kit::FileSystem& fileSystem)
      : file(path, static_cast<std::int64_t>(maximumFileBytes), fileSystem) {}
  std::mutex mutex;
  foundation::detail::BoundedLineFile file;
};

Orvane2HistoryEventLog::Orvane2HistoryEventLog(asio::any_io_executor executor, const std::filesystem::path& directory,
                                               kit::Clock& clock, kit::FileSystem& fileSystem)
    : kit::Actor(std::move(executor)), url_(directory / fileName), clock_(&clock), fileSystem_(&fileSystem) {
  std::lock_guard lock(writersMutex);
  auto& map = writers();
  std::erase_if(map, [](const auto& entry) { return entry.second.expired(); });
  if (auto existing = map[url_].lock()) {
    writer_ = std::move(existing);
  } else {
    writer_ = std::make_shared<Writer>(url_, fileSystem);
    map[url_] = writer_;
  }
}

Orvane2HistoryEventLog::~Orvane2HistoryEventLog() = default;

std::filesystem::path Orvane2HistoryEventLog::previousFileURL() const { return writer_->file.previousPath(); }

std::string_view Orvane2HistoryEventLog::toString(Event event) {
  return kEventNames[static_cast<std::size_t>(event)];
}

std::optional<Orvane2HistoryEventLog::Event> Orvane2HistoryEventLog::parseEvent(std::string_view rawValue) {
  for (std::size_t i = 0; i < kEventNames.size(); ++i) {
    if (kEventNames[i] == rawValue) return static_cast<Event>(i);
  }
  return std::nullopt;
}

std::string Orvane2HistoryEventLog::redactSensitiveText(std::string_view text) {
  std::string result(text);
  if (const auto& regex = userRegex()) result = regex->replaceAll(result, "/Users/<user>");
  if (const auto& regex = pathRegex()) result = regex->replaceAll(result, "<path>");
  return result;
}

std::optional<std::string> Orvane2HistoryEventLog::timestamp(kit::Instant at) {
  const auto& zone = foundation::Orvane28BusinessDay::beijingZone();
  if (!zone || !std::isfinite(at.secondsSince1970) || std::fabs(at.secondsSince1970) > 1e15) return std::nullopt;
  const auto instant = static_cast<std::int64_t>(std::floor(at.secondsSince1970));
  const std::int32_t offset = zone->utcOffsetAt(instant);
  const std::int64_t local = instant + offset;
  const std::int64_t days = floorDiv(local, 86400);
  const std::int64_t secondOfDay = local - days * 86400;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civilFromDays(days, year, month, day);
  if (year < 0 || year > 9999) return std::nullopt;
  const std::int32_t magnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld%c%02d:%02d", static_cast<long long>(year),
                month, day, static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
                static_cast<long long>(secondOfDay % 60), offset < 0 ? '-' : '+', magnitude / 3600,
                magnitude / 60 % 60);
  return std::string(text);
}

asio::awaitable<void> Orvane2HistoryEventLog::log(Event event, std::map<std::string, std::string> fields) {
  return onStrand(doLog(event, std::move(fields)));
}

asio::awaitable<void> Orvane2HistoryEventLog::doLog(Event event, std::map<std::string, std::string> fields) {
  const std::string_view name = toString(event);
  if (!kit::allowsEvent(kit::DiagnosticLogSwitch::current(), name)) co_return;
  try {
    const auto at = timestamp(clock_->now());
    if (!at) co_return;  // no Beijing time without its zone data; never another zone
    std::map<std::string, std::string> line;
    line["event"] = std::string(name);
    line["at"] = *at;
    for (const auto& [key, value] : fields) {
      const std::string lowered = kit::text::toLower(key);
      bool forbidden = false;
      for (auto part : forbiddenKeySubstrings) forbidden = forbidden || lowered.find(part) != std::string::npos;
      if (forbidden) continue;
      line[key] = kit::text::graphemePrefix(redactSensitiveText(value), maxValueLength);
    }
    append(line);
  } catch (...) {
    // The diary never fails its caller: a line that cannot be made is dropped.
  }
  co_return;
}

void Orvane2HistoryEventLog::append(const std::map<std::string, std::string>& line) {
  auto object = kit::json::Value::object();
  for (const auto& [key, value] : line) object.set(key, kit::json::Value(value));
  kit::json::WriteOptions options;
  options.sortKeys = true;
  std::string bytes;
  try {
    bytes = kit::json::write(object, options);
  } catch (const kit::json::Error&) {
    return;  // a value that is not UTF-8
  }
  bytes.push_back('\n');
  std::lock_guard lock(writer_->mutex);
  try {
    writer_->file.append(bytes);
  } catch (const std::exception&) {
    // An unopenable or unwritable file drops the line; the lines written before stay.
  }
}

}  // namespace orv::history
