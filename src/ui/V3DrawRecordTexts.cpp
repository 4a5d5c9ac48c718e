#include "ui/V3DrawRecordTexts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "foundation/Orvane28BusinessDay.h"
#include "kit/Text.h"

namespace orv::ui {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kBeijingStandardOffset = 8 * 3600;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t wholeSeconds(kit::Instant t) {
  const double s = std::floor(t.secondsSince1970);
  if (!std::isfinite(s)) return 0;
  return static_cast<std::int64_t>(s);
}

std::string twoDigits(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02u", value % 100);
  return buffer;
}

std::string dayTextOf(int year, unsigned month, unsigned day) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", year, month, day);
  return buffer;
}

}  // namespace

// --- Calendar -------------------------------------------------------------------------------------------

const V3ShanghaiCalendar& V3ShanghaiCalendar::shared() {
  static const V3ShanghaiCalendar calendar(foundation::Orvane28BusinessDay::beijingZone());
  return calendar;
}

std::int64_t V3ShanghaiCalendar::offsetAt(std::int64_t instant) const {
  return zone_ ? zone_->utcOffsetAt(instant) : kBeijingStandardOffset;
}

std::int64_t V3ShanghaiCalendar::instantOfLocal(std::int64_t local) const {
  return zone_ ? zone_->instantOf(local, kit::TimeZone::Choose::earliest) : local - kBeijingStandardOffset;
}

V3ShanghaiCalendar::Date V3ShanghaiCalendar::date(kit::Instant t) const {
  const auto instant = wholeSeconds(t);
  const auto local = instant + offsetAt(instant);
  const std::chrono::sys_days days{std::chrono::days{floorDiv(local, kDay)}};
  const std::chrono::year_month_day ymd{days};
  const std::chrono::weekday weekday{days};
  return Date{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
              weekday.c_encoding()};
}

std::string V3ShanghaiCalendar::dayText(kit::Instant t) const {
  const auto d = date(t);
  return dayTextOf(d.year, d.month, d.day);
}

std::string V3ShanghaiCalendar::dateTimeText(kit::Instant t) const {
  const auto instant = wholeSeconds(t);
  const auto local = instant + offsetAt(instant);
  const auto secondOfDay = local - floorDiv(local, kDay) * kDay;
  return dayText(t) + " " + twoDigits(static_cast<unsigned>(secondOfDay / 3600)) + ":" +
         twoDigits(static_cast<unsigned>(secondOfDay / 60 % 60)) + ":" + twoDigits(static_cast<unsigned>(secondOfDay % 60));
}

kit::Instant V3ShanghaiCalendar::startOfDay(kit::Instant t) const {
  const auto instant = wholeSeconds(t);
  const auto local = instant + offsetAt(instant);
  return kit::Instant::fromSecondsSince1970(static_cast<double>(instantOfLocal(floorDiv(local, kDay) * kDay)));
}

kit::Instant V3ShanghaiCalendar::addingDays(kit::Instant t, int days) const {
  const auto instant = wholeSeconds(t);
  const double fraction = t.secondsSince1970 - static_cast<double>(instant);
  const auto local = instant + offsetAt(instant) + static_cast<std::int64_t>(days) * kDay;
  return kit::Instant::fromSecondsSince1970(static_cast<double>(instantOfLocal(local)) + fraction);
}

std::optional<kit::Instant> V3ShanghaiCalendar::midnight(int year, unsigned month, unsigned day) const {
  const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  if (!ymd.ok()) return std::nullopt;
  const auto days = static_cast<std::int64_t>(std::chrono::sys_days{ymd}.time_since_epoch().count());
  return kit::Instant::fromSecondsSince1970(static_cast<double>(instantOfLocal(days * kDay)));
}

std::int64_t V3ShanghaiCalendar::daysBetween(kit::Instant from, kit::Instant to) const {
  auto localDay = [this](kit::Instant t) {
    const auto instant = wholeSeconds(t);
    return floorDiv(instant + offsetAt(instant), kDay);
  };
  return localDay(to) - localDay(from);
}

kit::Instant currentBusinessDate(kit::Instant now, const V3ShanghaiCalendar& calendar) {
  return calendar.startOfDay(foundation::Orvane28BusinessDay::displayDate(now));
}

// --- Row and columns ------------------------------------------------------------------------------------

V3DrawRecordRow V3DrawRecordRow::from(const history::V3HistoryRecord& record, const V3ShanghaiCalendar& calendar) {
  return V3DrawRecordRow{std::to_string(record.period),
                         calendar.dateTimeText(record.openAt),
                         {record.ball1, record.ball2, record.ball3},
                         record.sum,
                         record.size,
                         record.parity,
                         record.extreme,
                         record.combo,
                         record.isLeopard};
}

const std::array<std::string, V3DrawRecordColumns::kCount>& V3DrawRecordColumns::columns() {
  static const std::array<std::string, kCount> titles{"期号", "开奖时间", "号码", "总和", "大小",
                                                      "单双", "极值",     "组合", "豹子"};
  return titles;
}

const std::array<double, V3DrawRecordColumns::kCount>& V3DrawRecordColumns::widths() {
  static const std::array<double, kCount> shares{0.09, 0.2, 0.18, 0.1, 0.065, 0.065, 0.07, 0.14, 0.09};
  return shares;
}

std::array<int, V3DrawRecordColumns::kCount> V3DrawRecordColumns::columnWidths(double available) {
  std::array<int, kCount> out{};
  if (!(available > 0)) return out;
  for (std::size_t i = 0; i < kCount; ++i) out[i] = static_cast<int>(std::floor(available * widths()[i]));
  return out;
}

std::string V3DrawRecordColumns::cellText(const V3DrawRecordRow& row, std::size_t column) {
  switch (column) {
    case 0: return row.period;
    case 1: return row.openAtText;
    case 4: return row.size;
    case 5: return row.parity;
    case 6: return row.extreme == "普通" ? "--" : row.extreme;
    case 7: return row.combo;
    case 8: return row.isLeopard ? "豹子" : "--";
    default: return "";
  }
}

V3DrawRecordColumns::ComboTone V3DrawRecordColumns::comboTone(const V3DrawRecordRow& row) {
  static constexpr std::string_view kHe = "和";
  if (row.combo.size() >= kHe.size() && row.combo.compare(row.combo.size() - kHe.size(), kHe.size(), kHe) == 0)
    return ComboTone::text;
  return row.size == "大" ? ComboTone::red : ComboTone::blue;
}

// --- Inputs ---------------------------------------------------------------------------------------------

std::optional<kit::Instant> parseDayText(std::string_view text, const V3ShanghaiCalendar& calendar) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (!kit::text::isAsciiDigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  auto number = [&](std::size_t from, std::size_t length) {
    int value = 0;
    for (std::size_t i = from; i < from + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int year = number(0, 4);
  const auto month = static_cast<unsigned>(number(5, 2));
  const auto day = static_cast<unsigned>(number(8, 2));
  if (year < 1) return std::nullopt;  // a Gregorian year 0000 does not write back as itself
  auto midnight = calendar.midnight(year, month, day);
  if (!midnight || calendar.dayText(*midnight) != text) return std::nullopt;
  return midnight;
}

std::string formatDayText(kit::Instant t, const V3ShanghaiCalendar& calendar) { return calendar.dayText(t); }

std::string formattedTimeText(std::string_view text) {
  std::u32string kept;
  for (const char32_t c : kit::text::codePoints(text)) {
    if (kept.size() == 6) break;
    if (kit::text::isUnicodeNumeric(c)) kept.push_back(c);
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i == 2 || i == 4) out.push_back(':');
    kit::text::appendUtf8(out, kept[i]);
  }
  return out;
}

// --- List texts -----------------------------------------------------------------------------------------

bool isPeriodSearch(std::string_view filter) { return filter.size() == 7 && kit::text::isAsciiDigits(filter); }

std::string trimmedFilter(std::string_view text) { return kit::text::trimSpacesAndTabs(text); }

bool passesFilter(const history::V3HistoryRecord& record, std::string_view filter) {
  if (filter.empty()) return true;
  if (std::to_string(record.period).find(filter) != std::string::npos) return true;
  return record.bizDay.find(filter) != std::string::npos;
}

std::string countLabelText(std::string_view filter, std::string_view dayText, std::size_t count) {
  const std::string tail = " · 共 " + std::to_string(count) + " 条";
  if (isPeriodSearch(filter)) return "期号 " + std::string(filter) + tail;
  return std::string(dayText) + tail;
}

V3HistoryHint historyHint(const std::optional<history::V3HistoryRuntimeSnapshot>& snapshot, std::size_t shownCount) {
  using Tone = V3HistoryHint::Tone;
  if (snapshot) {
    if (const auto* error = std::get_if<history::V3HistoryRuntimePhase::Error>(&snapshot->phase.value))
      return {error->message, Tone::red};
  }
  if (shownCount == 0) {
    const std::int64_t total = snapshot ? snapshot->baseCount + snapshot->temporaryCount : 0;
    return {total != 0 ? "当前日期或筛选条件下没有开奖记录" : "本地公共历史库暂时为空，等待BCLC采集或种子导入", Tone::orange};
  }
  return {"本地公共历史已载入，共显示 " + std::to_string(shownCount) + " 条；不依赖账号登录", Tone::green};
}

std::vector<std::string> daysBack(kit::Instant selected, int count, const V3ShanghaiCalendar& calendar) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) out.push_back(calendar.dayText(calendar.addingDays(selected, -i)));
  return out;
}

std::vector<std::string> displayedBizDays(kit::Instant selected, std::int64_t span, const V3ShanghaiCalendar& calendar) {
  return daysBack(selected, span == 2 ? 31 : span == 1 ? 7 : 1, calendar);
}

// --- Export ---------------------------------------------------------------------------------------------

std::string V3DrawRecordExportRanges::title(V3DrawRecordExportRange range) {
  switch (range) {
    case V3DrawRecordExportRange::selectedDay: return "所选当天";
    case V3DrawRecordExportRange::sevenDays: return "截至所选日期的最近7天";
    case V3DrawRecordExportRange::thirtyDays: return "截至所选日期的最近30天";
    case V3DrawRecordExportRange::allHistory: return "全部历史";
  }
  return "";
}

std::string V3DrawRecordExportRanges::fileLabel(V3DrawRecordExportRange range) {
  switch (range) {
    case V3DrawRecordExportRange::selectedDay: return "当天";
    case V3DrawRecordExportRange::sevenDays: return "最近7天";
    case V3DrawRecordExportRange::thirtyDays: return "最近30天";
    case V3DrawRecordExportRange::allHistory: return "全部历史";
  }
  return "";
}

std::vector<std::string> V3DrawRecordExportRanges::days(V3DrawRecordExportRange range, kit::Instant selected,
                                                        const V3ShanghaiCalendar& calendar) {
  switch (range) {
    case V3DrawRecordExportRange::selectedDay: return daysBack(selected, 1, calendar);
    case V3DrawRecordExportRange::sevenDays: return daysBack(selected, 7, calendar);
    case V3DrawRecordExportRange::thirtyDays: return daysBack(selected, 30, calendar);
    case V3DrawRecordExportRange::allHistory: return {};
  }
  return {};
}

std::string V3DrawRecordExportRanges::fileName(V3DrawRecordExportRange range, kit::Instant selected,
                                               const V3ShanghaiCalendar& calendar) {
  return "奥凡28开奖记录-" + fileLabel(range) + "-" + calendar.dayText(selected) + ".csv";
}

std::string drawRecordsCsv(const std::vector<history::V3HistoryRecord>& records, const V3ShanghaiCalendar& calendar) {
  std::string out(kDrawRecordsCsvHeader);
  out.reserve(out.size() + records.size() * 72);
  for (const auto& r : records) {
    out += '\n';
    out += std::to_string(r.period);
    out += ',';
    out += calendar.dateTimeText(r.openAt);
    for (const int value : {r.ball1, r.ball2, r.ball3, r.sum}) {
      out += ',';
      out += std::to_string(value);
    }
    for (const std::string* text : {&r.size, &r.parity, &r.extreme, &r.combo}) {
      out += ',';
      out += *text;
    }
    out += ',';
    if (r.isLeopard) out += "豹子";
  }
  return out;
}

}  // namespace orv::ui
