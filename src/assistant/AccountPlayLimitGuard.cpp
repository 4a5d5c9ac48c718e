#include "assistant/AccountPlayLimitGuard.h"

#include <charconv>
#include <set>

#include "kit/Regex.h"
#include "kit/Text.h"

namespace orv::assistant {

namespace {

using namespace play_limit_case;

std::string limitText(const kit::Decimal& value) { return value.normalized().toString(); }

std::optional<kit::Decimal> limitDecimal(std::string_view text) {
  std::string withoutCommas;
  for (const char c : text) {
    if (c != ',') withoutCommas.push_back(c);
  }
  const std::string trimmed = kit::text::trim(withoutCommas);
  if (trimmed.empty()) return std::nullopt;
  return kit::Decimal::parse(trimmed);
}

const kit::Regex& ballNumberPattern() {
  static const kit::Regex pattern = kit::Regex::compile("^Q[123][0-9]$", kit::RegexOption::caseInsensitive);
  return pattern;
}

const kit::Regex& ballSidePattern() {
  static const kit::Regex pattern =
      kit::Regex::compile("^Q[123](?:大|小|单|双)$", kit::RegexOption::caseInsensitive);
  return pattern;
}

}  // namespace

std::string AccountPlayLimitError::userMessage() const {
  return std::visit(
      [](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, ProductUnavailable>) {
          return "个人资讯缺少该彩种的限额，请登录刷新";
        } else if constexpr (std::is_same_v<C, PlayUnavailable>) {
          return "个人资讯缺少玩法「" + c.play + "」的限额，请登录刷新";
        } else if constexpr (std::is_same_v<C, LimitUnreadable>) {
          return "个人资讯里玩法「" + c.play + "」的限额读不到，请登录刷新";
        } else if constexpr (std::is_same_v<C, SingleLimitExceeded>) {
          return "玩法「" + c.play + "」的「" + c.itemKey + "」单注 " + std::to_string(c.amount) + " 超过单注上限 " +
                 limitText(c.limit) + "，超出 " + limitText(c.over);
        } else {
          return "玩法「" + c.play + "」本期累计 " + limitText(c.accumulated) + " 超过单期上限 " +
                 limitText(c.limit) + "，超出 " + limitText(c.over);
        }
      },
      errorCase());
}

std::string AccountPlayLimitGuard::blankFreeKey(std::string_view itemKey) {
  std::string key;
  for (const char32_t c : kit::text::codePoints(itemKey)) {
    if (!kit::text::isTrimCharacter(c)) kit::text::appendUtf8(key, c);
  }
  return key;
}

std::optional<std::string> AccountPlayLimitGuard::playName(std::string_view itemKey, foundation::Gameplay gameplay) {
  const std::string key = blankFreeKey(itemKey);
  if (key.empty()) return std::nullopt;
  constexpr std::string_view kSum = "和值";
  if (key.starts_with(kSum)) {
    const std::string_view rest = std::string_view(key).substr(kSum.size());
    std::string_view digits = rest;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !kit::text::isAsciiDigits(digits)) return std::nullopt;
    long long n = 0;
    const auto [end, error] = std::from_chars(rest.data() + (rest.front() == '+' ? 1 : 0), rest.data() + rest.size(), n);
    if (error != std::errc() || end != rest.data() + rest.size() || n < 0 || n > 27) return std::nullopt;
    return "和值" + std::to_string(std::min(n, 27 - n)) + "," + std::to_string(std::max(n, 27 - n));
  }
  static const std::map<std::string_view, std::string_view> kPlays{
      {"大", "大小"},       {"小", "大小"},       {"单", "单双"},       {"双", "单双"},     {"极大", "极值大小"},
      {"极小", "极值大小"}, {"大单", "大小单双"}, {"大双", "大小单双"}, {"小单", "大小单双"}, {"小双", "大小单双"},
      {"红波", "色波"},     {"绿波", "色波"},     {"蓝波", "色波"},     {"豹子", "豹子"},   {"龙", "龙虎和"},
      {"虎", "龙虎和"},     {"和", "龙虎和"}};
  if (const auto found = kPlays.find(key); found != kPlays.end()) return std::string(found->second);
  if (gameplay != foundation::Gameplay::single) return std::nullopt;
  if (ballNumberPattern().matchesWhole(key)) return std::string("1-3球号");
  if (ballSidePattern().matchesWhole(key)) return std::string("两面");
  return std::nullopt;
}

std::map<std::string, AccountPlayLimitGuard::Limit> AccountPlayLimitGuard::limitsByPlay(
    const std::vector<AccountPlayLimitRow>& rows) {
  std::set<std::string> seen;
  std::set<std::string> duplicated;
  std::map<std::string, Limit> limits;
  for (const auto& row : rows) {
    if (!seen.insert(row.play).second) {
      duplicated.insert(row.play);
      limits.erase(row.play);
      continue;
    }
    const auto single = limitDecimal(row.singleLimit);
    const auto period = limitDecimal(row.periodLimit);
    if (single && period && *single > kit::Decimal() && *period > kit::Decimal()) {
      limits.emplace(row.play, Limit{*single, *period});
    }
  }
  for (const auto& play : duplicated) limits.erase(play);
  return limits;
}

void AccountPlayLimitGuard::validate(const std::vector<Line>& lines, foundation::LotteryProduct product,
                                     const std::optional<std::vector<AccountPlayLimitRow>>& rows,
                                     const std::map<std::string, kit::Decimal>& alreadyOccupied) {
  if (!rows || rows->empty()) throw AccountPlayLimitError(ProductUnavailable{product});
  const auto limits = limitsByPlay(*rows);
  // What the period holds is keyed like the lines: the item part without blanks.
  std::map<std::string, kit::Decimal> occupied;
  for (const auto& [key, amount] : alreadyOccupied) {
    const std::size_t bar = key.find('|');
    const std::string normal =
        bar == std::string::npos ? key : key.substr(0, bar + 1) + blankFreeKey(std::string_view(key).substr(bar + 1));
    auto& total = occupied[normal];
    total = kit::Decimal::roundingAdd(total, amount).value_or(amount);
  }
  for (const auto& line : lines) {
    const auto play = playName(line.itemKey, line.gameplay);
    if (!play) throw AccountPlayLimitError(PlayUnavailable{line.itemKey, line.itemKey});
    const auto limit = limits.find(*play);
    if (limit == limits.end()) throw AccountPlayLimitError(PlayUnavailable{*play, line.itemKey});
    const kit::Decimal amount(line.virtualAmount);
    if (line.virtualAmount < 1 || limit->second.single < amount) {
      const kit::Decimal over = kit::Decimal::roundingSubtract(amount, limit->second.single).value_or(kit::Decimal());
      throw AccountPlayLimitError(SingleLimitExceeded{*play, line.itemKey, line.virtualAmount, limit->second.single,
                                                      over > kit::Decimal() ? over : kit::Decimal()});
    }
    // Counted under the blank-free key: ' 大' and '大' are one item and share the period limit.
    const std::string key = *play + "|" + blankFreeKey(line.itemKey);
    const auto previous = occupied.find(key);
    const kit::Decimal before = previous == occupied.end() ? kit::Decimal() : previous->second;
    const kit::Decimal accumulated = kit::Decimal::roundingAdd(before, amount).value_or(before);
    occupied.insert_or_assign(key, accumulated);
    if (limit->second.period < accumulated) {
      throw AccountPlayLimitError(
          PeriodLimitExceeded{*play, accumulated, limit->second.period, kit::Decimal::roundingSubtract(accumulated, limit->second.period).value_or(kit::Decimal())});
    }
  }
}

}  // namespace orv::assistant
