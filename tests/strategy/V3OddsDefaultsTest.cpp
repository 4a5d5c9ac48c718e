#include "strategy/V3OddsDefaults.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "strategy/StrategyPlayCatalog.h"

namespace orv::strategy {
namespace {

using Kind = V3EditableSettingsError::Kind;

// The kind thrown by `call`, or no value when it returns.
std::optional<Kind> oddsFailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const V3EditableSettingsError& error) {
    return error.kind();
  }
  return std::nullopt;
}

std::set<std::string> oddsKeysOf(const V3OddsBoard& board) {
  std::set<std::string> keys;
  for (const auto& [key, value] : board) keys.insert(key);
  return keys;
}

TEST(V3EditableSettingsError, EveryCaseCarriesItsWordAndFixedText) {
  const std::vector<std::tuple<Kind, std::string, std::string>> rows{
      {Kind::unavailable, "unavailable", "当前用户的设置不可用，请重新登录。"},
      {Kind::invalidOdds, "invalidOdds", "赔率格式不正确，请填写大于 0 的数字。"},
      {Kind::incompleteOdds, "incompleteOdds", "赔率不完整，请填齐本盘全部赔率再保存。"},
      {Kind::invalidRebate, "invalidRebate",
       "退水格式不正确，请填齐全部 A/B/C/D 盘，数值须为 0\xE2\x80\x93"
       "100%。"},
      {Kind::corrupt, "corrupt", "设置文件损坏，原文件已保留，未覆盖。"},
      {Kind::invalidSection, "invalidSection", "彩种或盘面无效，未保存。"},
  };
  for (const auto& [kind, code, text] : rows) {
    const V3EditableSettingsError error(kind);
    EXPECT_EQ(error.code(), code);
    EXPECT_EQ(error.errorDescription(), text);
    EXPECT_EQ(error, V3EditableSettingsError(kind));
    EXPECT_EQ(std::hash<V3EditableSettingsError>{}(error),
              std::hash<V3EditableSettingsError>{}(V3EditableSettingsError(kind)));
  }
  EXPECT_FALSE(V3EditableSettingsError(Kind::corrupt) == V3EditableSettingsError(Kind::unavailable));
}

TEST(V3OddsDefaults, BoardsOfBothProductsHoldTheFactoryTexts) {
  EXPECT_EQ(V3OddsDefaults::products(), (std::vector<std::string>{"orvane_disk", "orvane20"}));

  const V3OddsBoard main20 = V3OddsDefaults::main("orvane20");
  const V3OddsBoard mainDisk = V3OddsDefaults::main("orvane_disk");
  EXPECT_EQ(main20.size(), 43u);
  EXPECT_EQ(main20.at("hot_two_face"), "1.6");
  EXPECT_EQ(mainDisk.size(), 42u);
  EXPECT_FALSE(mainDisk.contains("hot_two_face"));
  EXPECT_EQ(V3OddsDefaults::single("orvane20").size(), 45u);
  EXPECT_EQ(V3OddsDefaults::single("orvane_disk").size(), 45u);
  for (const char* other : {"", "Orvane20", "orvane20 ", "other"}) {
    EXPECT_TRUE(V3OddsDefaults::main(other).empty()) << other;
    EXPECT_TRUE(V3OddsDefaults::single(other).empty()) << other;
  }

  // item, board, orvane20, orvane_disk
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> rows{
      {"sum_0", "main", "950", "950"},
      {"sum_27", "main", "950", "950"},
      {"sum_1", "main", "326", "326"},
      {"sum_25", "main", "162.7", "162.7"},
      {"sum_3", "main", "97.8", "97.8"},
      {"sum_23", "main", "65.11", "65.11"},
      {"sum_5", "main", "46.85", "46.85"},
      {"sum_21", "main", "35.23", "35.23"},
      {"sum_7", "main", "27.33", "27.33"},
      {"sum_19", "main", "21.83", "21.83"},
      {"sum_9", "main", "17.91", "17.91"},
      {"sum_17", "main", "15.62", "15.62"},
      {"sum_11", "main", "14.23", "14.23"},
      {"sum_15", "main", "13.43", "13.43"},
      {"sum_13", "main", "13.11", "13.11"},
      {"sum_14", "main", "13.11", "13.11"},
      {"大", "main", "2.051", "1.9834"},
      {"双", "main", "2.051", "1.9834"},
      {"大单", "main", "4.29", "4.29"},
      {"小双", "main", "4.29", "4.29"},
      {"大双", "main", "4.722", "3.684"},
      {"小单", "main", "4.722", "3.684"},
      {"极大", "main", "17.655", "17.655"},
      {"极小", "main", "17.655", "17.655"},
      {"红波", "main", "2.975", "2.975"},
      {"蓝波", "main", "2.975", "2.975"},
      {"豹子", "main", "99.17", "99.17"},
      {"ball1_0", "single", "9.917", "9.917"},
      {"ball3_9", "single", "9.917", "9.917"},
      {"ball2_大", "single", "1.9834", "1.9834"},
      {"ball3_双", "single", "1.9834", "1.9834"},
      {"龙", "single", "1.9834", "1.9834"},
      {"虎", "single", "1.9834", "1.9834"},
      {"和", "single", "8.9976", "8.9964"},
  };
  const V3OddsTable factory = V3FactoryOddsStandard::values();
  for (const auto& [item, board, of20, ofDisk] : rows) {
    EXPECT_EQ(factory.at("orvane20").at(board).at(item), of20) << item;
    EXPECT_EQ(factory.at("orvane_disk").at(board).at(item), ofDisk) << item;
  }
  EXPECT_FALSE(factory.at("orvane20").at("main").contains("hot_two_face"));
  for (int sum = 0; sum <= 27; ++sum) {
    const V3OddsBoard& board = factory.at("orvane20").at("main");
    EXPECT_EQ(board.at("sum_" + std::to_string(sum)), board.at("sum_" + std::to_string(27 - sum)));
  }

  // A copy changed by its caller leaves the next call untouched.
  V3OddsBoard changed = V3OddsDefaults::main("orvane20");
  changed["大"] = "9";
  EXPECT_EQ(V3OddsDefaults::main("orvane20").at("大"), "2.051");
}

TEST(V3OddsDefaults, ItemKeysAreThePlayCatalogsAndRebatePlaysCoverItsRows) {
  std::set<std::string> catalogMain;
  std::set<std::string> catalogSingle;
  std::set<std::string> catalogRows;
  for (const StrategyPlayEntry& entry : StrategyPlayCatalog::all()) {
    (entry.board == StrategyPlayEntry::Board::main ? catalogMain : catalogSingle).insert(entry.oddsKey);
    catalogRows.insert(entry.rebateRow);
  }
  for (const char* product : {"orvane20", "orvane_disk"}) {
    std::set<std::string> mainKeys = oddsKeysOf(V3OddsDefaults::main(product));
    mainKeys.erase("hot_two_face");
    EXPECT_EQ(mainKeys, catalogMain) << product;
    EXPECT_EQ(oddsKeysOf(V3OddsDefaults::single(product)), catalogSingle) << product;
  }
  const std::vector<std::string> plays = V3OddsDefaults::rebatePlays();
  ASSERT_EQ(plays.size(), 26u);
  EXPECT_EQ(plays.front(), "大小");
  EXPECT_EQ(plays[4], "和值0,27");
  EXPECT_EQ(plays[17], "和值13,14");
  EXPECT_EQ(plays.back(), "三字定位");
  const std::set<std::string> playSet(plays.begin(), plays.end());
  for (const std::string& row : catalogRows) EXPECT_TRUE(playSet.contains(row)) << row;
}

TEST(V3OddsDefaults, DefaultRebatesByProduct) {
  const std::vector<std::string> lower{"0.62%", "1.02%", "2.02%", "3.02%"};
  const std::vector<std::string> higher{"0.78%", "1.18%", "2.18%", "3.18%"};
  const std::vector<std::string> none{"0%", "0%", "0%", "0%"};
  for (const char* product : {"orvane20", "orvane_disk", "unlisted"}) {
    const V3Rebates rebates = V3OddsDefaults::rebates(product);
    EXPECT_EQ(rebates.size(), 26u) << product;
    const bool is20 = std::string(product) == "orvane20";
    EXPECT_EQ(rebates.at("大小"), is20 ? higher : lower) << product;
    EXPECT_EQ(rebates.at("单双"), is20 ? higher : lower) << product;
    EXPECT_EQ(rebates.at("极值大小"), lower) << product;
    EXPECT_EQ(rebates.at("三字定位"), lower) << product;
    EXPECT_EQ(rebates.at("特码包三"), none) << product;
  }
}

TEST(V3OddsDefaults, DecimalReadsOnlyPlainAsciiNumbers) {
  struct Row {
    std::string text;
    bool percent;
    std::optional<std::string> value;  // the exact reading, or no value
  };
  const std::vector<Row> rows{
      {"2.051", false, "2.051"},
      {"950", false, "950"},
      {"007.50", false, "7.50"},
      {" \t2.051\u3000", false, "2.051"},
      {"\n2.051\u2028", false, "2.051"},
      {"\u00A02\u0085", false, "2"},
      {"0.62%", true, "0.62"},
      {"0.62 %", true, "0.62"},
      {"0.62\u3000%\n", true, "0.62"},
      {"100", true, "100"},
      {"0.62%", false, std::nullopt},
      {"0.62\n%", true, std::nullopt},  // only blanks are trimmed before the "%"
      {"5%%", true, std::nullopt},
      {"%", true, std::nullopt},
      {"", false, std::nullopt},
      {" ", false, std::nullopt},
      {"-1", false, std::nullopt},
      {"+1", false, std::nullopt},
      {"1e3", false, std::nullopt},
      {"1E3", false, std::nullopt},
      {"1,000", false, std::nullopt},
      {".5", false, std::nullopt},
      {"5.", false, std::nullopt},
      {"1 000", false, std::nullopt},
      {"1..2", false, std::nullopt},
      {"1.2.3", false, std::nullopt},
      {"NaN", false, std::nullopt},
      {"\xEF\xBC\x91", false, std::nullopt},  // full-width 1
      {"\xD9\xA3", false, std::nullopt},      // Arabic-Indic 3
      {"1\xFF", false, std::nullopt},         // ill-formed UTF-8
      {std::string(38, '9'), false, std::string(38, '9')},
      {std::string(39, '9'), false, std::nullopt},  // refused, never rounded
      {"0.00000000000000000000000000000000000001", false, "0.00000000000000000000000000000000000001"},
  };
  for (const Row& row : rows) {
    const auto read = V3OddsDefaults::decimal(row.text, row.percent);
    ASSERT_EQ(read.has_value(), row.value.has_value()) << row.text;
    if (read) {
      EXPECT_EQ(read->toString(), *row.value) << row.text;
    }
  }
  EXPECT_GT(*V3OddsDefaults::decimal("0.00000000000000000000000000000000000001"), kit::Decimal::zero());
}

TEST(V3OddsDefaults, ValidateOddsRefusesWithTheFirstFailingRule) {
  const auto with = [](V3OddsBoard board, const std::string& key, const std::string& value) {
    board[key] = value;
    return board;
  };
  const auto without = [](V3OddsBoard board, const std::string& key) {
    board.erase(key);
    return board;
  };
  const V3OddsBoard main20 = V3OddsDefaults::main("orvane20");
  const V3OddsBoard mainDisk = V3OddsDefaults::main("orvane_disk");
  const V3OddsBoard single20 = V3OddsDefaults::single("orvane20");
  struct Row {
    std::string name;
    std::string product;
    std::string board;
    V3OddsBoard values;
    std::optional<Kind> failure;
  };
  const std::vector<Row> rows{
      {"factory main 20", "orvane20", "main", main20, std::nullopt},
      {"factory main disk", "orvane_disk", "main", mainDisk, std::nullopt},
      {"factory single", "orvane20", "single", single20, std::nullopt},
      {"factory single disk", "orvane_disk", "single", V3OddsDefaults::single("orvane_disk"), std::nullopt},
      {"unlisted product", "orvane", "main", main20, Kind::invalidSection},
      {"unlisted product, empty values", "ORVANE20", "main", {}, Kind::invalidSection},
      {"board in capitals", "orvane20", "Main", main20, Kind::invalidSection},
      {"unknown board", "orvane20", "both", main20, Kind::invalidSection},
      {"main 20 without hot two-face", "orvane20", "main", without(main20, "hot_two_face"),
       Kind::incompleteOdds},
      {"disk with hot two-face", "orvane_disk", "main", with(mainDisk, "hot_two_face", "1.6"),
       Kind::incompleteOdds},
      {"one key more", "orvane20", "main", with(main20, "sum_28", "1"), Kind::incompleteOdds},
      {"one key missing", "orvane20", "single", without(single20, "和"), Kind::incompleteOdds},
      {"single board under main", "orvane20", "main", single20, Kind::incompleteOdds},
      {"empty value", "orvane20", "main", with(main20, "大", ""), Kind::incompleteOdds},
      {"blanks only", "orvane20", "main", with(main20, "大", " \t "), Kind::incompleteOdds},
      {"ideographic spaces only", "orvane20", "main", with(main20, "大", "\u3000\u3000"),
       Kind::incompleteOdds},
      {"line breaks only", "orvane20", "main", with(main20, "大", "\n\r\u2029"), Kind::invalidOdds},
      {"blanks around a number", "orvane20", "main", with(main20, "大", " 2.1\u3000"), std::nullopt},
      {"tiny positive", "orvane20", "main", with(main20, "大", "0.000000000000000000000000000001"),
       std::nullopt},
      {"zero", "orvane20", "main", with(main20, "大", "0"), Kind::invalidOdds},
      {"zero with decimals", "orvane20", "main", with(main20, "大", "0.000"), Kind::invalidOdds},
      {"negative", "orvane20", "main", with(main20, "大", "-2"), Kind::invalidOdds},
      {"percent", "orvane20", "main", with(main20, "大", "2%"), Kind::invalidOdds},
      {"no digit before the point", "orvane20", "main", with(main20, "大", ".5"), Kind::invalidOdds},
      {"no digit after the point", "orvane20", "main", with(main20, "大", "5."), Kind::invalidOdds},
      {"exponent", "orvane20", "main", with(main20, "大", "2e1"), Kind::invalidOdds},
      {"thousands separator", "orvane20", "main", with(main20, "大", "1,950"), Kind::invalidOdds},
      {"inner blank", "orvane20", "main", with(main20, "大", "2 .5"), Kind::invalidOdds},
      {"blank beats a bad number", "orvane20", "main", with(with(main20, "大", "x"), "小", " "),
       Kind::incompleteOdds},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(oddsFailureOf([&] { V3OddsDefaults::validateOdds(row.product, row.board, row.values); }),
              row.failure)
        << row.name;
  }
  try {
    V3OddsDefaults::validateOdds("orvane20", "main", without(main20, "hot_two_face"));
    FAIL() << "no error";
  } catch (const V3EditableSettingsError& error) {
    EXPECT_EQ(error.errorDescription(), "赔率不完整，请填齐本盘全部赔率再保存。");
  }
}

TEST(V3OddsDefaults, ValidateRebatesRefusesWithTheFirstFailingRule) {
  const auto with = [](V3Rebates rebates, const std::string& play, std::vector<std::string> texts) {
    rebates[play] = std::move(texts);
    return rebates;
  };
  const auto first = [](V3Rebates rebates, const std::string& text) {
    rebates["大小"][0] = text;
    return rebates;
  };
  const V3Rebates base = V3OddsDefaults::rebates("orvane20");
  V3Rebates missing = base;
  missing.erase("色波");
  struct Row {
    std::string name;
    std::string product;
    V3Rebates values;
    std::optional<Kind> failure;
  };
  const std::vector<Row> rows{
      {"defaults 20", "orvane20", base, std::nullopt},
      {"defaults disk", "orvane_disk", V3OddsDefaults::rebates("orvane_disk"), std::nullopt},
      {"unlisted product", "orvane", base, Kind::invalidSection},
      {"missing play", "orvane20", missing, Kind::invalidRebate},
      {"extra play", "orvane20", with(base, "五字定位", {"0%", "0%", "0%", "0%"}), Kind::invalidRebate},
      {"three texts", "orvane20", with(base, "豹子", {"0%", "0%", "0%"}), Kind::invalidRebate},
      {"five texts", "orvane20", with(base, "豹子", {"0%", "0%", "0%", "0%", "0%"}), Kind::invalidRebate},
      {"without percent", "orvane20", first(base, "0.62"), std::nullopt},
      {"blanks around", "orvane20", first(base, " 0.62 % "), std::nullopt},
      {"blank before percent", "orvane20", first(base, "0.62\u3000%"), std::nullopt},
      {"zero", "orvane20", first(base, "0"), std::nullopt},
      {"hundred", "orvane20", first(base, "100%"), std::nullopt},
      {"hundred with decimals", "orvane20", first(base, "100.000"), std::nullopt},
      {"above hundred", "orvane20", first(base, "100.5%"), Kind::invalidRebate},
      {"just above hundred", "orvane20", first(base, "100.0000000000000000000000000000001"),
       Kind::invalidRebate},
      {"negative", "orvane20", first(base, "-1%"), Kind::invalidRebate},
      {"lone percent", "orvane20", first(base, "%"), Kind::invalidRebate},
      {"two percent", "orvane20", first(base, "1%%"), Kind::invalidRebate},
      {"letters", "orvane20", first(base, "abc"), Kind::invalidRebate},
      {"empty", "orvane20", first(base, ""), Kind::invalidRebate},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(oddsFailureOf([&] { V3OddsDefaults::validateRebates(row.product, row.values); }), row.failure)
        << row.name;
  }
}

}  // namespace
}  // namespace orv::strategy
