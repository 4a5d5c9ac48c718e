// Cost of the official draw schedule for callers that ask once a second: the slot at an instant (with
// an anchor that follows the clock, and with one a year old) and the business day of an instant, over
// the instants of a whole year; and the same past the years the zone file lists, where the zone's
// footer rule gives the clock changes.

#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/Orvane28BusinessDay.h"
#include "foundation/Orvane28OfficialDrawSchedule.h"

namespace {

using orv::foundation::Orvane28OfficialDrawSchedule;
using orv::foundation::Orvane28OfficialPeriodAnchor;
using orv::kit::Instant;

const Orvane28OfficialDrawSchedule& schedule() {
  static const Orvane28OfficialDrawSchedule value;
  return value;
}

// 2024-01-01T00:00:00Z, before the zone's rules changed in 2026: a year with both clock changes.
constexpr double kYearStart = 1704067200.0;
constexpr double kYear = 366 * 86400.0;

// 2041-01-01T00:00:00Z: past the last transition a zone file lists (2037).
constexpr double kLaterYearStart = 2240611200.0;

// Instants spread over the year, a little over an hour apart, none on a whole second.
std::vector<Instant> yearOfInstants(double start = kYearStart) {
  std::vector<Instant> instants;
  for (double t = start; t < start + kYear; t += 3917.37) instants.push_back(Instant{t});
  return instants;
}

// Calls `f` with the next instant of the year, round and round, once per iteration.
template <class F>
void overTheYear(benchmark::State& state, const std::vector<Instant>& instants, F f) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(i));
    i = (i + 1) % instants.size();
  }
}

Orvane28OfficialPeriodAnchor anchorAtStart(double start = kYearStart) {
  const auto slot = *schedule().mostRecentOfficialSlot(Instant{start});
  return {3'000'000, slot, slot};
}

// An anchor within a slot of the instant, as the draw clock keeps it.
void BM_SlotWithRecentAnchor(benchmark::State& state) {
  const auto instants = yearOfInstants();
  std::vector<Orvane28OfficialPeriodAnchor> anchors;
  for (const auto t : instants) {
    const auto slot = schedule().mostRecentOfficialSlot(t.plus(-300));
    anchors.push_back({1'000'000, *slot, *slot});
  }
  overTheYear(state, instants, [&](std::size_t i) { return schedule().slot(instants[i], anchors[i]); });
}
BENCHMARK(BM_SlotWithRecentAnchor);

// One anchor at the start of the year: up to 146,000 slots between it and the instant.
void BM_SlotWithYearOldAnchor(benchmark::State& state) {
  const auto instants = yearOfInstants();
  const auto anchor = anchorAtStart();
  overTheYear(state, instants, [&](std::size_t i) { return schedule().slot(instants[i], anchor); });
}
BENCHMARK(BM_SlotWithYearOldAnchor);

void BM_SlotWithoutAnchor(benchmark::State& state) {
  const auto instants = yearOfInstants();
  overTheYear(state, instants, [&](std::size_t i) { return schedule().slot(instants[i], std::nullopt); });
}
BENCHMARK(BM_SlotWithoutAnchor);

void BM_BusinessDay(benchmark::State& state) {
  const auto instants = yearOfInstants();
  overTheYear(state, instants,
              [&](std::size_t i) { return orv::foundation::Orvane28BusinessDay::string(instants[i]); });
}
BENCHMARK(BM_BusinessDay);

void BM_BusinessDaySlotCount(benchmark::State& state) {
  const auto instants = yearOfInstants();
  overTheYear(state, instants, [&](std::size_t i) {
    return schedule().businessDaySlotCount(schedule().businessDay(instants[i]));
  });
}
BENCHMARK(BM_BusinessDaySlotCount);

void BM_SlotWithYearOldAnchorPastListedYears(benchmark::State& state) {
  const auto instants = yearOfInstants(kLaterYearStart);
  const auto anchor = anchorAtStart(kLaterYearStart);
  overTheYear(state, instants, [&](std::size_t i) { return schedule().slot(instants[i], anchor); });
}
BENCHMARK(BM_SlotWithYearOldAnchorPastListedYears);

void BM_SlotWithRecentAnchorPastListedYears(benchmark::State& state) {
  const auto instants = yearOfInstants(kLaterYearStart);
  std::vector<Orvane28OfficialPeriodAnchor> anchors;
  for (const auto t : instants) {
    const auto slot = schedule().mostRecentOfficialSlot(t.plus(-300));
    anchors.push_back({1'000'000, *slot, *slot});
  }
  overTheYear(state, instants, [&](std::size_t i) { return schedule().slot(instants[i], anchors[i]); });
}
BENCHMARK(BM_SlotWithRecentAnchorPastListedYears);

void BM_BusinessDaySlotCountPastListedYears(benchmark::State& state) {
  const auto instants = yearOfInstants(kLaterYearStart);
  overTheYear(state, instants, [&](std::size_t i) {
    return schedule().businessDaySlotCount(schedule().businessDay(instants[i]));
  });
}
BENCHMARK(BM_BusinessDaySlotCountPastListedYears);

}  // namespace
BENCHMARK_MAIN();
