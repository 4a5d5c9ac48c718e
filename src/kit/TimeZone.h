#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Error.h"

namespace orv::kit {

// A named zone could not be read: code() "timeZoneUnavailable" (no such zone, no file, unreadable
// file) or "timeZoneMalformed" (the file is not a zone file, or its footer rule cannot be read).
class TimeZoneError : public Error {
 public:
  TimeZoneError(std::string code, std::string message);
};

// The POSIX TZ rule text a zone file carries in its footer, such as "PST8PDT,M3.2.0,M11.1.0": the
// standard (and daylight-saving) names and UTC offsets and the dates and local times at which daylight
// saving starts and ends. Dates are "Mm.w.d" (day d of week w, 5 meaning the last, of month m), "Jn"
// (day 1-365 of the year, February 29 never counted) or "n" (day 0-365, leap days counted); a time
// may run from -167:59:59 to 167:59:59 as zone files of version 3 allow. A rule with a daylight-saving
// name but no dates follows "M3.2.0,M11.1.0", as the C library does.
struct PosixTimeZoneRule {
  struct Date {
    enum class Kind { monthWeekDay, julianNoLeap, dayOfYear } kind = Kind::monthWeekDay;
    int month = 0;                     // 1-12, monthWeekDay
    int week = 0;                      // 1-5, monthWeekDay
    int weekday = 0;                   // 0 (Sunday) - 6, monthWeekDay
    int day = 0;                       // 1-365 julianNoLeap, 0-365 dayOfYear
    std::int32_t secondsOfDay = 7200;  // local time of the change
  };

  std::string standardName;
  std::int32_t standardOffsetSeconds = 0;  // east of UTC (the text's sign inverted)
  std::string daylightName;                // empty: no daylight saving
  std::int32_t daylightOffsetSeconds = 0;
  Date start;  // into daylight saving, at the local standard time
  Date end;    // back to standard time, at the local daylight-saving time

  bool hasDaylightSaving() const { return !daylightName.empty(); }

  // The rule, or no value when the text is not a POSIX TZ rule (an empty text included).
  static std::optional<PosixTimeZoneRule> parse(std::string_view text);
};

// A time zone as the system's zone files (TZif) describe it. Instants are whole seconds since
// 1970-01-01T00:00:00Z; local times are whole seconds since 1970-01-01 00:00:00 on the zone's wall clock.
//
// Within the transitions a file lists, the zone is read from that list (before the first one, the
// file's first standard-time type holds). From the last listed transition on, the file's footer rule
// governs: for Vancouver, daylight saving from the second Sunday of March to the first Sunday of
// November in every later year; an empty footer leaves the last listed type in force. A file with no
// transitions is its footer rule throughout.
//
// A TimeZone is a cheap handle to immutable data, safe to share between threads; the views it gives
// out (abbreviations) stay valid while any copy of the zone lives.
class TimeZone {
 public:
  static constexpr std::int64_t kBeginningOfTime = std::numeric_limits<std::int64_t>::min();
  static constexpr std::int64_t kEndOfTime = std::numeric_limits<std::int64_t>::max();

  // A stretch of time with one UTC offset, daylight-saving flag and abbreviation, from `begin`
  // (inclusive) to `end` (exclusive), the ends being transitions (or the ends of time). Listed
  // transitions bound periods even where they change nothing.
  struct Period {
    std::int64_t begin = kBeginningOfTime;
    std::int64_t end = kEndOfTime;
    std::int32_t utcOffsetSeconds = 0;
    bool isDaylightSaving = false;
    std::string_view abbreviation;

    bool sameTimeAs(const Period& other) const {
      return utcOffsetSeconds == other.utcOffsetSeconds && isDaylightSaving == other.isDaylightSaving &&
             abbreviation == other.abbreviation;
    }
  };

  // What a local time means. `unique`: one instant, in `first` (== `second`). `repeated` (a clock set
  // back): two, the earlier in `first`, the later in `second`. `skipped` (a clock set forward): none;
  // `first` is the period before the gap and `second` the one after, first.end being the transition.
  struct LocalTime {
    enum class Kind { unique, repeated, skipped };
    Kind kind = Kind::unique;
    Period first;
    Period second;
  };

  // Which instant a repeated local time means; a skipped one means the transition that skipped it.
  enum class Choose { earliest, latest };

  // The zone named `identifier` (e.g. "America/Vancouver") from the folder the system resolves zone
  // names in: $TZDIR when set and not empty, else /usr/share/zoneinfo. Each file is read once per
  // process and folder; later calls share it. Throws TimeZoneError when the zone cannot be read.
  static TimeZone locate(std::string_view identifier);
  // The same from a given folder of zone files.
  static TimeZone locate(std::string_view identifier, const std::filesystem::path& folder);
  // A zone from the bytes of a zone file. Throws TimeZoneError("timeZoneMalformed") when they are not one.
  static TimeZone fromTzif(std::string identifier, std::string_view bytes);
  // $TZDIR when set and not empty, else /usr/share/zoneinfo.
  static std::filesystem::path systemFolder();

  const std::string& identifier() const;
  // The footer's POSIX TZ rule text, empty when the file has none.
  const std::string& footer() const;

  Period periodAt(std::int64_t instant) const;
  std::int32_t utcOffsetAt(std::int64_t instant) const { return periodAt(instant).utcOffsetSeconds; }
  std::string_view abbreviationAt(std::int64_t instant) const { return periodAt(instant).abbreviation; }
  // The wall-clock time at the instant (instant + its UTC offset).
  std::int64_t localTime(std::int64_t instant) const;

  LocalTime resolve(std::int64_t localTime) const;
  std::int64_t instantOf(std::int64_t localTime, Choose choose = Choose::earliest) const;

  // The first instant later than `after` at which the UTC offset, the daylight-saving flag or the
  // abbreviation changes; none when they never change again.
  std::optional<std::int64_t> nextTransition(std::int64_t after) const;
  // The latest such instant earlier than `before`; none when there is none.
  std::optional<std::int64_t> previousTransition(std::int64_t before) const;

 private:
  struct Data;
  explicit TimeZone(std::shared_ptr<const Data> data);
  std::shared_ptr<const Data> data_;
};

}  // namespace orv::kit
