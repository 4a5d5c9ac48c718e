#include "assistant/StrategyPlanDomain.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "../kit/AsyncTestSupport.h"
#include "DistributionFixtures.h"
#include "StrategyStoreFixtures.h"
#include "kit/Crypto.h"
#include "kit/VirtualClock.h"

namespace orv::assistant {
namespace {

using DomainError = StrategyInstanceDomainError;
using foundation::Gameplay;
using foundation::LotteryProduct;
using foundation::OverviewAllocation;

// The case word of whatever the call throws, "none" when it returns.
template <class F>
std::string planDomainFailure(F&& f) {
  try {
    f();
  } catch (const DomainError& e) {
    return std::string(DomainError::codeOf(e.errorCase()));
  } catch (const StrategyPlanningError& e) {
    return std::string(StrategyPlanningError::codeOf(e.errorCase()));
  } catch (const StrategyInstanceLifecycleError& e) {
    return std::string(StrategyInstanceLifecycleError::codeOf(e.errorCase()));
  } catch (const foundation::CoreBettingError& e) {
    return "betting:" + std::string(foundation::CoreBettingError::codeOf(e.errorCase()));
  } catch (const kit::json::Error& e) {
    return "json:" + std::string(kit::json::toString(e.errorCode())) + ":" + e.detail();
  } catch (const std::runtime_error& e) {
    return std::string("repository:") + e.what();
  }
  return "none";
}

// The history the fixtures' period 1234567 follows.
WorkflowStableHistorySnapshot planHistory(std::string_view latest = "1234566") {
  return WorkflowStableHistorySnapshot(2, 3, latest, 480, "history-digest-0001");
}

StrategyCustomPlanDraft draftOf(std::vector<OverviewAllocation> allocations, std::string_view target = "1234567") {
  return StrategyCustomPlanDraft(planHistory(), target, std::move(allocations));
}

// ---- Stable history proof ------------------------------------------------------------------------

TEST(StrategyStableHistoryProof, ReadThroughTheWorkflowSnapshotAndKeptTrimmed) {
  const auto proofText = [](std::string generation, std::string revision, std::string period, std::string count,
                            std::string digest) {
    return R"({"generation":)" + generation + R"(,"revision":)" + revision + R"(,"latestCompletedPeriod":")" + period +
           R"(","recordCount":)" + count + R"(,"contentDigest":")" + digest + "\"}";
  };
  const std::string digest16 = "0123456789abcdef";
  struct Case {
    std::string name;
    std::string json;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"valid", proofText("1", "1", "12345", "1", digest16), "none"},
      {"generation 0", proofText("0", "1", "12345", "1", digest16), "staleHistoryProof"},
      {"revision 0", proofText("1", "0", "12345", "1", digest16), "staleHistoryProof"},
      {"four digits", proofText("1", "1", "1234", "1", digest16), "staleHistoryProof"},
      {"thirteen digits", proofText("1", "1", "1234567890123", "1", digest16), "staleHistoryProof"},
      {"letter", proofText("1", "1", "12a45", "1", digest16), "staleHistoryProof"},
      {"count 0", proofText("1", "1", "12345", "0", digest16), "staleHistoryProof"},
      {"negative count", proofText("1", "1", "12345", "-3", digest16), "staleHistoryProof"},
      {"15-character digest", proofText("1", "1", "12345", "1", " " + digest16.substr(1) + " "), "staleHistoryProof"},
      {"missing digest", R"({"generation":1,"revision":1,"latestCompletedPeriod":"12345","recordCount":1})",
       "json:keyNotFound"},
      {"generation as text", proofText("\"1\"", "1", "12345", "1", digest16), "json:typeMismatch"},
  };
  for (const Case& c : cases) {
    const std::string outcome =
        planDomainFailure([&] { kit::json::decodeText<StrategyStableHistoryProof>(c.json); });
    EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << c.name << ": " << outcome;
  }
  const auto proof =
      kit::json::decodeText<StrategyStableHistoryProof>(proofText("4", "5", " 1234566 ", "480", digest16 + "\\n"));
  EXPECT_EQ(proof.latestCompletedPeriod(), "1234566");
  EXPECT_EQ(proof.contentDigest(), digest16);
  EXPECT_EQ(kit::json::decodeText<StrategyStableHistoryProof>(kit::json::encodeText(proof)), proof);
  EXPECT_EQ(proof.snapshot(), WorkflowStableHistorySnapshot(4, 5, "1234566", 480, digest16));
}

// ---- Drafts --------------------------------------------------------------------------------------

TEST(StrategyCustomPlanDraft, TargetFollowsTheHistoryAndEveryAllocationIsChecked) {
  const auto single = [](auto change) {
    OverviewAllocation a = fixtures::allocation("A", "大", "10");
    change(a);
    return std::vector{a};
  };
  struct Case {
    std::string name;
    std::string target;
    std::vector<OverviewAllocation> allocations;
    std::string outcome;
  };
  const auto keep = [](OverviewAllocation&) {};
  const std::vector<Case> cases = {
      {"next period", "1234567", single(keep), "none"},
      {"blanks around target", " 1234567\n", single(keep), "none"},
      {"target = latest", "1234566", single([](auto& a) { a.period = "1234566"; }), "invalidTargetPeriod"},
      {"target below latest", "1234565", single([](auto& a) { a.period = "1234565"; }), "invalidTargetPeriod"},
      {"four digits", "1234", single(keep), "invalidTargetPeriod"},
      {"thirteen digits", "1234567890123", single(keep), "invalidTargetPeriod"},
      {"letter", "12345a7", single(keep), "invalidTargetPeriod"},
      {"no allocations", "1234567", {}, "invalidAllocation"},
      {"other period", "1234567", single([](auto& a) { a.period = "1234568"; }), "invalidAllocation"},
      {"period with blanks", "1234567", single([](auto& a) { a.period = " 1234567 "; }), "none"},
      {"blank account", "1234567", single([](auto& a) { a.account = " "; }), "invalidAllocation"},
      {"blank item", "1234567", single([](auto& a) { a.itemKey = "\n"; }), "invalidAllocation"},
      {"real 0", "1234567", single([](auto& a) { a.realAmount = kit::Decimal::zero(); }), "invalidAllocation"},
      {"real negative", "1234567", single([](auto& a) { a.realAmount = kit::Decimal::fromText("-1"); }),
       "invalidAllocation"},
      {"real NaN", "1234567", single([](auto& a) { a.realAmount = kit::Decimal::nan(); }), "invalidAllocation"},
      {"version -1", "1234567", single([](auto& a) { a.version = -1; }), "invalidAllocation"},
      {"version 0", "1234567", single([](auto& a) { a.version = 0; }), "none"},
      {"suggested 0", "1234567", single([](auto& a) { a.suggestedVirtualAmount = 0; }), "invalidAllocation"},
      {"odds 0", "1234567", single([](auto& a) { a.odds = kit::Decimal::zero(); }), "invalidAllocation"},
      {"no odds, no suggestion", "1234567", single([](auto& a) { a.odds.reset(); }), "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(planDomainFailure([&] { draftOf(c.allocations, c.target); }), c.outcome) << c.name;
  }
  try {
    draftOf(single(keep), " 1234566 ");
    FAIL();
  } catch (const DomainError& e) {
    EXPECT_EQ(e, DomainError(DomainError::InvalidTargetPeriod{"1234566"}));
  }
  const auto trimmed = draftOf(single([](auto& a) {
                                 a.period = " 1234567 ";
                                 a.account = " A ";
                                 a.itemKey = " 大 ";
                                 a.oddsText = " 2.01 ";
                               }),
                               " 1234567 ");
  EXPECT_EQ(trimmed.targetPeriod(), "1234567");
  EXPECT_EQ(trimmed.allocations().front(), fixtures::allocation("A", "大", "10"));
}

TEST(StrategyCustomPlanDraft, OneIdentityOnceAndOneOrderWhateverTheInput) {
  const auto item = [](std::string key, LotteryProduct product = LotteryProduct::orvane20) {
    return fixtures::allocation("A", std::move(key), "10", Gameplay::main, product);
  };
  for (const auto& [first, second] : std::vector<std::pair<std::string, std::string>>{
           {"Big", "big"}, {"big", " big "}, {"caf\u00e9", "cafe\u0301"}, {"ÉTÉ", "e\u0301te\u0301"}}) {
    EXPECT_EQ(planDomainFailure([&] { draftOf({item(first), item(second)}); }), "duplicateAllocation") << second;
  }
  EXPECT_EQ(planDomainFailure([&] { draftOf({item("big"), item("big", LotteryProduct::orvaneDisk)}); }), "none");

  const std::vector<OverviewAllocation> inOrder = {
      fixtures::allocation("A", "Big", "1"),
      fixtures::allocation("A", "big", "1", Gameplay::main, LotteryProduct::orvane20, 2),
      fixtures::allocation("A", "大", "1", Gameplay::single),
      fixtures::allocation("A", "小", "1", Gameplay::main, LotteryProduct::orvaneDisk),
      fixtures::allocation("B", "大", "1"),
  };
  std::vector<OverviewAllocation> shuffled = {inOrder[4], inOrder[2], inOrder[0], inOrder[3], inOrder[1]};
  // "Big" and "big" are one identity: give the second another board.
  EXPECT_EQ(planDomainFailure([&] { draftOf(inOrder); }), "duplicateAllocation");
  std::vector<OverviewAllocation> distinct = inOrder;
  distinct[1].lotteryProduct = LotteryProduct::orvane20;
  distinct[1].itemKey = "small";
  shuffled = {distinct[4], distinct[2], distinct[0], distinct[3], distinct[1]};
  const auto draft = draftOf(shuffled);
  EXPECT_EQ(draft, draftOf(distinct));
  std::vector<std::string> order;
  for (const auto& a : draft.allocations()) {
    order.push_back(a.accountInstanceID.rawValue() + " " + std::string(foundation::toString(a.lotteryProduct)) + " " +
                    std::string(foundation::toString(a.gameplay)) + " " + a.itemKey);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"account-00000A orvane20 main Big", "account-00000A orvane20 main small",
                                             "account-00000A orvane20 single 大", "account-00000A orvane_disk main 小",
                                             "account-00000B orvane20 main 大"}));

  // Read back: sorted and trimmed, whatever the JSON held.
  kit::json::Value stored = kit::json::encode(draft);
  kit::json::Array reversed = stored.find("allocations")->asArray();
  std::reverse(reversed.begin(), reversed.end());
  reversed[0].set("itemKey", " 大 ");
  stored.set("allocations", kit::json::Value::array(std::move(reversed)));
  stored.set("targetPeriod", "1234567 ");
  EXPECT_EQ(kit::json::decode<StrategyCustomPlanDraft>(stored), draft);
}

// ---- Decisions -----------------------------------------------------------------------------------

StrategyInstanceSnapshot activeInstance(StrategyInstanceScope scope = StrategyInstanceScope::global(),
                                        std::uint64_t revision = 2,
                                        StrategyInstancePhase phase = StrategyInstancePhase::active) {
  return StrategyInstanceSnapshot(StrategyInstanceID::validating("instance-000001"), std::move(scope), 1, revision,
                                  phase, StrategyDefinitionKind::customPlan);
}

ImmutableStrategyPlanDecision generatedDecision(const StrategyInstanceSnapshot& instance,
                                                std::vector<OverviewAllocation> allocations,
                                                std::vector<foundation::AccountConfiguration> accounts) {
  return StrategyCustomPlanGenerator::generate(instance, planHistory(), draftOf(std::move(allocations)), accounts);
}

TEST(ImmutableStrategyPlanDecision, TheIdentifierIsTheHashOfTheFramedContent) {
  OverviewAllocation bare = fixtures::allocation("A", "大", "10.50");
  bare.odds.reset();
  bare.oddsText = "";
  const auto decision = generatedDecision(activeInstance(), {bare}, {fixtures::account("A")});
  const std::string framed =
      "37:orvane-assistant.strategy-decision.v1" "15:instance-000001" "6:global" "1:1" "1:2"
      "1:2" "1:3" "7:1234566" "3:480" "19:history-digest-0001" "7:1234567"
      "14:account-00000A" "1:A" "7:1234567" "8:orvane20" "4:main" "3:大" "4:10.5" "0:" "0:" "0:" "1:1";
  EXPECT_EQ(strategyDecisionFramedText(decision.strategyInstanceID, decision.scope, 1, 2, decision.historyProof,
                                       decision.targetPeriod, decision.allocations),
            framed);
  EXPECT_EQ(decision.decisionID.rawValue, "decision_" + kit::crypto::sha256Hex(framed));
  EXPECT_EQ(canonicalStrategyScope(StrategyInstanceScope::account(fixtures::accountID("A"))), "account:account-00000A");

  const std::string text = kit::json::encodeText(decision);
  EXPECT_EQ(kit::json::decodeText<ImmutableStrategyPlanDecision>(text), decision);
  const auto snapshot = decision.workflowSnapshot();
  EXPECT_EQ(snapshot.strategyPhase(), StrategyInstancePhase::active);
  EXPECT_EQ(snapshot.basedOnHistoryContentDigest(), "history-digest-0001");
  EXPECT_EQ(snapshot.allocations(), decision.allocations);
}

TEST(ImmutableStrategyPlanDecision, AStoredDecisionIsReprovenWhenRead) {
  const auto accounts = std::vector{fixtures::account("A")};
  const auto decision = generatedDecision(activeInstance(StrategyInstanceScope::account(fixtures::accountID("A"))),
                                          {fixtures::allocation("A", "大", "10"), fixtures::allocation("A", "小", "4")},
                                          accounts);
  const kit::json::Value stored = kit::json::encode(decision);
  const auto changed = [&](auto change) {
    kit::json::Value value = stored;
    change(value);
    return planDomainFailure([&] { kit::json::decode<ImmutableStrategyPlanDecision>(value); });
  };
  const auto changedAllocation = [&](std::size_t index, std::string key, kit::json::Value to) {
    return changed([&](kit::json::Value& v) {
      kit::json::Array allocations = v.find("allocations")->asArray();
      allocations[index].set(key, std::move(to));
      v.set("allocations", kit::json::Value::array(std::move(allocations)));
    });
  };
  EXPECT_EQ(changed([](auto&) {}), "none");
  EXPECT_EQ(changedAllocation(0, "oddsText", kit::json::Value("2.02")), "decisionDigestMismatch");
  EXPECT_EQ(changedAllocation(1, "version", kit::json::Value(7)), "decisionDigestMismatch");
  EXPECT_EQ(changed([](auto& v) {
              kit::json::Value proof = *v.find("historyProof");
              proof.set("recordCount", 481);
              v.set("historyProof", proof);
            }),
            "decisionDigestMismatch");
  EXPECT_EQ(changed([](auto& v) { v.set("decisionID", "decision_" + std::string(64, 'a')); }), "decisionDigestMismatch");
  EXPECT_EQ(changed([](auto& v) { v.set("targetPeriod", "1234567 "); }), "invalidAllocation");
  EXPECT_EQ(changed([](auto& v) {
              kit::json::Array allocations = v.find("allocations")->asArray();
              std::swap(allocations[0], allocations[1]);
              v.set("allocations", kit::json::Value::array(std::move(allocations)));
            }),
            "invalidAllocation");
  EXPECT_EQ(changedAllocation(1, "accountInstanceID", kit::json::Value("account-00000B")), "decisionScopeMismatch");
  EXPECT_EQ(changed([](auto& v) { v.set("strategyGeneration", 0); }), "invalidVersion");
  EXPECT_EQ(changed([](auto& v) {
              kit::json::Value proof = *v.find("historyProof");
              proof.set("latestCompletedPeriod", "1234567");
              v.set("historyProof", proof);
            }),
            "invalidTargetPeriod");
  const std::string hex(64, 'a');
  for (const std::string& bad : {"decision_" + std::string(63, 'a') + "A", "decision_" + std::string(63, 'a'),
                                " decision_" + hex, "Decision_" + hex}) {
    EXPECT_FALSE(StrategyPlanDecisionID::make(bad)) << bad;
    EXPECT_EQ(changed([&](auto& v) { v.set("decisionID", bad); }), "json:dataCorrupted:策略决定标识无效") << bad;
  }
  EXPECT_TRUE(StrategyPlanDecisionID::make("decision_" + hex));
}

// ---- Generator -----------------------------------------------------------------------------------

TEST(StrategyCustomPlanGenerator, AccountsAreMadeSureOfBeforeAnythingIsFrozen) {
  using Accounts = std::vector<foundation::AccountConfiguration>;
  const auto ab = fixtures::allocationsAB();
  const auto global = activeInstance();
  const auto archived = [] {
    auto c = fixtures::account("C");
    c.archived = true;
    return c;
  }();
  auto renamedA = fixtures::account("A");
  renamedA.name = " a ";
  struct Case {
    std::string name;
    StrategyInstanceSnapshot instance;
    std::vector<OverviewAllocation> allocations;
    Accounts accounts;
    std::string outcome;
  };
  const auto accountScoped = activeInstance(StrategyInstanceScope::account(fixtures::accountID("A")));
  const std::vector<Case> cases = {
      {"global", global, ab, fixtures::accountsAB(), "none"},
      {"paused", activeInstance(StrategyInstanceScope::global(), 2, StrategyInstancePhase::paused), ab,
       fixtures::accountsAB(), "instanceNotActive"},
      {"archived account without allocation", global, ab, {fixtures::account("A"), fixtures::account("B"), archived},
       "ineligibleAccount"},
      {"account twice", global, ab, {fixtures::account("A"), fixtures::account("B"), fixtures::account("A")},
       "invalidExpectedAccountSet"},
      {"account twice, the second archived", global, ab,
       {fixtures::account("A"), fixtures::account("B"), [] {
          auto again = fixtures::account("A");
          again.archived = true;
          again.distributionDisabled = true;
          return again;
        }()},
       "invalidExpectedAccountSet"},
      {"no accounts", global, ab, {}, "invalidExpectedAccountSet"},
      {"invalid share", global, ab, {fixtures::account("A", "abc"), fixtures::account("B")},
       "betting:invalidActualShare"},
      {"expected account without allocation", global, {ab[0], ab[1]}, fixtures::accountsAB(),
       "allocationAccountSetMismatch"},
      {"allocation of an unexpected account", global, ab, {fixtures::account("A")}, "allocationAccountSetMismatch"},
      {"name differing by case and blanks", global, {ab[0]}, {renamedA}, "none"},
      {"account scope, two accounts", accountScoped, ab, fixtures::accountsAB(), "scopeAccountSetMismatch"},
      {"account scope, another account", accountScoped, {ab[2]}, {fixtures::account("B")}, "scopeAccountSetMismatch"},
      {"account scope", accountScoped, {ab[0]}, {fixtures::account("A")}, "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(planDomainFailure([&] { generatedDecision(c.instance, c.allocations, c.accounts); }), c.outcome)
        << c.name;
  }
  try {
    generatedDecision(activeInstance(StrategyInstanceScope::global(), 2, StrategyInstancePhase::preheating), ab,
                      fixtures::accountsAB());
    FAIL();
  } catch (const DomainError& e) {
    EXPECT_EQ(e, DomainError(DomainError::InstanceNotActive{StrategyInstancePhase::preheating}));
  }
  auto otherName = fixtures::allocation("A", "大", "1");
  otherName.account = "Z";
  try {
    generatedDecision(global, {otherName}, {fixtures::account("A")});
    FAIL();
  } catch (const DomainError& e) {
    EXPECT_EQ(e, DomainError(DomainError::AllocationIdentityMismatch{fixtures::accountID("A")}));
  }
  // Composed and decomposed forms of one name are one account.
  auto accented = fixtures::account("A");
  accented.name = "Caf\u00e9";
  auto decomposed = fixtures::allocation("A", "大", "1");
  decomposed.account = "cafe\u0301";
  EXPECT_EQ(planDomainFailure([&] { generatedDecision(global, {decomposed}, {accented}); }), "none");

  // Deterministic: the same inputs give one identifier, a later revision another.
  const auto first = generatedDecision(global, ab, fixtures::accountsAB());
  EXPECT_EQ(generatedDecision(global, {ab[3], ab[1], ab[2], ab[0]}, fixtures::accountsAB()), first);
  EXPECT_NE(generatedDecision(activeInstance(StrategyInstanceScope::global(), 3), ab, fixtures::accountsAB()).decisionID,
            first.decisionID);
}

// ---- Planning coordinator ------------------------------------------------------------------------

class PlanningCoordinatorTest : public ::testing::Test {
 protected:
  template <class T>
  T run(asio::awaitable<T> op) {
    return std::move(*test::runUntilIdle(io, clock, fixtures::inOptional(std::move(op))));
  }
  void run(asio::awaitable<void> op) { test::runUntilIdle(io, clock, std::move(op)); }
  template <class T>
  std::string failureOf(asio::awaitable<T> op) {
    return planDomainFailure([&] { run(std::move(op)); });
  }

  // An instance made from an imported document and enabled through the lifecycle coordinator.
  StrategyInstanceLifecycleRecord enabledInstance(StrategyInstanceScope scope) {
    const auto definition = StrategyInstanceJSONImporter::importValidated(
        R"({"schemaVersion":1,"definitionKind":"custom_plan","displayName":" 测试/A "})");
    using Command = StrategyInstanceLifecycleCommand;
    run(lifecycle->execute(
        Command{Command::Create{instanceID, std::move(scope),
                                VersionedStrategyDefinition(definition, StrategyDefinitionContentVersion::validating(1))}},
        now));
    return run(lifecycle->execute(Command{Command::Enable{instanceID, StrategyInstanceVersion(1, 1)}}, now));
  }
  asio::awaitable<PersistedStrategyPlanHandle> prepare(std::vector<foundation::AccountConfiguration> accounts,
                                                       std::vector<OverviewAllocation> allocations) {
    const auto history = WorkflowStableHistorySnapshot(1, 1, "1000000", 120, "history-digest-0001");
    return planning->prepareDecision(instanceID, history, StrategyCustomPlanDraft(history, "1000001", allocations),
                                     std::move(accounts));
  }
  static OverviewAllocation oneAllocation(std::string account = "A") {
    auto a = fixtures::allocation(account, "大", "10");
    a.period = "1000001";
    return a;
  }

  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  kit::Instant now = kit::VirtualClock::kDefaultStart;
  StrategyInstanceID instanceID = StrategyInstanceID::validating("instance-000001");
  std::shared_ptr<fixtures::MemoryStrategyStore> store = std::make_shared<fixtures::MemoryStrategyStore>();
  std::shared_ptr<StrategyInstanceLifecycleCoordinator> lifecycle =
      StrategyInstanceLifecycleCoordinator::create(io.get_executor(), store);
  std::shared_ptr<StrategyPlanningCoordinator> planning = StrategyPlanningCoordinator::create(io.get_executor(), store);
};

TEST_F(PlanningCoordinatorTest, ADraftBecomesAPersistedDecisionLockedAtTheInstanceVersion) {
  const auto record = enabledInstance(StrategyInstanceScope::account(fixtures::accountID("A")));
  EXPECT_EQ(record.version(), StrategyInstanceVersion(1, 2));
  const auto handle = run(prepare({fixtures::account("A"), fixtures::account("B")}, {oneAllocation()}));
  const ImmutableStrategyPlanDecision& decision = handle.immutableDecision();
  EXPECT_EQ(decision.strategyGeneration, 1u);
  EXPECT_EQ(decision.strategyRevision, 2u);
  EXPECT_TRUE(decision.decisionID.rawValue.starts_with("decision_"));
  EXPECT_EQ(kit::json::decodeText<ImmutableStrategyPlanDecision>(kit::json::encodeText(decision)), decision);
  EXPECT_EQ(handle.decisionID(), decision.decisionID);
  EXPECT_EQ(handle.targetPeriod(), "1000001");
  EXPECT_EQ(handle.presentationSnapshot().targetPeriod(), "1000001");
  EXPECT_EQ(store->lockBegun, std::vector{decision.decisionID.rawValue});

  // A second preparation of the same decision: one identifier, another capability.
  const auto again = run(prepare({fixtures::account("A")}, {oneAllocation()}));
  EXPECT_EQ(again.decisionID(), handle.decisionID());
  EXPECT_NE(again, handle);

  EXPECT_EQ(run(planning->recoverForStartup()).hasUnresolvedLockingDecision, true);
  run(planning->completeLock(handle));
  run(planning->completeLock(again));
  EXPECT_EQ(store->lockCompleted, (std::vector{decision.decisionID.rawValue, decision.decisionID.rawValue}));
  store->startup = StrategyPlanningStartupSnapshot{{decision}, true};
  EXPECT_EQ(run(planning->recoverForStartup()), *store->startup);
}

TEST_F(PlanningCoordinatorTest, AnInstanceThatChangesDuringPlanningIsNotLocked) {
  // The revision grows between the two reads, the phase stays active.
  const auto enabled = enabledInstance(StrategyInstanceScope::global());
  store->duringPersist = [this, enabled] {
    store->records.insert_or_assign(
        instanceID.rawValue(),
        StrategyInstanceLifecycleRecord(
            StrategyInstanceSnapshot(instanceID, enabled.scope(), 1, 3, StrategyInstancePhase::active,
                                     StrategyDefinitionKind::customPlan),
            enabled.definition()));
  };
  try {
    run(prepare({fixtures::account("A")}, {oneAllocation()}));
    FAIL();
  } catch (const StrategyPlanningError& e) {
    EXPECT_EQ(e, StrategyPlanningError(StrategyPlanningError::InstanceChangedDuringPlanning{instanceID}));
  }
  EXPECT_EQ(store->decisions.size(), 1u);  // persisted, not locked
  EXPECT_TRUE(store->lockBegun.empty());

  // Paused in between.
  store->records.clear();
  store->decisions.clear();
  enabledInstance(StrategyInstanceScope::global());
  store->duringPersist = [this] {
    const auto& current = store->records.at(instanceID.rawValue());
    store->records.insert_or_assign(
        instanceID.rawValue(),
        StrategyInstanceLifecycle::applying(
            StrategyInstanceLifecycleCommand{StrategyInstanceLifecycleCommand::Disable{instanceID, current.version()}},
            current));
  };
  EXPECT_EQ(failureOf(prepare({fixtures::account("A")}, {oneAllocation()})), "instanceChangedDuringPlanning");
  EXPECT_EQ(store->decisions.size(), 1u);
  EXPECT_TRUE(store->lockBegun.empty());

  // Gone at the second read.
  store->records.clear();
  enabledInstance(StrategyInstanceScope::global());
  store->duringPersist = [this] { store->records.clear(); };
  EXPECT_EQ(failureOf(prepare({fixtures::account("A")}, {oneAllocation()})), "instanceChangedDuringPlanning");
  EXPECT_TRUE(store->lockBegun.empty());
}

TEST_F(PlanningCoordinatorTest, InstanceAccountsAndTheRepositoryAnswersAreChecked) {
  EXPECT_EQ(failureOf(prepare({}, {oneAllocation()})), "instanceNotFound");  // before the accounts
  enabledInstance(StrategyInstanceScope::account(fixtures::accountID("A")));
  EXPECT_EQ(failureOf(prepare({}, {oneAllocation()})), "invalidExpectedAccountSet");
  EXPECT_EQ(failureOf(prepare({fixtures::account("A"), fixtures::account("A")}, {oneAllocation()})),
            "invalidExpectedAccountSet");
  EXPECT_EQ(failureOf(prepare({fixtures::account("B")}, {oneAllocation("B")})), "scopeAccountSetMismatch");
  EXPECT_TRUE(store->decisions.empty());

  store->alterPersisted = [](ImmutableStrategyPlanDecision d) {
    d.targetPeriod = "1000002";
    return d;
  };
  try {
    run(prepare({fixtures::account("A")}, {oneAllocation()}));
    FAIL();
  } catch (const StrategyPlanningError& e) {
    const auto* mismatch = e.as<StrategyPlanningError::PersistedDecisionMismatch>();
    ASSERT_NE(mismatch, nullptr);
    EXPECT_EQ(mismatch->value, store->decisions.begin()->second.decisionID);
  }
  EXPECT_TRUE(store->lockBegun.empty());
}

TEST_F(PlanningCoordinatorTest, ACoordinatorReleasedDuringAPreparationLocksNothing) {
  enabledInstance(StrategyInstanceScope::global());
  auto pending = test::spawn(io.get_executor(),
                             fixtures::inOptional(prepare({fixtures::account("A")}, {oneAllocation()})));
  store->duringPersist = [this] { planning.reset(); };
  io.restart();
  clock.runUntilIdle();
  ASSERT_TRUE(pending->done);
  EXPECT_TRUE(pending->aborted());
  EXPECT_EQ(store->decisions.size(), 1u);
  EXPECT_TRUE(store->lockBegun.empty());
}

}  // namespace
}  // namespace orv::assistant
