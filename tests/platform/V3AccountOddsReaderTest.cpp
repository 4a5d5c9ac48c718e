#include <gtest/gtest.h>

#include "platform/V3AccountOddsReader.h"

namespace orv::platform {
namespace {

using Board = V3AccountOddsReader::Board;
using Odds = std::map<std::string, std::string>;

TEST(V3AccountOddsReaderTest, ItemKeysMapToCanonicalCodesOnTheirBoardOnly) {
  struct Case {
    const char* key;
    Board board;
    std::optional<std::string> code;
  };
  for (const Case& c : {Case{"13", Board::main, "HZ14"}, Case{"sum_13", Board::main, "HZ14"},
                        Case{"sum_0", Board::main, "HZ1"}, Case{"sum_27", Board::main, "HZ28"},
                        Case{"sum_28", Board::main, std::nullopt}, Case{"大", Board::main, "DX1"},
                        Case{"小双", Board::main, "ZH4"}, Case{"豹子", Board::main, "BZ1"},
                        Case{"大", Board::single, std::nullopt}, Case{"龙", Board::single, "LH01"},
                        Case{"和", Board::main, std::nullopt}, Case{"ball1_5", Board::single, "Q15"},
                        Case{"ball2_大", Board::single, "Q2大"}, Case{"ball4_5", Board::single, std::nullopt},
                        Case{"ball1_", Board::single, std::nullopt}, Case{"ball1_5", Board::main, std::nullopt},
                        Case{"13", Board::single, std::nullopt}}) {
    EXPECT_EQ(V3AccountOddsReader::code(c.key, c.board), c.code) << c.key;
  }
}

TEST(V3AccountOddsReaderTest, PlatformCodesAreCanonicalised) {
  for (const auto& [raw, canonical] : std::vector<std::pair<std::string, std::string>>{
           {"HZ001", "HZ1"}, {"hz01", "HZ1"}, {"HZ00", "HZ0"}, {"LH01", "LH01"}, {"DS3", "DS1"},
           {"ZH10", "ZH4"}, {"JDX6", "JDX2"}, {"B1QH5", "Q15"}, {"b3lm_s", "Q3双"}, {"B2LM_DA", "Q2大"},
           {"LHH_HE", "LH03"}, {" lhh_l ", "LH01"}, {"XYZ", "XYZ"}}) {
    EXPECT_EQ(V3AccountOddsReader::canonicalCode(raw), canonical) << raw;
  }
}

TEST(V3AccountOddsReaderTest, AnswerBodiesGiveOddsByCodeOrAReason) {
  struct Case {
    std::string body;
    bool allowEmpty;
    std::optional<std::string> reason;
    Odds entries;
  };
  const std::string nested = R"({"data":"{\"list\":[{\"HZ002\":1.98}]}"})";
  for (const Case& c : {
           Case{R"({"KeyCode":"HZ01","Odds":"1,234.5"})", false, std::nullopt, {{"HZ1", "1234.5"}}},
           Case{R"({"State":1,"data":[{"code":"B1QH5","rate":"9.8"},{"DS3":"1.95","LHH_HE":0,"x":"2"}]})", false,
                std::nullopt, {{"Q15", "9.8"}, {"DS1", "1.95"}}},
           Case{nested, false, std::nullopt, {{"HZ2", "1.98"}}},
           Case{R"({"State":0,"HZ1":"1.98"})", false, "market_closed", {}},
           Case{R"({"State":null,"state":"1","HZ1":"1.98"})", false, std::nullopt, {{"HZ1", "1.98"}}},
           Case{R"({"HZ1":"-1","odds":"2","code":null})", false, "odds_empty", {}},
           Case{R"({"list":[]})", true, std::nullopt, {}},
           Case{"<html>", false, "not_json", {}},
           // A later entry for the same code wins.
           Case{R"([{"HZ1":"1.90"},{"HZ01":"1.95"}])", false, std::nullopt, {{"HZ1", "1.95"}}},
       }) {
    const auto answer = V3AccountOddsReader::judgeAnswerBody(c.body, c.allowEmpty);
    EXPECT_EQ(answer.reason, c.reason) << c.body;
    EXPECT_EQ(answer.entries, c.entries) << c.body;
  }
}

TEST(V3AccountOddsReaderTest, TheWalkStopsAtItsDepthAndEntryLimits) {
  std::string deep = R"({"HZ1":"1.9"})";
  for (int i = 0; i < 12; ++i) deep = "[" + deep + "]";
  EXPECT_EQ(V3AccountOddsReader::judgeAnswerBody(deep, false).entries, (Odds{{"HZ1", "1.9"}}));
  EXPECT_EQ(V3AccountOddsReader::judgeAnswerBody("[" + deep + "]", false).reason, "odds_empty");

  std::string many = "[";
  for (int i = 1; i <= 600; ++i) many += (i > 1 ? "," : "") + std::string(R"({"A)") + std::to_string(i) + R"(":"2"})";
  many += "]";
  EXPECT_EQ(V3AccountOddsReader::judgeAnswerBody(many, false).entries.size(), 500u);
}

TEST(V3AccountOddsReaderTest, KeptEntriesDropLongTextsAndOtherKinds) {
  const auto entries = kit::json::parse(R"({"HZ1":"1.98","HZ2":2.05,"HZ3":")" + std::string(33, '1') +
                                        R"(","HZ4":true,"HZ5":")" + std::string(32, '1') + R"("})");
  EXPECT_EQ(V3AccountOddsReader::keptEntries(entries),
            (Odds{{"HZ1", "1.98"}, {"HZ2", "2.05"}, {"HZ5", std::string(32, '1')}}));
}

TEST(V3AccountOddsReaderTest, CompletenessNeedsEveryRequiredCodeAtAPositiveOdds) {
  namespace Policy = V3AccountOddsCompletenessPolicy;
  Odds main;
  for (const auto& code : Policy::requiredCodes(V3AccountOddsBoard::main)) main[code] = "1.98";
  EXPECT_EQ(main.size(), 42u);
  EXPECT_TRUE(Policy::isComplete(main, V3AccountOddsBoard::main));
  Odds withExtra = main;
  withExtra["EXTRA1"] = "3";
  EXPECT_TRUE(Policy::isComplete(withExtra, V3AccountOddsBoard::main));
  for (const char* bad : {"0", "abc"}) {
    Odds broken = main;
    broken["HZ5"] = bad;
    EXPECT_FALSE(Policy::isComplete(broken, V3AccountOddsBoard::main)) << bad;
  }
  Odds single;
  for (const auto& code : Policy::requiredCodes(V3AccountOddsBoard::single)) single[code] = "9.8";
  EXPECT_EQ(single.size(), 45u);
  EXPECT_TRUE(Policy::isComplete(single, V3AccountOddsBoard::single));
  single.erase("Q3双");
  EXPECT_FALSE(Policy::isComplete(single, V3AccountOddsBoard::single));
  EXPECT_FALSE(Policy::isComplete({}, V3AccountOddsBoard::main));

  EXPECT_EQ(V3AccountVisibleOddsRoute::resolve(V3AccountOddsProduct::orvaneDisk, V3AccountOddsBoard::single),
            (V3AccountVisibleOddsRoute{"AFN28WEB", "singleOdds"}));
}

}  // namespace
}  // namespace orv::platform
