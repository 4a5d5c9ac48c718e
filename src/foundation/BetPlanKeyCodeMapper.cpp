#include "foundation/BetPlanKeyCodeMapper.h"

#include <array>
#include <optional>
#include <utility>

#include "foundation/CoreBettingError.h"
#include "kit/Regex.h"
#include "kit/Text.h"

namespace orv::foundation {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

constexpr std::array<Entry, 14> kMainCodes = {{
    {"大", "DX1"},
    {"小", "DX2"},
    {"单", "DS3"},
    {"双", "DS4"},
    {"极大", "JDX5"},
    {"极小", "JDX6"},
    {"大单", "ZH7"},
    {"大双", "ZH8"},
    {"小单", "ZH9"},
    {"小双", "ZH10"},
    {"红波", "SB1"},
    {"绿波", "SB2"},
    {"蓝波", "SB3"},
    {"豹子", "BZ4"},
}};

constexpr std::array<Entry, 4> kSingleSuffix = {{{"大", "DA"}, {"小", "X"}, {"单", "D"}, {"双", "S"}}};

constexpr std::array<Entry, 3> kDragonTigerCodes = {{{"龙", "LHH_L"}, {"虎", "LHH_H"}, {"和", "LHH_HE"}}};

constexpr std::array<Entry, 9> kVerificationAliases = {{
    {"DS3", "DS1"},
    {"DS4", "DS2"},
    {"JDX5", "JDX1"},
    {"JDX6", "JDX2"},
    {"ZH7", "ZH1"},
    {"ZH8", "ZH2"},
    {"ZH9", "ZH3"},
    {"ZH10", "ZH4"},
    {"BZ4", "BZ1"},
}};

constexpr std::array<Entry, 3> kDragonTigerCanonical = {
    {{"LHH_L", "LH1"}, {"LHH_H", "LH2"}, {"LHH_HE", "LH3"}}};

template <std::size_t N>
std::optional<std::string_view> lookUp(const std::array<Entry, N>& table, std::string_view key) {
  for (const auto& [from, to] : table) {
    if (from == key) return to;
  }
  return std::nullopt;
}

// The selection's text for a canonical ball code: the reverse of kSingleSuffix.
std::optional<std::string_view> selectionOfSuffix(std::string_view suffix) {
  for (const auto& [selection, s] : kSingleSuffix) {
    if (s == suffix) return selection;
  }
  return std::nullopt;
}

[[noreturn]] void unmapped(std::string_view key) {
  throw CoreBettingError(CoreBettingError::BetPlanItemKeyUnmapped{key.empty() ? "空" : std::string(key)});
}

enum Pattern { kAmountLabel, kSpaceRun, kSum, kQForm, kOrdinalForm, kPaddedNumber, kBallCode, kPatternCount };

// Digits in these patterns are [0-9], never ICU's \d: a full-width or other script's digit must not
// read as a sum or a ball number. "\s" is ICU's White_Space, the same set as the trim set.
const kit::Regex& pattern(Pattern which) {
  static const std::array<kit::Regex, kPatternCount> patterns = {
      kit::Regex::compile("\\s+(?:实货金额|虚货金额)\\s*$"),
      kit::Regex::compile("\\s+"),
      kit::Regex::compile("^[0-9]{1,2}$"),
      kit::Regex::compile("^(?:第[一二三]球\\s*)?\\(Q([123])\\)\\s*([0-9]|大|小|单|双)$"),
      kit::Regex::compile("^第([一二三])球\\s*([0-9]|大|小|单|双)$"),
      kit::Regex::compile("^([A-Z]+)0+([0-9]+)$"),
      kit::Regex::compile("^B([123])(?:QH([0-9])|LM_(DA|X|D|S))$"),
  };
  return patterns.at(static_cast<std::size_t>(which));
}

constexpr std::array<Entry, 3> kBallByNumeral = {{{"一", "1"}, {"二", "2"}, {"三", "3"}}};

struct ParsedSingle {
  int ball = 0;
  std::string selection;  // an ASCII digit or one of 大 小 单 双
};

std::optional<ParsedSingle> parseSingle(const std::string& key, Pattern form) {
  const auto match = pattern(form).find(key);
  if (!match || match->groups.size() != 3 || !match->text(1) || !match->text(2)) return std::nullopt;
  std::string_view ball = *match->text(1);
  if (const auto digit = lookUp(kBallByNumeral, ball)) ball = *digit;
  if (ball.size() != 1 || ball[0] < '1' || ball[0] > '3') return std::nullopt;
  return ParsedSingle{ball[0] - '0', std::string(*match->text(2))};
}

std::string singleCode(int ball, const std::string& selection) {
  const std::string prefix = "B" + std::to_string(ball);
  if (selection.size() == 1 && kit::text::isAsciiDigit(static_cast<unsigned char>(selection[0]))) {
    return prefix + "QH" + selection;
  }
  const auto suffix = lookUp(kSingleSuffix, selection);
  if (!suffix) unmapped(selection);
  return prefix + "LM_" + std::string(*suffix);
}

}  // namespace

std::string BetPlanKeyCodeMapper::cleanItemKey(std::string_view itemKey) {
  const std::string withoutLabel = pattern(kAmountLabel).replaceAll(itemKey, "");
  return kit::text::trim(pattern(kSpaceRun).replaceAll(withoutLabel, " "));
}

std::string BetPlanKeyCodeMapper::mainKeyCode(std::string_view itemKey) {
  const std::string key = cleanItemKey(itemKey);
  if (pattern(kSum).find(key)) {
    const int sum = key.size() == 1 ? key[0] - '0' : (key[0] - '0') * 10 + (key[1] - '0');
    if (sum > 27) unmapped(key);
    return "HZ" + std::to_string(sum + 1);
  }
  const auto code = lookUp(kMainCodes, key);
  if (!code) unmapped(key);
  return std::string(*code);
}

std::string BetPlanKeyCodeMapper::singleKeyCode(std::string_view itemKey) {
  const std::string key = cleanItemKey(itemKey);
  if (const auto code = lookUp(kDragonTigerCodes, key)) return std::string(*code);

  auto parsed = parseSingle(key, kQForm);
  if (!parsed) parsed = parseSingle(key, kOrdinalForm);
  if (!parsed) unmapped(key);
  return singleCode(parsed->ball, parsed->selection);
}

std::string BetPlanKeyCodeMapper::keyCode(std::string_view itemKey, Gameplay gameplay) {
  return gameplay == Gameplay::single ? singleKeyCode(itemKey) : mainKeyCode(itemKey);
}

std::string BetPlanKeyCodeMapper::canonicalForVerification(std::string_view keyCode) {
  const std::string code =
      pattern(kPaddedNumber).replaceAll(kit::text::toUpper(kit::text::trim(keyCode)), "$1$2");
  if (const auto alias = lookUp(kVerificationAliases, code)) return std::string(*alias);
  if (const auto ball = pattern(kBallCode).find(code)) {
    if (const auto digit = ball->text(2)) return "Q" + std::string(*ball->text(1)) + std::string(*digit);
    if (const auto selection = selectionOfSuffix(*ball->text(3))) {
      return "Q" + std::string(*ball->text(1)) + std::string(*selection);
    }
  }
  if (const auto dragonTiger = lookUp(kDragonTigerCanonical, code)) return std::string(*dragonTiger);
  return code;
}

}  // namespace orv::foundation
