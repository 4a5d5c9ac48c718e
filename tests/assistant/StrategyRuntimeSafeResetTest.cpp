#include "assistant/StrategyRuntimeSafeReset.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "assistant/PlanOriginationGate.h"

namespace orv::assistant {
namespace {

using Slot = StrategyRuntimeQuarantineSlot;
using ResetCase = StrategyRuntimeSafeResetError::Case;
using Signal = PlanOriginationSignal;
using Line = PlanOriginationLine;

// ---- Prompt, confirmation and quarantine vocabulary ----------------------------------------------

TEST(StrategyRuntimeErrorPrompt, TextsAsTheUserReadsThem) {
  EXPECT_EQ(StrategyRuntimeErrorPrompt("").message, "当前策略 已安全暂停，不会生成或提交计划。");
  EXPECT_EQ(StrategyRuntimeErrorPrompt::scopeLabel(""), "当前全局策略");
  EXPECT_EQ(StrategyRuntimeErrorPrompt::scopeLabel("A1"), "账号 A1 的当前策略");
  EXPECT_EQ(StrategyRuntimeErrorPrompt::scopeLabel(" "), "账号   的当前策略");
  EXPECT_EQ(StrategyRuntimeErrorPrompt(StrategyRuntimeErrorPrompt::scopeLabel("A1")).message,
            "账号 A1 的当前策略 已安全暂停，不会生成或提交计划。");
  EXPECT_EQ(StrategyRuntimeErrorPrompt::title, "策略运行记录异常");
  EXPECT_EQ(StrategyRuntimeErrorPrompt::defaultFocus, StrategyRuntimeErrorChoice::reason);
  EXPECT_EQ(buttonText(StrategyRuntimeErrorChoice::dismiss), "暂不处理");
  EXPECT_EQ(buttonText(StrategyRuntimeErrorChoice::reset), "安全重置策略");
  EXPECT_EQ(buttonText(StrategyRuntimeErrorChoice::reason), "查看原因");

  EXPECT_EQ(StrategyRuntimeSafeResetConfirmation("当前全局策略").message,
            "当前全局策略的异常运行记录将被清除，并保持停止状态。\n\n确认执行安全重置？");
  EXPECT_EQ(StrategyRuntimeSafeResetConfirmation("").message,
            "的异常运行记录将被清除，并保持停止状态。\n\n确认执行安全重置？");
  EXPECT_EQ(StrategyRuntimeSafeResetConfirmation::title, "二次确认安全重置");
  EXPECT_EQ(StrategyRuntimeSafeResetConfirmation::confirmLabel, "确认安全重置");
  EXPECT_EQ(StrategyRuntimeSafeResetConfirmation::cancelLabel, "取消");
  EXPECT_TRUE(StrategyRuntimeSafeResetConfirmation::isDangerous);

  EXPECT_EQ(foundation::parseRawValue<Slot>("current_plan.json"), Slot::currentPlan);
  EXPECT_FALSE(foundation::parseRawValue<Slot>("current_plan"));
  EXPECT_EQ(foundation::RawValues<Slot>::table.all(), (std::array{Slot::state, Slot::currentPlan, Slot::transitionJournal}));
  EXPECT_EQ(foundation::toString(Slot::transitionJournal), "runtime_plan_transition.json");
  EXPECT_EQ(kit::json::decodeText<A10RunStatus>("\"running\""), A10RunStatus::running);
  EXPECT_THROW(kit::json::decodeText<A10RunStatus>("\"RUNNING\""), kit::json::Error);
  EXPECT_EQ(foundation::parseRawValue<StrategyRuntimeErrorChoice>("reset"), StrategyRuntimeErrorChoice::reset);
}

// ---- Safe reset ----------------------------------------------------------------------------------

struct ResetArguments {
  StrategyInstanceScope scope = StrategyInstanceScope::global();
  bool exists = true;
  std::optional<std::string> error = std::string("读取 /data/inst-1/state.json 失败");
  std::uint64_t previousGeneration = 4;
  std::vector<StrategyRuntimeQuarantinePayload> payloads = {{Slot::state, "{broken"}};
  std::string token = "/data/inst-1";

  StrategyRuntimeSafeResetOutcome perform() const {
    return StrategyRuntimeSafeReset::perform(StrategyInstanceID::validating("instance-000001"), scope, "策略一",
                                             "orvane20", exists, error, previousGeneration, payloads,
                                             kit::Instant::fromUnixMilliseconds(1772672523456), "invalid_x", token);
  }
};

std::string resetFailure(const ResetArguments& arguments) {
  try {
    arguments.perform();
  } catch (const StrategyRuntimeSafeResetError& e) {
    return std::string(e.message());
  } catch (const StrategyInstanceDomainError& e) {
    return std::string(StrategyInstanceDomainError::codeOf(e.errorCase()));
  }
  return "none";
}

TEST(StrategyRuntimeSafeReset, RefusesWithoutStateErrorOrContentsInThatOrder) {
  const auto with = [](auto change) {
    ResetArguments a;
    change(a);
    return a;
  };
  struct Case {
    std::string name;
    ResetArguments arguments;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"as given", ResetArguments{}, "none"},
      {"no state", with([](auto& a) {
         a.exists = false;
         a.payloads.clear();
       }),
       "没有可安全重置的策略实例状态"},
      {"no error", with([](auto& a) { a.error.reset(); }), "当前策略运行记录结构正常，已拒绝执行异常重置"},
      {"empty error", with([](auto& a) { a.error = ""; }), "当前策略运行记录结构正常，已拒绝执行异常重置"},
      {"blank error", with([](auto& a) { a.error = " "; }), "none"},
      {"no payloads", with([](auto& a) { a.payloads.clear(); }), "没有找到需要隔离的异常策略记录"},
      {"largest generation", with([](auto& a) { a.previousGeneration = std::numeric_limits<std::uint64_t>::max(); }),
       "versionOverflow"},
  };
  for (const Case& c : cases) EXPECT_EQ(resetFailure(c.arguments), c.outcome) << c.name;
  EXPECT_EQ(StrategyRuntimeSafeResetError(ResetCase::nothingToQuarantine),
            StrategyRuntimeSafeResetError(ResetCase::nothingToQuarantine));
  EXPECT_EQ(StrategyRuntimeSafeResetError(ResetCase::missingInstanceState).code(), "missingInstanceState");
}

TEST(StrategyRuntimeSafeReset, QuarantinesTheFirstOfEachSlotAndStartsAStoppedGeneration) {
  ResetArguments arguments;
  arguments.payloads = {{Slot::transitionJournal, "journal"}, {Slot::state, "state A"}, {Slot::state, "state B"}};
  arguments.error = "读取 /data/inst-1/state.json 失败：/data/inst-1 不可读";
  const auto outcome = arguments.perform();
  EXPECT_EQ(outcome.quarantine.payloads,
            (std::vector<StrategyRuntimeQuarantinePayload>{{Slot::state, "state A"}, {Slot::transitionJournal, "journal"}}));
  EXPECT_EQ(outcome.quarantine.quarantineID, "invalid_x");
  EXPECT_EQ(outcome.quarantine.capturedAt, kit::Instant::fromUnixMilliseconds(1772672523456));
  EXPECT_EQ(outcome.generation, 5u);
  EXPECT_EQ(outcome.revision, 1u);
  EXPECT_EQ(outcome.planRevision, 1u);
  EXPECT_EQ(outcome.runStatusAfterReset, A10RunStatus::stopped);
  EXPECT_FALSE(outcome.currentPlan);
  EXPECT_EQ(outcome.runtime, A10StrategyRuntime{});
  EXPECT_EQ(outcome.updatedAt, outcome.quarantine.capturedAt);
  EXPECT_EQ(outcome.previousError, "读取 [策略实例目录]/state.json 失败：[策略实例目录] 不可读");
  EXPECT_EQ(outcome.event, (StrategyRuntimeSafeResetEvent{StrategyRuntimeSafeResetEventName::succeeded, "策略一",
                                                          std::nullopt, "orvane20", "invalid_x", std::nullopt}));

  arguments.scope = StrategyInstanceScope::account(*foundation::AccountInstanceID::make("account-000001"));
  EXPECT_EQ(arguments.perform().event.accountInstanceID, foundation::AccountInstanceID::make("account-000001"));
  const auto failed = StrategyRuntimeSafeReset::failureEvent("策略一", arguments.scope, "orvane20", " /data/inst-1 ");
  EXPECT_EQ(failed.name, StrategyRuntimeSafeResetEventName::failed);
  EXPECT_EQ(failed.error, " /data/inst-1 ");
  EXPECT_FALSE(failed.quarantineID);
  EXPECT_EQ(foundation::toString(failed.name), "strategy_runtime_safe_reset_failed");
}

TEST(StrategyRuntimeSafeReset, IdentifiersAndCleanedErrorTexts) {
  EXPECT_EQ(StrategyRuntimeSafeReset::quarantineID(*kit::Instant::parseIso8601("2026-03-05T01:02:03.456Z"), "0a1b2c3d"),
            "invalid_20260305010203456_0a1b2c3d");
  std::set<std::string> suffixes;
  for (int i = 0; i < 64; ++i) {
    const std::string suffix = StrategyRuntimeSafeReset::randomSuffix();
    EXPECT_EQ(suffix.size(), 8u);
    EXPECT_EQ(suffix.find_first_not_of("0123456789abcdef"), std::string::npos) << suffix;
    suffixes.insert(suffix);
  }
  EXPECT_GT(suffixes.size(), 60u);  // 64 draws from 2^32 values

  std::string long300;
  for (int i = 0; i < 300; ++i) long300 += "错";
  std::string first240;
  for (int i = 0; i < 240; ++i) first240 += "错";
  struct Case {
    std::string error, token, cleaned;
  };
  const std::vector<Case> cases = {
      {long300, "", first240},
      {"", "/x", "策略运行记录无法安全解析，请执行安全重置。"},
      {"/x", "/x", "[策略实例目录]"},
      {"/x/a /X/b", "", "/x/a /X/b"},
      {"/x/a /X/b", "/x", "[策略实例目录]/a /X/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(StrategyRuntimeSafeReset::sanitize(c.error, c.token), c.cleaned) << c.error;
}

// ---- Plan origination gate -----------------------------------------------------------------------

template <class F>
std::string originationMessage(F&& f) {
  try {
    f();
  } catch (const PlanOriginationError& e) {
    return e.userMessage();
  }
  return "allowed";
}

TEST(PlanOriginationGate, EachLineGeneratesAndSendsOnItsOwnSignals) {
  const std::string draw = "计划（custom）不等开奖数据，不能挂在开奖入库事件上";
  const std::string stop = "下一期落在停盘时间内，暂不出计划（预热时间才恢复）";
  const std::string invalid = "停盘时间配置无效（六个停盘/预热/恢复时刻没填全），暂不出计划；请到「设置 → 时间设置」补齐";
  struct Case {
    std::string name;
    std::function<void()> action;
    std::string outcome;
  };
  using G = PlanOriginationGate;
  const std::vector<Case> cases = {
      {"strategy on draw", [] { G::assertStrategyMayGenerate(Signal::drawDataIngested); }, "allowed"},
      {"strategy on timer", [] { G::assertStrategyMayGenerate(Signal::timer); },
       "策略计划只能在开奖数据入库之后生成（收到的是 timer）"},
      {"strategy on manual", [] { G::assertStrategyMayGenerate(Signal::manualComposition); },
       "策略计划只能在开奖数据入库之后生成（收到的是 manual_composition）"},
      {"custom on opening", [] { G::assertCustomPlanMayGenerate(Signal::openingSignal); }, "allowed"},
      {"custom on timer", [] { G::assertCustomPlanMayGenerate(Signal::timer); }, "allowed"},
      {"custom on manual", [] { G::assertCustomPlanMayGenerate(Signal::manualComposition); }, "allowed"},
      {"custom on draw", [] { G::assertCustomPlanMayGenerate(Signal::drawDataIngested); }, draw},
      {"send strategy on draw", [] { G::assertMayDispatch(Line::strategy, Signal::drawDataIngested); },
       "strategy 的发送信号不能是 draw_data_ingested"},
      {"send custom on timer", [] { G::assertMayDispatch(Line::customPlan, Signal::timer); },
       "custom_plan 的发送信号不能是 timer"},
      {"send strategy on opening", [] { G::assertMayDispatch(Line::strategy, Signal::openingSignal); }, "allowed"},
      {"send custom on opening", [] { G::assertMayDispatch(Line::customPlan, Signal::openingSignal); }, "allowed"},
      {"inside break", [] { G::assertMayGenerateOutsideDailyStop(ScheduledOpenDailyBreakVerdict::insideDailyBreak); },
       stop},
      {"invalid schedule",
       [] { G::assertMayGenerateOutsideDailyStop(ScheduledOpenDailyBreakVerdict::invalidSchedule); }, invalid},
      {"outside break",
       [] { G::assertMayGenerateOutsideDailyStop(ScheduledOpenDailyBreakVerdict::outsideDailyBreak); }, "allowed"},
      {"flag true", [] { G::assertMayGenerateOutsideDailyStop(true); }, stop},
      {"flag false", [] { G::assertMayGenerateOutsideDailyStop(false); }, "allowed"},
  };
  for (const Case& c : cases) EXPECT_EQ(originationMessage(c.action), c.outcome) << c.name;

  using E = PlanOriginationError;
  EXPECT_EQ(E(E::DispatchSignalMismatch{Line::strategy, Signal::timer}),
            E(E::DispatchSignalMismatch{Line::strategy, Signal::timer}));
  EXPECT_NE(E(E::DispatchSignalMismatch{Line::strategy, Signal::timer}),
            E(E::DispatchSignalMismatch{Line::customPlan, Signal::timer}));
  EXPECT_NE(E(E::DispatchSignalMismatch{Line::strategy, Signal::timer}),
            E(E::DispatchSignalMismatch{Line::strategy, Signal::drawDataIngested}));
  EXPECT_EQ(foundation::parseRawValue<ScheduledOpenDailyBreakVerdict>("invalid_schedule"),
            ScheduledOpenDailyBreakVerdict::invalidSchedule);
  EXPECT_FALSE(foundation::parseRawValue<Signal>("Timer"));
  EXPECT_FALSE(planOriginationError(ScheduledOpenDailyBreakVerdict::outsideDailyBreak));
}

}  // namespace
}  // namespace orv::assistant
