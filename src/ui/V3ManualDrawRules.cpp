#include "ui/V3ManualDrawRules.h"

#include <algorithm>

#include "history/V3ManualDraw.h"
#include "kit/Text.h"

namespace orv::ui::V3ManualDrawRules {

namespace {

// An optional sign and ASCII digits, as a number 0-9; none otherwise.
std::optional<int> looseBall(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const auto firstNonZero = digits.find_first_not_of('0');
  if (firstNonZero == std::string_view::npos) return 0;
  digits.remove_prefix(firstNonZero);
  if (negative || digits.size() > 1) return std::nullopt;
  return digits.front() - '0';
}

}  // namespace

std::string sumText(const std::array<std::string, 3>& texts) {
  int sum = 0;
  for (const auto& text : texts) {
    const auto ball = looseBall(text);
    if (!ball) return "和值：—";
    sum += *ball;
  }
  return "和值：" + std::to_string(sum);
}

std::optional<std::array<int, 3>> strictBalls(const std::array<std::string, 3>& texts) {
  std::array<int, 3> balls{};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string trimmed = kit::text::trimSpacesAndTabs(texts[i]);
    if (trimmed.size() != 1 || trimmed[0] < '0' || trimmed[0] > '9') return std::nullopt;
    balls[i] = trimmed[0] - '0';
  }
  return balls;
}

CardOrigin cardOrigin(double anchorMidX, double anchorBottom, double width, double height) {
  const double x = std::min(std::max(8.0, anchorMidX - kCardWidth / 2), width - kCardWidth - 8);
  const double y = std::max(8.0, std::min(anchorBottom + 8, height - kCardHeight - 8));
  return {x, y};
}

std::string loadFailureSummary(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const history::V3ManualDrawException& failure) {
    if (failure.failure() == history::V3ManualDrawFailure::noPendingDraw) return "当前无待补开奖结果";
  } catch (...) {
  }
  return "暂时无法手动开奖";
}

}  // namespace orv::ui::V3ManualDrawRules
