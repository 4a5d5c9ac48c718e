#include <gtest/gtest.h>

#include "capture/AccountAPITemplate.h"
#include "platform/V3CaptureNotices.h"

namespace orv::platform {
namespace {

std::set<std::string> allKeys(bool withRealBets) {
  std::set<std::string> out;
  for (const auto& target : V3CaptureTargets::allTargets()) {
    if (withRealBets || !target.needsRealBet) out.insert(target.key);
  }
  return out;
}

TEST(AcquireProgress, ShowsNothingCapturedProgressDuringAndAfterAFetch) {
  const std::set<std::string> three = {"shared:credit", "shared:logout", "shared:pan_type", "shared:main_loaddata"};
  struct Case {
    std::set<std::string> targets;
    bool inProgress;
    V3AcquireProgress progress;
    const char* tip;
  };
  const Case cases[] = {
      {{}, false, {0, 0, false}, "获取配置"},
      {{"shared:main_loaddata"}, false, {0, 0, false}, "获取配置"},
      {three, false, {3, 25, true}, "已获取 3/25"},
      {three, true, {3, 25, false}, "获取中 3/25"},
      {{}, true, {0, 25, false}, "获取中 0/25"},
  };
  for (const auto& c : cases) {
    const auto progress = acquireProgress(c.targets, c.inProgress);
    EXPECT_EQ(progress, c.progress) << c.tip;
    EXPECT_EQ(acquireProgressTip(progress), c.tip);
  }
}

TEST(RealBetPrompts, NameTheNextMissingBetOrSayAllFourAreIn) {
  auto targets = allKeys(false);
  targets.insert("orvane20:main_confirmbet");
  const auto first = realBetProgressNotice(1, targets);
  EXPECT_EQ(first.title, "真实下注合同已获取 1/4");
  EXPECT_EQ(first.detail, "上一项已自动抓取成功。\n\n下一项请操作：\n奥凡2.0·单球1~3下注结构\n\n完成一次最低金额真实下注。");
  EXPECT_FALSE(first.warning);

  const auto done = realBetProgressNotice(4, allKeys(true));
  EXPECT_EQ(done.title, "四项真实下注合同已获取");
  EXPECT_EQ(done.detail, "账号接口配置已经完整。现在可以点击“保存账号”，随后按需要生成模版。");
}

TEST(AcquisitionSummary, TellsWhatIsMissingOrWhichBetComesFirst) {
  // Read-only targets complete, no bets: the first real bet of the fixed order.
  const auto bets = acquisitionSummary(allKeys(false), true);
  EXPECT_TRUE(bets.asksForRealBet);
  EXPECT_EQ(bets.notice.title, "自动获取已完成 20/24");
  EXPECT_FALSE(bets.notice.warning);
  EXPECT_EQ(bets.notice.detail,
            "现在请操作第 1 项：\n\n奥凡2.0·主势盘下注结构\n\n请完成一次最低金额真实下注。程序会自动抓取赔率核对、"
            "提交请求和返回订单，成功后会弹出下一项。");

  const auto complete = acquisitionSummary(allKeys(true), true);
  EXPECT_FALSE(complete.asksForRealBet);
  EXPECT_EQ(complete.notice, (V3CaptureNotice{"账号配置已获取完整",
                                              "全部只读接口和四项真实提交合同都已通过。现在可以点击“保存账号”，"
                                              "随后按需要生成模版。",
                                              false}));

  // A failed run with everything read-only in hand still says the run gave nothing verifiable.
  const auto failed = acquisitionSummary(allKeys(true), false);
  EXPECT_EQ(failed.notice, (V3CaptureNotice{"只读配置尚未获取完整",
                                            "后台接口没有返回可验证的结果。请确认已登录后重新点击“获取配置”。", true}));

  auto oneMissing = allKeys(false);
  oneMissing.erase("shared:credit");
  oneMissing.erase("shared:unsettled");
  const auto missing = acquisitionSummary(oneMissing, true);
  EXPECT_TRUE(missing.notice.warning);
  EXPECT_EQ(missing.notice.detail,
            "以下项目仍缺少真实返回：\n• 实际额度\n• 未结金额\n\n页面没有跳转；请保持登录状态后重新点击“获取配置”。");
}

TEST(TemplateNotices, SavedOverwrittenAndDuplicateTitles) {
  EXPECT_EQ(templateSavedNotice("T", false).title, "模板“T”已保存");
  EXPECT_EQ(templateSavedNotice("T", true).title, "模板“T”已覆盖");
  EXPECT_EQ(templateSavedNotice("T", true).detail, "模板只包含脱敏接口结构；其他账号可在添加账号页面通过“模板”直接复用。");
  EXPECT_EQ(duplicateTemplateTitle("T"), "已存在同名模板“T”");
}

TEST(TemplateNameClash, ComparesNamesAsTheStoreDoes) {
  const std::string sixty(60, 'n');
  capture::AccountAPITemplate stored;
  stored.name = sixty;  // the store keeps names normalised
  capture::AccountAPITemplate other;
  other.name = "Alpha";
  const std::vector<capture::AccountAPITemplate> listed = {other, stored};
  EXPECT_TRUE(templateNameClashes(listed, sixty + "x"));  // 61 characters whose first 60 are taken
  EXPECT_TRUE(templateNameClashes(listed, "Alpha"));
  EXPECT_FALSE(templateNameClashes(listed, "alpha"));  // letter case counts
  EXPECT_FALSE(templateNameClashes(listed, std::string(59, 'n')));
  EXPECT_FALSE(templateNameClashes({}, "Alpha"));
}

TEST(VerificationSummary, DetailHasFiveLines) {
  const V3ConfigurationVerificationSummary summary{"abc", "B", "3281234", {42, 30, 42, 30}, "1,234.5"};
  EXPECT_EQ(verificationDetail(summary), "账号：abc\n盘口：B盘\n期号：3281234\n四盘赔率：42，30，42，30\n额度：1,234.5");
}

TEST(MarketLetter, MapsSiteCodesAndLettersOnly) {
  const std::pair<std::optional<std::string_view>, std::optional<std::string>> cases[] = {
      {" 2\n", "B"}, {"b", "B"}, {"4", "D"}, {"0", "A"}, {"3", "C"}, {"A", "A"}, {" d ", "D"},
      {"1", std::nullopt}, {"5", std::nullopt}, {"04", std::nullopt}, {"E", std::nullopt},
      {"", std::nullopt}, {std::nullopt, std::nullopt}, {"A盘", std::nullopt},
  };
  for (const auto& [code, letter] : cases) {
    EXPECT_EQ(marketLetter(code), letter) << (code ? std::string(*code) : "none");
  }
}

TEST(CreditCheck, ReadsCommaGroupedDecimalsNotBelowZero) {
  const std::pair<const char*, bool> cases[] = {
      {"1,234.50", true}, {"0", true}, {"12", true}, {"-5", false}, {"abc", false}, {"", false}, {",", false},
  };
  for (const auto& [credit, readable] : cases) EXPECT_EQ(isReadableCredit(credit), readable) << credit;
}

TEST(RecordingOrigin, KeepsANamedPortAndDefaultsTheScheme) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://h:443/l", "https://h:443"},
      {"https://Site.Test/login", "https://Site.Test"},
      {"http://h:8080", "http://h:8080"},
      {"//h/login", "https://h"},
      {"not a url", std::nullopt},
      {"file:///etc", std::nullopt},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(recordingOrigin(url), origin) << url;
}

TEST(CaptureDiagnostic, WritesOneTaggedLineToStandardError) {
  ::testing::internal::CaptureStderr();
  writeCaptureDiagnostic("save gate fullyCaptured=" + std::string(captureFlag(false)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[v3-capture] save gate fullyCaptured=false\n");
}

}  // namespace
}  // namespace orv::platform
