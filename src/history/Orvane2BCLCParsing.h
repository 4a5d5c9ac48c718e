#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Error.h"
#include "kit/Instant.h"

namespace orv::history {

// One row of a page of latest keno draws.
struct BCLCPageRow {
  std::int64_t period = 0;
  std::vector<std::int64_t> numbers;  // as the page lists them: exactly 20, neither sorted nor checked
  kit::Instant openAt;                // the draw's date and time, read in America/Vancouver time

  friend bool operator==(const BCLCPageRow&, const BCLCPageRow&) = default;
};

// Why a keno answer cannot be read. code() "badJSON" (message() says why) or "badNextDraw" (no
// message). Two failures are equal when case and text are.
class Orvane2BCLCParsingFailure : public kit::Error {
 public:
  enum class Case { badJSON, badNextDraw };

  static Orvane2BCLCParsingFailure badJSON(std::string text) { return {Case::badJSON, std::move(text)}; }
  static Orvane2BCLCParsingFailure badNextDraw() { return {Case::badNextDraw, {}}; }

  Case failureCase() const noexcept { return case_; }
  friend bool operator==(const Orvane2BCLCParsingFailure& a, const Orvane2BCLCParsingFailure& b) {
    return a.case_ == b.case_ && a.message() == b.message();
  }

 private:
  Orvane2BCLCParsingFailure(Case failureCase, std::string text);
  Case case_;
};

struct BCLCNextDraw {
  std::int64_t period = 0;
  std::vector<std::int64_t> numbers;  // in document order

  friend bool operator==(const BCLCNextDraw&, const BCLCNextDraw&) = default;
};

// Reading the two answers of the public keno results service. Pure functions.
class Orvane2BCLCParsing {
 public:
  Orvane2BCLCParsing() = delete;

  // The first <draw> element's integer and the integers of all <num> elements, found by literal text
  // search; exactly 20 numbers. Ranges and repeats are not checked. Throws badNextDraw.
  static BCLCNextDraw parseNextDraw(std::string_view text);
  // A JSON array of {"drawNbr", "drawDate", "drawTime", "drawNbrs"}; the rows in page order. Throws
  // badJSON; a row without 20 numbers or with a date that does not read fails the whole page with
  // "行 <period> 时间/号码不合法". Throws foundation::Orvane28BusinessDayError when the America/Vancouver
  // zone data is missing (nothing falls back to the machine's zone).
  static std::vector<BCLCPageRow> parseLatestPage(std::string_view bytes);

  // The date reader of the pages ("MMM d, yyyy hh:mm:ss a", en_US_POSIX, strict) in America/Vancouver
  // time: "Dec 5, 2026 09:31:30 PM". No value when the text does not read or names a wall time that
  // the zone skips; a repeated wall time gives the later instant.
  static std::optional<kit::Instant> readDrawDate(std::string_view text);

  // The element search, exposed for tests: the trimmed content of the first element, as an integer.
  static std::optional<std::int64_t> firstTagInt64(std::string_view text, std::string_view name);
  static std::vector<std::int64_t> allTagInts(std::string_view text, std::string_view name);
};

}  // namespace orv::history
