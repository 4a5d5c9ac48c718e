#include "history/Orvane2BCLCParsing.h"

#include <array>
#include <charconv>
#include <optional>

#include "foundation/Orvane28BusinessDay.h"
#include "kit/Json.h"
#include "kit/TimeZone.h"

namespace orv::history {

namespace {

std::string_view trimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An optional "+" or "-", then ASCII digits only, fitting 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Accumulate as a negative number so that the smallest 64-bit value fits.
  std::int64_t value = 0;
  for (char c : text) {
    const int digit = c - '0';
    if (value < (INT64_MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == INT64_MIN) return std::nullopt;
  return -value;
}

struct Element {
  std::string_view content;
  std::size_t end;  // just after the closing mark
};

std::optional<Element> nextElement(std::string_view text, std::string_view name, std::size_t from) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const auto start = text.find(open, from);
  if (start == std::string_view::npos) return std::nullopt;
  const auto contentStart = start + open.size();
  const auto stop = text.find(close, contentStart);
  if (stop == std::string_view::npos) return std::nullopt;
  return Element{trimSpacesAndTabs(text.substr(contentStart, stop - contentStart)), stop + close.size()};
}

// --- the page's dates ---------------------------------------------------------------------------------

bool equalsAsciiCaseless(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Reads 1 to maxDigits ASCII digits at the front of `text`.
std::optional<int> takeNumber(std::string_view& text, std::size_t minDigits, std::size_t maxDigits) {
  std::size_t n = 0;
  while (n < text.size() && n < maxDigits && text[n] >= '0' && text[n] <= '9') ++n;
  if (n < minDigits) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) value = value * 10 + (text[i] - '0');
  text.remove_prefix(n);
  return value;
}

bool takeLiteral(std::string_view& text, std::string_view literal) {
  if (!text.starts_with(literal)) return false;
  text.remove_prefix(literal.size());
  return true;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

const kit::TimeZone& vancouverZone() {
  static const std::optional<kit::TimeZone> zone = []() -> std::optional<kit::TimeZone> {
    try {
      return kit::TimeZone::locate("America/Vancouver");
    } catch (const kit::TimeZoneError&) {
      return std::nullopt;
    }
  }();
  if (!zone) throw foundation::Orvane28BusinessDayError("缺少 America/Vancouver 时区资料");
  return *zone;
}

// The instant of a wall-clock time in America/Vancouver; none inside a skipped hour, the later one
// inside a repeated hour (as a strict date reader resolves them).
std::optional<kit::Instant> vancouverInstant(std::int64_t localSeconds) {
  const auto& zone = vancouverZone();
  if (zone.resolve(localSeconds).kind == kit::TimeZone::LocalTime::Kind::skipped) return std::nullopt;
  return kit::Instant{static_cast<double>(zone.instantOf(localSeconds, kit::TimeZone::Choose::latest))};
}

std::string rowFailure(std::int64_t period) { return "行 " + std::to_string(period) + " 时间/号码不合法"; }

}  // namespace

Orvane2BCLCParsingFailure::Orvane2BCLCParsingFailure(Case failureCase, std::string text)
    : kit::Error(failureCase == Case::badJSON ? "badJSON" : "badNextDraw", std::move(text)), case_(failureCase) {}

std::optional<std::int64_t> Orvane2BCLCParsing::firstTagInt64(std::string_view text, std::string_view name) {
  const auto element = nextElement(text, name, 0);
  if (!element) return std::nullopt;
  return decimalInteger(element->content);
}

std::vector<std::int64_t> Orvane2BCLCParsing::allTagInts(std::string_view text, std::string_view name) {
  std::vector<std::int64_t> values;
  std::size_t position = 0;
  while (auto element = nextElement(text, name, position)) {
    if (auto value = decimalInteger(element->content)) values.push_back(*value);
    position = element->end;
  }
  return values;
}

BCLCNextDraw Orvane2BCLCParsing::parseNextDraw(std::string_view text) {
  const auto period = firstTagInt64(text, "draw");
  if (!period) throw Orvane2BCLCParsingFailure::badNextDraw();
  auto numbers = allTagInts(text, "num");
  if (numbers.size() != 20) throw Orvane2BCLCParsingFailure::badNextDraw();
  return BCLCNextDraw{*period, std::move(numbers)};
}

std::optional<kit::Instant> Orvane2BCLCParsing::readDrawDate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text.size() < 3) return std::nullopt;
  int month = 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (equalsAsciiCaseless(text.substr(0, 3), kMonths[i])) month = static_cast<int>(i) + 1;
  }
  if (month == 0) return std::nullopt;
  text.remove_prefix(3);
  if (!takeLiteral(text, " ")) return std::nullopt;
  const auto day = takeNumber(text, 1, 2);
  if (!day || !takeLiteral(text, ", ")) return std::nullopt;
  const auto year = takeNumber(text, 4, 4);
  if (!year || !takeLiteral(text, " ")) return std::nullopt;
  const auto hour = takeNumber(text, 1, 2);
  if (!hour || !takeLiteral(text, ":")) return std::nullopt;
  const auto minute = takeNumber(text, 2, 2);
  if (!minute || !takeLiteral(text, ":")) return std::nullopt;
  const auto second = takeNumber(text, 2, 2);
  if (!second || !takeLiteral(text, " ")) return std::nullopt;
  bool pm = false;
  if (equalsAsciiCaseless(text, "PM")) {
    pm = true;
  } else if (!equalsAsciiCaseless(text, "AM")) {
    return std::nullopt;
  }
  if (*year < 1 || *day < 1 || *day > daysInMonth(*year, month)) return std::nullopt;
  if (*hour < 1 || *hour > 12 || *minute > 59 || *second > 59) return std::nullopt;
  const int hour24 = (*hour % 12) + (pm ? 12 : 0);
  const std::int64_t local = daysFromCivil(*year, month, *day) * 86400 + hour24 * 3600 + *minute * 60 + *second;
  return vancouverInstant(local);
}

std::vector<BCLCPageRow> Orvane2BCLCParsing::parseLatestPage(std::string_view bytes) {
  struct LatestDraw {
    std::int64_t drawNbr = 0;
    std::string drawDate;
    std::string drawTime;
    std::vector<std::int64_t> drawNbrs;
  };
  std::vector<LatestDraw> draws;
  try {
    const auto document = kit::json::parse(bytes);
    const auto& array = document.asArray();
    draws.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
      try {
        const auto& object = array[i];
        LatestDraw draw;
        try {
          draw.drawNbr = object.at("drawNbr").asInt64();
        } catch (const kit::json::Error& error) {
          throw error.inKey("drawNbr");
        }
        try {
          draw.drawDate = object.at("drawDate").asString();
        } catch (const kit::json::Error& error) {
          throw error.inKey("drawDate");
        }
        try {
          draw.drawTime = object.at("drawTime").asString();
        } catch (const kit::json::Error& error) {
          throw error.inKey("drawTime");
        }
        try {
          const auto& numbers = object.at("drawNbrs").asArray();
          for (std::size_t k = 0; k < numbers.size(); ++k) {
            try {
              draw.drawNbrs.push_back(numbers[k].asInt64());
            } catch (const kit::json::Error& error) {
              throw error.atIndex(k);
            }
          }
        } catch (const kit::json::Error& error) {
          throw error.inKey("drawNbrs");
        }
        draws.push_back(std::move(draw));
      } catch (const kit::json::Error& error) {
        throw error.atIndex(i);
      }
    }
  } catch (const kit::json::Error& error) {
    throw Orvane2BCLCParsingFailure::badJSON(error.code() + ": " + error.message());
  }

  std::vector<BCLCPageRow> rows;
  rows.reserve(draws.size());
  for (auto& draw : draws) {
    std::optional<kit::Instant> openAt;
    if (draw.drawNbrs.size() == 20) openAt = readDrawDate(draw.drawDate + " " + draw.drawTime);
    if (!openAt) throw Orvane2BCLCParsingFailure::badJSON(rowFailure(draw.drawNbr));
    rows.push_back(BCLCPageRow{draw.drawNbr, std::move(draw.drawNbrs), *openAt});
  }
  return rows;
}

}  // namespace orv::history
