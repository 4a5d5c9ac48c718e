#include "assistant/GlobalDistributionAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ExecutionFixtures.h"
#include "foundation/CoreBettingError.h"

namespace orv::assistant {
namespace {

using fixtures::dec;
using Unit = foundation::ActualShare::RoundingUnit;
using Capacities = GlobalDistributionAllocator::Capacities;

foundation::AccountInstanceID allocatorAccountID(std::string_view name) {
  return fixtures::instance("allocator-account-" + std::string(name));
}

GlobalDistributionParticipant allocatorParticipant(std::string name, const char* balance, std::int64_t order,
                                                   std::string share = "10") {
  return GlobalDistributionParticipant{allocatorAccountID(name),   name, dec(balance), std::move(share),
                                       kit::Instant::fromSince2001(0), order, ActualBalanceSource::accountPanel};
}

GlobalDistributionConfiguration equalMode() { return {GlobalDistributionMode::equal, dec("100")}; }
GlobalDistributionConfiguration swingMode(const char* percent) { return {GlobalDistributionMode::swing, dec(percent)}; }

template <class F>
std::optional<GlobalDistributionError> allocatorErrorOf(F&& f) {
  try {
    f();
  } catch (const GlobalDistributionError& error) {
    return error;
  }
  return std::nullopt;
}

struct Expected {
  const char* name;
  const char* real;
};

void expectSplit(const GlobalDistributionResult& result, const std::vector<Expected>& expected, const char* unallocated) {
  ASSERT_EQ(result.allocations.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(result.allocations[i].accountName, expected[i].name) << i;
    EXPECT_EQ(result.allocations[i].realAmount, dec(expected[i].real)) << i;
  }
  EXPECT_EQ(result.unallocatedAmount, dec(unallocated));
}

TEST(GlobalDistributionAllocatorTest, EqualSplits) {
  const std::vector<GlobalDistributionParticipant> three{allocatorParticipant("a", "100", 1, "5"),
                                                         allocatorParticipant("b", "100", 2, "5"),
                                                         allocatorParticipant("c", "100", 3, "5")};
  const auto equal = [&](const char* total, const std::vector<GlobalDistributionParticipant>& rows,
                         std::optional<Capacities> capacities = std::nullopt) {
    return GlobalDistributionAllocator::allocate(dec(total), "1", "main|大", rows, equalMode(), capacities);
  };
  const auto split = equal("100", three);
  expectSplit(split, {{"a", "33.33333333"}, {"b", "33.33333333"}, {"c", "33.33333334"}}, "0");
  EXPECT_EQ(split.allocations[0].virtualAmount, 67);  // 33.33333333 ÷ 0.5, rounded up
  const std::vector<GlobalDistributionParticipant> four{three[0], three[1], three[2],
                                                        allocatorParticipant("d", "1", 4, "5")};
  expectSplit(equal("10", four), {{"a", "2.5"}, {"b", "2.5"}, {"c", "2.5"}, {"d", "2.5"}}, "0");
  expectSplit(equal("0.00000001", {three[0]}), {{"a", "0.00000001"}}, "0");
  EXPECT_TRUE(allocatorErrorOf([&] { equal("0.00000001", {three[0], three[1]}); })
                  ->is<GlobalDistributionError::InvalidAmount>());

  // Capacities: what a full account cannot take goes to the others; an account outside the map takes nothing.
  Capacities capacities{{three[0].accountID, dec("10")}, {three[1].accountID, dec("100")}, {three[2].accountID, dec("100")}};
  expectSplit(equal("100", three, capacities), {{"a", "10"}, {"b", "45"}, {"c", "45"}}, "0");
  capacities = {{three[0].accountID, dec("10")}, {three[1].accountID, dec("50")}};
  expectSplit(equal("100", three, capacities), {{"a", "10"}, {"b", "50"}}, "40");
  // Three float thirds of 10 overshoot the plan: the last gives the overshoot back.
  capacities = {{three[0].accountID, dec("1000")}, {three[1].accountID, dec("1000")}, {three[2].accountID, dec("1000")}};
  expectSplit(equal("10", three, capacities),
              {{"a", "3.3333333333333335"}, {"b", "3.3333333333333335"}, {"c", "3.333333333333333"}}, "0");

  // The errors of the split name the caller's item key.
  const std::vector<GlobalDistributionParticipant> whole{allocatorParticipant("a", "100", 1, "10"),
                                                         allocatorParticipant("b", "100", 2, "10")};
  try {
    GlobalDistributionAllocator::allocate(dec("0.01"), "1", "main|大", whole, equalMode(), std::nullopt, Unit::truncate);
    FAIL();
  } catch (const foundation::CoreBettingError& error) {
    EXPECT_EQ(error, foundation::CoreBettingError(foundation::CoreBettingError::VirtualAmountOverflow{"a", "main|大"}));
  }
}

TEST(GlobalDistributionAllocatorTest, RefusalsBeforeAnySplit) {
  const auto a = allocatorParticipant("a", "100", 1);
  EXPECT_TRUE(allocatorErrorOf([&] {
                GlobalDistributionAllocator::allocate(dec("0"), "1", "k", {a}, equalMode(), std::nullopt);
              })->is<GlobalDistributionError::InvalidAmount>());
  EXPECT_TRUE(allocatorErrorOf([&] {
                GlobalDistributionAllocator::allocate(dec("10"), "1", "k", {allocatorParticipant("z", "0", 1)},
                                                      equalMode(), std::nullopt);
              })->is<GlobalDistributionError::InvalidNumericInput>());
  EXPECT_THROW(GlobalDistributionAllocator::allocate(dec("10"), "1", "k", {allocatorParticipant("z", "1", 1, "11")},
                                                     equalMode(), std::nullopt),
               foundation::CoreBettingError);
  expectSplit(GlobalDistributionAllocator::allocate(dec("10"), "1", "k", {}, swingMode("100"), std::nullopt), {}, "10");
}

TEST(GlobalDistributionAllocatorTest, SwingSplitVectors) {
  const auto a = allocatorParticipant("a", "300", 1);
  const auto b = allocatorParticipant("b", "100", 2);
  EXPECT_NEAR(GlobalDistributionAllocator::seededUnit("1|a|actual-balance-swing"), 0.674242, 1e-6);
  EXPECT_NEAR(GlobalDistributionAllocator::seededUnit("1|b|actual-balance-swing"), 0.391291, 1e-6);
  const auto swing = [&](const char* percent, const std::vector<GlobalDistributionParticipant>& rows,
                         std::optional<Capacities> capacities = std::nullopt) {
    return GlobalDistributionAllocator::allocate(dec("100"), "1", "main|大", rows, swingMode(percent), capacities);
  };
  expectSplit(swing("100", {a, b}), {{"a", "75.0"}, {"b", "24.999999999999993"}}, "7e-15");
  expectSplit(swing("100", {b, a}), {{"a", "75.0"}, {"b", "24.999999999999993"}}, "7e-15");
  expectSplit(swing("50", {a, b}), {{"a", "37.5"}, {"b", "12.5"}}, "50");
  const auto wide = swing("200", {a, b});
  ASSERT_EQ(wide.allocations.size(), 2u);
  EXPECT_NEAR(std::stod(wide.allocations[0].realAmount.toString()), 83.79088, 1e-5);
  EXPECT_EQ(wide.allocations[1].realAmount, dec("16.20912000562741"));
  EXPECT_EQ(wide.unallocatedAmount, dec("0"));
  EXPECT_EQ(wide.allocations[0].realAmount + wide.allocations[1].realAmount, dec("100"));
  EXPECT_EQ(wide.allocations[1].virtualAmount, 17);

  const auto c = allocatorParticipant("c", "100", 3);
  const Capacities capacities{{a.accountID, dec("40")}, {b.accountID, dec("100")}};
  expectSplit(swing("200", {a, b, c}, capacities), {{"a", "40"}, {"b", "40"}}, "20");

  // Equal scores: higher balance first, then lower order.
  const auto tieA = allocatorParticipant("t", "100", 5);
  auto tieB = tieA;
  tieB.accountID = allocatorAccountID("t2");
  tieB.order = 4;
  const auto tied = GlobalDistributionAllocator::allocate(dec("10"), "1", "k", {tieA, tieB}, swingMode("100"), std::nullopt);
  ASSERT_EQ(tied.allocations.size(), 2u);
  EXPECT_EQ(tied.allocations[0].accountID, tieB.accountID);

  // Too small to place: with a map nothing is placed, without one the zero amounts are refused.
  const Capacities roomy{{a.accountID, dec("1")}, {b.accountID, dec("1")}};
  expectSplit(GlobalDistributionAllocator::allocate(dec("0.000000001"), "1", "k", {a, b}, swingMode("100"), roomy), {},
              "0.000000001");
  EXPECT_TRUE(allocatorErrorOf([&] {
                GlobalDistributionAllocator::allocate(dec("0.000000001"), "1", "k", {a, b}, swingMode("100"),
                                                      std::nullopt);
              })->is<GlobalDistributionError::InvalidAmount>());
}

// Grapheme clusters enter the seed with their first unit only.
TEST(GlobalDistributionAllocatorTest, SeedHashStepsThroughCharacters) {
  EXPECT_EQ(GlobalDistributionAllocator::hash32(""), 2166136261u);
  EXPECT_EQ(GlobalDistributionAllocator::hash32("abc"), 0x1A47E90Bu);
  EXPECT_EQ(GlobalDistributionAllocator::hash32("\xE4\xB8\xAD"), 0x28619638u);
  EXPECT_EQ(GlobalDistributionAllocator::hash32("e\xCC\x81"), GlobalDistributionAllocator::hash32("e"));
  EXPECT_EQ(GlobalDistributionAllocator::hash32("\r\n"), GlobalDistributionAllocator::hash32("\r"));
}

std::vector<GlobalDistributionBatchItem> batchItems(std::initializer_list<std::pair<const char*, const char*>> rows) {
  std::vector<GlobalDistributionBatchItem> items;
  for (const auto& [key, total] : rows) items.push_back({key, dec(total)});
  return items;
}

const GlobalDistributionConfigurationSnapshot& swingSnapshot() {
  static const GlobalDistributionConfigurationSnapshot snapshot(1, swingMode("100"));
  return snapshot;
}

TEST(GlobalDistributionAllocatorTest, FreezeChecksInputsAndSortsParticipants) {
  const auto a = allocatorParticipant("a", "300", 1);
  const auto b = allocatorParticipant("b", "100", 2);
  const auto items = batchItems({{"main|大", "100"}});
  const auto refused = [&](std::string_view id, std::uint64_t revision, std::vector<GlobalDistributionBatchItem> rows) {
    auto freeze = allocatorErrorOf(
        [&] { GlobalDistributionAllocator::freezeBatch(id, "1", revision, rows, {a, b}, swingSnapshot()); });
    auto limited = allocatorErrorOf([&] {
      GlobalDistributionAllocator::freezeBatchWithPlayLimits(id, "1", revision, rows, {a, b}, swingSnapshot(), {},
                                                             Unit::ceilPlusOne);
    });
    return freeze && freeze->is<GlobalDistributionError::InvalidAmount>() && limited &&
           limited->is<GlobalDistributionError::InvalidAmount>();
  };
  EXPECT_TRUE(refused(" \n", 1, items));
  EXPECT_TRUE(refused("b", 0, items));
  EXPECT_TRUE(refused("b", 1, {}));
  EXPECT_TRUE(refused("b", 1, batchItems({{"k", "1"}, {"k", "2"}})));
  EXPECT_TRUE(refused("b", 1, batchItems({{"", "1"}})));
  EXPECT_TRUE(refused("b", 1, batchItems({{"k", "0"}})));

  const auto forward = GlobalDistributionAllocator::freezeBatch(" batch-1\n", " 1", 3, items, {a, b}, swingSnapshot());
  const auto backward = GlobalDistributionAllocator::freezeBatch("batch-1", " 1", 3, items, {b, a}, swingSnapshot());
  EXPECT_EQ(forward.batchID, "batch-1");
  EXPECT_EQ(forward.period, " 1");
  EXPECT_EQ(forward.distributionGeneration.size(), 64u);
  EXPECT_EQ(forward, backward);  // one generation, one split, whatever the input order
  ASSERT_EQ(forward.participants.size(), 2u);
  EXPECT_EQ(forward.participants[0].accountName, "a");

  // Equal orders keep their input order.
  auto first = allocatorParticipant("x", "10", 1);
  auto second = allocatorParticipant("y", "10", 1);
  const auto kept = GlobalDistributionAllocator::freezeBatch("b", "1", 1, items, {second, first}, swingSnapshot());
  EXPECT_EQ(kept.participants[0].accountName, "y");

  // Every hashed part changes the generation.
  const auto generation = [&](auto change) {
    auto participants = std::vector{a, b};
    auto rows = items;
    auto configuration = swingSnapshot();
    change(participants, rows, configuration);
    return GlobalDistributionAllocator::freezeBatch("b", "1", 1, rows, participants, configuration).distributionGeneration;
  };
  const auto base = generation([](auto&, auto&, auto&) {});
  EXPECT_NE(base, generation([](auto& p, auto&, auto&) { p[0].actualBalance = dec("301"); }));
  EXPECT_NE(base, generation([](auto&, auto& r, auto&) { r[0].total = dec("101"); }));
  EXPECT_NE(base, generation([](auto&, auto&, auto& c) { c = {1, swingMode("99")}; }));
  EXPECT_NE(base, generation([](auto&, auto&, auto& c) { c = {2, swingMode("100")}; }));
}

DistributionPlayLimit allocatorLimit(std::string_view name, std::string item, const char* period, const char* occupied = "0",
                                     std::string play = "两面") {
  return DistributionPlayLimit(allocatorAccountID(name), std::move(item), std::move(play), dec("1000"), dec(period),
                               dec(occupied));
}

TEST(GlobalDistributionAllocatorTest, FreezeWithPlayLimitsReportsEveryShortfall) {
  const auto a = allocatorParticipant("a", "60", 1, "5");
  const auto b = allocatorParticipant("b", "100", 2, "5");
  const auto items = batchItems({{"main|大", "50"}, {"main|小", "20"}, {"main|单", "80"}});
  const std::vector<DistributionPlayLimit> limits{
      allocatorLimit("a", "main|大", "1000"), allocatorLimit("b", "main|大", "40"),
      allocatorLimit("a", "main|小", "1000"), allocatorLimit("b", "main|小", "1000"),
      allocatorLimit("a", "main|单", "1000", "0", "单双")};
  const GlobalDistributionConfigurationSnapshot equal(1, equalMode());
  try {
    GlobalDistributionAllocator::freezeBatchWithPlayLimits("b", "1", 1, items, {b, a}, equal, limits, Unit::ceilPlusOne);
    FAIL();
  } catch (const GlobalDistributionError& error) {
    const auto* shortfall = error.as<GlobalDistributionError::PlayLimitShortfall>();
    ASSERT_TRUE(shortfall);
    ASSERT_EQ(shortfall->value.size(), 1u);
    // a: 60 balance − 30 (大) − 10 (小) = 20 left; b has no limit on 单.
    const auto& line = shortfall->value[0];
    EXPECT_EQ(line.itemKey, "main|单");
    EXPECT_EQ(line.play, "单双");
    EXPECT_EQ(line.requiredReal, dec("80"));
    EXPECT_EQ(line.allocatedReal, dec("20"));
    EXPECT_EQ(line.shortageReal, dec("60"));
    ASSERT_EQ(line.remaining.size(), 2u);
    EXPECT_EQ(line.remaining[0], (DistributionAccountRemaining{"a", dec("0"), DistributionAccountRemaining::Reason::actualBalanceReached}));
    EXPECT_EQ(line.remaining[1], (DistributionAccountRemaining{"b", dec("0"), DistributionAccountRemaining::Reason::limitUnavailable}));
    EXPECT_NE(error.userMessage()->find("b 个人资讯缺少限额，请登录刷新"), std::string::npos);
  }

  // Shortfalls on items 1 and 3: both, in item order.
  const auto wide = batchItems({{"main|大", "500"}, {"main|小", "1"}, {"main|单", "500"}});
  try {
    GlobalDistributionAllocator::freezeBatchWithPlayLimits("b", "1", 1, wide, {a, b}, equal, limits, Unit::ceilPlusOne);
    FAIL();
  } catch (const GlobalDistributionError& error) {
    const auto* shortfall = error.as<GlobalDistributionError::PlayLimitShortfall>();
    ASSERT_TRUE(shortfall);
    ASSERT_EQ(shortfall->value.size(), 2u);
    EXPECT_EQ(shortfall->value[0].itemKey, "main|大");
    EXPECT_EQ(shortfall->value[1].itemKey, "main|单");
  }

  // Two limits for one account and item.
  auto twice = limits;
  twice.push_back(limits[0]);
  EXPECT_TRUE(allocatorErrorOf([&] {
                GlobalDistributionAllocator::freezeBatchWithPlayLimits("b", "1", 1, items, {a, b}, equal, twice,
                                                                       Unit::ceilPlusOne);
              })->is<GlobalDistributionError::InvalidCapacity>());

  // Fitting batch: a limit of an account outside the batch still enters the generation.
  const auto fits = batchItems({{"main|大", "50"}, {"main|小", "20"}});
  const auto frozen =
      GlobalDistributionAllocator::freezeBatchWithPlayLimits("b", "1", 1, fits, {a, b}, equal, limits, Unit::ceilPlusOne);
  auto more = limits;
  more.push_back(allocatorLimit("zz", "main|大", "5"));
  EXPECT_NE(frozen.distributionGeneration,
            GlobalDistributionAllocator::freezeBatchWithPlayLimits("b", "1", 1, fits, {a, b}, equal, more,
                                                                   Unit::ceilPlusOne)
                .distributionGeneration);
  EXPECT_NE(frozen.distributionGeneration,
            GlobalDistributionAllocator::freezeBatch("b", "1", 1, fits, {a, b}, equal).distributionGeneration);
}

// A remainder of exactly the tolerance is placed; above it is short.
TEST(GlobalDistributionAllocatorTest, ResidueToleranceBoundary) {
  const auto a = allocatorParticipant("a", "1000", 1, "10");
  const GlobalDistributionConfigurationSnapshot equal(1, equalMode());
  const auto freeze = [&](const char* total) {
    return GlobalDistributionAllocator::freezeBatchWithPlayLimits(
        "b", "1", 1, batchItems({{"k", total}}), {a}, equal, {allocatorLimit("a", "k", "10")}, Unit::ceilPlusOne);
  };
  EXPECT_EQ(freeze("10.0000001").items[0].result.unallocatedAmount, dec("0.0000001"));
  EXPECT_TRUE(allocatorErrorOf([&] { freeze("10.00000011"); })->is<GlobalDistributionError::PlayLimitShortfall>());
}

kit::Decimal randomAmount(std::mt19937_64& random, std::int64_t maxWhole) {
  const auto whole = std::uniform_int_distribution<std::int64_t>(0, maxWhole)(random);
  const auto fraction = std::uniform_int_distribution<std::int64_t>(0, 99999999)(random);
  const int digits = std::uniform_int_distribution<int>(0, 8)(random);
  std::string text = std::to_string(whole);
  if (digits > 0) {
    std::string f = std::to_string(fraction);
    f.insert(0, 8 - f.size(), '0');
    text += "." + f.substr(0, static_cast<std::size_t>(digits));
  }
  auto value = dec(text);
  return value > kit::Decimal() ? value : dec("0.01");
}

TEST(GlobalDistributionAllocatorTest, RandomSplitsAddUpAndStayWithinCapacities) {
  std::mt19937_64 random(20261218);
  const char* shares[] = {"0.5", "1", "3", "5", "7.5", "10"};
  for (int round = 0; round < 300; ++round) {
    const int n = std::uniform_int_distribution<int>(1, 8)(random);
    std::vector<GlobalDistributionParticipant> participants;
    Capacities capacities;
    std::vector<DistributionPlayLimit> limits;
    for (int i = 0; i < n; ++i) {
      const std::string name = "p" + std::to_string(i);
      auto participant = allocatorParticipant(name, "1", i,
                                              shares[std::uniform_int_distribution<int>(0, 5)(random)]);
      participant.actualBalance = randomAmount(random, 100000);
      participants.push_back(participant);
      capacities.emplace(participant.accountID, randomAmount(random, 5000));
      limits.push_back(DistributionPlayLimit(participant.accountID, "k", "p", dec("1"),
                                             randomAmount(random, 100000) + dec("1"), dec("0")));
    }
    const auto total = randomAmount(random, 20000);
    const int method = round % 3;
    const auto configuration = method == 0 ? equalMode() : swingMode(method == 1 ? "100" : "200");
    SCOPED_TRACE("round " + std::to_string(round) + " total " + total.toString());
    for (const bool bounded : {false, true}) {
      GlobalDistributionResult result;
      try {
        result = GlobalDistributionAllocator::allocate(total, "20261218", "k", participants, configuration,
                                                       bounded ? std::optional(capacities) : std::nullopt);
      } catch (const GlobalDistributionError& error) {
        // Only amounts too small to split can be refused.
        EXPECT_TRUE(error.is<GlobalDistributionError::InvalidAmount>());
        continue;
      }
      kit::Decimal sum = result.unallocatedAmount;
      EXPECT_FALSE(result.unallocatedAmount < kit::Decimal());
      for (const auto& allocation : result.allocations) {
        EXPECT_GT(allocation.realAmount, kit::Decimal());
        EXPECT_GT(allocation.virtualAmount, 0);
        if (bounded) EXPECT_LE(allocation.realAmount, capacities.at(allocation.accountID));
        sum = sum + allocation.realAmount;
      }
      EXPECT_EQ(sum, total);
    }
    // Shuffled participants freeze to the same batch, with limits too.
    auto shuffled = participants;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    const GlobalDistributionConfigurationSnapshot snapshot(1, configuration);
    const auto items = std::vector<GlobalDistributionBatchItem>{{"k", total}};
    try {
      EXPECT_EQ(GlobalDistributionAllocator::freezeBatch("b", "1", 1, items, participants, snapshot),
                GlobalDistributionAllocator::freezeBatch("b", "1", 1, items, shuffled, snapshot));
    } catch (const GlobalDistributionError& error) {
      EXPECT_TRUE(error.is<GlobalDistributionError::InvalidAmount>());
    }
    const auto limited = [&](const std::vector<GlobalDistributionParticipant>& list) {
      try {
        return std::variant<FrozenGlobalDistributionBatch, GlobalDistributionError>(
            GlobalDistributionAllocator::freezeBatchWithPlayLimits("b", "1", 1, items, list, snapshot, limits,
                                                                   Unit::ceilPlusOne));
      } catch (const GlobalDistributionError& error) {
        return std::variant<FrozenGlobalDistributionBatch, GlobalDistributionError>(error);
      }
    };
    EXPECT_TRUE(limited(participants) == limited(shuffled));
  }
}

}  // namespace
}  // namespace orv::assistant
