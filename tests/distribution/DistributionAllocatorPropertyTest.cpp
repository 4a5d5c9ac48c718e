#include <gtest/gtest.h>

#include <random>

#include "AllocatorRequestGenerator.h"
#include "distribution/DistributionAllocatorDetail.h"

namespace orv::distribution {
namespace {

using namespace allocator_generator;
using namespace DistributionAllocator;

constexpr std::uint64_t kSeeds[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597};

RequestGenerator seeded(std::mt19937_64& engine) {
  return RequestGenerator([&engine] { return engine(); });
}

TEST(DistributionAllocatorPropertyTest, OutputsKeepTheirInvariantsAndIgnoreTheSnapshotOrder) {
  std::size_t allocatedCells = 0;
  for (const std::uint64_t seed : kSeeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 engine(seed);
    auto generator = seeded(engine);
    const DistributionAllocatorRequest request = generator.request();
    const DistributionAllocatorOutput output = allocate(request);
    EXPECT_EQ(brokenInvariant(request, output), "");
    auto shuffled = request;
    std::shuffle(shuffled.accounts.begin(), shuffled.accounts.end(), engine);
    EXPECT_EQ(allocate(shuffled), output);
    EXPECT_EQ(allocate(request), output);
    for (const auto& outcome : output.outcomes) {
      allocatedCells += std::holds_alternative<DistributionAllocatedCell>(outcome) ? 1 : 0;
    }
  }
  // The generator keeps most cells allocatable, so the invariants above are exercised.
  EXPECT_GT(allocatedCells, 200u);
}

TEST(DistributionAllocatorPropertyTest, AssignedPlansStayWithinTheAccountsRoom) {
  for (const std::uint64_t seed : kSeeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 engine(seed);
    auto generator = seeded(engine);
    const auto request = generator.request(5, 40);
    const auto& account = request.accounts[generator.below(request.accounts.size())].identity.accountID;
    const auto output = prepareAssigned(request, account);
    ASSERT_EQ(output.outcomes.size(), request.plan.entries.size());
    for (const auto& outcome : output.outcomes) {
      if (const auto* cell = std::get_if<DistributionAllocatedCell>(&outcome)) {
        ASSERT_EQ(cell->commands.size(), 1u);
        EXPECT_EQ(cell->commands[0].accountID, account);
        EXPECT_TRUE(cell->commands[0].frozenLedgerCommand());
      }
    }
  }
}

Candidate randomCandidate(RequestGenerator& g, std::uint64_t account) {
  return Candidate{accountNumber(account), product(kPrimary), play("sum.13"), "A", amount("2"), amount("0"),
                   static_cast<std::uint16_t>(g.below(201)), amount(g.amountText(g.chance(30) ? 1 : 500, 3)).value() +
                                                                kit::Decimal::fromText("0.001"),
                   g.below(5)};
}

TEST(DistributionAllocatorPropertyTest, FeasibleCapacityMatchesItsDefinitionAndNeverFalls) {
  for (const std::uint64_t seed : kSeeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 engine(seed);
    auto g = seeded(engine);
    std::vector<Candidate> list;
    kit::Decimal previous;
    for (int i = 0; i < 30; ++i) {
      list.push_back(randomCandidate(g, g.below(12)));  // accounts repeat now and then
      kit::Decimal byDefinition;
      for (const Candidate& c : list) {
        kit::Decimal others;
        for (const Candidate& o : list) {
          if (o.accountID != c.accountID) others = others + DistributionDecimalMath::floor(o.capacity);
        }
        byDefinition = std::max(byDefinition, others + c.capacity);
      }
      const kit::Decimal feasible = feasibleCapacity(list);
      EXPECT_EQ(feasible, byDefinition);
      EXPECT_GE(feasible, previous);
      previous = feasible;
    }
  }
}

TEST(DistributionAllocatorPropertyTest, WithAmpleCapacityALargerWeightNeverGetsLess) {
  for (const std::uint64_t seed : kSeeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 engine(seed);
    auto g = seeded(engine);
    std::vector<Candidate> list;
    const std::size_t n = 2 + g.below(30);
    for (std::uint64_t i = 0; i < n; ++i) {
      Candidate c = randomCandidate(g, i + 1);
      c.capacity = kit::Decimal(1'000'000);
      c.rank = g.below(1000);
      list.push_back(c);
    }
    std::ranges::sort(list, [](const Candidate& a, const Candidate& b) {
      return a.rank != b.rank ? a.rank < b.rank : a.accountID < b.accountID;
    });
    const kit::Decimal target = amount(g.amountText(100000, 4)).value() + 1;
    const auto segment = allocateSegment(target, list);
    kit::Decimal total;
    for (const auto& s : segment) total = total + s.amount;
    EXPECT_EQ(total, target);
    for (std::size_t a = 0; a + 1 < segment.size(); ++a) {
      for (std::size_t b = 0; b + 1 < segment.size(); ++b) {
        if (segment[a].candidate.weight > segment[b].candidate.weight) {
          EXPECT_GE(segment[a].amount, segment[b].amount);
        }
      }
    }
  }
}

}  // namespace
}  // namespace orv::distribution
