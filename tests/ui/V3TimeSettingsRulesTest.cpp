#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/V3TimeSettingsRules.h"

namespace orv::ui {
namespace {

namespace rules = V3TimeSettingsRules;

TEST(V3TimeSettingsRules, SealLeadAcceptsWholeSecondsFromZeroThrough209) {
  struct Case {
    const char* text;
    std::optional<int> seconds;
  };
  const Case cases[] = {
      {"0", 0},        {"209", 209},        {" 45 ", 45},        {"\t7\t", 7},         {"+12", 12},
      {"\u300030", 30}, {"-0", 0},           {"210", std::nullopt}, {"-1", std::nullopt}, {"1.5", std::nullopt},
      {"abc", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"45\n", std::nullopt},
      {"4 5", std::nullopt}, {"+", std::nullopt}, {"99999999999999999999", std::nullopt}, {"４５", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::sealLeadSeconds(c.text), c.seconds) << '"' << c.text << '"';
}

TEST(V3TimeSettingsRules, LoadedTextsAndColumns) {
  EXPECT_EQ(rules::calibrationPeriod(" 12345\n"), "12345");
  EXPECT_EQ(rules::calibrationPeriod(""), "");

  history::V3DrawTimingSnapshot snapshot;
  snapshot.calibrationMessage = "已按历史库最新一期自动校准，开奖时钟运行中";
  snapshot.marketPhase = "正常";
  EXPECT_EQ(rules::calibrationStatus(snapshot), "已按历史库最新一期自动校准，开奖时钟运行中 · 正常");
  EXPECT_EQ(rules::sealText(snapshot), "36");
  snapshot.sealSeconds = 0;
  EXPECT_EQ(rules::sealText(snapshot), "0");

  EXPECT_EQ(rules::sleepStatus(true, false), "防休眠已启用");
  EXPECT_EQ(rules::sleepStatus(false, false), "防休眠未启用");
  EXPECT_EQ(rules::sleepStatus(false, true), "防休眠已关闭");

  const auto columns = rules::twoColumns(614);
  EXPECT_DOUBLE_EQ(columns.width, 300);
  EXPECT_DOUBLE_EQ(columns.leftX, 0);
  EXPECT_DOUBLE_EQ(columns.rightX, 314);
}

}  // namespace
}  // namespace orv::ui
