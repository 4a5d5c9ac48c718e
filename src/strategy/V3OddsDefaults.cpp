#include "strategy/V3OddsDefaults.h"

#include <array>
#include <cstddef>

#include "kit/Text.h"

namespace orv::strategy {

namespace {

using Kind = V3EditableSettingsError::Kind;

constexpr std::array<std::string_view, 26> kRebatePlays{
    "大小",      "单双",      "极值大小",  "大小单双",  "和值0,27", "和值1,26", "和值2,25",
    "和值3,24",  "和值4,23",  "和值5,22",  "和值6,21",  "和值7,20", "和值8,19", "和值9,18",
    "和值10,17", "和值11,16", "和值12,15", "和值13,14", "色波",     "豹子",     "特码包三",
    "两面",      "1-3球号",   "龙虎和",    "二字定位",  "三字定位",
};

bool isOddsLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Blanks: the tab and every space separator (Zs).
bool isOddsBlank(char32_t c) { return !isOddsLineBreak(c) && kit::text::isTrimCharacter(c); }

template <typename Predicate>
std::u32string_view oddsTrimmed(std::u32string_view text, Predicate drop) {
  while (!text.empty() && drop(text.front())) text.remove_prefix(1);
  while (!text.empty() && drop(text.back())) text.remove_suffix(1);
  return text;
}

bool isOddsProduct(std::string_view product) {
  return product == V3OddsDefaults::orvane20 || product == V3OddsDefaults::orvaneDisk;
}

template <typename Map1, typename Map2>
bool sameOddsKeys(const Map1& a, const Map2& b) {
  if (a.size() != b.size()) return false;
  auto i = a.begin();
  for (auto j = b.begin(); j != b.end(); ++i, ++j) {
    if (i->first != j->first) return false;
  }
  return true;
}

V3OddsBoard factoryOddsBoard(std::string_view product, std::string_view board) {
  V3OddsTable table = V3FactoryOddsStandard::values();
  const auto boards = table.find(std::string(product));
  if (boards == table.end()) return {};
  const auto found = boards->second.find(std::string(board));
  if (found == boards->second.end()) return {};
  return std::move(found->second);
}

}  // namespace

std::vector<std::string> V3OddsDefaults::products() {
  return {std::string(orvaneDisk), std::string(orvane20)};
}

std::vector<std::string> V3OddsDefaults::rebatePlays() {
  return std::vector<std::string>(kRebatePlays.begin(), kRebatePlays.end());
}

V3OddsBoard V3OddsDefaults::main(std::string_view product) {
  V3OddsBoard board = factoryOddsBoard(product, mainBoard);
  if (product == orvane20) board[std::string(hotTwoFaceKey)] = std::string(hotTwoFaceDefault);
  return board;
}

V3OddsBoard V3OddsDefaults::single(std::string_view product) {
  return factoryOddsBoard(product, singleBoard);
}

V3Rebates V3OddsDefaults::rebates(std::string_view product) {
  const std::vector<std::string> lower{"0.62%", "1.02%", "2.02%", "3.02%"};
  const std::vector<std::string> higher{"0.78%", "1.18%", "2.18%", "3.18%"};
  V3Rebates result;
  for (const std::string_view play : kRebatePlays) {
    if (play == "特码包三") {
      result.emplace(std::string(play), std::vector<std::string>(4, "0%"));
    } else if (product == orvane20 && (play == "大小" || play == "单双")) {
      result.emplace(std::string(play), higher);
    } else {
      result.emplace(std::string(play), lower);
    }
  }
  return result;
}

std::optional<kit::Decimal> V3OddsDefaults::decimal(std::string_view text, bool percent) {
  const std::u32string points = kit::text::codePoints(text);
  std::u32string_view body =
      oddsTrimmed(points, [](char32_t c) { return isOddsBlank(c) || isOddsLineBreak(c); });
  if (percent && !body.empty() && body.back() == U'%') {
    body.remove_suffix(1);
    body = oddsTrimmed(body, isOddsBlank);
  }
  // ^\d+(\.\d+)?$ over ASCII digits only.
  std::string ascii;
  ascii.reserve(body.size());
  std::size_t digitsBefore = 0;
  std::size_t digitsAfter = 0;
  bool point = false;
  for (const char32_t c : body) {
    if (kit::text::isAsciiDigit(c)) {
      ++(point ? digitsAfter : digitsBefore);
    } else if (c == U'.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
    ascii.push_back(static_cast<char>(c));
  }
  if (digitsBefore == 0 || (point && digitsAfter == 0)) return std::nullopt;
  const auto value = kit::Decimal::parse(ascii);
  if (!value || value->isNaN()) return std::nullopt;
  return value;
}

void V3OddsDefaults::validateOdds(std::string_view product, std::string_view board,
                                  const V3OddsBoard& values) {
  if (!isOddsProduct(product)) throw V3EditableSettingsError(Kind::invalidSection);
  if (board != mainBoard && board != singleBoard) throw V3EditableSettingsError(Kind::invalidSection);
  const V3OddsBoard expected = board == mainBoard ? main(product) : single(product);
  if (!sameOddsKeys(values, expected)) throw V3EditableSettingsError(Kind::incompleteOdds);
  for (const auto& [key, value] : values) {
    const std::u32string points = kit::text::codePoints(value);
    if (oddsTrimmed(points, isOddsBlank).empty()) throw V3EditableSettingsError(Kind::incompleteOdds);
  }
  for (const auto& [key, value] : values) {
    const auto number = decimal(value);
    if (!number || !(*number > kit::Decimal::zero())) throw V3EditableSettingsError(Kind::invalidOdds);
  }
}

void V3OddsDefaults::validateRebates(std::string_view product, const V3Rebates& values) {
  if (!isOddsProduct(product)) throw V3EditableSettingsError(Kind::invalidSection);
  V3Rebates expected;
  for (const std::string_view play : kRebatePlays)
    expected.emplace(std::string(play), std::vector<std::string>{});
  if (!sameOddsKeys(values, expected)) throw V3EditableSettingsError(Kind::invalidRebate);
  for (const auto& [play, texts] : values) {
    if (texts.size() != 4) throw V3EditableSettingsError(Kind::invalidRebate);
  }
  const kit::Decimal hundred(100);
  for (const auto& [play, texts] : values) {
    for (const std::string& text : texts) {
      const auto number = decimal(text, true);
      if (!number || *number < kit::Decimal::zero() || *number > hundred) {
        throw V3EditableSettingsError(Kind::invalidRebate);
      }
    }
  }
}

}  // namespace orv::strategy
