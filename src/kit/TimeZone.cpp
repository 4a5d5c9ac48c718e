#include "kit/TimeZone.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace orv::kit {
namespace {

using Seconds = std::int64_t;
using Wide = __int128;

constexpr Seconds kDaySeconds = 86400;
// 400 Gregorian years: the calendar, weekdays included, repeats after exactly this many days, and so
// does every footer rule.
constexpr Seconds kRuleCycle = 146097 * kDaySeconds;
// UTC offsets a zone file may hold (-24:59:59 to +25:59:59).
constexpr std::int32_t kLowestOffset = -89999;
constexpr std::int32_t kHighestOffset = 93599;
constexpr std::size_t kLargestZoneFile = 1 << 20;

Seconds floorDivide(Seconds a, Seconds b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

Seconds clampToSeconds(Wide value) {
  if (value < static_cast<Wide>(TimeZone::kBeginningOfTime)) return TimeZone::kBeginningOfTime;
  if (value > static_cast<Wide>(TimeZone::kEndOfTime)) return TimeZone::kEndOfTime;
  return static_cast<Seconds>(value);
}

bool leapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(std::int64_t y, int m) {
  static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : lengths[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = floorDivide(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// 0 for Sunday to 6 for Saturday; 1970-01-01 was a Thursday.
int weekdayOfDays(std::int64_t days) { return static_cast<int>(days + 4 - floorDivide(days + 4, 7) * 7); }

// ---- the footer's POSIX TZ rule -------------------------------------------------------------------

class RuleReader {
 public:
  explicit RuleReader(std::string_view text) : text_(text) {}

  bool atEnd() const { return position_ == text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[position_]; }
  bool take(char c) {
    if (peek() != c || atEnd()) return false;
    ++position_;
    return true;
  }

  // A zone name: three or more letters, or "<" three or more letters, digits, "+" or "-" and ">".
  std::optional<std::string> name() {
    std::size_t begin = position_;
    if (take('<')) {
      begin = position_;
      while (!atEnd() && (isAlpha(peek()) || isDigit(peek()) || peek() == '+' || peek() == '-')) ++position_;
      const auto length = position_ - begin;
      if (!take('>') || length < 3) return std::nullopt;
      return std::string(text_.substr(begin, length));
    }
    while (!atEnd() && isAlpha(peek())) ++position_;
    if (position_ - begin < 3) return std::nullopt;
    return std::string(text_.substr(begin, position_ - begin));
  }

  // A number of one to three digits.
  std::optional<int> number() {
    int value = 0;
    int digits = 0;
    while (!atEnd() && isDigit(peek()) && digits < 3) {
      value = value * 10 + (peek() - '0');
      ++position_;
      ++digits;
    }
    if (digits == 0 || (!atEnd() && isDigit(peek()))) return std::nullopt;
    return value;
  }

  // [+|-]hh[:mm[:ss]] with hh up to `maxHours`.
  std::optional<std::int32_t> duration(int maxHours) {
    const bool negative = peek() == '-';
    if (negative || peek() == '+') ++position_;
    const auto hours = number();
    if (!hours || *hours > maxHours) return std::nullopt;
    std::int32_t total = *hours * 3600;
    if (take(':')) {
      const auto minutes = number();
      if (!minutes || *minutes > 59) return std::nullopt;
      total += *minutes * 60;
      if (take(':')) {
        const auto seconds = number();
        if (!seconds || *seconds > 59) return std::nullopt;
        total += *seconds;
      }
    }
    return negative ? -total : total;
  }

  std::optional<PosixTimeZoneRule::Date> date() {
    using Kind = PosixTimeZoneRule::Date::Kind;
    PosixTimeZoneRule::Date date;
    if (take('M')) {
      const auto month = number();
      if (!month || *month < 1 || *month > 12 || !take('.')) return std::nullopt;
      const auto week = number();
      if (!week || *week < 1 || *week > 5 || !take('.')) return std::nullopt;
      const auto weekday = number();
      if (!weekday || *weekday > 6) return std::nullopt;
      date.kind = Kind::monthWeekDay;
      date.month = *month;
      date.week = *week;
      date.weekday = *weekday;
    } else if (take('J')) {
      const auto day = number();
      if (!day || *day < 1 || *day > 365) return std::nullopt;
      date.kind = Kind::julianNoLeap;
      date.day = *day;
    } else {
      const auto day = number();
      if (!day || *day > 365) return std::nullopt;
      date.kind = Kind::dayOfYear;
      date.day = *day;
    }
    if (take('/')) {
      const auto time = duration(167);
      if (!time) return std::nullopt;
      date.secondsOfDay = *time;
    }
    return date;
  }

 private:
  static bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  std::string_view text_;
  std::size_t position_ = 0;
};

// Midnight (local) of the rule date in year y, as days since 1970-01-01.
std::int64_t dayOfRule(const PosixTimeZoneRule::Date& date, std::int64_t y) {
  using Kind = PosixTimeZoneRule::Date::Kind;
  const auto january1 = daysFromCivil(y, 1, 1);
  switch (date.kind) {
    case Kind::julianNoLeap:
      return january1 + date.day - 1 + (leapYear(y) && date.day >= 60 ? 1 : 0);
    case Kind::dayOfYear:
      return january1 + date.day;
    case Kind::monthWeekDay:
      break;
  }
  const auto first = daysFromCivil(y, date.month, 1);
  auto day = first + (date.weekday - weekdayOfDays(first) + 7) % 7 + 7 * (date.week - 1);
  while (day >= first + daysInMonth(y, date.month)) day -= 7;
  return day;
}

// ---- zone files ---------------------------------------------------------------------------------

[[noreturn]] void malformed(std::string_view identifier, std::string_view why) {
  throw TimeZoneError("timeZoneMalformed", std::string(identifier) + ": " + std::string(why));
}

class TzifReader {
 public:
  TzifReader(std::string_view identifier, std::string_view bytes) : identifier_(identifier), bytes_(bytes) {}

  std::string_view take(std::uint64_t count) {
    if (count > bytes_.size() - position_) malformed(identifier_, "the zone file is cut short");
    const auto piece = bytes_.substr(position_, static_cast<std::size_t>(count));
    position_ += static_cast<std::size_t>(count);
    return piece;
  }
  std::int64_t bigEndian(int width) {
    const auto piece = take(static_cast<std::uint64_t>(width));
    std::uint64_t value = 0;
    for (const char c : piece) value = (value << 8) | static_cast<unsigned char>(c);
    if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return static_cast<std::int64_t>(value);
  }
  std::string_view rest() const { return bytes_.substr(position_); }

 private:
  std::string_view identifier_;
  std::string_view bytes_;
  std::size_t position_ = 0;
};

struct TzifHeader {
  char version = 0;
  std::uint64_t isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;
};

TzifHeader readHeader(TzifReader& reader, std::string_view identifier) {
  if (reader.take(4) != "TZif") malformed(identifier, "not a zone file");
  TzifHeader header;
  header.version = reader.take(1)[0];
  reader.take(15);
  header.isutcnt = static_cast<std::uint32_t>(reader.bigEndian(4));
  header.isstdcnt = static_cast<std::uint32_t>(reader.bigEndian(4));
  header.leapcnt = static_cast<std::uint32_t>(reader.bigEndian(4));
  header.timecnt = static_cast<std::uint32_t>(reader.bigEndian(4));
  header.typecnt = static_cast<std::uint32_t>(reader.bigEndian(4));
  header.charcnt = static_cast<std::uint32_t>(reader.bigEndian(4));
  return header;
}

void skipBlock(TzifReader& reader, const TzifHeader& h, int timeWidth) {
  reader.take(h.timecnt * static_cast<std::uint64_t>(timeWidth) + h.timecnt + h.typecnt * 6 + h.charcnt +
              h.leapcnt * static_cast<std::uint64_t>(timeWidth + 4) + h.isstdcnt + h.isutcnt);
}

std::mutex& cacheMutex() {
  static std::mutex mutex;
  return mutex;
}

bool isZoneName(std::string_view identifier) {
  if (identifier.empty() || identifier.size() > 255 || identifier.front() == '/') return false;
  std::size_t begin = 0;
  while (begin <= identifier.size()) {
    const auto slash = std::min(identifier.find('/', begin), identifier.size());
    const auto part = identifier.substr(begin, slash - begin);
    if (part.empty() || part == "." || part == "..") return false;
    for (const char c : part) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '+' || c == '.';
      if (!ok) return false;
    }
    begin = slash + 1;
  }
  return true;
}

}  // namespace

TimeZoneError::TimeZoneError(std::string code, std::string message)
    : Error(std::move(code), std::move(message)) {}

std::optional<PosixTimeZoneRule> PosixTimeZoneRule::parse(std::string_view text) {
  RuleReader reader(text);
  PosixTimeZoneRule rule;
  auto standardName = reader.name();
  if (!standardName) return std::nullopt;
  rule.standardName = std::move(*standardName);
  const auto standardOffset = reader.duration(24);
  if (!standardOffset) return std::nullopt;
  rule.standardOffsetSeconds = -*standardOffset;
  if (reader.atEnd()) return rule;
  auto daylightName = reader.name();
  if (!daylightName) return std::nullopt;
  rule.daylightName = std::move(*daylightName);
  rule.daylightOffsetSeconds = rule.standardOffsetSeconds + 3600;
  if (!reader.atEnd() && reader.peek() != ',') {
    const auto daylightOffset = reader.duration(24);
    if (!daylightOffset) return std::nullopt;
    rule.daylightOffsetSeconds = -*daylightOffset;
  }
  if (reader.atEnd()) {
    // No dates: the C library's default, the United States rule.
    rule.start = {Date::Kind::monthWeekDay, 3, 2, 0, 0, 7200};
    rule.end = {Date::Kind::monthWeekDay, 11, 1, 0, 0, 7200};
    return rule;
  }
  if (!reader.take(',')) return std::nullopt;
  const auto start = reader.date();
  if (!start || !reader.take(',')) return std::nullopt;
  const auto end = reader.date();
  if (!end || !reader.atEnd()) return std::nullopt;
  rule.start = *start;
  rule.end = *end;
  return rule;
}

// ---- the zone's data ------------------------------------------------------------------------------

struct TimeZone::Data {
  struct Type {
    std::int32_t offset = 0;
    bool isDaylightSaving = false;
    std::string abbreviation;
  };

  std::string identifier;
  std::string footer;
  std::vector<Seconds> times;         // listed transitions, ascending
  std::vector<std::uint16_t> typeOf;  // the type each listed transition starts
  std::vector<Type> types;            // the file's types, then the footer's standard and daylight types
  std::size_t typeBeforeFirst = 0;    // the type before the first listed transition

  bool hasRule = false;
  std::size_t standardType = 0;
  std::size_t daylightType = 0;
  // The footer's transitions within one rule cycle from 1970-01-01T00:00:00Z, and whether daylight
  // saving holds after each. Without any, `alwaysDaylight` says which type holds throughout.
  std::vector<Seconds> cycleTimes;
  std::vector<bool> cycleDaylight;
  bool alwaysDaylight = false;

  std::int32_t largestOffset = 0;  // largest |UTC offset| of any type

  Period period(Seconds begin, Seconds end, std::size_t type) const {
    const auto& t = types[type];
    return {begin, end, t.offset, t.isDaylightSaving, t.abbreviation};
  }

  Period rulePeriod(Seconds instant) const {
    if (cycleTimes.empty())
      return period(kBeginningOfTime, kEndOfTime, alwaysDaylight ? daylightType : standardType);
    const Seconds within = instant - floorDivide(instant, kRuleCycle) * kRuleCycle;
    const Wide shift = static_cast<Wide>(instant) - within;
    const auto next = std::upper_bound(cycleTimes.begin(), cycleTimes.end(), within);
    const auto count = static_cast<std::ptrdiff_t>(cycleTimes.size());
    const auto index = std::distance(cycleTimes.begin(), next);
    const Wide begin = index > 0 ? static_cast<Wide>(cycleTimes[index - 1])
                                 : static_cast<Wide>(cycleTimes.back()) - kRuleCycle;
    const Wide end = index < count ? static_cast<Wide>(cycleTimes[index])
                                   : static_cast<Wide>(cycleTimes.front()) + kRuleCycle;
    const bool daylight = cycleDaylight[static_cast<std::size_t>(index > 0 ? index - 1 : count - 1)];
    return period(clampToSeconds(begin + shift), clampToSeconds(end + shift),
                  daylight ? daylightType : standardType);
  }

  Period periodAt(Seconds instant) const {
    const auto n = times.size();
    if (n > 0 && instant < times.front()) return period(kBeginningOfTime, times.front(), typeBeforeFirst);
    if (n > 0 && (instant < times.back() || !hasRule)) {
      const auto next = std::upper_bound(times.begin(), times.end(), instant);
      const auto index = static_cast<std::size_t>(std::distance(times.begin(), next)) - 1;
      return period(times[index], index + 1 < n ? times[index + 1] : kEndOfTime, typeOf[index]);
    }
    if (!hasRule) return period(kBeginningOfTime, kEndOfTime, typeBeforeFirst);
    auto result = rulePeriod(instant);
    if (n > 0 && result.begin < times.back()) result.begin = times.back();
    return result;
  }

  void buildRuleCycle(const PosixTimeZoneRule& rule) {
    hasRule = true;
    types.push_back({rule.standardOffsetSeconds, false, rule.standardName});
    standardType = types.size() - 1;
    if (!rule.hasDaylightSaving()) return;
    types.push_back({rule.daylightOffsetSeconds, true, rule.daylightName});
    daylightType = types.size() - 1;

    // Daylight saving of every year that touches the cycle, as intervals; their union is the rule.
    constexpr std::int64_t kFirstYear = 1966;
    constexpr std::int64_t kLastYear = 1970 + 400 + 3;
    std::vector<std::pair<Seconds, Seconds>> starts;  // (start of year y, end of year y)
    for (auto y = kFirstYear; y <= kLastYear + 1; ++y) {
      starts.emplace_back(
          dayOfRule(rule.start, y) * kDaySeconds + rule.start.secondsOfDay - rule.standardOffsetSeconds,
          dayOfRule(rule.end, y) * kDaySeconds + rule.end.secondsOfDay - rule.daylightOffsetSeconds);
    }
    std::vector<std::pair<Seconds, Seconds>> intervals;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
      const auto [start, end] = starts[i];
      if (start < end) {
        intervals.emplace_back(start, end);
      } else if (end < start) {
        intervals.emplace_back(start, starts[i + 1].second);  // the southern hemisphere: into next year
      }
    }
    std::sort(intervals.begin(), intervals.end());
    std::vector<std::pair<Seconds, Seconds>> merged;
    for (const auto& interval : intervals) {
      if (interval.second <= interval.first) continue;
      if (!merged.empty() && interval.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, interval.second);
      } else {
        merged.push_back(interval);
      }
    }
    for (const auto& [start, end] : merged) {
      if (start >= 0 && start < kRuleCycle) {
        cycleTimes.push_back(start);
        cycleDaylight.push_back(true);
      }
      if (end >= 0 && end < kRuleCycle) {
        cycleTimes.push_back(end);
        cycleDaylight.push_back(false);
      }
      if (start < 0 && end >= kRuleCycle) alwaysDaylight = true;
    }
  }
};

TimeZone::TimeZone(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

TimeZone TimeZone::fromTzif(std::string identifier, std::string_view bytes) {
  auto data = std::make_shared<Data>();
  data->identifier = std::move(identifier);
  const std::string_view name = data->identifier;
  TzifReader reader(name, bytes);
  auto header = readHeader(reader, name);
  int timeWidth = 4;
  if (header.version != '\0') {
    skipBlock(reader, header, 4);
    header = readHeader(reader, name);
    timeWidth = 8;
  }
  if (header.typecnt == 0 || header.typecnt > 256) malformed(name, "the zone file has no usable types");
  for (std::uint64_t i = 0; i < header.timecnt; ++i) {
    const auto time = reader.bigEndian(timeWidth);
    if (!data->times.empty() && time <= data->times.back())
      malformed(name, "the transitions are out of order");
    data->times.push_back(time);
  }
  for (std::uint64_t i = 0; i < header.timecnt; ++i) {
    const auto type = static_cast<unsigned char>(reader.take(1)[0]);
    if (type >= header.typecnt) malformed(name, "a transition names a type the file does not have");
    data->typeOf.push_back(type);
  }
  std::vector<std::uint64_t> designations;
  for (std::uint64_t i = 0; i < header.typecnt; ++i) {
    Data::Type type;
    const auto offset = reader.bigEndian(4);
    if (offset < kLowestOffset || offset > kHighestOffset) malformed(name, "a UTC offset is out of range");
    type.offset = static_cast<std::int32_t>(offset);
    type.isDaylightSaving = reader.take(1)[0] != 0;
    designations.push_back(static_cast<unsigned char>(reader.take(1)[0]));
    data->types.push_back(std::move(type));
  }
  const auto characters = reader.take(header.charcnt);
  for (std::size_t i = 0; i < designations.size(); ++i) {
    if (designations[i] >= characters.size()) malformed(name, "an abbreviation lies outside the file");
    const auto text = characters.substr(static_cast<std::size_t>(designations[i]));
    data->types[i].abbreviation = std::string(text.substr(0, text.find('\0')));
  }
  // Leap-second records and the standard/UT indicators do not change civil time.
  reader.take(header.leapcnt * static_cast<std::uint64_t>(timeWidth + 4) + header.isstdcnt + header.isutcnt);

  const auto firstStandard = std::find_if(data->types.begin(), data->types.end(),
                                          [](const Data::Type& t) { return !t.isDaylightSaving; });
  data->typeBeforeFirst = firstStandard == data->types.end()
                              ? 0
                              : static_cast<std::size_t>(std::distance(data->types.begin(), firstStandard));

  if (timeWidth == 8) {
    const auto rest = reader.rest();
    if (rest.size() < 2 || rest.front() != '\n') malformed(name, "the zone file has no footer");
    const auto close = rest.find('\n', 1);
    if (close == std::string_view::npos) malformed(name, "the zone file's footer is not closed");
    data->footer = std::string(rest.substr(1, close - 1));
    if (!data->footer.empty()) {
      const auto rule = PosixTimeZoneRule::parse(data->footer);
      if (!rule) malformed(name, "the footer rule \"" + data->footer + "\" cannot be read");
      data->buildRuleCycle(*rule);
    }
  }
  for (const auto& type : data->types) {
    data->largestOffset = std::max(data->largestOffset, type.offset < 0 ? -type.offset : type.offset);
  }
  return TimeZone(std::move(data));
}

std::filesystem::path TimeZone::systemFolder() {
  const char* folder = std::getenv("TZDIR");
  if (folder != nullptr && *folder != '\0') return folder;
  return "/usr/share/zoneinfo";
}

TimeZone TimeZone::locate(std::string_view identifier) { return locate(identifier, systemFolder()); }

TimeZone TimeZone::locate(std::string_view identifier, const std::filesystem::path& folder) {
  if (!isZoneName(identifier)) {
    throw TimeZoneError("timeZoneUnavailable", "\"" + std::string(identifier) + "\" is not a zone name");
  }
  const auto path = folder / std::string(identifier);
  const auto key = path.string();
  static std::map<std::string, std::shared_ptr<const Data>> cache;
  {
    std::lock_guard lock(cacheMutex());
    if (const auto found = cache.find(key); found != cache.end()) return TimeZone(found->second);
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw TimeZoneError("timeZoneUnavailable", std::string(identifier) + ": no zone file at " + key);
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) {
    bytes.resize(kLargestZoneFile + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (!in && !in.eof())
    throw TimeZoneError("timeZoneUnavailable", std::string(identifier) + ": cannot read " + key);
  if (bytes.size() > kLargestZoneFile) malformed(identifier, "the zone file is too large");
  auto zone = fromTzif(std::string(identifier), bytes);
  std::lock_guard lock(cacheMutex());
  return TimeZone(cache.emplace(key, zone.data_).first->second);
}

const std::string& TimeZone::identifier() const { return data_->identifier; }
const std::string& TimeZone::footer() const { return data_->footer; }

TimeZone::Period TimeZone::periodAt(std::int64_t instant) const { return data_->periodAt(instant); }

std::int64_t TimeZone::localTime(std::int64_t instant) const {
  return clampToSeconds(static_cast<Wide>(instant) + periodAt(instant).utcOffsetSeconds);
}

TimeZone::LocalTime TimeZone::resolve(std::int64_t local) const {
  // A period holds the local time when begin + offset <= local < end + offset. Every such period
  // overlaps [local - largest offset, local + largest offset]: walk the periods there.
  const Wide wideLocal = local;
  const Wide reach = data_->largestOffset;
  auto p = periodAt(clampToSeconds(wideLocal - reach));
  LocalTime result;
  int matches = 0;
  Period before;
  while (true) {
    const Wide localBegin =
        p.begin == kBeginningOfTime ? wideLocal - reach - 1 : static_cast<Wide>(p.begin) + p.utcOffsetSeconds;
    const Wide localEnd =
        p.end == kEndOfTime ? wideLocal + reach + 1 : static_cast<Wide>(p.end) + p.utcOffsetSeconds;
    if (localBegin <= wideLocal && wideLocal < localEnd) {
      if (matches++ == 0) result.first = p;
      result.second = p;
    } else if (localEnd <= wideLocal) {
      before = p;
    }
    if (p.end == kEndOfTime || static_cast<Wide>(p.end) > wideLocal + reach) break;
    p = periodAt(p.end);
  }
  if (matches == 0) {
    result.kind = LocalTime::Kind::skipped;
    result.first = before;
    result.second = periodAt(before.end);
  } else {
    result.kind = matches == 1 ? LocalTime::Kind::unique : LocalTime::Kind::repeated;
  }
  return result;
}

std::int64_t TimeZone::instantOf(std::int64_t local, Choose choose) const {
  const auto resolved = resolve(local);
  switch (resolved.kind) {
    case LocalTime::Kind::skipped:
      return resolved.first.end;
    case LocalTime::Kind::repeated:
      if (choose == Choose::latest)
        return clampToSeconds(static_cast<Wide>(local) - resolved.second.utcOffsetSeconds);
      break;
    case LocalTime::Kind::unique:
      break;
  }
  return clampToSeconds(static_cast<Wide>(local) - resolved.first.utcOffsetSeconds);
}

std::optional<std::int64_t> TimeZone::nextTransition(std::int64_t after) const {
  auto p = periodAt(after);
  while (p.end != kEndOfTime) {
    const auto next = periodAt(p.end);
    if (!next.sameTimeAs(p)) return p.end;
    p = next;
  }
  return std::nullopt;
}

std::optional<std::int64_t> TimeZone::previousTransition(std::int64_t before) const {
  if (before == kBeginningOfTime) return std::nullopt;
  auto p = periodAt(before - 1);
  while (p.begin != kBeginningOfTime) {
    const auto previous = periodAt(p.begin - 1);
    if (!previous.sameTimeAs(p)) return p.begin;
    p = previous;
  }
  return std::nullopt;
}

}  // namespace orv::kit
