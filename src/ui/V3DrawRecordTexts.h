#pragma once

// The draw records' values and texts, without GTK: the Beijing calendar of the draw records screens,
// the table's row and columns, the day, date and time input rules, the list's count and hint texts,
// and the CSV export's ranges, file name and bytes. Day texts are "yyyy-MM-dd" and draw times
// "yyyy-MM-dd HH:mm:ss", both Beijing time (Asia/Shanghai) whatever the machine's own zone.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/V3HistoryRecord.h"
#include "history/V3HistoryRuntimeSnapshot.h"
#include "kit/Instant.h"
#include "kit/TimeZone.h"

namespace orv::ui {

// The Gregorian calendar in Beijing time. Without zone data for Asia/Shanghai it keeps UTC+08:00,
// which the zone has held since 1991; it never falls back to the machine's zone.
class V3ShanghaiCalendar {
 public:
  explicit V3ShanghaiCalendar(std::optional<kit::TimeZone> zone) : zone_(std::move(zone)) {}
  // The process's Asia/Shanghai (the business day's Beijing zone).
  static const V3ShanghaiCalendar& shared();

  // "yyyy-MM-dd" of the instant's Beijing date.
  std::string dayText(kit::Instant t) const;
  // "yyyy-MM-dd HH:mm:ss" of the instant in Beijing time (fractions of a second dropped).
  std::string dateTimeText(kit::Instant t) const;
  // 00:00 Beijing time of the instant's date.
  kit::Instant startOfDay(kit::Instant t) const;
  // The same Beijing time of day `days` calendar days later (earlier when negative).
  kit::Instant addingDays(kit::Instant t, int days) const;
  // 00:00 Beijing time of the date; none when it is no real date.
  std::optional<kit::Instant> midnight(int year, unsigned month, unsigned day) const;
  // Whole calendar days from the Beijing date of `from` to that of `to` (negative when `to` is earlier).
  std::int64_t daysBetween(kit::Instant from, kit::Instant to) const;
  // The Beijing date as year, month (1-12), day (1-31) and weekday (0 Sunday - 6).
  struct Date {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    unsigned weekday = 0;
  };
  Date date(kit::Instant t) const;

 private:
  std::int64_t offsetAt(std::int64_t instant) const;
  std::int64_t instantOfLocal(std::int64_t local) const;
  std::optional<kit::TimeZone> zone_;
};

// The business day of `now` (the official day, named on the America/Vancouver calendar and starting at
// 04:00 there) as 00:00 Beijing time of its date.
kit::Instant currentBusinessDate(kit::Instant now, const V3ShanghaiCalendar& calendar = V3ShanghaiCalendar::shared());

// --- The table's row and columns ------------------------------------------------------------------------

// One line of the draw record table; every text is final.
struct V3DrawRecordRow {
  std::string period;      // decimal, no grouping
  std::string openAtText;  // "yyyy-MM-dd HH:mm:ss" Beijing time
  std::vector<std::int64_t> balls;
  std::int64_t sum = 0;
  std::string size;
  std::string parity;
  std::string extreme;
  std::string combo;
  bool isLeopard = false;

  friend bool operator==(const V3DrawRecordRow&, const V3DrawRecordRow&) = default;

  static V3DrawRecordRow from(const history::V3HistoryRecord& record,
                              const V3ShanghaiCalendar& calendar = V3ShanghaiCalendar::shared());
};

struct V3DrawRecordColumns {
  static constexpr std::size_t kCount = 9;
  static const std::array<std::string, kCount>& columns();
  // The shares of the table width; they add up to exactly 1.
  static const std::array<double, kCount>& widths();
  // Each column's share of `available` (never below 0) rounded down to a whole pixel.
  static std::array<int, kCount> columnWidths(double available);
  // What the cell of column 0-8 shows as text (the ball columns 2 and 3 show none).
  static std::string cellText(const V3DrawRecordRow& row, std::size_t column);
  // How column 7 colours the combination.
  enum class ComboTone { text, red, blue };
  static ComboTone comboTone(const V3DrawRecordRow& row);
};

// --- The inputs' rules ----------------------------------------------------------------------------------

// A day typed as "yyyy-MM-dd" in ASCII digits, a real day that writes back exactly: 00:00 Beijing time.
std::optional<kit::Instant> parseDayText(std::string_view text,
                                         const V3ShanghaiCalendar& calendar = V3ShanghaiCalendar::shared());
// "yyyy-MM-dd" of the Beijing date (Gregorian whatever the locale).
std::string formatDayText(kit::Instant t, const V3ShanghaiCalendar& calendar = V3ShanghaiCalendar::shared());
// The time input's text: only number characters (any script), at most six, with ":" before the third
// and the fifth.
std::string formattedTimeText(std::string_view text);

// --- The list's texts -----------------------------------------------------------------------------------

// Exactly seven ASCII digits: the filter that searches the whole history for one period.
bool isPeriodSearch(std::string_view filter);
// The filter as the model keeps it: tabs and space separators trimmed at both ends, line breaks kept.
std::string trimmedFilter(std::string_view text);
// Whether a record passes the filter (period or business day text contains it).
bool passesFilter(const history::V3HistoryRecord& record, std::string_view filter);
// "期号 P · 共 N 条" for a period search, else "yyyy-MM-dd · 共 N 条".
std::string countLabelText(std::string_view filter, std::string_view dayText, std::size_t count);

struct V3HistoryHint {
  enum class Tone { green, orange, red };
  std::string text;
  Tone tone = Tone::orange;
  friend bool operator==(const V3HistoryHint&, const V3HistoryHint&) = default;
};
V3HistoryHint historyHint(const std::optional<history::V3HistoryRuntimeSnapshot>& snapshot, std::size_t shownCount);

// The business days a span code shows, the selected day first: 7 for 1, 31 for 2, else 1.
std::vector<std::string> displayedBizDays(kit::Instant selected, std::int64_t span,
                                          const V3ShanghaiCalendar& calendar = V3ShanghaiCalendar::shared());
// `count` day texts from the selected day back.
std::vector<std::string> daysBack(kit::Instant selected, int count,
                                  const V3ShanghaiCalendar& calendar = V3ShanghaiCalendar::shared());

// --- Export ---------------------------------------------------------------------------------------------

enum class V3DrawRecordExportRange { selectedDay = 0, sevenDays = 1, thirtyDays = 2, allHistory = 3 };

struct V3DrawRecordExportRanges {
  static constexpr std::array<V3DrawRecordExportRange, 4> all{
      V3DrawRecordExportRange::selectedDay, V3DrawRecordExportRange::sevenDays, V3DrawRecordExportRange::thirtyDays,
      V3DrawRecordExportRange::allHistory};
  static std::string title(V3DrawRecordExportRange range);
  static std::string fileLabel(V3DrawRecordExportRange range);
  // The day texts the range reads (none for the whole history).
  static std::vector<std::string> days(V3DrawRecordExportRange range, kit::Instant selected,
                                       const V3ShanghaiCalendar& calendar = V3ShanghaiCalendar::shared());
  // "奥凡28开奖记录-<label>-<selected day>.csv".
  static std::string fileName(V3DrawRecordExportRange range, kit::Instant selected,
                              const V3ShanghaiCalendar& calendar = V3ShanghaiCalendar::shared());
};

inline constexpr std::string_view kDrawRecordsCsvHeader = "期号,开奖时间,球1,球2,球3,总和,大小,单双,极值,组合,豹子";

// The CSV text: the header, then one line per record in the given order; LF between lines, none after
// the last, no byte-order mark, fields as they are.
std::string drawRecordsCsv(const std::vector<history::V3HistoryRecord>& records,
                           const V3ShanghaiCalendar& calendar = V3ShanghaiCalendar::shared());

}  // namespace orv::ui
