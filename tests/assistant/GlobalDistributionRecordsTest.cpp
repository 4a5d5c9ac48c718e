#include "assistant/GlobalDistributionRecords.h"

#include <gtest/gtest.h>

#include "ExecutionFixtures.h"
#include "kit/DiagnosticLog.h"

namespace orv::assistant {
namespace {

using fixtures::dec;
using RemainingReason = DistributionAccountRemaining::Reason;

foundation::AccountInstanceID recordsAccountID(std::string_view letter) {
  return fixtures::instance("global-account-" + std::string(letter));
}

template <class F>
std::optional<GlobalDistributionError> globalErrorOf(F&& f) {
  try {
    f();
  } catch (const GlobalDistributionError& error) {
    return error;
  }
  return std::nullopt;
}

TEST(DistributionPlayLimitTest, ValidationAndCapacities) {
  const auto limit = [](const char* single, const char* period, const char* occupied, std::string item = "大",
                        std::string play = "两面") {
    return DistributionPlayLimit(recordsAccountID("a"), std::move(item), std::move(play), dec(single), dec(period),
                                 dec(occupied));
  };
  EXPECT_NO_THROW(limit("10", "100", "100"));
  EXPECT_NO_THROW(limit("10", "100", "0", "  "));
  const struct {
    const char *single, *period, *occupied, *item, *play;
  } bad[] = {{"0", "100", "0", "大", "p"},   {"10", "0", "0", "大", "p"}, {"10", "100", "-1", "大", "p"},
             {"10", "100", "101", "大", "p"}, {"10", "100", "0", "", "p"}, {"10", "100", "0", "大", ""}};
  for (const auto& row : bad) {
    const auto error = globalErrorOf([&] { limit(row.single, row.period, row.occupied, row.item, row.play); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is<GlobalDistributionError::InvalidCapacity>());
  }

  const auto full = limit("10", "100", "30");
  const struct {
    std::optional<DistributionPlayLimit> limit;
    const char *share, *used, *balance, *real;
    RemainingReason reason;
  } rows[] = {
      {full, "0.5", "20", "1000", "25", RemainingReason::playLimitReached},
      {full, "0.5", "20", "10", "10", RemainingReason::actualBalanceReached},
      {full, "0.5", "20", "25", "25", RemainingReason::playLimitReached},
      {std::nullopt, "0.5", "20", "1000", "0", RemainingReason::limitUnavailable},
      {full, "0", "0", "1000", "0", RemainingReason::playLimitReached},
      {full, "-1", "0", "1000", "0", RemainingReason::playLimitReached},
      {full, "0.5", "0", "-5", "0", RemainingReason::actualBalanceReached},
      {limit("10", "100", "100"), "1", "0", "1000", "0", RemainingReason::playLimitReached},
      {full, "0.5", "90", "1000", "0", RemainingReason::playLimitReached},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.share) + " " + row.used + " " + row.balance);
    const auto result = DistributionPlayLimitCapacity::capacity(row.limit, dec(row.share), dec(row.used), dec(row.balance));
    EXPECT_EQ(result.real, dec(row.real));
    EXPECT_EQ(result.reason, row.reason);
  }
  EXPECT_EQ(DistributionPlayLimitCapacity::realCapacity(dec("70"), dec("0.35")), dec("24.5"));
  EXPECT_EQ(DistributionPlayLimitCapacity::realCapacity(dec("0"), dec("0.35")), dec("0"));
}

TEST(DistributionPlayLimitTest, ShortfallTextsAndDispositions) {
  const DistributionPlayLimitShortfall first{
      "大", "两面", dec("100"), dec("60.50"), dec("39.5"),
      {{"甲", dec("0"), RemainingReason::playLimitReached}, {"乙", dec("0"), RemainingReason::limitUnavailable}}};
  EXPECT_EQ(first.userMessage(),
            "额度不够：玩法「两面」的「大」本期需要 100，所有账号加起来只够 60.5，还差 39.5；"
            "各账号余量：甲 还能吃 0、乙 个人资讯缺少限额，请登录刷新。本批未提交。");
  const DistributionPlayLimitShortfall second{"小", "两面", dec("50"), dec("10.5"), dec("39.5"), {}};
  EXPECT_EQ(second.userMessage(),
            "额度不够：玩法「两面」的「小」本期需要 50，所有账号加起来只够 10.5，还差 39.5；各账号余量：无。本批未提交。");

  using Kind = DistributionShortfallPolicy::Disposition::Kind;
  const std::vector<DistributionPlayLimitShortfall> both{first, second};
  const std::string detail = first.userMessage() + "\n" + second.userMessage();
  EXPECT_EQ(DistributionShortfallPolicy::disposition(StrategyInstancePhase::preheating, "P", both),
            (DistributionShortfallPolicy::Disposition{Kind::refuseToCreate, detail}));
  EXPECT_EQ(DistributionShortfallPolicy::disposition(StrategyInstancePhase::preheating, "P", {}),
            (DistributionShortfallPolicy::Disposition{Kind::refuseToCreate, ""}));
  // Equal shortages: the first is quoted.
  const std::string pause = "计划 P 已暂停 —— 额度不够\n本期还需要 100，当前可用 60.5\n改小金额或加账号后，点启动继续\n" + detail;
  for (const auto phase : {StrategyInstancePhase::active, StrategyInstancePhase::recovering}) {
    EXPECT_EQ(DistributionShortfallPolicy::disposition(phase, "P", both),
              (DistributionShortfallPolicy::Disposition{Kind::pauseRunningPlan, pause}));
  }
  EXPECT_FALSE(DistributionShortfallPolicy::disposition(StrategyInstancePhase::paused, "P", both));
  EXPECT_FALSE(DistributionShortfallPolicy::disposition(StrategyInstancePhase::archived, "P", both));
  EXPECT_EQ(DistributionShortfallPolicy::pauseMessage("P", "", {}), "计划 P 已暂停 —— 额度不够\n改小金额或加账号后，点启动继续");
}

TEST(GlobalDistributionRecordsTest, ConfigurationRulesAndClampedReading) {
  for (const auto mode : {GlobalDistributionMode::equal, GlobalDistributionMode::swing}) {
    EXPECT_NO_THROW(GlobalDistributionConfiguration(mode, dec("200")));
    EXPECT_TRUE(globalErrorOf([&] { GlobalDistributionConfiguration(mode, dec("200.0001")); })
                    ->is<GlobalDistributionError::SwingPercentAboveMaximum>());
    for (const char* bad : {"0", "-5"}) {
      EXPECT_TRUE(globalErrorOf([&] { GlobalDistributionConfiguration(mode, dec(bad)); })
                      ->is<GlobalDistributionError::InvalidSwingPercent>());
    }
  }
  EXPECT_EQ(GlobalDistributionError(GlobalDistributionError::SwingPercentAboveMaximum{}).userMessage(),
            "摇摆比例最高 200% —— 填 200 或更小就能保存");
  EXPECT_TRUE(globalErrorOf([] { GlobalDistributionConfigurationSnapshot(0, {GlobalDistributionMode::equal, dec("1")}); })
                  ->is<GlobalDistributionError::InvalidConfigurationRevision>());

  std::vector<std::string> lines;
  auto previous = kit::replaceLogOutput({[&](std::string_view line) { lines.emplace_back(line); }, nullptr});
  const auto level = kit::DiagnosticLogSwitch::current();
  const auto read = [](std::string_view text) {
    return kit::json::decodeText<GlobalDistributionConfiguration>(text);
  };
  kit::DiagnosticLogSwitch::setCurrent(kit::DiagnosticLogLevel::errorsOnly);
  EXPECT_EQ(read(R"({"mode":"swing","swingPercent":0})").swingPercent, dec("200"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[global-distribution] swing_percent_clamped_to_default reason=non_positive"),
            std::string::npos);
  EXPECT_EQ(read(R"({"mode":"equal","swingPercent":500})"),
            (GlobalDistributionConfiguration{GlobalDistributionMode::equal, dec("200")}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("swing_percent_clamped_to_max max=200"), std::string::npos);
  EXPECT_EQ(read(R"({"mode":"swing","swingPercent":35.5})").swingPercent, dec("35.5"));
  kit::DiagnosticLogSwitch::setCurrent(kit::DiagnosticLogLevel::off);
  EXPECT_EQ(read(R"({"mode":"swing","swingPercent":-3})").swingPercent, dec("200"));
  EXPECT_EQ(lines.size(), 2u);
  kit::DiagnosticLogSwitch::setCurrent(level);
  kit::replaceLogOutput(previous);

  EXPECT_THROW(read(R"({"mode":"swing"})"), kit::json::Error);
  EXPECT_THROW(read(R"({"mode":"Swing","swingPercent":5})"), kit::json::Error);
  const auto snapshot = kit::json::decodeText<GlobalDistributionConfigurationSnapshot>(
      R"({"revision":0,"configuration":{"mode":"equal","swingPercent":100}})");
  EXPECT_EQ(snapshot.revision, 0u);
}

TEST(GlobalDistributionRecordsTest, RecordsRoundTripWithExactDecimals) {
  const GlobalDistributionParticipant participant{recordsAccountID("a"), "甲", dec("300.10000000000000000001"), "5",
                                                  kit::Instant::fromSince2001(100.5), 1,
                                                  ActualBalanceSource::shareFallback};
  const FrozenGlobalDistributionBatch batch{
      "batch",
      "1",
      std::string(64, 'a'),
      3,
      GlobalDistributionConfigurationSnapshot(2, {GlobalDistributionMode::swing, dec("150")}),
      {participant},
      {{"main|大", {{{recordsAccountID("a"), "甲", dec("75.0"), 150}}, dec("7e-15")}}}};
  const std::string text = kit::json::encodeText(batch);
  EXPECT_NE(text.find("300.10000000000000000001"), std::string::npos);
  EXPECT_EQ(kit::json::decodeText<FrozenGlobalDistributionBatch>(text), batch);

  // A participant without a source reads as account_panel and writes it back.
  const auto object = kit::json::parse(R"({"accountID":"global-account-a","accountName":"甲","actualBalance":1,)"
                                 R"("actualShare":"5","actualBalanceObservedAt":0,"order":1})");
  const auto read = kit::json::decode<GlobalDistributionParticipant>(object);
  EXPECT_EQ(read.actualBalanceSource, ActualBalanceSource::accountPanel);
  EXPECT_NE(kit::json::encodeText(read).find(R"("actualBalanceSource":"account_panel")"), std::string::npos);
  EXPECT_THROW(kit::json::decodeText<GlobalDistributionParticipant>(R"({"accountID":"short"})"), kit::json::Error);

  auto reordered = batch;
  reordered.participants.push_back(participant);
  reordered.participants.front().order = 2;
  auto swapped = reordered;
  std::swap(swapped.participants[0], swapped.participants[1]);
  EXPECT_NE(reordered, swapped);
}

TEST(GlobalDistributionRecordsTest, ErrorTexts) {
  OverviewOddsBarrierResult barrier{false, 5, 4, {"a", "b", "c", "d"}, {"e"}, 850, "2026001"};
  EXPECT_EQ(GlobalDistributionError(GlobalDistributionError::OddsBarrierIncomplete{barrier}).userMessage(),
            "赔率未对齐到同一期（第 2026001 期）：已就绪 4/5 个账号，缺 1 个，观测时差 850 毫秒。本批不提交。");
  barrier.missingAccounts.clear();
  EXPECT_EQ(oddsBarrierMessage(barrier), "赔率未对齐到同一期（第 2026001 期）：已就绪 4/5 个账号，观测时差 850 毫秒。本批不提交。");
  EXPECT_EQ(GlobalDistributionError(GlobalDistributionError::PlayLimitShortfall{{}}).userMessage(), "");
  const DistributionPlayLimitShortfall shortfall{"大", "p", dec("1"), dec("0"), dec("1"), {}};
  EXPECT_EQ(GlobalDistributionError(GlobalDistributionError::PlayLimitShortfall{{shortfall, shortfall}}).userMessage(),
            shortfall.userMessage() + "\n" + shortfall.userMessage());
  EXPECT_FALSE(GlobalDistributionError(GlobalDistributionError::IncompleteDistribution{"大"}).userMessage());
  EXPECT_FALSE(GlobalDistributionError(GlobalDistributionError::InvalidAmount{}).userMessage());
}

}  // namespace
}  // namespace orv::assistant
