#include "foundation/Orvane28DrawRaceGate.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "foundation/DrawFactsActorHarness.h"
#include "kit/DiagnosticLog.h"
#include "kit/Json.h"
#include "support/FaultyFileSystem.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::foundation {
namespace {

using kit::Instant;
using RaceOfferOutcome = Orvane28DrawRaceGate::OfferOutcome;

constexpr Instant kOpen{1735689600.0};
const kit::Uuid kAlice = *kit::Uuid::parse("00000000-0000-4000-8000-0000000A11CE");
const kit::Uuid kBob = *kit::Uuid::parse("00000000-0000-4000-8000-000000000B0B");
const kit::Uuid kCarol = *kit::Uuid::parse("00000000-0000-4000-8000-00000000CA01");

class DrawRaceGateTest : public ::testing::Test {
 protected:
  void SetUp() override { makeGate(); }

  void makeGate(std::optional<std::filesystem::path> file = std::nullopt, kit::FileSystem& fs = kit::FileSystem::real()) {
    store = std::make_shared<Orvane28SharedFactsStore>(h.executor(), std::move(file), fs);
    auto sink = [this](Orvane28DrawRaceEvent event) -> asio::awaitable<void> {
      events.push_back(std::move(event));
      co_return;
    };
    gate = std::make_shared<Orvane28DrawRaceGate>(h.executor(), store, sink);
    h.run(gate->updateAvailableAccounts({kAlice, kBob, kAlice}));
  }

  RaceOfferOutcome offer(std::optional<std::string> period, std::optional<std::string> result, kit::Uuid from = kAlice,
                Instant receivedAt = kOpen.plus(2)) {
    return h.run(gate->offer(std::move(period), std::move(result), kOpen, receivedAt, from));
  }
  std::uint64_t revision() { return h.run(store->snapshot()).revision; }

  test::ActorHarness h;
  std::vector<Orvane28DrawRaceEvent> events;
  std::shared_ptr<Orvane28SharedFactsStore> store;
  std::shared_ptr<Orvane28DrawRaceGate> gate;
};

TEST(DrawRaceGateBallsTest, ResultTextsAreThreeSingleDigits) {
  using Balls = std::optional<std::vector<std::int64_t>>;
  EXPECT_EQ(Orvane28DrawRaceGate::parseBalls("3,7,0"), Balls({3, 7, 0}));
  EXPECT_EQ(Orvane28DrawRaceGate::parseBalls("1, 2 ,3"), Balls({1, 2, 3}));
  EXPECT_EQ(Orvane28DrawRaceGate::parseBalls("01,2,\n3\n"), Balls({1, 2, 3}));
  EXPECT_EQ(Orvane28DrawRaceGate::parseBalls("000000000000000000000009,0,0"), Balls({9, 0, 0}));
  for (const char* bad : {"1,2", "1,2,3,4", "1,,3", "10,2,3", "-1,2,3", "1,2,x", "", ",,", "１,2,3", "½,2,3",
                          "1;2;3", "+1,2,3"}) {
    EXPECT_FALSE(Orvane28DrawRaceGate::parseBalls(bad)) << bad;
  }
}

TEST(DrawRaceGateBallsTest, OutcomeWordsReadBackExactly) {
  for (const auto outcome : {RaceOfferOutcome::accepted, RaceOfferOutcome::rejectedAccountUnavailable, RaceOfferOutcome::rejectedNoAccountAvailable,
                             RaceOfferOutcome::rejectedMalformed, RaceOfferOutcome::rejectedPeriodAlreadyWon,
                             RaceOfferOutcome::rejectedPersistenceFailure}) {
    EXPECT_EQ(parseRawValue<Orvane28DrawRaceGate::OfferOutcome>(toString(outcome)), outcome);
  }
  EXPECT_FALSE(parseRawValue<Orvane28DrawRaceGate::OfferOutcome>("Accepted"));
}

TEST_F(DrawRaceGateTest, ReportsFromUnavailableAccountsLoseBeforeTheirContentIsRead) {
  EXPECT_EQ(offer("1001", "1,2,3", kCarol), RaceOfferOutcome::rejectedAccountUnavailable);
  EXPECT_EQ(offer("garbage", std::nullopt, kCarol), RaceOfferOutcome::rejectedAccountUnavailable);
  h.run(gate->updateAvailableAccounts({}));
  EXPECT_EQ(offer("1001", "1,2,3", kAlice), RaceOfferOutcome::rejectedNoAccountAvailable);
  EXPECT_EQ(revision(), 0u);
  ASSERT_EQ(events.size(), 3u);  // every offer leaves an event
  EXPECT_EQ(events[2].outcome, "rejectedNoAccountAvailable");
}

TEST_F(DrawRaceGateTest, MalformedReportsAreRefusedAndCannotPoseAsNewerPeriods) {
  const std::optional<std::string> periods[] = {std::nullopt, "", "  ", "10a1", "１００１", "½", "٣", "01001",
                                                "+1001", "-1001", "10 01", "1234567890123456789"};
  for (const auto& period : periods) {
    EXPECT_EQ(offer(period, "1,2,3"), RaceOfferOutcome::rejectedMalformed) << period.value_or("<absent>");
  }
  EXPECT_EQ(offer("1001", std::nullopt), RaceOfferOutcome::rejectedMalformed);
  EXPECT_EQ(offer("1001", "1,2"), RaceOfferOutcome::rejectedMalformed);
  EXPECT_EQ(revision(), 0u);

  // Blanks around the digits are trimmed; the report is then an ordinary one.
  EXPECT_EQ(offer(" 1001\n", "1,2,3"), RaceOfferOutcome::accepted);
  EXPECT_EQ(h.run(store->snapshot()).latestResult->period, "1001");
}

TEST_F(DrawRaceGateTest, TheFirstWellFormedReportOfAPeriodWins) {
  EXPECT_EQ(offer("1001", "1,2,3", kAlice), RaceOfferOutcome::accepted);
  EXPECT_EQ(offer("1001", "1,2,3", kBob), RaceOfferOutcome::rejectedPeriodAlreadyWon);
  EXPECT_EQ(offer("1001", "9,9,9", kBob), RaceOfferOutcome::rejectedPeriodAlreadyWon);
  EXPECT_EQ(offer("1000", "1,2,3", kBob), RaceOfferOutcome::rejectedPeriodAlreadyWon);
  EXPECT_EQ(revision(), 1u);
  EXPECT_EQ(offer("1002", "4,5,6", kBob), RaceOfferOutcome::accepted);
  EXPECT_EQ(offer("999", "4,5,6", kBob), RaceOfferOutcome::rejectedPeriodAlreadyWon);

  const auto latest = h.run(store->snapshot()).latestResult;
  EXPECT_EQ(latest, (Orvane28DrawResult{"1002", kOpen, {4, 5, 6}}));
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].outcome, "accepted");
  EXPECT_EQ(events[1].outcome, "rejectedPeriodAlreadyWon");
  EXPECT_EQ(events[1].sourceAccountSuffix, "000B0B");
}

TEST_F(DrawRaceGateTest, ConcurrentReportsOfOnePeriodReachTheStoreOnce) {
  auto first = h.start(gate->offer("1001", "1,2,3", kOpen, kOpen.plus(1), kAlice));
  auto second = h.start(gate->offer("1001", "1,2,3", kOpen, kOpen.plus(1), kBob));
  auto newer = h.start(gate->offer("1002", "1,2,3", kOpen, kOpen.plus(1), kBob));
  h.clock.runUntilIdle();
  EXPECT_EQ(test::ActorHarness::take(*first), RaceOfferOutcome::accepted);
  EXPECT_EQ(test::ActorHarness::take(*second), RaceOfferOutcome::rejectedPeriodAlreadyWon);
  EXPECT_EQ(test::ActorHarness::take(*newer), RaceOfferOutcome::accepted);
  EXPECT_EQ(revision(), 2u);
}

TEST_F(DrawRaceGateTest, AStoreThatDeclinesOrFailsGivesThePeriodBack) {
  // The store already holds 1001 from elsewhere: the gate's report is declined, not won.
  ASSERT_EQ(h.run(store->publishOfficialDraw({"1001", kOpen, {1, 2, 3}}, kOpen)),
            Orvane28OfficialDrawPublishOutcome::accepted);
  EXPECT_EQ(offer("1000", "1,2,3"), RaceOfferOutcome::rejectedPeriodAlreadyWon);
  EXPECT_EQ(offer("1001", "1,2,3"), RaceOfferOutcome::rejectedPeriodAlreadyWon);
  EXPECT_EQ(offer("1002", "1,2,3"), RaceOfferOutcome::accepted);

  test::TempDir dir;
  test::FaultyFileSystem fs;
  makeGate(dir.path() / "shared-facts.json", fs);
  fs.fail(kit::FileOp::rename, EIO);
  EXPECT_EQ(offer("1001", "1,2,3"), RaceOfferOutcome::rejectedPersistenceFailure);
  EXPECT_EQ(offer("1001", "1,2,3"), RaceOfferOutcome::accepted);
  EXPECT_EQ(events.back().outcome, "accepted");

  // Two publications fail while both are under way: each gives back only its own reservation, so
  // neither period stays blocked.
  fs.fail(kit::FileOp::rename, EIO, 0, true);
  auto older = h.start(gate->offer("1002", "1,2,3", kOpen, kOpen, kAlice));
  auto newer = h.start(gate->offer("1003", "1,2,3", kOpen, kOpen, kBob));
  h.clock.runUntilIdle();
  EXPECT_EQ(test::ActorHarness::take(*older), RaceOfferOutcome::rejectedPersistenceFailure);
  EXPECT_EQ(test::ActorHarness::take(*newer), RaceOfferOutcome::rejectedPersistenceFailure);
  fs.fail(kit::FileOp::rename, EIO, 1000);
  EXPECT_EQ(offer("1002", "1,2,3"), RaceOfferOutcome::accepted);
  EXPECT_EQ(offer("1003", "1,2,3"), RaceOfferOutcome::accepted);
}

TEST_F(DrawRaceGateTest, EventsRecordTheAccountThePeriodDigitsAndTheLatency) {
  struct Case {
    std::optional<std::string> period;
    double delay;
    std::string digits;
    std::int64_t latency;
  } const cases[] = {
      {"1001", 1.9999, "1001", 1999},
      {"1002", -3, "1002", 0},
      {"12a34", 0.5, "1234", 500},
      {std::nullopt, 1, "", 1000},
      {std::string(30, '7'), 2, std::string(24, '7'), 2000},
      {"１２", 1, "", 1000},
  };
  for (const auto& c : cases) offer(c.period, "1,2,3", kAlice, kOpen.plus(c.delay));
  ASSERT_EQ(events.size(), std::size(cases));
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].period, cases[i].digits) << i;
    EXPECT_EQ(events[i].latencyMilliseconds, cases[i].latency) << i;
    EXPECT_EQ(events[i].sourceAccountSuffix, "0A11CE");
    EXPECT_EQ(events[i].scheduledOpenAt, kOpen);
    EXPECT_EQ(events[i].at, kOpen.plus(cases[i].delay));
  }
}

TEST_F(DrawRaceGateTest, TheRaceLogKeepsOneLinePerReport) {
  test::TempDir dir;
  auto log = std::make_shared<Orvane28SharedFactsEventLog>(h.executor(), dir.path() / "logs" / "draw-race.jsonl", 4096);
  gate = std::make_shared<Orvane28DrawRaceGate>(h.executor(), store, Orvane28SharedFactsEventLog::sinkFor(log));
  h.run(gate->updateAvailableAccounts({kAlice}));
  EXPECT_EQ(offer("1001", "1,2,3"), RaceOfferOutcome::accepted);
  EXPECT_EQ(offer("1001", "1,2,3"), RaceOfferOutcome::rejectedPeriodAlreadyWon);

  const auto text = test::slurp(log->path());
  EXPECT_EQ(text,
            R"({"at":"2025-01-01T00:00:02Z","sourceAccountSuffix":"0A11CE","period":"1001","outcome":"accepted",)"
            R"("scheduledOpenAt":"2025-01-01T00:00:00Z","latencyMilliseconds":2000})"
            "\n"
            R"({"at":"2025-01-01T00:00:02Z","sourceAccountSuffix":"0A11CE","period":"1001",)"
            R"("outcome":"rejectedPeriodAlreadyWon","scheduledOpenAt":"2025-01-01T00:00:00Z","latencyMilliseconds":2000})"
            "\n");

  // A log that cannot be written costs the event, never the offer.
  std::vector<std::string> lines;
  const auto previous = kit::replaceLogOutput({[&](std::string_view line) { lines.emplace_back(line); }, {}});
  const auto level = kit::DiagnosticLogSwitch::current();
  kit::DiagnosticLogSwitch::setCurrent(kit::DiagnosticLogLevel::verbose);
  test::spit(dir.path() / "blocker", "a file where a folder should be");
  auto broken = std::make_shared<Orvane28SharedFactsEventLog>(h.executor(), dir.path() / "blocker" / "race.jsonl", 4096);
  gate = std::make_shared<Orvane28DrawRaceGate>(h.executor(), store, Orvane28SharedFactsEventLog::sinkFor(broken));
  h.run(gate->updateAvailableAccounts({kAlice}));
  EXPECT_EQ(offer("1002", "1,2,3"), RaceOfferOutcome::accepted);
  kit::replaceLogOutput(previous);
  kit::DiagnosticLogSwitch::setCurrent(level);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("drawRaceLogAppendFailed"), std::string::npos);
}

}  // namespace
}  // namespace orv::foundation
