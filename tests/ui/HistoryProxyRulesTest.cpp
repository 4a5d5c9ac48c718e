#include <gtest/gtest.h>

#include "ui/V3HistoryProxyRules.h"
#include "ui/V3ProxyFormRules.h"

namespace orv::ui {
namespace {

TEST(HistoryProxyRules, StatusTextsAndTheirColours) {
  EXPECT_EQ(historyProxyStatusText(V3HistoryProxyTestOutcome::connected(1234)), "1234ms");
  EXPECT_EQ(historyProxyStatusText(V3HistoryProxyTestOutcome::connected(87)), "87ms");
  EXPECT_EQ(historyProxyStatusText(V3HistoryProxyTestOutcome::failed("代理拒绝连接")), "代理拒绝连接");
  using T = HistoryProxyStatusTone;
  const std::pair<const char*, T> tones[] = {
      {"300ms", T::good},  {"301ms", T::bad},     {"0ms", T::good},    {"5ms", T::good},  // a reason that reads as a time
      {"+12ms", T::good},  {"未检测", T::neutral}, {"检测中…", T::neutral}, {"连接超时（3000ms）", T::bad},
      {"ms", T::bad},      {"abcms", T::bad},     {"", T::bad},
  };
  for (const auto& [text, tone] : tones) EXPECT_EQ(historyProxyStatusTone(text), tone) << text;
  EXPECT_EQ(historyProxyLatencyMilliseconds("-4ms"), -4);
  EXPECT_EQ(historyProxyLatencyMilliseconds("99999999999999999999999ms"), std::nullopt);
}

TEST(HistoryProxyRules, AddressAndThePasswordAnEditSends) {
  V3HistoryProxyNodeSnapshot node{kit::Uuid(), "新加坡", "SOCKS5", "10.0.0.2", "1080", "u", true};
  EXPECT_EQ(historyProxyAddress(node), "10.0.0.2:1080");
  EXPECT_EQ(historyProxyUpdatePassword(true, kSavedPasswordMask), std::nullopt);  // untouched: keep
  EXPECT_EQ(historyProxyUpdatePassword(true, ""), std::optional<std::string>(""));  // cleared: sent empty
  EXPECT_EQ(historyProxyUpdatePassword(true, "新密码"), std::optional<std::string>("新密码"));
  EXPECT_EQ(historyProxyUpdatePassword(false, kSavedPasswordMask), std::optional<std::string>(kSavedPasswordMask));
  EXPECT_EQ(historyProxyUpdatePassword(false, ""), std::optional<std::string>(""));
}

}  // namespace
}  // namespace orv::ui
