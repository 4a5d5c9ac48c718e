#include "assistant/PlanRecords.h"

#include <gtest/gtest.h>

#include "assistant/StrategyPlanDomain.h"

namespace orv::assistant {
namespace {

using foundation::LotteryProduct;
using Status = AccountPendingPlanStatus;
using Boundary = PlanCurrentPeriodBoundary;

foundation::AccountInstanceID planAccount(std::string_view text) { return *foundation::AccountInstanceID::make(text); }

template <class Error, class F>
std::string planFailure(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return std::string(Error::codeOf(e.errorCase()));
  } catch (const kit::json::Error& e) {
    return "json:" + std::string(kit::json::toString(e.errorCode())) + ":" + e.detail();
  }
  return "none";
}

// ---- Plan effective versions --------------------------------------------------------------------------

TEST(PlanEffectiveVersionPolicy, AHandedOnPeriodDefersTheChangeToTheNext) {
  const PlanEffectiveNamespace global{PlanRuntimeScope::global(), LotteryProduct::orvaneDisk, AccountRunMode::strategy};
  const PlanEffectiveNamespace account{PlanRuntimeScope::account(planAccount("account-000001")),
                                       LotteryProduct::orvane20, AccountRunMode::custom};
  EXPECT_EQ(global.persistenceKey(), "global|orvane_disk|strategy");
  EXPECT_EQ(account.persistenceKey(), "account:account-000001|orvane20|custom");

  const PlanEffectiveVersion frozen =
      PlanEffectiveVersionPolicy::resolve(global, "123", 4, Boundary::globalDistributionFrozen, 9);
  EXPECT_EQ(frozen, (PlanEffectiveVersion{global, "123", 4, "124", 9, "当期已分销完成，下一期生效！"}));
  EXPECT_FALSE(frozen.isEffectiveForTargetPeriod());

  struct Row {
    const PlanEffectiveNamespace* ns;
    std::string target;
    std::uint64_t planRevision;
    Boundary boundary;
    std::string outcome;  // effective period, or the error
  };
  const std::vector<Row> rows = {
      {&account, "3300101", 1, Boundary::accountSentOrUnknown, "3300102 当期已提交完成，下一期生效！"},
      {&account, "3300101", 1, Boundary::accountDefinitelyNotSent, "3300101"},
      {&account, "", 1, Boundary::mutableBoundary, ""},
      {&global, " 7", 1, Boundary::mutableBoundary, " 7"},
      {&global, "0099", 1, Boundary::globalDistributionFrozen, "100 当期已分销完成，下一期生效！"},
      {&global, "18446744073709551614", 1, Boundary::globalDistributionFrozen,
       "18446744073709551615 当期已分销完成，下一期生效！"},
      {&account, "3300101", 1, Boundary::globalDistributionFrozen, "scopeBoundaryMismatch"},
      {&global, "3300101", 1, Boundary::accountDefinitelyNotSent, "scopeBoundaryMismatch"},
      {&global, "3300101", 1, Boundary::accountSentOrUnknown, "scopeBoundaryMismatch"},
      {&global, "3300101", 0, Boundary::accountSentOrUnknown, "invalidRevision"},
  };
  for (const Row& row : rows) {
    std::string outcome;
    try {
      const auto v = PlanEffectiveVersionPolicy::resolve(*row.ns, row.target, row.planRevision, row.boundary, 1);
      outcome = v.effectiveFromPeriod + (v.userMessage ? " " + *v.userMessage : "");
      EXPECT_EQ(v.isEffectiveForTargetPeriod(), !v.userMessage);
    } catch (const PlanEffectiveVersionError& e) {
      outcome = PlanEffectiveVersionError::codeOf(e.errorCase());
    }
    EXPECT_EQ(outcome, row.outcome) << row.target;
  }
  for (const char* bad : {"", "12a", "-5", " 7", "18446744073709551615", "18446744073709551616", "٣٣"}) {
    EXPECT_EQ(planFailure<PlanEffectiveVersionError>([&] {
                PlanEffectiveVersionPolicy::resolve(global, bad, 1, Boundary::globalDistributionFrozen, 1);
              }),
              "invalidPeriod")
        << bad;
  }
  EXPECT_EQ(planFailure<PlanEffectiveVersionError>(
                [&] { PlanEffectiveVersionPolicy::resolve(global, "1", 1, Boundary::mutableBoundary, 0); }),
            "invalidRevision");
}

TEST(PlanEffectiveVersion, ScopesAndVersionsReadBackAsWritten) {
  const PlanEffectiveVersion version{
      PlanEffectiveNamespace{PlanRuntimeScope::account(planAccount("account-000001")), LotteryProduct::orvane20,
                             AccountRunMode::strategy},
      "3300101", 2, "3300101", 3, std::nullopt};
  const std::string text = kit::json::encodeText(version);
  EXPECT_NE(text.find(R"("scope":{"account":{"_0":"account-000001"}})"), std::string::npos) << text;
  EXPECT_EQ(text.find("userMessage"), std::string::npos);
  EXPECT_EQ(kit::json::decodeText<PlanEffectiveVersion>(text), version);
  EXPECT_EQ(kit::json::encodeText(PlanRuntimeScope::global()), R"({"global":{}})");
  EXPECT_EQ(kit::json::decodeText<PlanRuntimeScope>(R"({"global":{},"note":1})"), PlanRuntimeScope::global());
  for (const char* bad : {R"({"global":{},"account":{"_0":"account-000001"}})", R"({"note":1})"}) {
    EXPECT_EQ(planFailure<PlanEffectiveVersionError>([&] { kit::json::decodeText<PlanRuntimeScope>(bad); }),
              "json:typeMismatch:Invalid number of keys found, expected one.");
  }
  EXPECT_EQ(planFailure<PlanEffectiveVersionError>([] { kit::json::decodeText<PlanRuntimeScope>(R"({"global":1})"); }),
            "json:typeMismatch:expected object, found number");
  const auto zero = kit::json::decodeText<PlanEffectiveVersion>(
      R"({"namespace":{"scope":{"global":{}},"product":"orvane20","mode":"custom"},"targetPeriod":"",)"
      R"("planRevision":0,"effectiveFromPeriod":"","boundaryRevision":0})");
  EXPECT_EQ(zero.planRevision, 0u);
}

// ---- Account pending execution plans ----------------------------------------------------------------

foundation::OverviewAllocation pendingAllocation(std::string_view account, LotteryProduct product) {
  return foundation::OverviewAllocation{.account = "甲",
                                        .accountInstanceID = planAccount(account),
                                        .period = "3300101",
                                        .lotteryProduct = product,
                                        .gameplay = foundation::Gameplay::main,
                                        .itemKey = "大",
                                        .realAmount = kit::Decimal::fromText("10"),
                                        .suggestedVirtualAmount = 20,
                                        .odds = std::nullopt,
                                        .oddsText = "1.98",
                                        .version = 1};
}

ImmutableStrategyPlanDecision pendingDecision() {
  const auto instance = StrategyInstanceID::validating("instance-000001");
  const auto scope = StrategyInstanceScope::account(planAccount("account-000001"));
  const StrategyStableHistoryProof proof(WorkflowStableHistorySnapshot(1, 1, "3300100", 10, "digest-of-history"));
  const std::vector allocations{pendingAllocation("account-000001", LotteryProduct::orvane20)};
  return ImmutableStrategyPlanDecision{strategyDecisionID(instance, scope, 1, 1, proof, "3300101", allocations),
                                       instance,
                                       scope,
                                       1,
                                       1,
                                       proof,
                                       "3300101",
                                       allocations};
}

foundation::BetPlan preparedPlan(std::string period) {
  return foundation::BetPlan{.id = "plan-1",
                             .source = foundation::PlanSource::overview,
                             .batchID = "batch-1",
                             .account = "甲",
                             .accountInstanceID = planAccount("account-000001"),
                             .period = std::move(period),
                             .lotteryProduct = LotteryProduct::orvane20,
                             .gameplay = foundation::Gameplay::main,
                             .version = 1,
                             .realTotal = kit::Decimal::fromText("10"),
                             .virtualTotal = 20,
                             .items = {},
                             .batchGuard = {}};
}

struct PendingArguments {
  AccountProductRuntimeKey key{planAccount("account-000001"), LotteryProduct::orvane20};
  std::string waiting = "3300100";
  std::uint64_t revision = 1;
  std::uint64_t generation = 1;
  ImmutableStrategyPlanDecision decision = pendingDecision();
  std::optional<std::vector<foundation::BetPlan>> prepared;
  Status status = Status::ready;

  AccountPendingExecutionPlan build() const {
    return AccountPendingExecutionPlan(key, AccountRunMode::strategy, waiting, revision, generation, decision, prepared,
                                       std::nullopt, status);
  }
};

TEST(AccountPendingExecutionPlan, BelongsToItsAccountProductAndTargetPeriod) {
  using Args = PendingArguments;
  auto with = [](auto change) {
    Args a;
    change(a);
    return a;
  };
  struct Case {
    std::string name;
    Args args;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"as given", Args{}, true},
      {"no prepared plans", with([](Args& a) { a.prepared = std::vector<foundation::BetPlan>{}; }), true},
      {"prepared plan", with([](Args& a) { a.prepared = std::vector{preparedPlan("3300101")}; }), true},
      {"global decision", with([](Args& a) { a.decision.scope = StrategyInstanceScope::global(); }), false},
      {"another account's decision",
       with([](Args& a) { a.decision.scope = StrategyInstanceScope::account(planAccount("account-000002")); }), false},
      {"letter in target", with([](Args& a) { a.decision.targetPeriod = "33001a1"; }), false},
      {"Arabic-Indic target", with([](Args& a) { a.decision.targetPeriod = "١٢٣٤٥"; }), false},
      {"empty target", with([](Args& a) { a.decision.targetPeriod = ""; }), false},
      {"empty waiting period", with([](Args& a) { a.waiting = ""; }), false},
      {"revision 0", with([](Args& a) { a.revision = 0; }), false},
      {"generation 0", with([](Args& a) { a.generation = 0; }), false},
      {"no allocations", with([](Args& a) { a.decision.allocations.clear(); }), false},
      {"other product", with([](Args& a) {
         a.decision.allocations.push_back(pendingAllocation("account-000001", LotteryProduct::orvaneDisk));
       }),
       false},
      {"other account's allocation",
       with([](Args& a) { a.decision.allocations.push_back(pendingAllocation("account-000002", LotteryProduct::orvane20)); }),
       false},
      {"prepared for another period", with([](Args& a) { a.prepared = std::vector{preparedPlan("3300102")}; }), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(planFailure<AccountPendingPlanError>([&] { c.args.build(); }), c.accepted ? "none" : "invalidDecision")
        << c.name;
  }
  EXPECT_EQ(PendingArguments{}.build().targetPeriod(), "3300101");
}

TEST(AccountPendingExecutionPlan, ASentPlanIsNeverHandedOffAgain) {
  const auto all = {Status::ready, Status::handoffClaimed, Status::sentOrUnknown};
  for (const Status from : {Status::ready, Status::handoffClaimed}) {
    PendingArguments args;
    args.status = from;
    for (const Status to : all) EXPECT_EQ(args.build().replacingStatus(to).status(), to);
  }
  PendingArguments sent;
  sent.status = Status::sentOrUnknown;
  EXPECT_EQ(sent.build().replacingStatus(Status::sentOrUnknown), sent.build());
  for (const Status to : {Status::ready, Status::handoffClaimed}) {
    EXPECT_EQ(planFailure<AccountPendingPlanError>([&] { sent.build().replacingStatus(to); }), "conflict");
  }

  // Stored plans are read as they stand; the construction runs again on a change of status.
  PendingArguments args;
  args.prepared = std::vector{preparedPlan("3300101")};
  const AccountPendingExecutionPlan plan = args.build();
  kit::json::Value json = kit::json::encode(plan);
  EXPECT_EQ(kit::json::decode<AccountPendingExecutionPlan>(json), plan);
  json.set("planRevision", 0);
  const auto stored = kit::json::decode<AccountPendingExecutionPlan>(json);
  EXPECT_EQ(stored.planRevision(), 0u);
  EXPECT_EQ(planFailure<AccountPendingPlanError>([&] { stored.replacingStatus(Status::handoffClaimed); }),
            "invalidDecision");
  kit::json::Value drifted = kit::json::encode(plan);
  drifted.set("targetPeriod", "3300999");
  EXPECT_EQ(kit::json::decode<AccountPendingExecutionPlan>(drifted).replacingStatus(Status::ready).targetPeriod(),
            "3300101");
  drifted.set("status", "sent");
  EXPECT_EQ(planFailure<AccountPendingPlanError>([&] { kit::json::decode<AccountPendingExecutionPlan>(drifted); })
                .substr(0, 18),
            "json:dataCorrupted");
}

}  // namespace
}  // namespace orv::assistant
