#include <gtest/gtest.h>

#include "DistributionFixtures.h"
#include "assistant/AuthoritativeDistribution.h"
#include "assistant/DistributionSizing.h"

namespace orv::assistant {
namespace {

using namespace fixtures;
using E = CoreBettingError;
using foundation::Gameplay;
using foundation::LotteryProduct;
using Unit = foundation::ActualShare::RoundingUnit;

std::vector<foundation::BetPlan> build(const std::vector<foundation::OverviewAllocation>& allocations,
                                       const std::vector<foundation::AccountConfiguration>& accounts,
                                       const DistributionSingleLimits& limits = DistributionSingleLimits::none(),
                                       std::optional<foundation::DistributionBatchGuard> guard = std::nullopt) {
  return DistributionPlanBuilder::build(allocations, accounts, guard, limits, Unit::ceilPlusOne);
}

DistributionSingleLimits limit(std::string_view accountName, std::string_view itemKey, std::int64_t value) {
  return DistributionSingleLimits(
      {{DistributionSingleLimits::Key(accountID(accountName), LotteryProduct::orvane20, Gameplay::main, itemKey),
        value}});
}

TEST(DistributionRules, ItemKeysNamesPeriodsAndAmounts) {
  const struct {
    const char* key;
    const char* normalized;
  } keys[] = {{" 大 实货金额 ", "大"},          {"大\u3000\t实货金额", "大"}, {"大实货金额", "大实货金额"},
              {"大 实货金额 x", "大 实货金额 x"}, {"实货金额", "实货金额"},      {" 小 单 ", "小 单"}};
  for (const auto& row : keys) EXPECT_EQ(normalizedItemKey(row.key), row.normalized) << row.key;
  EXPECT_EQ(guardedItemKey(LotteryProduct::orvaneDisk, Gameplay::single, "Q1大 实货金额"), "orvane_disk|single|Q1大");

  EXPECT_EQ(canonicalAccountName(" Café\n"), canonicalAccountName("CAFE\u0301"));
  EXPECT_NE(canonicalAccountName("Cafe"), canonicalAccountName("Café"));

  for (const char* valid : {"12345", "1234567", "123456789012"}) EXPECT_TRUE(isValidPeriod(valid)) << valid;
  for (const char* invalid : {"1234", "1234567890123", "12a45", "١٢٣٤٥", "１２３４５", " 12345", ""}) {
    EXPECT_FALSE(isValidPeriod(invalid)) << invalid;
  }

  EXPECT_TRUE(amountsEqual(dec("33.3333333"), dec("33.33333335")));
  EXPECT_FALSE(amountsEqual(dec("33.3333333"), dec("33.3333335")));
  EXPECT_TRUE(amountsEqual(dec("1"), dec("1.0000001")));
  EXPECT_FALSE(amountsEqual(dec("1"), dec("1.00000011")));
  EXPECT_FALSE(amountsEqual(dec("-9e127"), dec("9e127")));

  auto archived = account("A");
  archived.archived = true;
  archived.distributionDisabled = true;
  auto disabled = account("B");
  disabled.distributionDisabled = true;
  EXPECT_EQ(bettingError([&] { assertDistributionEligible(archived); }), E(E::ArchivedAccount{"A"}));
  EXPECT_EQ(bettingError([&] { assertDistributionEligible(disabled); }), E(E::DistributionDisabled{"B"}));
  EXPECT_EQ(bettingError([] { accountConfigurationMap({account("A"), account("B"), account("A")}); }),
            E(E::InvalidExpectedAccountSet{}));
}

TEST(DistributionSizing, SplitsAnOversizedAmountIntoPartsThatAddUpExactly) {
  using Split = DistributionTemporaryPlanSplit;
  EXPECT_EQ(Split::split(250, 100), (std::vector<std::int64_t>{100, 100, 50}));
  EXPECT_EQ(Split::split(200, 100), (std::vector<std::int64_t>{100, 100}));
  EXPECT_EQ(Split::split(100, 100), std::vector<std::int64_t>{100});
  EXPECT_EQ(Split::split(99, 100), std::vector<std::int64_t>{99});
  for (const auto& [amount, limitValue] : {std::pair{0, 100}, std::pair{-5, 100}, std::pair{5, 0}}) {
    EXPECT_THROW(Split::split(amount, limitValue), Split::SplitError) << amount << "/" << limitValue;
  }
  EXPECT_EQ(Split::realParts({150, 150, 33}, dec("100"), dec("0.3")),
            (std::vector<kit::Decimal>{dec("45"), dec("45"), dec("10")}));
  EXPECT_EQ(Split::realParts({100, 100, 50}, dec("125.3"), dec("0.5")),
            (std::vector<kit::Decimal>{dec("50"), dec("50"), dec("25.3")}));
  EXPECT_EQ(Split::realParts({100}, dec("7"), dec("0.5")), std::vector<kit::Decimal>{dec("7")});
  const struct {
    std::vector<std::int64_t> parts;
    const char* total;
    const char* share;
  } refused[] = {{{100, 100}, "50", "0.5"}, {{100, 100}, "40", "0.5"}, {{}, "5", "0.5"},
                 {{1}, "0", "0.5"},         {{1, 1}, "5", "0"},         {{1, 0}, "5", "0.5"}};
  for (const auto& row : refused) {
    EXPECT_THROW(Split::realParts(row.parts, dec(row.total), dec(row.share)), Split::SplitError) << row.total;
  }
  // Limits are found under the normalised item key.
  const auto limits = limit("A", " 大 实货金额 ", 100);
  EXPECT_EQ(limits.singleLimit(accountID("A"), LotteryProduct::orvane20, Gameplay::main, "大"), 100);
  EXPECT_EQ(limits.singleLimit(accountID("A"), LotteryProduct::orvane20, Gameplay::single, "大"), std::nullopt);
  EXPECT_TRUE(DistributionSingleLimits::none().isEmpty());
}

TEST(DistributionBatchGuardBuilder, RefusesBadInputInOrder) {
  auto archived = account("C");
  archived.archived = true;
  const struct {
    const char* what;
    std::vector<foundation::AccountConfiguration> accounts;
    std::string period;
    CoreBettingError error;
  } rows[] = {
      {"four digits", {archived}, "1234", E(E::InvalidPeriod{"1234"})},
      {"thirteen digits", accountsAB(), "1234567890123", E(E::InvalidPeriod{"1234567890123"})},
      {"a letter", accountsAB(), "12345a7", E(E::InvalidPeriod{"12345a7"})},
      {"no accounts", {}, "1234567", E(E::InvalidExpectedAccountSet{})},
      {"archived before repeated", {account("A"), account("A"), archived}, "1234567", E(E::ArchivedAccount{"C"})},
      {"names equal but for case and blank",
       {account("A"),
        [] {
          auto other = account("B");
          other.name = " a";
          return other;
        }()},
       "1234567", E(E::InvalidExpectedAccountSet{})},
      {"one instance twice",
       {account("A"),
        [] {
          auto other = account("A");
          other.name = "Z";
          return other;
        }()},
       "1234567", E(E::InvalidExpectedAccountSet{})},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(bettingError([&] { DistributionBatchGuardBuilder::build(allocationsAB(), row.accounts, row.period, "b"); }),
              row.error)
        << row.what;
  }
  EXPECT_NO_THROW(DistributionBatchGuardBuilder::build({}, accountsAB(), "123456789012", "b"));
  // Allocations: the allocation's own account text for an amount, the configured name for a repeat.
  auto zero = allocationsAB();
  zero[1] = allocation(" a ", "小", "0");
  EXPECT_EQ(bettingError([&] { DistributionBatchGuardBuilder::build(zero, accountsAB(), kDistributionPeriod, "b"); }),
            E(E::InvalidRealAmount{" a ", "orvane20|main|小"}));
  auto repeated = allocationsAB();
  repeated.push_back(allocation("A", "大 实货金额", "1"));
  EXPECT_EQ(
      bettingError([&] { DistributionBatchGuardBuilder::build(repeated, accountsAB(), kDistributionPeriod, "b"); }),
      E(E::DuplicateItem{"A", "orvane20|main|大"}));
  repeated.back() = allocation("A", "大 实货金额", "1", Gameplay::single);
  EXPECT_NO_THROW(DistributionBatchGuardBuilder::build(repeated, accountsAB(), kDistributionPeriod, "b"));
}

TEST(DistributionBatchGuardBuilder, RecordsEveryAcceptedAmountAndWhatIsMissing) {
  const auto guard = guardAB("batch-1");
  EXPECT_TRUE(guard.complete);
  EXPECT_EQ(guard.batchID, "batch-1");
  EXPECT_EQ(guard.readyAccounts, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(guard.accountRealByInstance.at(accountID("B")).at("orvane20|main|小"), dec("2.4"));
  EXPECT_EQ(guard.totalRealByItem.at("orvane20|main|大"), dec("18.5"));
  EXPECT_EQ(guard.accountRealByItem.at("A").size(), 2u);

  // Left out without failing, even with a zero amount: another period, an account not expected, a
  // name of someone else. A name that differs only by case, blanks or composition is the account's.
  auto allocations = allocationsAB();
  auto otherPeriod = allocation("A", "单", "0");
  otherPeriod.period = "1234568";
  auto stranger = allocation("Q", "单", "0");
  auto impostor = allocation("A", "单", "0");
  impostor.account = "B";
  allocations.insert(allocations.end(), {otherPeriod, stranger, impostor});
  auto spelled = allocation(" a\n", "双", "10.5");
  allocations.push_back(spelled);
  auto b = allocation("B", "双", "20.25");
  allocations.push_back(b);
  const auto wider = DistributionBatchGuardBuilder::build(allocations, accountsAB(), kDistributionPeriod, "b");
  EXPECT_EQ(wider.totalRealByItem.at("orvane20|main|双"), dec("30.75"));
  EXPECT_FALSE(wider.accountRealByInstance.at(accountID("A")).contains("orvane20|main|单"));
  EXPECT_TRUE(wider.complete);

  // One account without the item: incomplete, though both are ready.
  auto lopsided = allocationsAB();
  lopsided.push_back(allocation("A", "极大", "1"));
  const auto incomplete = DistributionBatchGuardBuilder::build(lopsided, accountsAB(), kDistributionPeriod, "b");
  EXPECT_FALSE(incomplete.complete);
  EXPECT_EQ(incomplete.incompleteItems, std::vector<std::string>{"orvane20|main|极大"});
  EXPECT_EQ(incomplete.readyAccountInstanceIDs.size(), 2u);

  const auto empty = DistributionBatchGuardBuilder::build({}, accountsAB(), kDistributionPeriod, "b");
  EXPECT_FALSE(empty.complete);
  EXPECT_TRUE(empty.incompleteItems.empty());
  EXPECT_EQ(empty.missingAccounts, (std::vector<std::string>{"A", "B"}));
}

TEST(DistributionPlanBuilder, SizesGroupsAndOrdersThePlans) {
  const auto plans = plansAB();
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].id, "central:batch-1:account-00000A:1234567:orvane20:main");
  EXPECT_EQ(plans[0].items[0].virtualAmount(), 21);
  EXPECT_EQ(plans[0].items[1].virtualAmount(), 8);
  EXPECT_EQ(plans[0].realTotal, dec("14.5"));
  EXPECT_EQ(plans[0].virtualTotal, 29);
  EXPECT_EQ(plans[0].items[0].actualShare(), "5");
  EXPECT_EQ(plans[0].items[0].odds(), dec("2.01"));
  EXPECT_EQ(plans[1].account, "B");
  EXPECT_EQ(plans[1].batchGuard, guardAB());

  EXPECT_TRUE(build({}, {account("A"), account("A")}).empty());
  const auto unguarded = build({allocation("A", "大", "10.5")}, accountsAB());
  EXPECT_EQ(unguarded[0].id, "central:account-00000A:1234567:orvane20:main");
  EXPECT_EQ(unguarded[0].batchID, "");
  EXPECT_EQ(unguarded[0].batchGuard, std::nullopt);

  // Per product and board, sorted by product then board; the highest version of the allocations.
  const auto spread =
      build({allocation("A", "大", "1", Gameplay::single, LotteryProduct::orvaneDisk, 2),
             allocation("A", "小", "1", Gameplay::main, LotteryProduct::orvaneDisk, 9),
             allocation("A", "大", "1", Gameplay::main, LotteryProduct::orvaneDisk, 4),
             allocation("A", "大", "1", Gameplay::single, LotteryProduct::orvane20, 1)},
            accountsAB());
  ASSERT_EQ(spread.size(), 3u);
  EXPECT_EQ(spread[0].id, "central:account-00000A:1234567:orvane20:single");
  EXPECT_EQ(spread[1].id, "central:account-00000A:1234567:orvane_disk:main");
  EXPECT_EQ(spread[1].version, 9);
  EXPECT_EQ(spread[2].id, "central:account-00000A:1234567:orvane_disk:single");

  // The same normalised item twice in one plan; in two boards it is two plans.
  EXPECT_EQ(bettingError([&] { build({allocation("A", "大", "1"), allocation("A", "大 实货金额", "2")}, accountsAB()); }),
            E(E::DuplicateItem{"A", "大"}));
  EXPECT_EQ(build({allocation("A", "大", "1"), allocation("A", "大 实货金额", "2", Gameplay::single)}, accountsAB()).size(),
            2u);
}

TEST(DistributionPlanBuilder, SplitsByTheSingleLimit) {
  const std::vector<foundation::AccountConfiguration> tenths = {account("A", "10")};
  const auto atLimit = build({allocation("A", "大", "100")}, tenths, limit("A", "大", 100));
  ASSERT_EQ(atLimit.size(), 1u);
  EXPECT_EQ(atLimit[0].items[0].splitSequence(), 0);

  auto allocations = std::vector{allocation("A", "大", "250"), allocation("A", "小", "30")};
  const auto split = build(allocations, tenths, limit("A", "大", 100), guardAB("batch-9"));
  ASSERT_EQ(split.size(), 3u);
  const std::string base = "central:batch-9:account-00000A:1234567:orvane20:main";
  EXPECT_EQ(split[0].id, base);
  EXPECT_EQ(split[1].id, base + ":split02");
  EXPECT_EQ(split[2].id, base + ":split03");
  const std::int64_t amounts[] = {100, 100, 50};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(split[i].items[0].itemKey(), "大");
    EXPECT_EQ(split[i].items[0].virtualAmount(), amounts[i]);
    EXPECT_EQ(split[i].items[0].splitSequence(), static_cast<std::int64_t>(i + 1));
  }
  // The unsplit item stays with the first parts; totals are those of the parts held.
  ASSERT_EQ(split[0].items.size(), 2u);
  EXPECT_EQ(split[0].items[1].splitSequence(), 0);
  EXPECT_EQ(split[0].virtualTotal, 130);
  EXPECT_EQ(split[2].realTotal, dec("50"));

  EXPECT_EQ(bettingError([&] { build({allocation("A", "大", "250")}, tenths, limit("A", "大", 0)); }),
            E(E::InvalidRealAmount{"A", "大"}));
}

TEST(DistributionPlanBuilder, RefusesAllocationsItCannotPlan) {
  auto archived = account("A");
  archived.archived = true;
  auto period = allocation("A", "大", "1");
  period.period = "1234";
  auto impostor = allocation("A", "大", "1");
  impostor.account = "B";
  const struct {
    const char* what;
    foundation::OverviewAllocation allocation;
    std::vector<foundation::AccountConfiguration> accounts;
    CoreBettingError error;
  } rows[] = {
      {"unknown account", allocation("Q", "大", "1"), accountsAB(), E(E::MissingAccountInstance{"account-00000Q"})},
      {"repeated instance", allocation("A", "大", "1"), {account("A"), account("A")}, E(E::InvalidExpectedAccountSet{})},
      {"archived", allocation("A", "大", "1"), {archived}, E(E::ArchivedAccount{"A"})},
      {"another name", impostor, accountsAB(), E(E::AccountIdentityMismatch{"account-00000A"})},
      {"period", period, accountsAB(), E(E::InvalidPeriod{"1234"})},
      {"zero", allocation("A", "大 实货金额", "0"), accountsAB(), E(E::InvalidRealAmount{"A", "大"})},
      {"no share", allocation("A", "大", "1"), {account("A", " ")}, E(E::MissingActualShare{"A"})},
      {"bad share", allocation("A", "大", "1"), {account("A", "11")}, E(E::InvalidActualShare{"A", "11"})},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(bettingError([&] { build({row.allocation}, row.accounts); }), row.error) << row.what;
  }
  EXPECT_EQ(build({allocation(" a ", "大", "1")}, accountsAB())[0].account, "A");
  // A plan whose total would wrap is refused.
  EXPECT_EQ(bettingError([&] {
              build({allocation("A", "大", "9e18"), allocation("A", "小", "9e18")}, {account("A", "10")});
            }),
            E(E::VirtualAmountOverflow{"A", "小"}));
}

}  // namespace
}  // namespace orv::assistant
