#include "foundation/BetPlanKeyCodeMapper.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/CoreBettingError.h"

namespace orv::foundation {
namespace {

using M = BetPlanKeyCodeMapper;

struct Row {
  std::string key;
  std::string code;  // the key code, or the payload of the refusal when `fails`
  bool fails = false;
};

// The key code, or the text that betPlanItemKeyUnmapped carried.
template <class F>
std::pair<std::string, bool> run(F&& map, const std::string& key) {
  try {
    return {map(key), false};
  } catch (const CoreBettingError& error) {
    EXPECT_TRUE(error.is<CoreBettingError::BetPlanItemKeyUnmapped>()) << error.logText();
    return {std::get<CoreBettingError::BetPlanItemKeyUnmapped>(error.errorCase()).text, true};
  }
}

void expectRows(const std::vector<Row>& rows, std::string (*map)(std::string_view)) {
  for (const auto& row : rows) {
    const auto [result, failed] = run(map, row.key);
    EXPECT_EQ(failed, row.fails) << "key [" << row.key << "]";
    EXPECT_EQ(result, row.code) << "key [" << row.key << "]";
  }
}

TEST(BetPlanKeyCodeMapperTest, CleansLabelsAndWhiteSpace) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"  大  实货金额 ", "大"},
      {"大实货金额", "大实货金额"},  // the label goes only after white space
      {"1 虚货金额", "1"},
      {"第一球\t\u3000 9 \n虚货金额", "第一球 9"},
      {"大 实货金额 实货金额", "大 实货金额"},  // one label at most
      {" 实货金额", ""},
      {"\u2028 小双 \u00a0", "小双"},
      {"大\u0085\v实货金额\r\n", "大"},
      {"第二球\u2029\u20077", "第二球 7"},
      {"", ""},
  };
  for (const auto& [key, cleaned] : rows) EXPECT_EQ(M::cleanItemKey(key), cleaned) << key;
}

TEST(BetPlanKeyCodeMapperTest, MainBoard) {
  expectRows(
      {
          {"0", "HZ1"},
          {"05", "HZ6"},
          {"13", "HZ14"},
          {"27", "HZ28"},
          {"28", "28", true},
          {"99", "99", true},
          {"007", "007", true},  // three digits are no sum
          {"", "空", true},
          {"   ", "空", true},
          {"  大  实货金额 ", "DX1"},
          {"1 虚货金额", "HZ2"},
          {"小", "DX2"},
          {"极小", "JDX6"},
          {"小双", "ZH10"},
          {"蓝波", "SB3"},
          {"豹子", "BZ4"},
          {"龙", "龙", true},
          {"-1", "-1", true},
          // Digits of other scripts are never a sum.
          {"１３", "１３", true},
          {"٣", "٣", true},
          {"½", "½", true},
      },
      &M::mainKeyCode);
}

TEST(BetPlanKeyCodeMapperTest, SingleBallBoards) {
  expectRows(
      {
          {"龙", "LHH_L"},
          {"虎", "LHH_H"},
          {"和", "LHH_HE"},
          {"(Q1) 大", "B1LM_DA"},
          {"(Q1)大", "B1LM_DA"},
          {"(Q2) 7", "B2QH7"},
          {"第二球 7", "B2QH7"},
          {"第二球7", "B2QH7"},
          {"第三球 小", "B3LM_X"},
          {"第一球 (Q3) 双", "B3LM_S"},  // the Q number wins over the ordinal
          {"第一球(Q2)单", "B2LM_D"},
          {"第一球  9 虚货金额", "B1QH9"},
          {"(Q3) 0", "B3QH0"},
          {"(Q4) 大", "(Q4) 大", true},
          {"(Q0) 大", "(Q0) 大", true},
          {"第四球 大", "第四球 大", true},
          {"大", "大", true},
          {"", "空", true},
          {"（Q1）大", "（Q1）大", true},  // full-width parentheses
          {"(q1) 大", "(q1) 大", true},
          {"(Q1) 大小", "(Q1) 大小", true},
          {"(Q1) 12", "(Q1) 12", true},
          {"(Q1)", "(Q1)", true},
          {"第二球 ７", "第二球 ７", true},  // a full-width digit is no ball number
          {"(Q１) 7", "(Q１) 7", true},
          {"第二球 ٣", "第二球 ٣", true},
          {"x(Q1) 大", "x(Q1) 大", true},
      },
      &M::singleKeyCode);
}

TEST(BetPlanKeyCodeMapperTest, GameplayChoosesTheBoard) {
  EXPECT_EQ(M::keyCode("龙", Gameplay::single), "LHH_L");
  EXPECT_THROW(M::keyCode("龙", Gameplay::main), CoreBettingError);
  EXPECT_EQ(M::keyCode("13", Gameplay::main), "HZ14");
  EXPECT_THROW(M::keyCode("13", Gameplay::single), CoreBettingError);
}

TEST(BetPlanKeyCodeMapperTest, CanonicalForVerification) {
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"  b1lm_da \n", "Q1大"},
      {"B3QH0", "Q30"},
      {"B2QH7", "Q27"},
      {"B2LM_X", "Q2小"},
      {"B3LM_D", "Q3单"},
      {"B1LM_S", "Q1双"},
      {"B4LM_S", "B4LM_S"},
      {"B1LM_Z", "B1LM_Z"},
      {"B1QH07", "B1QH07"},
      {"DS3", "DS1"},
      {"DS4", "DS2"},
      {"DS03", "DS1"},
      {"JDX5", "JDX1"},
      {"JDX6", "JDX2"},
      {"ZH7", "ZH1"},
      {"ZH8", "ZH2"},
      {"ZH9", "ZH3"},
      {"ZH10", "ZH4"},
      {"BZ4", "BZ1"},
      {"HZ05", "HZ5"},
      {"HZ01", "HZ1"},
      {"HZ00", "HZ0"},
      {"HZ000", "HZ0"},
      {"HZ10", "HZ10"},
      {"LHH_L", "LH1"},
      {"lhh_h", "LH2"},
      {"LHH_HE", "LH3"},
      {"LH02", "LH2"},
      {"DX1", "DX1"},
      {"SB2", "SB2"},
      {"HZ14", "HZ14"},
      {"", ""},
      {"HZ0５", "HZ0５"},  // only ASCII digits count
  };
  // clang-format on
  for (const auto& [code, canonical] : rows) EXPECT_EQ(M::canonicalForVerification(code), canonical) << code;
}

// Ill-formed UTF-8 is never a key: it is refused, not crashed on or mapped.
TEST(BetPlanKeyCodeMapperTest, IllFormedKeysAreRefused) {
  for (const std::string key : {"\xff", "1\xff", "\xe5\xa4", "(Q1) \xff", "第一球 \xff", "\xc0\xb1\xc0\xb3"}) {
    EXPECT_THROW(M::mainKeyCode(key), CoreBettingError) << key;
    EXPECT_THROW(M::singleKeyCode(key), CoreBettingError) << key;
    EXPECT_NO_THROW(M::canonicalForVerification(key)) << key;
  }
}

// Every code the mapper produces has a canonical form, and codes that name the same bet fold together.
TEST(BetPlanKeyCodeMapperTest, ProducedCodesFoldWithTheirPaddedAndLowerCaseForms) {
  for (int sum = 0; sum <= 27; ++sum) {
    const std::string code = M::mainKeyCode(std::to_string(sum));
    EXPECT_EQ(code, "HZ" + std::to_string(sum + 1));
    EXPECT_EQ(M::canonicalForVerification(code), code);
    if (sum < 9) EXPECT_EQ(M::canonicalForVerification("hz0" + std::to_string(sum + 1)), code);
  }
  for (const char* ball : {"一", "二", "三"}) {
    for (const char* selection : {"0", "9", "大", "小", "单", "双"}) {
      const std::string code = M::singleKeyCode(std::string("第") + ball + "球 " + selection);
      const std::string canonical = M::canonicalForVerification(code);
      EXPECT_EQ(canonical.substr(0, 1), "Q") << code;
      EXPECT_EQ(canonical.substr(2), selection) << code;
    }
  }
}

}  // namespace
}  // namespace orv::foundation
