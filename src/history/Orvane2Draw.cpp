#include "history/Orvane2Draw.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

#include "foundation/Orvane28BusinessDay.h"

namespace orv::history {

namespace {

constexpr std::array<std::size_t, 6> kBall1Positions = {1, 4, 7, 10, 13, 16};
constexpr std::array<std::size_t, 6> kBall2Positions = {2, 5, 8, 11, 14, 17};
constexpr std::array<std::size_t, 6> kBall3Positions = {3, 6, 9, 12, 15, 18};

std::string_view failureWord(Orvane2ConverterFailure::Case failureCase) {
  switch (failureCase) {
    case Orvane2ConverterFailure::Case::wrongCount:
      return "wrongCount";
    case Orvane2ConverterFailure::Case::outOfRange:
      return "outOfRange";
    case Orvane2ConverterFailure::Case::duplicate:
      return "duplicate";
  }
  return "wrongCount";
}

int ballOf(const std::vector<std::int64_t>& sorted, const std::array<std::size_t, 6>& positions) {
  std::int64_t total = 0;
  for (auto position : positions) total += sorted[position];
  return static_cast<int>(total % 10);
}

}  // namespace

Orvane2ConverterFailure::Orvane2ConverterFailure(Case failureCase, std::int64_t value)
    : kit::Error(std::string(failureWord(failureCase))), case_(failureCase), value_(value) {}

std::string Orvane2Draw::resultText() const {
  return std::to_string(ball1) + "," + std::to_string(ball2) + "," + std::to_string(ball3);
}

Orvane2Draw Orvane2Converter::compute(std::span<const std::int64_t> rawNumbers) {
  if (rawNumbers.size() != 20)
    throw Orvane2ConverterFailure::wrongCount(static_cast<std::int64_t>(rawNumbers.size()));
  std::bitset<81> seen;
  for (auto value : rawNumbers) {
    if (value < 1 || value > 80) throw Orvane2ConverterFailure::outOfRange(value);
    if (seen.test(static_cast<std::size_t>(value))) throw Orvane2ConverterFailure::duplicate(value);
    seen.set(static_cast<std::size_t>(value));
  }
  std::vector<std::int64_t> sorted(rawNumbers.begin(), rawNumbers.end());
  std::sort(sorted.begin(), sorted.end());

  Orvane2Draw draw;
  draw.ball1 = ballOf(sorted, kBall1Positions);
  draw.ball2 = ballOf(sorted, kBall2Positions);
  draw.ball3 = ballOf(sorted, kBall3Positions);
  draw.sum = draw.ball1 + draw.ball2 + draw.ball3;
  draw.size = draw.sum < 14 ? "小" : "大";
  draw.parity = draw.sum % 2 == 1 ? "单" : "双";
  draw.extreme = draw.sum <= 5 ? "极小" : (draw.sum >= 22 ? "极大" : "普通");
  draw.isLeopard = draw.ball1 == draw.ball2 && draw.ball2 == draw.ball3;
  if (draw.sum == 13) {
    draw.combo = "小单和";
  } else if (draw.sum == 14) {
    draw.combo = "大双和";
  } else {
    draw.combo = draw.size + draw.parity;
  }
  return draw;
}

bool Orvane2Converter::accepts(std::span<const std::int64_t> rawNumbers) noexcept {
  if (rawNumbers.size() != 20) return false;
  std::bitset<81> seen;
  for (auto value : rawNumbers) {
    if (value < 1 || value > 80 || seen.test(static_cast<std::size_t>(value))) return false;
    seen.set(static_cast<std::size_t>(value));
  }
  return true;
}

std::string Orvane2BizDay::string(kit::Instant t, const Orvane2Calendar&) { return string(t); }

std::string Orvane2BizDay::string(kit::Instant t) { return foundation::Orvane28BusinessDay::string(t); }

Orvane2Calendar Orvane2BizDay::shanghaiCalendar() { return Orvane2Calendar{"Asia/Shanghai"}; }

}  // namespace orv::history
