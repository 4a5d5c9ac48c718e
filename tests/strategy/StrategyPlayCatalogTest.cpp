#include "strategy/StrategyPlayCatalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orv::strategy {
namespace {

using Board = StrategyPlayEntry::Board;

foundation::PlayID play(std::string_view text) { return *foundation::PlayID::make(text); }

std::vector<std::string> playTexts(const std::vector<StrategyPlayEntry>& entries) {
  std::vector<std::string> texts;
  for (const auto& entry : entries) texts.push_back(entry.playID.rawValue());
  return texts;
}

TEST(StrategyPlayCatalog, holdsEightySevenPlaysUniqueByKeyAndIdentifierInCatalogOrder) {
  const auto all = StrategyPlayCatalog::all();
  ASSERT_EQ(all.size(), 87u);
  std::set<std::string> keys;
  std::set<std::string> ids;
  for (const auto& entry : all) {
    keys.insert(entry.oddsKey);
    ids.insert(entry.playID.rawValue());
  }
  EXPECT_EQ(keys.size(), 87u);
  EXPECT_EQ(ids.size(), 87u);

  EXPECT_EQ(all[0].playID.rawValue(), "sum.0");
  EXPECT_EQ(all[27].playID.rawValue(), "sum.27");
  EXPECT_EQ(all[28].playID.rawValue(), "big");
  EXPECT_EQ(all[44].playID.rawValue(), "tie");
  EXPECT_EQ(all[45].playID.rawValue(), "ball1.number.0");
  EXPECT_EQ(all[55].playID.rawValue(), "ball1.big");
  EXPECT_EQ(all[58].playID.rawValue(), "ball1.even");
  EXPECT_EQ(all[59].playID.rawValue(), "ball2.number.0");
  EXPECT_EQ(all[86].playID.rawValue(), "ball3.even");
}

TEST(StrategyPlayCatalog, buildsTheRowsOfEachFamily) {
  struct Row {
    std::string_view playID;
    StrategyPlayEntry expected;
  };
  const Row rows[] = {
      {"sum.13", {"sum_13", play("sum.13"), "和值13", "和值13,14", Board::main}},
      {"sum.14", {"sum_14", play("sum.14"), "和值14", "和值13,14", Board::main}},
      {"sum.0", {"sum_0", play("sum.0"), "和值0", "和值0,27", Board::main}},
      {"sum.27", {"sum_27", play("sum.27"), "和值27", "和值0,27", Board::main}},
      {"extreme_small", {"极小", play("extreme_small"), "极小", "极值大小", Board::main}},
      {"small_even", {"小双", play("small_even"), "小双", "大小单双", Board::main}},
      {"blue_wave", {"蓝波", play("blue_wave"), "蓝波", "色波", Board::main}},
      {"leopard", {"豹子", play("leopard"), "豹子", "豹子", Board::main}},
      {"tie", {"和", play("tie"), "和", "龙虎和", Board::single}},
      {"ball2.number.7", {"ball2_7", play("ball2.number.7"), "第2球-7", "1-3球号", Board::single}},
      {"ball3.even", {"ball3_双", play("ball3.even"), "第3球-双", "两面", Board::single}},
      {"ball1.odd", {"ball1_单", play("ball1.odd"), "第1球-单", "两面", Board::single}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.playID);
    EXPECT_EQ(StrategyPlayCatalog::entryByPlayID(play(row.playID)), row.expected);
  }
}

TEST(StrategyPlayCatalog, canonicalOddsKeyRewritesOnlyThePlainSums) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"0", "sum_0"},  {"9", "sum_9"},     {"13", "sum_13"}, {"27", "sum_27"}, {"28", "28"},
      {"99", "99"},    {"-1", "-1"},       {"+5", "+5"},     {"05", "05"},     {"00", "00"},
      {" 5", " 5"},    {"5 ", "5 "},       {"5.0", "5.0"},   {"sum_5", "sum_5"}, {"大", "大"},
      {"", ""},        {"013", "013"},     {"1e1", "1e1"},   {"٣", "٣"},
  };
  for (const auto& [key, canonical] : cases) {
    EXPECT_EQ(StrategyPlayCatalog::canonicalOddsKey(key), canonical) << "key '" << key << "'";
  }
}

TEST(StrategyPlayCatalog, looksUpByCanonicalOddsKeyExactly) {
  const std::pair<std::string_view, std::string_view> hits[] = {
      {"13", "sum.13"}, {"sum_13", "sum.13"}, {"0", "sum.0"}, {"大", "big"}, {"ball1_大", "ball1.big"},
      {"龙", "dragon"}, {"ball3_9", "ball3.number.9"},
  };
  for (const auto& [key, id] : hits) {
    const auto entry = StrategyPlayCatalog::entryByOddsKey(key);
    ASSERT_TRUE(entry) << key;
    EXPECT_EQ(entry->playID.rawValue(), id);
  }
  for (std::string_view miss : {"013", "Sum_13", "sum.13", "ball1_big", "28", " 大", "big", ""}) {
    EXPECT_FALSE(StrategyPlayCatalog::entryByOddsKey(miss)) << "key '" << miss << "'";
  }
  EXPECT_FALSE(StrategyPlayCatalog::entryByPlayID(play("sum_13")));
  EXPECT_FALSE(StrategyPlayCatalog::entryByPlayID(play("Big")));
}

TEST(StrategyPlayCatalog, splitsTheBoards) {
  const auto single = StrategyPlayCatalog::entries(Board::single);
  const auto main = StrategyPlayCatalog::entries(Board::main);
  ASSERT_EQ(single.size(), 45u);
  ASSERT_EQ(main.size(), 42u);
  EXPECT_EQ(single.front().playID.rawValue(), "dragon");
  EXPECT_EQ(single.back().playID.rawValue(), "ball3.even");
  EXPECT_EQ(main.back().playID.rawValue(), "leopard");

  std::vector<std::string> mainIDs;
  for (const auto& id : StrategyPlayCatalog::mainPlayIDs()) mainIDs.push_back(id.rawValue());
  EXPECT_EQ(mainIDs, playTexts(main));
  for (std::string_view id : {"dragon", "tiger", "tie"}) {
    EXPECT_EQ(std::count(mainIDs.begin(), mainIDs.end(), id), 0) << id;
  }
}

TEST(StrategyPlayCatalog, boardWords) {
  EXPECT_EQ(StrategyPlayCatalog::presetBoardKey(Board::single), "single");
  EXPECT_EQ(StrategyPlayCatalog::presetBoardKey(Board::main), "main");
  EXPECT_EQ(parseStrategyPlayBoard("main"), Board::main);
  EXPECT_EQ(parseStrategyPlayBoard("single"), Board::single);
  EXPECT_FALSE(parseStrategyPlayBoard("Main"));
  EXPECT_FALSE(parseStrategyPlayBoard(" single"));
}

}  // namespace
}  // namespace orv::strategy
