#include "strategy/Orvane28SettlementRules.h"

#include <algorithm>
#include <string>

#include "kit/Text.h"

namespace orv::strategy {

namespace {

using Outcome = Orvane28SettlementRules::Outcome;

// An optional sign then ASCII digits, read without overflow: values beyond 1000 are only "large".
std::optional<long long> smallInteger(std::string_view text, bool allowSign) {
  bool negative = false;
  if (allowSign && !text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min<long long>(value * 10 + (c - '0'), 1000);
  }
  return negative ? -value : value;
}

Outcome winOrLose(bool won, std::optional<kit::Decimal> override = std::nullopt) {
  return won ? Outcome::win(std::move(override)) : Outcome::lose();
}

bool odd(int n) { return n % 2 == 1 || n % 2 == -1; }

Outcome singleBall(std::string_view key, std::optional<int> ball1, std::optional<int> ball2, std::optional<int> ball3) {
  const auto underscore = key.find('_');
  if (underscore == std::string_view::npos) return Outcome::unknown();
  const auto n = smallInteger(key.substr(4, underscore - 4), true);
  if (!n || *n < 1 || *n > 3) return Outcome::unknown();
  const std::optional<int> ball = *n == 1 ? ball1 : (*n == 2 ? ball2 : ball3);
  if (!ball) return Outcome::unknown();
  const std::string_view suffix = key.substr(underscore + 1);
  if (const auto d = smallInteger(suffix, true); d && *d >= 0 && *d <= 9) return winOrLose(*ball == *d);
  if (suffix == "大") return winOrLose(*ball >= 5);
  if (suffix == "小") return winOrLose(*ball <= 4);
  if (suffix == "单") return winOrLose(odd(*ball));
  if (suffix == "双") return winOrLose(!odd(*ball));
  return Outcome::unknown();
}

bool oneOf(int total, std::initializer_list<int> values) {
  return std::find(values.begin(), values.end(), total) != values.end();
}

}  // namespace

Outcome Orvane28SettlementRules::outcome(std::string_view product, std::string_view oddsKey, int total,
                                         std::optional<int> ball1, std::optional<int> ball2, std::optional<int> ball3,
                                         const std::optional<kit::Decimal>& hotTwoFaceOdds) {
  const std::string key = kit::text::trimSpacesAndTabs(oddsKey);
  const bool hotProduct = product == "orvane20";
  const std::optional<kit::Decimal> override =
      hotProduct && (total == 13 || total == 14) ? hotTwoFaceOdds : std::nullopt;

  const std::string_view sumText = std::string_view(key).starts_with("sum_") ? std::string_view(key).substr(4) : key;
  if (const auto n = smallInteger(sumText, true); n && *n >= 0 && *n <= 27) return winOrLose(total == *n);

  if (key == "大") return winOrLose(total >= 14, override);
  if (key == "小") return winOrLose(total <= 13, override);
  if (key == "单") return winOrLose(odd(total), override);
  if (key == "双") return winOrLose(!odd(total), override);
  if (key == "极大") return winOrLose(total >= 22);
  if (key == "极小") return winOrLose(total <= 5);
  if (key == "大单") return winOrLose(total >= 14 && odd(total));
  if (key == "大双") {
    if (hotProduct && total == 14) return Outcome::refund();
    return winOrLose(total >= 14 && !odd(total));
  }
  if (key == "小单") {
    if (hotProduct && total == 13) return Outcome::refund();
    return winOrLose(total <= 13 && odd(total));
  }
  if (key == "小双") return winOrLose(total <= 13 && !odd(total));
  if (key == "红波") return winOrLose(oneOf(total, {3, 6, 9, 12, 15, 18, 21, 24}));
  if (key == "绿波") return winOrLose(oneOf(total, {1, 4, 7, 10, 16, 19, 22, 25}));
  if (key == "蓝波") return winOrLose(oneOf(total, {2, 5, 8, 11, 17, 20, 23, 26}));
  if (key == "豹子") {
    if (!ball1 || !ball2 || !ball3) return Outcome::unknown();
    return winOrLose(*ball1 == *ball2 && *ball2 == *ball3);
  }
  if (key == "龙" || key == "虎" || key == "和") {
    if (!ball1 || !ball3) return Outcome::unknown();
    if (*ball1 == *ball3) return key == "和" ? Outcome::win() : Outcome::refund();
    if (key == "和") return Outcome::lose();
    if (key == "龙") return winOrLose(*ball1 > *ball3);
    return winOrLose(*ball1 < *ball3);
  }
  if (std::string_view(key).starts_with("ball")) return singleBall(key, ball1, ball2, ball3);
  return Outcome::unknown();
}

}  // namespace orv::strategy
