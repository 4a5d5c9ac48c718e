#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kit/Error.h"
#include "kit/Instant.h"

namespace orv::history {

// One converted keno draw: three balls 0..9 out of twenty keno numbers, their sum and its labels.
struct Orvane2Draw {
  int ball1 = 0;
  int ball2 = 0;
  int ball3 = 0;
  int sum = 0;
  std::string size;     // "大" or "小"
  std::string parity;   // "单" or "双"
  std::string extreme;  // "极小", "普通" or "极大"
  bool isLeopard = false;
  std::string combo;  // "大单", "大双", "小单", "小双", "小单和" or "大双和"

  // The three balls joined by "," without the sum: "7,3,9".
  std::string resultText() const;

  friend bool operator==(const Orvane2Draw&, const Orvane2Draw&) = default;
};

// Why twenty keno numbers do not convert. code() "wrongCount", "outOfRange" or "duplicate"; no message.
class Orvane2ConverterFailure : public kit::Error {
 public:
  enum class Case { wrongCount, outOfRange, duplicate };

  static Orvane2ConverterFailure wrongCount(std::int64_t count) { return {Case::wrongCount, count}; }
  static Orvane2ConverterFailure outOfRange(std::int64_t value) { return {Case::outOfRange, value}; }
  static Orvane2ConverterFailure duplicate(std::int64_t value) { return {Case::duplicate, value}; }

  Case failureCase() const noexcept { return case_; }
  // The count received (wrongCount) or the offending value.
  std::int64_t value() const noexcept { return value_; }

  friend bool operator==(const Orvane2ConverterFailure& a, const Orvane2ConverterFailure& b) {
    return a.case_ == b.case_ && a.value_ == b.value_;
  }

 private:
  Orvane2ConverterFailure(Case failureCase, std::int64_t value);
  Case case_;
  std::int64_t value_;
};

class Orvane2Converter {
 public:
  Orvane2Converter() = delete;
  // Exactly 20 distinct values in 1..80, in any order; throws Orvane2ConverterFailure for the first
  // rule that fails (count, then each value in input order: range before repetition).
  static Orvane2Draw compute(std::span<const std::int64_t> rawNumbers);
  // Whether compute() would accept the numbers.
  static bool accepts(std::span<const std::int64_t> rawNumbers) noexcept;
};

// The business day under which a draw is filed: always the official business day (America/Vancouver
// date, the day before when earlier than 04:00 local time), whatever calendar a caller passes.
struct Orvane2Calendar {
  std::string timeZoneIdentifier;
};

class Orvane2BizDay {
 public:
  Orvane2BizDay() = delete;
  static std::string string(kit::Instant t, const Orvane2Calendar& calendar);
  static std::string string(kit::Instant t);
  // A Gregorian calendar in "Asia/Shanghai".
  static Orvane2Calendar shanghaiCalendar();
};

class Orvane2HistorySeedPolicy {
 public:
  Orvane2HistorySeedPolicy() = delete;
  // The earliest business day that the draw history keeps.
  static constexpr std::string_view minimumBusinessDay = "2025-01-01";
};

}  // namespace orv::history
