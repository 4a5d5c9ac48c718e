#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <map>

#include "DistributionFixtures.h"
#include "assistant/AuthoritativeDistribution.h"
#include "assistant/ExecutionRecordRepository.h"
#include "assistant/ExecutionTransitionContract.h"

namespace orv::assistant {
namespace {

using namespace fixtures;
using E = CoreBettingError;
using foundation::BetPlan;
using foundation::Gameplay;
using foundation::LotteryProduct;
using Unit = foundation::ActualShare::RoundingUnit;

std::optional<CoreBettingError> gateError(const std::vector<BetPlan>& plans,
                                          const foundation::DistributionBatchGuard& guard,
                                          const std::vector<SubmittedBatchEvidence>& evidence = {}) {
  return bettingError([&] { DistributionBatchGate::validate(plans, guard, evidence); });
}

SubmittedBatchEvidence evidenceOf(const BetPlan& plan, ExecutionStatus status, SendEvidence sendEvidence) {
  return SubmittedBatchEvidence{plan.account,  plan.accountInstanceID, plan.period, plan.lotteryProduct,
                                plan.gameplay, plan.batchID,           status,      sendEvidence,
                                plan.items};
}

BetPlan withItems(BetPlan plan, std::vector<foundation::BetPlanItem> items) {
  plan.items = std::move(items);
  return plan;
}

TEST(DistributionBatchGate, ProvesThatThePlansAreTheGuardsBatch) {
  const auto guard = guardAB();
  const auto plans = plansAB();
  EXPECT_EQ(gateError(plans, guard), std::nullopt);

  auto incomplete = guard;
  incomplete.complete = false;
  EXPECT_EQ(gateError({}, incomplete), E(E::EmptyPlan{}));
  EXPECT_EQ(gateError(plans, incomplete), E(E::BatchNotComplete{}));
  const auto unguarded = DistributionPlanBuilder::build(allocationsAB(), accountsAB(), std::nullopt,
                                                        DistributionSingleLimits::none(), Unit::ceilPlusOne);
  EXPECT_EQ(gateError(unguarded, guard), E(E::MixedBatch{}));
  auto foreignSource = plans;
  foreignSource[1].source = foundation::PlanSource::account;
  EXPECT_EQ(gateError(foreignSource, guard), E(E::MixedBatch{}));
  auto lacking = guard;
  lacking.accountRealByInstance.erase(accountID("B"));
  EXPECT_EQ(gateError({}, lacking), E(E::EmptyPlan{}));
  EXPECT_EQ(gateError(plans, lacking), E(E::InvalidExpectedAccountSet{}));

  auto stranger = plans;
  stranger[1].accountInstanceID = accountID("Q");
  stranger[1].account = "Q";
  EXPECT_EQ(gateError(stranger, guard), E(E::UnexpectedAccount{"Q"}));
  auto renamed = plans;
  renamed[1].account = "BB";
  EXPECT_EQ(gateError(renamed, guard), E(E::AccountIdentityMismatch{"account-00000B"}));
  renamed[1].account = " b ";
  EXPECT_EQ(gateError(renamed, guard), std::nullopt);
  auto laterPeriod = plans;
  laterPeriod[1].period = "1234568";
  EXPECT_EQ(gateError(laterPeriod, guard), E(E::MixedPeriodOrLottery{}));
  auto otherProduct = plans;
  otherProduct[1].lotteryProduct = LotteryProduct::orvaneDisk;
  EXPECT_EQ(gateError(otherProduct, guard), E(E::ItemSetMismatch{}));

  // Amounts within 0.0000001 of the guard's.
  auto close = guard;
  close.accountRealByInstance[accountID("A")]["orvane20|main|大"] = dec("10.50000005");
  close.totalRealByItem["orvane20|main|大"] = dec("18.50000005");
  EXPECT_EQ(gateError(plans, close), std::nullopt);
  close.accountRealByInstance[accountID("A")]["orvane20|main|大"] = dec("10.5000002");
  EXPECT_EQ(gateError(plans, close), E(E::AmountMismatch{"A", "orvane20|main|大"}));
  auto total = guard;
  total.totalRealByItem["orvane20|main|大"] = dec("18.6");
  EXPECT_EQ(gateError(plans, total), E(E::AmountMismatch{"overview", "orvane20|main|大"}));
  auto zero = plans;
  zero[0] = withItems(zero[0], {item("大", "0", 1), zero[0].items[1]});
  EXPECT_EQ(gateError(zero, guard), E(E::InvalidRealAmount{"A", "orvane20|main|大"}));
}

TEST(DistributionBatchGate, SplitPartsCountOnceEachAndInSequence) {
  const auto single = std::vector{allocation("A", "大", "33.3333333")};
  const std::vector<foundation::AccountConfiguration> accounts = {account("A", "10")};
  const auto guard = DistributionBatchGuardBuilder::build(single, accounts, kDistributionPeriod, "batch-1");
  const DistributionSingleLimits limits(
      {{DistributionSingleLimits::Key(accountID("A"), LotteryProduct::orvane20, Gameplay::main, "大"), 15}});
  const auto split = DistributionPlanBuilder::build(single, accounts, guard, limits, Unit::ceilPlusOne);
  ASSERT_EQ(split.size(), 3u);
  EXPECT_EQ(gateError(split, guard), std::nullopt);
  kit::Decimal sum;
  for (const auto& plan : split) sum += plan.items[0].realAmount();
  EXPECT_EQ(sum, dec("33.3333333"));

  const std::string accountItem = "account-00000A|orvane20|main|大";
  EXPECT_EQ(gateError({split[0], split[2]}, guard), E(E::DuplicateItem{"overview", accountItem}));
  EXPECT_EQ(gateError({split[0]}, guard), E(E::DuplicateItem{"overview", accountItem}));
  auto twice = split[0];
  twice.items = {item("大", "16", 16)};
  EXPECT_EQ(gateError({twice, twice}, guard), E(E::DuplicateItem{"A", "orvane20|main|大"}));
  EXPECT_EQ(gateError({split[0], split[1], split[1]}, guard), E(E::DuplicateItem{"A", "orvane20|main|大"}));
}

TEST(DistributionBatchGate, AccountsWithoutPlansAreProvenOnlyBySentEvidence) {
  const auto guard = guardAB();
  const auto plans = plansAB();
  const std::vector<BetPlan> onlyA = {plans[0]};
  EXPECT_EQ(gateError(onlyA, guard), E(E::IncompleteAccounts{2, 1}));
  EXPECT_EQ(gateError({plans[1]}, guard), E(E::IncompleteAccounts{2, 0}));
  for (const auto status : {ExecutionStatus::verified, ExecutionStatus::submittedUnverified}) {
    EXPECT_EQ(gateError(onlyA, guard, {evidenceOf(plans[1], status, SendEvidence::sent)}), std::nullopt);
  }
  auto otherBatch = evidenceOf(plans[1], ExecutionStatus::verified, SendEvidence::sent);
  otherBatch.batchID = "batch-0";
  auto otherPeriod = evidenceOf(plans[1], ExecutionStatus::verified, SendEvidence::sent);
  otherPeriod.period = "1234566";
  auto otherName = evidenceOf(plans[1], ExecutionStatus::verified, SendEvidence::sent);
  otherName.account = "A";
  const std::vector<SubmittedBatchEvidence> ignored = {
      evidenceOf(plans[1], ExecutionStatus::unknown, SendEvidence::sent),
      evidenceOf(plans[1], ExecutionStatus::failed, SendEvidence::sent),
      evidenceOf(plans[1], ExecutionStatus::verified, SendEvidence::unknown),
      otherBatch,
      otherPeriod,
      otherName};
  for (const auto& evidence : ignored) EXPECT_EQ(gateError(onlyA, guard, {evidence}), E(E::IncompleteAccounts{2, 1}));
  // Evidence of an account that has plan items here is not counted again.
  EXPECT_EQ(gateError(plans, guard, {evidenceOf(plans[1], ExecutionStatus::verified, SendEvidence::sent)}),
            std::nullopt);
  // Evidence must carry the guard's items and amounts exactly.
  auto short_ = evidenceOf(plans[1], ExecutionStatus::verified, SendEvidence::sent);
  short_.items.pop_back();
  EXPECT_EQ(gateError(onlyA, guard, {short_}), E(E::ItemSetMismatch{}));
}

TEST(AuthoritativeBatchPreparer, LocksAProvenBatchWithItsAccountSnapshots) {
  const auto plans = plansAB();
  const auto batch = AuthoritativeBatchPreparer::prepare(plans, accountsAB(), {}, kT0);
  EXPECT_EQ(batch.authorityBatchID(), foundation::LockedBatchHandle::authorityBatchID("batch-1"));
  EXPECT_EQ(batch.plans, plans);
  EXPECT_EQ(batch.preparedAt, kT0);
  ASSERT_EQ(batch.accountSnapshots.size(), 2u);
  EXPECT_EQ(batch.accountSnapshots[0].accountInstanceID, accountID("A"));
  const auto again = AuthoritativeBatchPreparer::prepare(plans, accountsAB(), {}, kT0);
  EXPECT_EQ(again.authorityBatchID(), batch.authorityBatchID());
  EXPECT_NE(again.handle, batch.handle);

  EXPECT_EQ(bettingError([] { AuthoritativeBatchPreparer::prepare({}, accountsAB(), {}, kT0); }),
            E(E::BatchNotComplete{}));
  auto firstUnguarded = plans;
  firstUnguarded[0].batchGuard.reset();
  EXPECT_EQ(bettingError([&] { AuthoritativeBatchPreparer::prepare(firstUnguarded, accountsAB(), {}, kT0); }),
            E(E::BatchNotComplete{}));

  // Three split plans of one account give one snapshot; snapshots sorted by instance, whatever the order.
  const std::vector<foundation::AccountConfiguration> accounts = {account("Z", "10"), account("A", "10")};
  const std::vector<foundation::OverviewAllocation> allocations = {allocation("Z", "大", "250"),
                                                                   allocation("A", "大", "1")};
  const auto guard = DistributionBatchGuardBuilder::build(allocations, accounts, kDistributionPeriod, "batch-2");
  const DistributionSingleLimits limits(
      {{DistributionSingleLimits::Key(accountID("Z"), LotteryProduct::orvane20, Gameplay::main, "大"), 100}});
  auto split = DistributionPlanBuilder::build(allocations, accounts, guard, limits, Unit::ceilPlusOne);
  std::reverse(split.begin(), split.end());
  ASSERT_EQ(split.size(), 4u);
  const auto locked = AuthoritativeBatchPreparer::prepare(split, accounts, {}, kT0);
  ASSERT_EQ(locked.accountSnapshots.size(), 2u);
  EXPECT_EQ(locked.accountSnapshots[0].accountInstanceID, accountID("A"));
  EXPECT_EQ(locked.accountSnapshots[1].accountInstanceID, accountID("Z"));
}

TEST(AuthoritativeBatchPreparer, RefusesPlansThatTheAccountsNoLongerProduce) {
  // Sized with truncate, proven with the default ceilPlusOne: 10 at share 3 is 33 against 34.
  const std::vector<foundation::AccountConfiguration> threes = {account("A", "3")};
  const auto allocations = std::vector{allocation("A", "大", "10")};
  const auto guard = DistributionBatchGuardBuilder::build(allocations, threes, kDistributionPeriod, "batch-3");
  const auto truncated =
      DistributionPlanBuilder::build(allocations, threes, guard, DistributionSingleLimits::none(), Unit::truncate);
  EXPECT_EQ(bettingError([&] { AuthoritativeBatchPreparer::prepare(truncated, threes, {}, kT0); }),
            E(E::VirtualAmountMismatch{"A", "大"}));
  EXPECT_NO_THROW(AuthoritativeBatchPreparer::prepare(truncated, threes, {}, kT0, Unit::truncate));

  auto plans = plansAB();
  plans[0].realTotal = dec("14.50000005");
  EXPECT_NO_THROW(AuthoritativeBatchPreparer::prepare(plans, accountsAB(), {}, kT0));
  plans[0].virtualTotal += 1;
  EXPECT_EQ(bettingError([&] { AuthoritativeBatchPreparer::prepare(plans, accountsAB(), {}, kT0); }),
            E(E::TotalMismatch{"A"}));

  auto disabled = accountsAB();
  disabled[1].distributionDisabled = true;
  auto renamed = accountsAB();
  renamed[0].name = "A2";
  const struct {
    const char* what;
    std::vector<foundation::AccountConfiguration> accounts;
    CoreBettingError error;
  } rows[] = {
      {"missing", {account("A", "5")}, E(E::MissingAccountInstance{"account-00000B"})},
      {"repeated", {account("A", "5"), account("B", "8"), account("A", "5")}, E(E::InvalidExpectedAccountSet{})},
      {"disabled", disabled, E(E::DistributionDisabled{"B"})},
      {"renamed", renamed, E(E::AccountIdentityMismatch{"account-00000A"})},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(bettingError([&] { AuthoritativeBatchPreparer::prepare(plansAB(), row.accounts, {}, kT0); }), row.error)
        << row.what;
  }
}

TEST(AuthoritativeBatchPreparer, ASubmissionIsRefusedWhenWhatTheBatchDependsOnChanged) {
  const auto batch = AuthoritativeBatchPreparer::prepare(plansAB(), accountsAB(), {}, kT0);
  const auto with = [](auto change) {
    auto accounts = accountsAB();
    change(accounts);
    return accounts;
  };
  const auto submit = [&](const std::vector<foundation::AccountConfiguration>& accounts,
                          const foundation::AuthoritativeBatch& locked) {
    return bettingError([&] { AuthoritativeBatchPreparer::validateForSubmission(locked, accounts); });
  };
  EXPECT_EQ(submit(accountsAB(), batch), std::nullopt);
  EXPECT_EQ(AuthoritativeBatchPreparer::validateForSubmission(batch, accountsAB()), batch.plans);
  EXPECT_EQ(submit(with([](auto& a) { a[1].actualShare = "8 "; }), batch), std::nullopt);
  EXPECT_EQ(submit(with([](auto& a) { a.push_back(account("C")); }), batch), std::nullopt);
  EXPECT_EQ(submit(with([](auto& a) { a[1].name = " b"; }), batch), std::nullopt);
  const CoreBettingError changedB = E(E::AccountConfigurationChanged{"account-00000B"});
  EXPECT_EQ(submit(with([](auto& a) { a[1].actualShare = "7"; }), batch), changedB);
  EXPECT_EQ(submit(with([](auto& a) { a[1].archived = true; }), batch), changedB);
  EXPECT_EQ(submit(with([](auto& a) { a[1].distributionDisabled = true; }), batch), changedB);
  EXPECT_EQ(submit(with([](auto& a) { a.pop_back(); }), batch), changedB);
  EXPECT_EQ(submit(with([](auto& a) { a[1].name = "Bee"; }), batch), E(E::AccountIdentityMismatch{"account-00000B"}));

  // A handle not derived from the plans' batch is found last, after every other check passed.
  const foundation::AuthoritativeBatch foreign{foundation::LockedBatchHandle("auth_foreign"), batch.preparedAt,
                                               batch.plans, batch.accountSnapshots};
  EXPECT_EQ(submit(accountsAB(), foreign), E(E::InvalidAuthorityBatchID{}));
  EXPECT_EQ(submit(with([](auto& a) { a[1].actualShare = "7"; }), foreign), changedB);
  EXPECT_EQ(submit(with([](auto& a) { a[1].name = "Bee"; }), foreign), E(E::AccountIdentityMismatch{"account-00000B"}));
}

// A store of execution records in memory that holds a swap to the record it expects.
class MemoryExecutionRecordRepository final : public ExecutionRecordRepository {
 public:
  asio::awaitable<ExecutionRecord> create(PersistedExecutionCreation creation) override {
    const auto [at, inserted] = records_.emplace(creation.record().idempotencyKey, creation.record());
    if (!inserted) throw E(E::ExecutionConflict{});
    co_return at->second;
  }
  asio::awaitable<ExecutionRecord> compareAndSwap(PersistedExecutionTransition transition) override {
    const auto stored = records_.find(transition.next().idempotencyKey);
    if (stored == records_.end() || stored->second != transition.expected()) throw E(E::ExecutionConflict{});
    stored->second = transition.next();
    co_return stored->second;
  }
  asio::awaitable<std::optional<ExecutionRecord>> record(std::string idempotencyKey) override {
    const auto stored = records_.find(idempotencyKey);
    if (stored == records_.end()) co_return std::nullopt;
    co_return stored->second;
  }
  asio::awaitable<std::vector<ExecutionRecord>> allRecords() override {
    std::vector<ExecutionRecord> all;
    for (const auto& [key, record] : records_) all.push_back(record);
    co_return all;
  }
  asio::awaitable<std::vector<ExecutionRecord>> pausedRecords(foundation::AccountInstanceID accountInstanceID,
                                                              std::set<std::string> excluding) override {
    std::vector<ExecutionRecord> paused;
    for (const auto& [key, record] : records_) {
      if (record.accountInstanceID() == accountInstanceID && record.blocksNewAccountSubmission() &&
          !excluding.contains(key)) {
        paused.push_back(record);
      }
    }
    co_return paused;
  }
  asio::awaitable<std::optional<AccountSubmissionLease>> acquireSubmissionLease(
      foundation::AccountInstanceID accountInstanceID, kit::Uuid ownerID, double lifetime) override {
    co_return AccountSubmissionLease{std::move(accountInstanceID), ownerID, ++generation_, kT0.plus(lifetime)};
  }
  asio::awaitable<std::optional<AccountSubmissionLease>> renewSubmissionLease(AccountSubmissionLease lease,
                                                                              double lifetime) override {
    lease.expiresAt = lease.expiresAt.plus(lifetime);
    co_return lease;
  }
  asio::awaitable<void> releaseSubmissionLease(AccountSubmissionLease) override { co_return; }

 private:
  std::map<std::string, ExecutionRecord> records_;
  std::uint64_t generation_ = 0;
};

// The whole road of one period: guard, plans, gate, lock, the check before submission, and A's
// execution stored step by step through the contract.
TEST(AuthoritativeBatchPreparer, APeriodIsLockedProvenAndItsExecutionStoredStepByStep) {
  const auto guard = guardAB("batch-1");
  const auto plans = DistributionPlanBuilder::build(allocationsAB(), accountsAB(), guard,
                                                    DistributionSingleLimits::none(), Unit::ceilPlusOne);
  DistributionBatchGate::validate(plans, guard);
  const auto batch = AuthoritativeBatchPreparer::prepare(plans, accountsAB(), {}, kT0);
  const auto submitted = AuthoritativeBatchPreparer::validateForSubmission(batch, accountsAB());
  ASSERT_EQ(submitted.size(), 2u);
  const auto virtuals = [](const BetPlan& plan) {
    std::vector<std::int64_t> amounts;
    for (const auto& item : plan.items) amounts.push_back(item.virtualAmount());
    return amounts;
  };
  EXPECT_EQ(submitted[0].account, "A");
  EXPECT_EQ(virtuals(submitted[0]), (std::vector<std::int64_t>{21, 8}));
  EXPECT_EQ(submitted[1].account, "B");
  EXPECT_EQ(virtuals(submitted[1]), (std::vector<std::int64_t>{10, 3}));
  auto changed = accountsAB();
  changed[1].actualShare = "7";
  EXPECT_EQ(bettingError([&] { AuthoritativeBatchPreparer::validateForSubmission(batch, changed); }),
            E(E::AccountConfigurationChanged{accountID("B").rawValue()}));

  MemoryExecutionRecordRepository repository;
  std::optional<ExecutionRecord> stored;
  boost::asio::io_context context;
  boost::asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        const BetPlan& plan = submitted[0];
        const auto lease = co_await repository.acquireSubmissionLease(plan.accountInstanceID, kit::Uuid::random(), 30);
        const std::string key = batch.authorityBatchID() + "|" + plan.id;
        ExecutionRecord current = co_await repository.create(PersistedExecutionCreation::make(
            ExecutionLifecycle::preparing(FrozenSubmissionRequest(batch.authorityBatchID(), plan, key)), *lease));
        const auto store = [&](ExecutionRecord next) -> asio::awaitable<void> {
          current = co_await repository.compareAndSwap(PersistedExecutionTransition::make(current, next, lease));
        };
        co_await store(ExecutionLifecycle::beginSubmission(current));
        co_await store(ExecutionLifecycle::apply(
            SubmissionReceipt{SubmissionReceiptDisposition::accepted, SendEvidence::sent, {"X1"}, kT0, plan.period,
                              "", ""},
            current));
        co_await store(ExecutionLifecycle::apply(
            VerificationOutcome::verified({}, {ExecutionItemMatch("大", 21, ExecutionItemMatchStatus::matched, "X1"),
                                              ExecutionItemMatch("小", 8, ExecutionItemMatchStatus::matched, "X1")}),
            1, current));
        stored = co_await repository.record(key);
      },
      [](std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
      });
  context.run();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, ExecutionStatus::verified);
  EXPECT_EQ(stored->sendEvidence, SendEvidence::sent);
  EXPECT_EQ(stored->oddNos, std::vector<std::string>{"X1"});
  EXPECT_FALSE(stored->requiresManualTakeover());
}

}  // namespace
}  // namespace orv::assistant
