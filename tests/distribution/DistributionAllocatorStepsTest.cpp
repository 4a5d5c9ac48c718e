#include <gtest/gtest.h>

#include <tuple>

#include "AllocatorFixtures.h"
#include "distribution/DistributionAllocatorDetail.h"
#include "distribution/DistributionDecimalMath.h"
#include "distribution/DistributionPlanCanonicalizer.h"

namespace orv::distribution {
namespace {

using namespace allocator_fixtures;
using namespace DistributionAllocator;
using Reason = DistributionAllocationFailureReason;
using Excl = DistributionAccountExclusionReason;

kit::Decimal decimalOf(std::string_view text) { return amount(text).value(); }

PreparedAccount preparedOf(std::uint64_t n, AccountPlatformFacts facts, std::string_view share = "10",
                           DistributionVirtualRoundingRule rule = DistributionVirtualRoundingRule::halfUp) {
  auto snapshot = allocatorSnapshot(sessionNumber(n), std::move(facts));
  auto lease = *snapshot.executionFacts;
  return PreparedAccount{std::move(snapshot), std::move(lease), shareOf(share, rule)};
}

Candidate candidateOf(std::uint64_t n, std::string_view capacity, std::uint16_t weight = 100,
                      std::uint64_t rank = 0) {
  return Candidate{accountNumber(n), product(kPrimary), play("sum.13"), "A", amount("9.8"), amount("0"),
                   weight,           decimalOf(capacity),    rank};
}

std::string splitText(const std::vector<SegmentAllocation>& segment) {
  std::string out;
  for (const auto& s : segment) {
    out += std::to_string(s.candidate.accountID.rawValue().bytes()[15]) + ":" +
           DistributionDecimalMath::canonicalText(s.amount) + " ";
  }
  return out;
}

Reason splitFailure(const kit::Decimal& target, const std::vector<Candidate>& candidates) {
  try {
    allocateSegment(target, candidates);
  } catch (const AllocationError& error) {
    return error.reason();
  }
  ADD_FAILURE() << "the split succeeded";
  return Reason::conservationViolation;
}

TEST(DistributionAllocatorStepsTest, PreparationWalksAccountsInOrderWithTheirExclusions) {
  auto stale = allocatorSnapshot(sessionNumber(4), ampleFacts("1000", {"sum.13"}), "3300002");
  auto expired = allocatorSnapshot(sessionNumber(5), ampleFacts("1000", {"sum.13"}));
  auto paused = allocatorSnapshot(sessionNumber(6), ampleFacts("1000", {"sum.13"}));
  paused.manualAssistance = facts_fixtures::pauseOf(paused.identity, kPeriod, at(1));
  std::vector accounts{allocatorSnapshot(sessionNumber(3), ampleFacts("1000", {"sum.13"})), stale, expired, paused,
                       allocatorSnapshot(sessionNumber(2), ampleFacts("1000", {"sum.13"})),
                       allocatorSnapshot(sessionNumber(1), ampleFacts("1000", {"sum.13"}))};
  auto settings = settingsFor({accountNumber(1), accountNumber(2), accountNumber(3), accountNumber(4),
                               accountNumber(5), accountNumber(6)},
                              {"sum.13"});
  settings.accounts.at(accountNumber(1)) = shareOf("5", DistributionVirtualRoundingRule::halfUp, "500");
  settings.accounts.at(accountNumber(2)) = shareOf("5", DistributionVirtualRoundingRule::halfUp, "500.01");
  auto request = requestOf(planOf({entry("A1", "sum.13", "1")}), accounts, settings);
  request.evaluatedAt = at(20);
  // Account 5's lease has expired by 200 s; to keep the others valid, judge at 20 s and give account 5
  // a lease that expired already.
  request.accounts[2].executionFacts->validUntil = at(15);
  const PreparedAccounts prepared = prepareAccounts(request);
  ASSERT_FALSE(prepared.failure);
  ASSERT_EQ(prepared.accounts.size(), 2u);
  EXPECT_EQ(prepared.accounts[0].snapshot.identity.accountID, accountNumber(1));
  EXPECT_EQ(prepared.accounts[1].snapshot.identity.accountID, accountNumber(3));
  const std::vector<DistributionAccountExclusion> expected{{accountNumber(2), Excl::belowMinimumQuota},
                                                           {accountNumber(4), Excl::periodMismatch},
                                                           {accountNumber(5), Excl::invalidExecutionFacts},
                                                           {accountNumber(6), Excl::manualAssistancePaused}};
  EXPECT_EQ(prepared.exclusions, expected);

  // An expired lease, judged after its end.
  auto late = requestOf(planOf({entry("A1", "sum.13", "1")}), {accounts[0]}, settings);
  late.evaluatedAt = at(131);
  EXPECT_EQ(prepareAccounts(late).exclusions,
            (std::vector{DistributionAccountExclusion{accountNumber(3), Excl::expiredExecutionFacts}}));
  // Share 10 is prepared, 10.5 fails the request.
  auto wide = settings;
  wide.accounts.at(accountNumber(3)) = shareOf("10.5");
  EXPECT_EQ(prepareAccounts(requestOf(planOf({}), {accounts[0]}, wide)).failure, Reason::invalidActualShare);
}

TEST(DistributionAllocatorStepsTest, ValidationFailuresMapToExclusionWords) {
  using F = foundation::AccountFactsValidationFailure;
  const std::vector<std::pair<F, Excl>> table{
      {F::invalidFinancialValue, Excl::invalidLimit},     {F::missingTotalPeriodLimit, Excl::invalidLimit},
      {F::missingProduct, Excl::missingProduct},          {F::missingPlay, Excl::missingPlay},
      {F::invalidIdentity, Excl::sessionMismatch},        {F::identityMismatch, Excl::sessionMismatch},
      {F::periodMismatch, Excl::periodMismatch},          {F::requestMismatch, Excl::missingExecutionFacts},
      {F::requestKindMismatch, Excl::missingExecutionFacts}, {F::requestNotSucceeded, Excl::missingExecutionFacts},
      {F::expiredBeforeCompletion, Excl::expiredExecutionFacts}, {F::leaseExpired, Excl::expiredExecutionFacts},
      {F::duplicatePlay, Excl::invalidExecutionFacts},    {F::observedInFuture, Excl::invalidExecutionFacts},
  };
  for (const auto& [failure, reason] : table) EXPECT_EQ(exclusionReason(failure), reason) << toString(failure);
  int factFailures = 0;
  for (int i = 0; i <= static_cast<int>(Excl::belowMinimumQuota); ++i) {
    factFailures += isExecutionFactFailure(static_cast<Excl>(i)) ? 1 : 0;
  }
  EXPECT_EQ(factFailures, 8);
}

TEST(DistributionAllocatorStepsTest, CapacityIsTheSmallestScaledRoomLessWhatWasConsumed) {
  const auto facts = platformFacts("1000", {productFacts(kPrimary, "800", {PlaySpec{"sum.13", "300", "600"}})});
  const std::vector accounts{preparedOf(1, facts, "5")};
  CapacityState capacity;
  const Weighting none;
  auto selection = candidates(product(kPrimary), play("sum.13"), routing(), accounts, capacity, none);
  ASSERT_EQ(selection.candidates.size(), 1u);
  EXPECT_EQ(selection.candidates[0].capacity, decimalOf("150"));
  EXPECT_EQ(selection.candidates[0].weight, 0);
  capacity.consume(accountNumber(1), product(kPrimary), play("sum.13"), decimalOf("140"));
  selection = candidates(product(kPrimary), play("sum.13"), routing(), accounts, capacity, none);
  EXPECT_EQ(selection.candidates[0].capacity, decimalOf("150"));
  capacity.consume(accountNumber(1), product(kPrimary), play("sum.13"), decimalOf("200"));
  selection = candidates(product(kPrimary), play("sum.13"), routing(), accounts, capacity, none);
  EXPECT_TRUE(selection.candidates.empty());  // play room 300 - 340: none left, and no exclusion
  EXPECT_TRUE(selection.exclusions.empty());

  // Consumption adds to the account, the product and the play; a rollback takes it all back.
  CapacityState state;
  state.consume(accountNumber(1), product(kPrimary), play("sum.13"), decimalOf("12.5"));
  state.commit();
  state.consume(accountNumber(1), product(kPrimary), play("sum.5"), decimalOf("12.5"));
  EXPECT_EQ(state.quota(accountNumber(1)), decimalOf("25"));
  EXPECT_EQ(state.product({accountNumber(1), product(kPrimary)}), decimalOf("25"));
  EXPECT_EQ(state.play({accountNumber(1), product(kPrimary), play("sum.13")}), decimalOf("12.5"));
  EXPECT_EQ(state.play({accountNumber(1), product(kPrimary), play("sum.5")}), decimalOf("12.5"));
  CapacityState copy = state;
  state.rollback();
  EXPECT_EQ(state.quota(accountNumber(1)), decimalOf("12.5"));
  EXPECT_FALSE(state.consumedPlay.contains({accountNumber(1), product(kPrimary), play("sum.5")}));
  EXPECT_EQ(copy.quota(accountNumber(1)), decimalOf("25"));
}

TEST(DistributionAllocatorStepsTest, FactsChecksExcludeInTheirOrder) {
  struct Case {
    const char* name;
    AccountPlatformFacts facts;
    std::optional<Excl> reason;
  };
  auto one = [](PlaySpec spec, std::optional<std::string> total = std::string("1000")) {
    return platformFacts("1000", {productFacts(kPrimary, total, {std::move(spec)})});
  };
  auto mislabelled = one(PlaySpec{"sum.13"});
  mislabelled.products.begin()->second.productID = product("other");
  auto twice = one(PlaySpec{"sum.13", "5", "5"});
  twice.products.begin()->second.plays.push_back(playFacts(PlaySpec{"sum.13", "50", "50"}));
  std::vector<Case> cases;
  cases.push_back({"no product", platformFacts("1000", {productFacts(kFallback, "1", playsNamed({"sum.13"}))}),
                   Excl::missingProduct});
  cases.push_back({"mislabelled", mislabelled, Excl::invalidExecutionFacts});
  cases.push_back({"no total", one(PlaySpec{"sum.13"}, std::nullopt), Excl::invalidLimit});
  cases.push_back({"negative quota", platformFacts("-1", {productFacts(kPrimary, "1", playsNamed({"sum.13"}))}),
                   Excl::invalidLimit});
  cases.push_back({"no play", one(PlaySpec{"sum.5"}), Excl::missingPlay});
  cases.push_back({"no odds", one(PlaySpec{"sum.13", "1", "1", std::nullopt}), Excl::missingOdds});
  cases.push_back({"zero odds", one(PlaySpec{"sum.13", "1", "1", "0"}), Excl::invalidOdds});
  cases.push_back({"top odds", one(PlaySpec{"sum.13", "1", "1", "1000000"}), std::nullopt});
  cases.push_back({"no rebate", one(PlaySpec{"sum.13", "1", "1", "2", std::nullopt}), Excl::missingRebate});
  cases.push_back({"rebate 100.5", one(PlaySpec{"sum.13", "1", "1", "2", "100.5"}), Excl::invalidRebate});
  cases.push_back({"limit of 25 places", one(PlaySpec{"sum.13", "1.0000000000000000000000001"}), Excl::invalidLimit});
  cases.push_back({"single limit 0", one(PlaySpec{"sum.13", "0"}), std::nullopt});
  cases.push_back({"listed twice", twice, std::nullopt});
  for (const Case& c : cases) {
    const std::vector accounts{preparedOf(1, c.facts)};
    const auto selection = candidates(product(kPrimary), play("sum.13"), routing(), accounts, CapacityState(), {});
    if (c.reason) {
      EXPECT_TRUE(selection.candidates.empty()) << c.name;
      EXPECT_EQ(selection.exclusions, (std::vector{DistributionAccountExclusion{accountNumber(1), *c.reason}}))
          << c.name;
    } else {
      EXPECT_TRUE(selection.exclusions.empty()) << c.name;
    }
  }
  // The first listing of a play counts; a single limit of 0 leaves no room and no exclusion.
  const auto first = candidates(product(kPrimary), play("sum.13"), routing(), std::vector{preparedOf(1, twice)},
                                CapacityState(), {});
  ASSERT_EQ(first.candidates.size(), 1u);
  EXPECT_EQ(first.candidates[0].capacity, decimalOf("5"));
}

TEST(DistributionAllocatorStepsTest, MarketsComeFromTheAccountsLetterOrTheRouting) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> table{
      {"0", "A"}, {"2", "C"}, {"3", "D"}, {"B", "B"}, {"b", "R"}, {" C", "R"}, {"4", "R"}, {std::nullopt, "R"}};
  for (const auto& [code, market] : table) {
    const std::vector accounts{preparedOf(1, platformFacts("1000", {productFacts(kPrimary, "1000",
                                                                                 playsNamed({"sum.13"}))},
                                                           code))};
    const auto selection = candidates(product(kPrimary), play("sum.13"), routing(true, "R"), accounts,
                                      CapacityState(), {});
    ASSERT_EQ(selection.candidates.size(), 1u);
    EXPECT_EQ(selection.candidates[0].market, market) << code.value_or("none");
  }
  for (const std::string& bad : {std::string(" A"), std::string(), std::string(17, 'M')}) {
    EXPECT_FALSE(validMarket(std::optional(bad))) << bad;
    try {
      candidates(product(kPrimary), play("sum.13"), routing(true, bad), {}, CapacityState(), {});
      ADD_FAILURE() << bad;
    } catch (const AllocationError& error) {
      EXPECT_EQ(error.reason(), Reason::incompleteProductMapping);
      EXPECT_TRUE(error.exclusions().empty());
    }
  }
  EXPECT_TRUE(validMarket(std::optional(std::string(16, 'M'))));
  EXPECT_FALSE(validMarket(std::optional<std::string>()));
}

TEST(DistributionAllocatorStepsTest, CandidatesAreOrderedByRankThenAccountAndExclusionsMerged) {
  std::vector<PreparedAccount> accounts;
  for (std::uint64_t n : {3, 1, 2}) accounts.push_back(preparedOf(n, ampleFacts("1000", {"sum.13"})));
  Weighting weighting;
  weighting.ranks[accountNumber(3)] = 5;
  weighting.ranks[accountNumber(1)] = 5;
  const auto selection = candidates(product(kPrimary), play("sum.13"), routing(), accounts, CapacityState(), weighting);
  ASSERT_EQ(selection.candidates.size(), 3u);
  EXPECT_EQ(selection.candidates[0].accountID, accountNumber(2));  // absent from the ranks: rank 0
  EXPECT_EQ(selection.candidates[1].accountID, accountNumber(1));
  EXPECT_EQ(selection.candidates[2].accountID, accountNumber(3));

  const std::vector<DistributionAccountExclusion> raw{
      {accountNumber(2), Excl::missingPlay}, {accountNumber(1), Excl::missingOdds},
      {accountNumber(2), Excl::missingPlay}, {accountNumber(1), Excl::invalidLimit}};
  EXPECT_EQ(mergedExclusions(raw),
            (std::vector<DistributionAccountExclusion>{{accountNumber(1), Excl::invalidLimit},
                                                       {accountNumber(1), Excl::missingOdds},
                                                       {accountNumber(2), Excl::missingPlay}}));
}

TEST(DistributionAllocatorStepsTest, SegmentSplitCases) {
  struct Case {
    const char* name;
    std::string target;
    std::vector<Candidate> candidates;
    std::string split;
  };
  const std::vector<Case> cases{
      {"one candidate takes all", "10.5", {candidateOf(1, "20")}, "1:10.5 "},
      {"equal thirds", "100", {candidateOf(1, "1000", 100, 1), candidateOf(2, "1000", 100, 2), candidateOf(3, "1000", 100, 3)},
       "1:33 2:33 3:34 "},
      {"halves with a fraction", "10.5", {candidateOf(1, "100", 100, 1), candidateOf(2, "100", 100, 2)}, "1:5 2:5.5 "},
      {"shortfall pushed", "100", {candidateOf(2, "200", 100, 1), candidateOf(1, "10", 100, 9)}, "2:90 1:10 "},
      {"second remainder", "30.7", {candidateOf(2, "20.7", 100, 1), candidateOf(1, "10.5", 100, 9)}, "1:10 2:20.7 "},
      {"sub-unit remainder skipped", "10", {candidateOf(2, "100", 100, 1), candidateOf(1, "0.3", 100, 9)}, "2:10 "},
      {"all weights zero", "10", {candidateOf(1, "4", 0, 1), candidateOf(2, "5", 0, 2), candidateOf(3, "3", 0, 3)},
       "1:4 2:3 3:3 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitText(allocateSegment(decimalOf(c.target), c.candidates)), c.split) << c.name;
  }
  EXPECT_EQ(feasibleCapacity(std::vector{candidateOf(1, "10.5"), candidateOf(2, "20.7")}), decimalOf("30.7"));
  EXPECT_EQ(feasibleCapacity(std::vector<Candidate>{}), kit::Decimal());
  EXPECT_EQ(splitFailure(decimalOf("30.8"), {candidateOf(1, "10.5"), candidateOf(2, "20.7")}),
            Reason::combinedCapacityInsufficient);
  EXPECT_EQ(splitFailure(decimalOf("11"), {candidateOf(1, "10.5")}), Reason::combinedCapacityInsufficient);
  EXPECT_EQ(splitFailure(decimalOf("0"), {candidateOf(1, "10.5")}), Reason::noAcceptingAccount);
  EXPECT_EQ(splitFailure(decimalOf("1"), {}), Reason::noAcceptingAccount);
}

TEST(DistributionAllocatorStepsTest, WeightsAndRanksFollowTheSeedAndTheSessions) {
  std::vector<AccountDistributionSnapshot> snapshots;
  for (std::uint64_t n = 1; n <= 4; ++n) snapshots.push_back(allocatorSnapshot(sessionNumber(n), ampleFacts("1", {"sum.13"})));
  auto ids = std::vector{accountNumber(1), accountNumber(2), accountNumber(3), accountNumber(4)};
  auto request = requestOf(planOf({entry("A1", "sum.13", "1")}), snapshots,
                           settingsFor(ids, {"sum.13"}, DistributionWeightingMethod::random));
  const auto plan = *DistributionPlanCanonicalizer::identity(request.plan);
  const auto seed = *DistributionPlanCanonicalizer::seedDigest("seed-1");
  const auto accounts = prepareAccounts(request).accounts;
  auto draw = [&](const DistributionAllocatorRequest& r, std::string_view cell, const char* p,
                  const DistributionReplaySeedDigest& s, const std::vector<PreparedAccount>& a) {
    return makeWeighting(r, cell, plan, s, play(p), a);
  };
  const Weighting base = draw(request, "A1", "sum.13", seed, accounts);
  ASSERT_EQ(base.weights.size(), 4u);
  for (const auto& [id, w] : base.weights) EXPECT_LE(w, 200);
  auto reversed = accounts;
  std::ranges::reverse(reversed);
  EXPECT_EQ(draw(request, "A1", "sum.13", seed, reversed).weights, base.weights);
  EXPECT_EQ(draw(request, "A1", "sum.13", seed, reversed).ranks, base.ranks);
  EXPECT_NE(draw(request, "A2", "sum.13", seed, accounts).ranks, base.ranks);
  EXPECT_NE(draw(request, "A1", "sum.14", seed, accounts).ranks, base.ranks);
  EXPECT_NE(draw(request, "A1", "sum.13", *DistributionPlanCanonicalizer::seedDigest("seed-2"), accounts).ranks,
            base.ranks);
  // A new login of one account reshuffles every account's rank.
  auto relogged = accounts;
  relogged[2].snapshot.identity.generation = 2;
  const Weighting after = draw(request, "A1", "sum.13", seed, relogged);
  for (const auto& id : ids) EXPECT_NE(after.ranks.at(id), base.ranks.at(id));
  // Equal weighting: weight 100, the same ranks.
  request.settings.weighting = DistributionWeightingMethod::equal;
  const Weighting equal = draw(request, "A1", "sum.13", seed, accounts);
  for (const auto& [id, w] : equal.weights) EXPECT_EQ(w, 100);
  EXPECT_EQ(equal.ranks, base.ranks);
}

TEST(DistributionAllocatorStepsTest, CommandDraftsScaleRoundAndFreezeOdds) {
  auto request = requestOf(planOf({entry("A1", "sum.13", "37")}), {}, settingsFor({}, {"sum.13"}));
  const auto plan = *DistributionPlanCanonicalizer::identity(request.plan);
  const auto seed = *DistributionPlanCanonicalizer::seedDigest("seed-1");
  auto draft = [&](std::string_view real, std::string_view share, DistributionVirtualRoundingRule rule,
                   std::map<std::string, std::string> evidence = {}, std::uint8_t instance = 1) {
    auto account = preparedOf(1, ampleFacts("1000", {"sum.13"}), share, rule);
    account.snapshot.identity = sessionNumber(1, 1, instance);
    auto e = entry("A1", "sum.13", "37", std::move(evidence));
    return makeCommand(request, e, "A1", plan, seed, decimalOf("37"), account, candidateOf(1, "1000"), decimalOf(real));
  };
  using R = DistributionVirtualRoundingRule;
  EXPECT_EQ(draft("37", "3", R::truncate).finalVirtual, amount("123"));
  EXPECT_EQ(draft("37", "3", R::halfUp).finalVirtual, amount("123"));
  EXPECT_EQ(draft("37", "3", R::roundUp).finalVirtual, amount("124"));
  EXPECT_EQ(draft("37", "3", R::roundUp).virtualBeforeRounding, amount("123.333333"));
  for (const R rule : {R::truncate, R::halfUp, R::roundUp}) EXPECT_EQ(draft("5", "2", rule).finalVirtual, amount("25"));
  EXPECT_EQ(draft("12.5", "10", R::roundUp).virtualBeforeRounding, amount("12.5"));
  EXPECT_EQ(draft("0.04", "10", R::roundUp).finalVirtual, amount("1"));
  for (const R rule : {R::truncate, R::halfUp}) {
    EXPECT_THROW(draft("0.04", "10", rule), AllocationError);
  }
  // "hub_odds": a number above zero is frozen; anything else fails the draft.
  EXPECT_EQ(draft("5", "10", R::halfUp).frozenOdds, amount("9.8"));
  EXPECT_EQ(draft("5", "10", R::halfUp, {{"hub_odds", "1.95"}}).frozenOdds, amount("1.95"));
  for (const char* bad : {"0", "-2", "abc", "", " 1.95"}) {
    try {
      draft("5", "10", R::halfUp, {{"hub_odds", bad}});
      ADD_FAILURE() << bad;
    } catch (const AllocationError& error) {
      EXPECT_EQ(error.reason(), Reason::invalidDecimal) << bad;
    }
  }
  // Identifiers: fixed for the inputs, new for another amount, session or product.
  const auto base = draft("5", "10", R::halfUp);
  EXPECT_EQ(base.commandID, draft("5", "10", R::halfUp).commandID);
  EXPECT_NE(base.commandID, draft("6", "10", R::halfUp).commandID);
  EXPECT_NE(base.commandID, draft("5", "10", R::halfUp, {}, 2).commandID);
  EXPECT_EQ(base.commandID.rawValue().version(), 5);
  EXPECT_EQ(base.planEntryStableKey, "A1");
  ASSERT_TRUE(base.frozenLedgerCommand());
  EXPECT_EQ(base.frozenLedgerCommand()->itemKey, "A1");
  EXPECT_EQ(base.frozenLedgerCommand()->shareRatio.rawValue(), "10");

  // Which drafts the ledger takes.
  using Field = foundation::DecimalAmount DistributionCommandDraft::*;
  const std::vector<std::tuple<Field, const char*, bool>> table{
      {&DistributionCommandDraft::finalVirtual, "0", false},
      {&DistributionCommandDraft::frozenOdds, "0", false},
      {&DistributionCommandDraft::actualShare, "10.5", false},
      {&DistributionCommandDraft::allocatedReal, "-1", false},
      {&DistributionCommandDraft::allocatedReal, "1.0000000000000000000000001", false},
      {&DistributionCommandDraft::rebate, "0", true},
      {&DistributionCommandDraft::actualShare, "10", true},
      {&DistributionCommandDraft::allocatedReal, "12.50", true},
  };
  for (const auto& [field, value, accepted] : table) {
    auto changed = base;
    changed.*field = amount(value);
    EXPECT_EQ(changed.frozenLedgerCommand().has_value(), accepted) << value;
  }
  auto twelve = base;
  twelve.allocatedReal = amount("12.50");
  EXPECT_EQ(twelve.frozenLedgerCommand()->allocatedReal.rawValue(), "12.5");
}

}  // namespace
}  // namespace orv::distribution
