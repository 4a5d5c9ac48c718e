#include "strategy/StrategyPlayCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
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

TEST(StrategyPlayCatalog, holdsEveryRowInCatalogOrderAndFindsEachByKeyAndIdentifier) {
  struct Row {
    std::string_view oddsKey;
    std::string_view playID;
    std::string_view displayName;
    std::string_view rebateRow;
    Board board;
  };
  // The whole table, written out row by row.
  const Row rows[] = {
      {"sum_0", "sum.0", "和值0", "和值0,27", Board::main},
      {"sum_1", "sum.1", "和值1", "和值1,26", Board::main},
      {"sum_2", "sum.2", "和值2", "和值2,25", Board::main},
      {"sum_3", "sum.3", "和值3", "和值3,24", Board::main},
      {"sum_4", "sum.4", "和值4", "和值4,23", Board::main},
      {"sum_5", "sum.5", "和值5", "和值5,22", Board::main},
      {"sum_6", "sum.6", "和值6", "和值6,21", Board::main},
      {"sum_7", "sum.7", "和值7", "和值7,20", Board::main},
      {"sum_8", "sum.8", "和值8", "和值8,19", Board::main},
      {"sum_9", "sum.9", "和值9", "和值9,18", Board::main},
      {"sum_10", "sum.10", "和值10", "和值10,17", Board::main},
      {"sum_11", "sum.11", "和值11", "和值11,16", Board::main},
      {"sum_12", "sum.12", "和值12", "和值12,15", Board::main},
      {"sum_13", "sum.13", "和值13", "和值13,14", Board::main},
      {"sum_14", "sum.14", "和值14", "和值13,14", Board::main},
      {"sum_15", "sum.15", "和值15", "和值12,15", Board::main},
      {"sum_16", "sum.16", "和值16", "和值11,16", Board::main},
      {"sum_17", "sum.17", "和值17", "和值10,17", Board::main},
      {"sum_18", "sum.18", "和值18", "和值9,18", Board::main},
      {"sum_19", "sum.19", "和值19", "和值8,19", Board::main},
      {"sum_20", "sum.20", "和值20", "和值7,20", Board::main},
      {"sum_21", "sum.21", "和值21", "和值6,21", Board::main},
      {"sum_22", "sum.22", "和值22", "和值5,22", Board::main},
      {"sum_23", "sum.23", "和值23", "和值4,23", Board::main},
      {"sum_24", "sum.24", "和值24", "和值3,24", Board::main},
      {"sum_25", "sum.25", "和值25", "和值2,25", Board::main},
      {"sum_26", "sum.26", "和值26", "和值1,26", Board::main},
      {"sum_27", "sum.27", "和值27", "和值0,27", Board::main},
      {"大", "big", "大", "大小", Board::main},
      {"小", "small", "小", "大小", Board::main},
      {"单", "odd", "单", "单双", Board::main},
      {"双", "even", "双", "单双", Board::main},
      {"极大", "extreme_big", "极大", "极值大小", Board::main},
      {"极小", "extreme_small", "极小", "极值大小", Board::main},
      {"大单", "big_odd", "大单", "大小单双", Board::main},
      {"大双", "big_even", "大双", "大小单双", Board::main},
      {"小单", "small_odd", "小单", "大小单双", Board::main},
      {"小双", "small_even", "小双", "大小单双", Board::main},
      {"红波", "red_wave", "红波", "色波", Board::main},
      {"绿波", "green_wave", "绿波", "色波", Board::main},
      {"蓝波", "blue_wave", "蓝波", "色波", Board::main},
      {"豹子", "leopard", "豹子", "豹子", Board::main},
      {"龙", "dragon", "龙", "龙虎和", Board::single},
      {"虎", "tiger", "虎", "龙虎和", Board::single},
      {"和", "tie", "和", "龙虎和", Board::single},
      {"ball1_0", "ball1.number.0", "第1球-0", "1-3球号", Board::single},
      {"ball1_1", "ball1.number.1", "第1球-1", "1-3球号", Board::single},
      {"ball1_2", "ball1.number.2", "第1球-2", "1-3球号", Board::single},
      {"ball1_3", "ball1.number.3", "第1球-3", "1-3球号", Board::single},
      {"ball1_4", "ball1.number.4", "第1球-4", "1-3球号", Board::single},
      {"ball1_5", "ball1.number.5", "第1球-5", "1-3球号", Board::single},
      {"ball1_6", "ball1.number.6", "第1球-6", "1-3球号", Board::single},
      {"ball1_7", "ball1.number.7", "第1球-7", "1-3球号", Board::single},
      {"ball1_8", "ball1.number.8", "第1球-8", "1-3球号", Board::single},
      {"ball1_9", "ball1.number.9", "第1球-9", "1-3球号", Board::single},
      {"ball1_大", "ball1.big", "第1球-大", "两面", Board::single},
      {"ball1_小", "ball1.small", "第1球-小", "两面", Board::single},
      {"ball1_单", "ball1.odd", "第1球-单", "两面", Board::single},
      {"ball1_双", "ball1.even", "第1球-双", "两面", Board::single},
      {"ball2_0", "ball2.number.0", "第2球-0", "1-3球号", Board::single},
      {"ball2_1", "ball2.number.1", "第2球-1", "1-3球号", Board::single},
      {"ball2_2", "ball2.number.2", "第2球-2", "1-3球号", Board::single},
      {"ball2_3", "ball2.number.3", "第2球-3", "1-3球号", Board::single},
      {"ball2_4", "ball2.number.4", "第2球-4", "1-3球号", Board::single},
      {"ball2_5", "ball2.number.5", "第2球-5", "1-3球号", Board::single},
      {"ball2_6", "ball2.number.6", "第2球-6", "1-3球号", Board::single},
      {"ball2_7", "ball2.number.7", "第2球-7", "1-3球号", Board::single},
      {"ball2_8", "ball2.number.8", "第2球-8", "1-3球号", Board::single},
      {"ball2_9", "ball2.number.9", "第2球-9", "1-3球号", Board::single},
      {"ball2_大", "ball2.big", "第2球-大", "两面", Board::single},
      {"ball2_小", "ball2.small", "第2球-小", "两面", Board::single},
      {"ball2_单", "ball2.odd", "第2球-单", "两面", Board::single},
      {"ball2_双", "ball2.even", "第2球-双", "两面", Board::single},
      {"ball3_0", "ball3.number.0", "第3球-0", "1-3球号", Board::single},
      {"ball3_1", "ball3.number.1", "第3球-1", "1-3球号", Board::single},
      {"ball3_2", "ball3.number.2", "第3球-2", "1-3球号", Board::single},
      {"ball3_3", "ball3.number.3", "第3球-3", "1-3球号", Board::single},
      {"ball3_4", "ball3.number.4", "第3球-4", "1-3球号", Board::single},
      {"ball3_5", "ball3.number.5", "第3球-5", "1-3球号", Board::single},
      {"ball3_6", "ball3.number.6", "第3球-6", "1-3球号", Board::single},
      {"ball3_7", "ball3.number.7", "第3球-7", "1-3球号", Board::single},
      {"ball3_8", "ball3.number.8", "第3球-8", "1-3球号", Board::single},
      {"ball3_9", "ball3.number.9", "第3球-9", "1-3球号", Board::single},
      {"ball3_大", "ball3.big", "第3球-大", "两面", Board::single},
      {"ball3_小", "ball3.small", "第3球-小", "两面", Board::single},
      {"ball3_单", "ball3.odd", "第3球-单", "两面", Board::single},
      {"ball3_双", "ball3.even", "第3球-双", "两面", Board::single},
  };
  const auto all = StrategyPlayCatalog::all();
  ASSERT_EQ(all.size(), std::size(rows));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.playID);
    const StrategyPlayEntry expected{std::string(row.oddsKey), play(row.playID), std::string(row.displayName),
                                     std::string(row.rebateRow), row.board};
    EXPECT_EQ(all[i], expected);
    EXPECT_EQ(StrategyPlayCatalog::entryByOddsKey(row.oddsKey), expected);
    EXPECT_EQ(StrategyPlayCatalog::entryByPlayID(play(row.playID)), expected);
  }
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
