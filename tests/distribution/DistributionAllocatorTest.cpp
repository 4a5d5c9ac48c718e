#include "distribution/DistributionAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "AllocatorFixtures.h"
#include "distribution/DistributionAllocatorDetail.h"
#include "distribution/DistributionPlanCanonicalizer.h"

namespace orv::distribution {
namespace {

using namespace allocator_fixtures;
using Reason = DistributionAllocationFailureReason;
using Excl = DistributionAccountExclusionReason;

std::vector<AccountDistributionSnapshot> threeAmpleAccounts() {
  return {allocatorSnapshot(sessionNumber(1), ampleFacts("100000", {"sum.13", "big"})),
          allocatorSnapshot(sessionNumber(2), ampleFacts("100000", {"sum.13", "big"})),
          allocatorSnapshot(sessionNumber(3), ampleFacts("100000", {"sum.13", "big"}))};
}

std::vector<AccountID> idsOf(const std::vector<AccountDistributionSnapshot>& snapshots) {
  std::vector<AccountID> ids;
  for (const auto& s : snapshots) ids.push_back(s.identity.accountID);
  return ids;
}

std::string amountsOf(const DistributionAllocatedCell& cell) {
  std::string out;
  for (const auto& c : cell.commands) out += DistributionDecimalMath::canonicalText(c.allocatedReal.value()) + " ";
  return out;
}

TEST(DistributionAllocatorTest, OneCellOverThreeEqualAccountsGivesTheRemainderToTheHighestRank) {
  const auto accounts = threeAmpleAccounts();
  const auto request =
      requestOf(planOf({entry("A1", "sum.13", "100")}), accounts, settingsFor(idsOf(accounts), {"sum.13"}));
  const DistributionAllocatorOutput output = DistributionAllocator::allocate(request);
  ASSERT_EQ(output.outcomes.size(), 1u);
  const auto* cell = allocatedCell(output.outcomes[0]);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(amountsOf(*cell), "33 33 34 ");

  // The 34 goes to the account of the highest rank, listed last.
  const auto prepared = DistributionAllocator::prepareAccounts(request);
  const auto weighting = DistributionAllocator::makeWeighting(request, "A1", *output.planIdentity,
                                                              *output.replaySeedDigest, play("sum.13"),
                                                              prepared.accounts);
  const auto highest = std::ranges::max_element(weighting.ranks, {}, [](const auto& kv) { return kv.second; });
  EXPECT_EQ(cell->commands.back().accountID, highest->first);
  for (const auto& w : cell->weights) EXPECT_EQ(w.percent, 100);

  // Reversed snapshots: the same output, the same command identifiers.
  auto reversed = request;
  std::ranges::reverse(reversed.accounts);
  EXPECT_EQ(DistributionAllocator::allocate(reversed), output);
}

TEST(DistributionAllocatorTest, ACellWithUnusableHubOddsConsumesNothing) {
  // The account has room for exactly one cell of 100 on the play (period limit 100, no fallback).
  auto facts = platformFacts("100000", {productFacts(kPrimary, "1000000", {PlaySpec{"sum.13", "100", "100"}}),
                                        productFacts(kFallback, "1000000", {PlaySpec{"sum.13", "0", "0"}})});
  const std::vector accounts{allocatorSnapshot(sessionNumber(1), std::move(facts))};
  const auto request = requestOf(planOf({entry("A1", "sum.13", "100", {{"hub_odds", "2000000"}}),
                                         entry("A2", "sum.13", "100", {{"hub_odds", "1.95"}}),
                                         entry("A3", "sum.13", "1")}),
                                 accounts, settingsFor(idsOf(accounts), {"sum.13"}));
  const auto output = DistributionAllocator::allocate(request);
  ASSERT_EQ(output.outcomes.size(), 3u);
  ASSERT_NE(failedCell(output.outcomes[0]), nullptr);
  EXPECT_EQ(failedCell(output.outcomes[0])->reason, Reason::invalidDecimal);
  const auto* second = allocatedCell(output.outcomes[1]);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->commands.size(), 1u);
  EXPECT_EQ(second->commands[0].frozenOdds, amount("1.95"));
  // The room is used up now, on both products.
  ASSERT_NE(failedCell(output.outcomes[2]), nullptr);
  EXPECT_EQ(failedCell(output.outcomes[2])->reason, Reason::combinedCapacityInsufficient);
}

TEST(DistributionAllocatorTest, CellChecksFailInTheirOrder) {
  const auto accounts = threeAmpleAccounts();
  auto settings = settingsFor(idsOf(accounts), {"sum.13", "big", "sum.5"});
  settings.inputAmountMode = DistributionInputAmountMode::truncate;
  settings.routingByPlay.erase(play("sum.5"));
  const std::string key128(128, 'k');
  // Cells of one plan (whose identity holds), each with the failure it gets (none: allocated).
  const std::vector<std::pair<strategy::StrategyPlanEntry, std::optional<Reason>>> cases{
      {entry("C\u00e9", "sum.13", "1"), std::nullopt},
      {entry(key128, "sum.13", "1"), std::nullopt},
      {entry("C3", "sum.13", "-1"), Reason::negativeTarget},
      {entry("C4", "sum.13", "0.7"), Reason::zeroTarget},
      {entry("C5", "sum.99", "1"), Reason::unsupportedPlayIdentifier},
      {entry("C6", "sum.13", "1", {}, kFallback), Reason::incompleteProductMapping},
      {entry("C7", "sum.5", "1"), Reason::incompleteProductMapping},
      {entry("C8", "big", "-1"), Reason::negativeTarget},
  };
  std::vector<strategy::StrategyPlanEntry> entries;
  for (const auto& c : cases) entries.push_back(c.first);
  const auto output = DistributionAllocator::allocate(requestOf(planOf(entries), accounts, settings));
  ASSERT_TRUE(output.planIdentity);
  ASSERT_EQ(output.outcomes.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto* failed = failedCell(output.outcomes[i]);
    if (cases[i].second) {
      ASSERT_NE(failed, nullptr) << i;
      EXPECT_EQ(failed->reason, *cases[i].second) << i;
    } else {
      EXPECT_EQ(failed, nullptr) << i;
    }
  }
  // The same primary and fallback product fail every cell's mapping.
  auto same = settings;
  same.fallbackProductID = product(kPrimary);
  EXPECT_EQ(failedCell(DistributionAllocator::allocate(requestOf(planOf({entries[0]}), accounts, same)).outcomes[0])
                ->reason,
            Reason::incompleteProductMapping);

  // A key with a trailing blank or of 129 characters, or two keys equal once composed, leave the plan
  // without identity: every cell fails "invalid_plan_identity", before the repeat check is reached.
  for (const std::string& bad : {std::string("C2 "), key128 + "k", std::string("A\u0301")}) {
    const auto broken = DistributionAllocator::allocate(requestOf(
        planOf({entry("\u00c1", "sum.13", "1"), entry(bad, "sum.13", "1")}), accounts, settings));
    EXPECT_FALSE(broken.planIdentity);
    for (const auto& o : broken.outcomes) EXPECT_EQ(failedCell(o)->reason, Reason::invalidPlanIdentity);
  }
}

TEST(DistributionAllocatorTest, RequestWideProblemsFailEveryCellAfterTheKeyChecks) {
  const auto accounts = threeAmpleAccounts();
  const auto settings = settingsFor(idsOf(accounts), {"sum.13"});
  const auto plan = planOf({entry("A1", "sum.13", "10"), entry("A2", "sum.13", "10")});

  // An empty seed; a plan without entries.
  auto noSeed = DistributionAllocator::allocate(requestOf(plan, accounts, settings, " \n"));
  EXPECT_FALSE(noSeed.replaySeedDigest);
  for (const auto& o : noSeed.outcomes) EXPECT_EQ(failedCell(o)->reason, Reason::emptyReplaySeed);
  EXPECT_TRUE(DistributionAllocator::allocate(requestOf(planOf({}), accounts, settings)).outcomes.empty());

  // One account twice, or accounts of two users.
  auto twice = accounts;
  twice.push_back(accounts[0]);
  for (const auto& o : DistributionAllocator::allocate(requestOf(plan, twice, settings)).outcomes) {
    EXPECT_EQ(failedCell(o)->reason, Reason::invalidPlanIdentity);
  }
  auto twoUsers = accounts;
  twoUsers.push_back(allocatorSnapshot(sessionNumber(9, 1, 1, facts_fixtures::otherUser()),
                                    ampleFacts("100", {"sum.13"})));
  for (const auto& o : DistributionAllocator::allocate(requestOf(plan, twoUsers, settings)).outcomes) {
    EXPECT_EQ(failedCell(o)->reason, Reason::invalidPlanIdentity);
  }

  // A share of 0 fails every cell; on a logged-out account it is never looked at.
  auto zeroShare = settings;
  zeroShare.accounts.at(accountNumber(2)) = shareOf("0");
  for (const auto& o : DistributionAllocator::allocate(requestOf(plan, accounts, zeroShare)).outcomes) {
    EXPECT_EQ(failedCell(o)->reason, Reason::invalidActualShare);
  }
  auto loggedOut = accounts;
  loggedOut[1].connection = AccountConnectionState::disconnected;
  const auto out = DistributionAllocator::allocate(requestOf(plan, loggedOut, zeroShare));
  const auto* cell = allocatedCell(out.outcomes[0]);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->accountExclusions, (std::vector{DistributionAccountExclusion{accountNumber(2), Excl::loggedOut}}));
  EXPECT_EQ(cell->weights.size(), 2u);
}

TEST(DistributionAllocatorTest, NoAccountsLeftFailsByWhatExcludedThem) {
  auto accounts = threeAmpleAccounts();
  const auto settings = settingsFor(idsOf(accounts), {"sum.13", "big"});
  accounts[0].connection = AccountConnectionState::loggedOut;
  accounts[1].userParticipation = UserParticipationState::disabled;
  accounts[2].executionFacts.reset();
  const auto plan = planOf({entry("A1", "sum.13", "10")});
  const auto output = DistributionAllocator::allocate(requestOf(plan, accounts, settings));
  const auto* failed = failedCell(output.outcomes[0]);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->reason, Reason::noEligibleAccounts);
  EXPECT_EQ(failed->accountExclusions.size(), 3u);

  // Every prepared account lacks the play on the primary product.
  auto noPlay = threeAmpleAccounts();
  for (auto& s : noPlay) {
    s.executionFacts->facts.products.at(product(kPrimary)).plays.pop_back();  // drops "big"
    s = allocatorSnapshot(s.identity, s.executionFacts->facts);
  }
  const auto bigPlan = planOf({entry("B1", "big", "10")});
  const auto bigOutput = DistributionAllocator::allocate(requestOf(bigPlan, noPlay, settings));
  const auto* missing = failedCell(bigOutput.outcomes[0]);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->reason, Reason::incompleteExecutionFacts);
  ASSERT_EQ(missing->accountExclusions.size(), 3u);
  for (const auto& e : missing->accountExclusions) EXPECT_EQ(e.reason, Excl::missingPlay);
}

TEST(DistributionAllocatorTest, ATargetBeyondThePrimaryProductGoesToTheFallbackWhenAllowed) {
  // Primary: two accounts with play period limits 40 and 30 (feasible 70); fallback: 30 in all.
  auto factsOf = [](std::string primaryLimit, std::string fallbackLimit) {
    return platformFacts("100000",
                         {productFacts(kPrimary, "1000000", {PlaySpec{"sum.13", primaryLimit, primaryLimit}}),
                          productFacts(kFallback, "1000000", {PlaySpec{"sum.13", fallbackLimit, fallbackLimit}})});
  };
  auto run = [&](std::string fallbackLimit, const char* playWord, bool fallback) {
    std::vector accounts{allocatorSnapshot(sessionNumber(1), factsOf("40", fallbackLimit)),
                         allocatorSnapshot(sessionNumber(2), factsOf("30", "0"))};
    auto settings = settingsFor(idsOf(accounts), {playWord});
    settings.routingByPlay.at(play(playWord)).fallbackProductRequested = fallback;
    for (auto& s : accounts) {
      auto& facts = s.executionFacts->facts;
      for (auto& [id, p] : facts.products) p.plays[0].playID = play(playWord);
      s = allocatorSnapshot(s.identity, facts);
    }
    return DistributionAllocator::allocate(requestOf(planOf({entry("A1", playWord, "100")}), accounts, settings));
  };
  const auto split = run("30", "sum.13", true);
  const auto* cell = allocatedCell(split.outcomes[0]);
  ASSERT_NE(cell, nullptr);
  std::map<std::string, kit::Decimal> byProduct;
  for (const auto& c : cell->commands) {
    byProduct[c.productID.rawValue()] = byProduct[c.productID.rawValue()] + c.allocatedReal.value();
  }
  EXPECT_EQ(byProduct[kPrimary], kit::Decimal(70));
  EXPECT_EQ(byProduct[kFallback], kit::Decimal(30));
  EXPECT_EQ(cell->commands.front().productID, product(kPrimary));

  EXPECT_EQ(failedCell(run("29.99", "sum.13", true).outcomes[0])->reason, Reason::combinedCapacityInsufficient);
  EXPECT_EQ(failedCell(run("30", "sum.13", false).outcomes[0])->reason,
            Reason::forbiddenSplitCapacityInsufficient);
  // "big" never goes to the fallback product, whatever the routing asks.
  EXPECT_EQ(failedCell(run("30", "big", true).outcomes[0])->reason, Reason::forbiddenSplitCapacityInsufficient);
}

TEST(DistributionAllocatorTest, TruncatedTargetsAddUpToTheWholeAmount) {
  const auto accounts = threeAmpleAccounts();
  const auto settings = settingsFor(idsOf(accounts), {"sum.13"}, DistributionWeightingMethod::random,
                                    DistributionInputAmountMode::truncate);
  const auto output = DistributionAllocator::allocate(requestOf(planOf({entry("A1", "sum.13", "10.7")}), accounts,
                                                                settings));
  const auto* cell = allocatedCell(output.outcomes[0]);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->originalReal, amount("10.7"));
  EXPECT_EQ(cell->targetReal, amount("10"));
  kit::Decimal total;
  for (const auto& c : cell->commands) total = total + c.allocatedReal.value();
  EXPECT_EQ(total, kit::Decimal(10));
}

TEST(DistributionAllocatorTest, AssignedPlansUseOneAccountAndThePlanAmountsUnchanged) {
  const auto accounts = threeAmpleAccounts();
  auto settings = settingsFor(idsOf(accounts), {"sum.13"});
  settings.accounts.at(accountNumber(2)) = shareOf("3", DistributionVirtualRoundingRule::roundUp);
  const auto plan = planOf({entry("A1", "sum.13", "37"), entry("A2", "sum.13", "0"), entry("A3", "sum.5", "1")});
  const auto output = DistributionAllocator::prepareAssigned(requestOf(plan, accounts, settings), accountNumber(2));
  ASSERT_EQ(output.outcomes.size(), 3u);
  const auto* cell = allocatedCell(output.outcomes[0]);
  ASSERT_NE(cell, nullptr) << toString(failedCell(output.outcomes[0])->reason);
  ASSERT_EQ(cell->commands.size(), 1u);
  EXPECT_EQ(cell->commands[0].accountID, accountNumber(2));
  EXPECT_EQ(cell->commands[0].finalVirtual, amount("124"));
  EXPECT_EQ(cell->commands[0].virtualBeforeRounding, amount("123.333333"));
  EXPECT_TRUE(cell->weights.empty());
  EXPECT_EQ(failedCell(output.outcomes[1])->reason, Reason::noEligibleAccounts);  // not above zero
  EXPECT_EQ(failedCell(output.outcomes[2])->reason, Reason::noEligibleAccounts);  // no routing

  // An account that is not in the request, or is logged out.
  const auto absent = DistributionAllocator::prepareAssigned(requestOf(plan, accounts, settings), accountNumber(7));
  EXPECT_EQ(failedCell(absent.outcomes[0])->reason, Reason::noEligibleAccounts);
  EXPECT_TRUE(failedCell(absent.outcomes[0])->accountExclusions.empty());
  auto loggedOut = accounts;
  loggedOut[1].connection = AccountConnectionState::loggedOut;
  const auto out = DistributionAllocator::prepareAssigned(requestOf(plan, loggedOut, settings), accountNumber(2));
  EXPECT_EQ(failedCell(out.outcomes[0])->accountExclusions,
            (std::vector{DistributionAccountExclusion{accountNumber(2), Excl::loggedOut}}));

  // What an allocated cell consumes lowers what the next cells of the same play see.
  auto tight = accounts;
  tight[0] = allocatorSnapshot(sessionNumber(1), platformFacts("100000", {productFacts(kPrimary, "1000000",
                                                                                    {PlaySpec{"sum.13", "60", "60"}})}));
  const auto twoCells = DistributionAllocator::prepareAssigned(
      requestOf(planOf({entry("B1", "sum.13", "50"), entry("B2", "sum.13", "20"), entry("B3", "sum.13", "10")}),
                tight, settingsFor(idsOf(tight), {"sum.13"})),
      accountNumber(1));
  EXPECT_NE(allocatedCell(twoCells.outcomes[0]), nullptr);
  EXPECT_EQ(failedCell(twoCells.outcomes[1])->reason, Reason::combinedCapacityInsufficient);
  EXPECT_NE(allocatedCell(twoCells.outcomes[2]), nullptr);
}

}  // namespace
}  // namespace orv::distribution
