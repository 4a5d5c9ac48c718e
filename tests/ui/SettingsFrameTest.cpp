#include "ui/SettingsFrame.h"

#include <gtest/gtest.h>

namespace orv::ui {
namespace {

TEST(SettingsFrame, SectionsKeysAndSearch) {
  EXPECT_EQ(settingsSectionFromRawValue("odds"), V3SettingsSection::odds);
  EXPECT_EQ(settingsSectionFromRawValue("Odds"), std::nullopt);
  EXPECT_EQ(settingsSectionFromRawValue(""), std::nullopt);
  EXPECT_STREQ(textsOf(V3SettingsSection::time).symbol, "timer");
  EXPECT_STREQ(textsOf(V3SettingsSection::proxy).title, "采集代理");
  EXPECT_FALSE(V3SettingsPageKey::custom("proxy") == V3SettingsPageKey::builtin(V3SettingsSection::proxy));
  EXPECT_TRUE(V3SettingsPageKey::custom("a") == V3SettingsPageKey::custom("a"));
  const std::string odds = "赔率设置 预设赔率｜退水设置 预设赔率是核对基准；盘口赔率来自平台，两者的差值决定是否放行。";
  EXPECT_TRUE(settingsSearchMatches(odds, "退水"));
  EXPECT_TRUE(settingsSearchMatches(odds, "  \n"));
  EXPECT_TRUE(settingsSearchMatches(odds, " 核对基准 "));
  EXPECT_FALSE(settingsSearchMatches(odds, "slider"));
  EXPECT_TRUE(settingsSearchMatches("Proxy 节点", "proxy"));
  EXPECT_TRUE(settingsSearchMatches("proxy 节点", "PROXY"));
}

}  // namespace
}  // namespace orv::ui
