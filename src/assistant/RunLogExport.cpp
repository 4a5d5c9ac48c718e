#include "assistant/RunLogExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "assistant/RedactedLogText.h"
#include "kit/Json.h"
#include "kit/Text.h"

namespace orv::assistant {

namespace {

// The bytes of a log file, at most the last `maximumBytesPerFile` of it from its first whole line;
// nothing when it cannot be read. Never through a symbolic link.
std::optional<std::string> readLogBytes(const std::filesystem::path& path, kit::FileSystem& fs) {
  int fd = fs.open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  while (fd == -EINTR) fd = fs.open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  struct Closer {
    kit::FileSystem& fs;
    int fd;
    ~Closer() { fs.close(fd); }
  } closer{fs, fd};
  kit::FileStatus status;
  if (fs.fstat(fd, status) < 0 || status.type != kit::FileType::regular) return std::nullopt;
  std::size_t wanted = static_cast<std::size_t>(status.size);
  bool cut = false;
  if (status.size > RunLogExport::maximumBytesPerFile) {
    // One byte more than the window: when it is a "\n", the window starts on a whole line.
    wanted = RunLogExport::maximumBytesPerFile + 1;
    if (::lseek(fd, static_cast<off_t>(status.size - wanted), SEEK_SET) < 0) return std::nullopt;
    cut = true;
  }
  std::string bytes(wanted, '\0');
  std::size_t got = 0;
  while (got < wanted) {
    const std::int64_t result = fs.read(fd, bytes.data() + got, wanted - got);
    if (result == -EINTR) continue;
    if (result < 0) return std::nullopt;
    if (result == 0) break;
    got += static_cast<std::size_t>(result);
  }
  bytes.resize(got);
  if (cut) {
    const std::size_t firstBreak = bytes.find('\n');
    bytes = firstBreak == std::string::npos ? std::string() : bytes.substr(firstBreak + 1);
  }
  return bytes;
}

std::optional<double> numberValue(std::string_view numberText) {
  double value = 0;
  const auto [end, error] = std::from_chars(numberText.data(), numberText.data() + numberText.size(), value);
  if (error != std::errc() || end != numberText.data() + numberText.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<kit::Instant> timestampOf(const kit::json::Value& object) {
  for (const std::string_view key : {"at", "timestamp"}) {
    const kit::json::Value* value = object.find(key);
    if (!value) continue;
    std::optional<kit::Instant> at;
    if (value->isString()) {
      at = RunLogTimestamp::date(value->asString());
    } else if (value->isNumber()) {
      if (const auto seconds = numberValue(value->numberText())) at = kit::Instant::fromSince2001(*seconds);
    }
    // A time the document cannot show is no time.
    if (at && RunLogTimestamp::isWritable(*at)) return at;
  }
  return std::nullopt;
}

std::string writtenTime(kit::Instant at) {
  return RunLogTimestamp::isWritable(at) ? RunLogTimestamp::string(at) : std::string("-");
}

void exportCivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  year = static_cast<std::int64_t>(yearOfEra) + era * 400;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  month = shifted < 10 ? shifted + 3 : shifted - 9;
  if (month <= 2) ++year;
}

std::optional<std::string> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace

std::string RunLogExport::Entry::line() const {
  std::string result = writtenTime(at) + " | " + ExecutorLogFields::scrub(source) + " | " +
                       ExecutorLogFields::scrub(event);
  const ExecutorLogFields filtered(fields);
  if (filtered.isEmpty()) return result;
  result += " | ";
  bool first = true;
  for (const auto& [key, value] : filtered.storage()) {
    if (!first) result.push_back(' ');
    first = false;
    // A key is shown scrubbed too: a line break in it would start a forged line.
    result += ExecutorLogFields::scrub(key) + "=" + value;
  }
  return result;
}

std::optional<RunLogExport::Entry> RunLogExport::parse(std::string_view line, std::string_view source) {
  kit::json::Value object;
  try {
    object = kit::json::parse(line);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!object.isObject()) return std::nullopt;
  const kit::json::Value* name = object.find("event");
  if (!name || !name->isString()) name = object.find("name");
  if (!name || !name->isString()) return std::nullopt;
  const auto at = timestampOf(object);
  if (!at) return std::nullopt;
  std::map<std::string, std::string> fields;
  if (const kit::json::Value* given = object.find("fields"); given && given->isObject()) {
    for (const auto& [key, value] : given->asObject()) {
      if (value.isString()) {
        fields[key] = value.asString();
      } else if (value.isNumber()) {
        fields[key] = value.numberText();
      } else if (value.isBool()) {
        fields[key] = value.asBool() ? "1" : "0";
      }
    }
  }
  Entry entry;
  entry.at = *at;
  entry.source = std::string(source);
  entry.event = ExecutorLogFields::scrub(name->asString());
  entry.fields = ExecutorLogFields(fields).storage();
  return entry;
}

std::vector<RunLogExport::Entry> RunLogExport::entries(const std::filesystem::path& fileURL, std::string_view source,
                                                       kit::Instant since, kit::FileSystem& fileSystem) {
  std::vector<Entry> result;
  for (const auto& path : {std::filesystem::path(fileURL.native() + ".1"), fileURL}) {
    const auto bytes = readLogBytes(path, fileSystem);
    if (!bytes || !kit::text::isValidUtf8(*bytes)) continue;
    std::string_view rest = *bytes;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view piece = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (piece.empty()) continue;
      if (auto entry = parse(piece, source); entry && entry->at >= since) result.push_back(std::move(*entry));
    }
  }
  return result;
}

std::vector<RunLogExport::Entry> RunLogExport::merged(const std::optional<std::filesystem::path>& executorURL,
                                                      const std::optional<std::filesystem::path>& historyURL,
                                                      const std::optional<std::filesystem::path>& platformURL,
                                                      kit::Instant since, kit::FileSystem& fileSystem) {
  std::vector<Entry> all;
  const std::pair<const std::optional<std::filesystem::path>*, std::string_view> sources[] = {
      {&executorURL, "executor"}, {&historyURL, "history"}, {&platformURL, "platform"}};
  for (const auto& [url, source] : sources) {
    if (!*url) continue;
    auto found = entries(**url, source, since, fileSystem);
    all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  // Stable by time: equal times keep the order of the sources and of the lines.
  std::vector<std::size_t> order(all.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    if (all[a].at != all[b].at) return all[a].at < all[b].at;
    return a < b;
  });
  std::vector<Entry> sorted;
  sorted.reserve(all.size());
  for (const std::size_t i : order) sorted.push_back(std::move(all[i]));
  return sorted;
}

std::string RunLogExport::render(const std::vector<Entry>& entries, kit::Instant since, kit::Instant now) {
  std::string document;
  document += heading;
  document += "\n# 区间：" + writtenTime(since) + " → " + writtenTime(now) + "\n";
  document += "# 每行格式：时间 | 来源 | 事件 | 字段=值 …\n";
  document += "# 条数：" + std::to_string(entries.size()) + "\n";
  document += "\n";
  for (const auto& entry : entries) {
    document += entry.line();
    document += "\n";
  }
  return document;
}

std::optional<kit::TimeZone> RunLogExport::machineZone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view name = tz;
    if (name.front() == ':') name.remove_prefix(1);
    try {
      if (!name.empty() && name.front() == '/') {
        if (const auto bytes = fileBytes(std::filesystem::path(name))) return kit::TimeZone::fromTzif(std::string(name), *bytes);
      } else if (!name.empty()) {
        return kit::TimeZone::locate(name);
      }
    } catch (const std::exception&) {
      // Not a zone this machine has: the system's own zone below.
    }
  }
  try {
    if (const auto bytes = fileBytes("/etc/localtime")) return kit::TimeZone::fromTzif("localtime", *bytes);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

namespace {

std::int64_t wholeSeconds(kit::Instant now) {
  const double seconds = std::isfinite(now.secondsSince1970) ? now.secondsSince1970 : 0.0;
  return static_cast<std::int64_t>(std::floor(std::clamp(seconds, -1e13, 1e13)));
}

std::string fileNameAtLocalTime(std::int64_t local) {
  const std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
  const std::int64_t secondOfDay = local - days * 86400;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  exportCivilFromDays(days, year, month, day);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld%02u%02u-%02lld%02lld", static_cast<long long>(year), month, day,
                static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60));
  return "运行日志-" + std::string(text) + ".txt";
}

}  // namespace

std::string RunLogExport::suggestedFileName(kit::Instant now, const kit::TimeZone& zone) {
  return fileNameAtLocalTime(zone.localTime(wholeSeconds(now)));
}

std::string RunLogExport::suggestedFileName(kit::Instant now) {
  if (const auto zone = machineZone()) return suggestedFileName(now, *zone);
  return fileNameAtLocalTime(wholeSeconds(now));
}

}  // namespace orv::assistant
