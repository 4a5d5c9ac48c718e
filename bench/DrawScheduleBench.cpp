// Cost of the official draw schedule for callers that ask once a second: the slot at an instant (with
// an anchor that follows the clock, and with one a year old) and the business day of an instant, over
// the instants of a whole year; and the same past the years a zone file lists, where the file's
// footer rule gives the clock changes (over a zone file compiled here by zic from Vancouver's rules
// with daylight saving, as tzdata had them before 2026).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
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

// 2041-01-01T00:00:00Z: past the last transition a zone file lists (2037 in a fat file, 2007 in a
// slim one).
constexpr double kLaterYearStart = 2240611200.0;

// The schedule over a slim zone file of Vancouver with daylight saving from the second Sunday of March
// to the first Sunday of November.
const Orvane28OfficialDrawSchedule& footerRuleSchedule() {
  static const Orvane28OfficialDrawSchedule value = [] {
    char folder[] = "/tmp/orv-bench-zones-XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path dir = folder;
    std::ofstream(dir / "source.zi") << "Rule Can 2007 max - Mar Sun>=8 2:00 1:00 D\n"
                                        "Rule Can 2007 max - Nov Sun>=1 2:00 0 S\n"
                                        "Zone America/Vancouver -8:12:28 - LMT 1884\n"
                                        "\t-8:00 - PST 2007\n"
                                        "\t-8:00 Can P%sT\n";
    const auto command =
        "/usr/sbin/zic -b slim -d '" + (dir / "zones").string() + "' '" + (dir / "source.zi").string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("zic failed: " + command);
    ::setenv("TZDIR", (dir / "zones").c_str(), 1);
    Orvane28OfficialDrawSchedule schedule;
    ::unsetenv("TZDIR");
    std::filesystem::remove_all(dir);
    return schedule;
  }();
  return value;
}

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

Orvane28OfficialPeriodAnchor anchorAtStart(double start = kYearStart,
                                           const Orvane28OfficialDrawSchedule& over = schedule()) {
  const auto slot = *over.mostRecentOfficialSlot(Instant{start});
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
  overTheYear(state, instants, [&](std::size_t i) { return orv::foundation::Orvane28BusinessDay::string(instants[i]); });
}
BENCHMARK(BM_BusinessDay);

void BM_BusinessDaySlotCount(benchmark::State& state) {
  const auto instants = yearOfInstants();
  overTheYear(state, instants,
              [&](std::size_t i) { return schedule().businessDaySlotCount(schedule().businessDay(instants[i])); });
}
BENCHMARK(BM_BusinessDaySlotCount);

void BM_SlotWithYearOldAnchorPastListedYears(benchmark::State& state) {
  const auto instants = yearOfInstants(kLaterYearStart);
  const auto anchor = anchorAtStart(kLaterYearStart, footerRuleSchedule());
  overTheYear(state, instants, [&](std::size_t i) { return footerRuleSchedule().slot(instants[i], anchor); });
}
BENCHMARK(BM_SlotWithYearOldAnchorPastListedYears);

void BM_SlotWithRecentAnchorPastListedYears(benchmark::State& state) {
  const auto instants = yearOfInstants(kLaterYearStart);
  std::vector<Orvane28OfficialPeriodAnchor> anchors;
  for (const auto t : instants) {
    const auto slot = footerRuleSchedule().mostRecentOfficialSlot(t.plus(-300));
    anchors.push_back({1'000'000, *slot, *slot});
  }
  overTheYear(state, instants,
              [&](std::size_t i) { return footerRuleSchedule().slot(instants[i], anchors[i]); });
}
BENCHMARK(BM_SlotWithRecentAnchorPastListedYears);

void BM_BusinessDaySlotCountPastListedYears(benchmark::State& state) {
  const auto instants = yearOfInstants(kLaterYearStart);
  overTheYear(state, instants, [&](std::size_t i) {
    return footerRuleSchedule().businessDaySlotCount(footerRuleSchedule().businessDay(instants[i]));
  });
}
BENCHMARK(BM_BusinessDaySlotCountPastListedYears);

}  // namespace
BENCHMARK_MAIN();
