// The collection engine at work, on virtual time over a keno source that follows the official
// schedule: the loop, the race, collect and emit, the recoveries, the catch-up and the upkeep.

#include <gtest/gtest.h>

#include <fstream>

#include "HistoryTestSupport.h"
#include "SlotKenoTransport.h"
#include "history/Orvane2HistoryBackup.h"
#include "history/Orvane2HistoryRuntime.h"
#include "kit/DiagnosticLog.h"
#include "kit/Json.h"
#include "kit/Sqlite.h"
#include "kit/VirtualClock.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

using Runtime = Orvane2HistoryRuntime;
using Kind = Runtime::IntegrityVerdict::Kind;

struct Logged {
  std::string event;
  mutable std::map<std::string, std::string> fields;
  double at = 0;  // seconds since 1970
};

// Vancouver wall time on 2025-06-10 (UTC−7).
kit::Instant june(int h, int m, double s = 0) {
  return kit::Instant::fromSecondsSince1970(1749513600.0 + 7 * 3600 + h * 3600 + m * 60 + s);
}

constexpr std::int64_t kAnchor = 1000;  // the period of 10:02:00 on 2025-06-10

class CollectionEngineTest : public ::testing::Test {
 protected:
  CollectionEngineTest() : previousLevel(kit::DiagnosticLogSwitch::current()) {
    kit::DiagnosticLogSwitch::setCurrent(kit::DiagnosticLogLevel::verbose);
    transport->cover(kAnchor - 600, kAnchor + 900);
  }
  ~CollectionEngineTest() override {
    if (engine) {
      await(engine->stop());
      clock.runUntilIdle();
    }
    engine.reset();
    clock.runUntilIdle();
    kit::DiagnosticLogSwitch::setCurrent(previousLevel);
  }

  std::filesystem::path root() const { return dir.path() / "history"; }

  std::shared_ptr<Runtime> make(Runtime::Publisher publisher = nullptr, Runtime::Authorization authorization = nullptr,
                                std::optional<Orvane2HistoryRuntimeConfig> config = std::nullopt) {
    auto made = Runtime::create(io.get_executor(), io.get_executor(), config.value_or(Orvane2HistoryRuntimeConfig(root())), transport, clock, std::move(publisher),
                                std::move(authorization));
    made->useStartSequence(sequence);
    return made;
  }

  template <class T>
  T await(asio::awaitable<T> op) {
    // Runs only what is ready: the engine's own sleepers keep the io_context busy for good.
    auto outcome = orv::test::spawn(io.get_executor(), std::move(op));
    clock.runUntilIdle();
    if (!outcome->done) throw std::logic_error("operation did not finish without the clock");
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
  }
  // Starts an operation and lets it run until it waits; the clock moves it on.
  template <class T>
  auto begin(asio::awaitable<T> op) {
    auto outcome = orv::test::spawn(io.get_executor(), std::move(op));
    clock.runUntilIdle();
    return outcome;
  }
  void advanceTo(kit::Instant wall) { clock.advance(kit::durationFromSeconds(wall.secondsSince(clock.now()))); }
  void advance(double seconds) { clock.advance(kit::durationFromSeconds(seconds)); }

  void store(std::vector<std::int64_t> periods) {
    std::vector<Orvane2HistoryRecord> records;
    for (auto p : periods) {
      auto r = test::drawRecord(p, static_cast<int>(p % 60) + 1, "seed", transport->slotOf(p));
      records.push_back(r);
    }
    await(engine->tempStore()->insert(records));
  }

  std::vector<Logged> events() const {
    std::vector<Logged> out;
    std::ifstream in(root() / "history-events.jsonl");
    for (std::string line; std::getline(in, line);) {
      const auto value = kit::json::parse(line);
      Logged event;
      for (const auto& [key, member] : value.asObject()) {
        if (key == "event") {
          event.event = member.asString();
        } else if (key == "at") {
          if (auto at = kit::Instant::parseIso8601(member.asString())) event.at = at->secondsSince1970;
        } else {
          event.fields[key] = member.asString();
        }
      }
      out.push_back(std::move(event));
    }
    return out;
  }
  std::vector<Logged> eventsNamed(std::string_view name) const {
    std::vector<Logged> out;
    for (auto& e : events()) {
      if (e.event == name) out.push_back(e);
    }
    return out;
  }
  std::vector<Logged> stage(std::string_view name, std::string_view stageName) const {
    std::vector<Logged> out;
    for (auto& e : eventsNamed(name)) {
      if (e.fields["stage"] == stageName) out.push_back(e);
    }
    return out;
  }
  // A field of the last event of that name ("" when there is none).
  std::string lastField(std::string_view name, const std::string& key) const {
    const auto found = eventsNamed(name);
    return found.empty() ? std::string() : found.back().fields[key];
  }
  std::optional<std::string> errorCode() {
    const auto info = await(engine->currentSnapshot()).lastErrorInfo;
    return info ? std::optional(info->code) : std::nullopt;
  }

  kit::DiagnosticLogLevel previousLevel;
  orv::test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io, june(10, 0)};
  std::shared_ptr<test::SlotKenoTransport> transport =
      std::make_shared<test::SlotKenoTransport>(clock, kAnchor, june(10, 2));
  double uptime = 5000;
  std::shared_ptr<Runtime::StartSequence> sequence =
      std::make_shared<Runtime::StartSequence>([this] { return uptime; });
  std::shared_ptr<Runtime> engine;
};

// --- start-up ---------------------------------------------------------------------------------------

TEST_F(CollectionEngineTest, IntegrityVerdictAttemptsAndPauses) {
  engine = make();
  // A healthy base: one check, however few attempts are asked for.
  EXPECT_EQ(await(engine->startupIntegrityVerdict(0)), Runtime::IntegrityVerdict::healthy());

  // Three checks that cannot run: unavailable after two pauses of 0.5 s.
  std::filesystem::remove(root() / "history.sqlite");
  const auto start = clock.monotonicNow();
  auto verdict = begin(engine->startupIntegrityVerdict());
  advance(0.49);
  EXPECT_FALSE(verdict->done);
  advance(0.51);
  ASSERT_TRUE(verdict->done);
  EXPECT_EQ(verdict->value->kind, Kind::unavailable);
  EXPECT_NE(verdict->value->detail.find("history.sqlite"), std::string::npos);
  EXPECT_DOUBLE_EQ(kit::toSeconds(clock.monotonicNow() - start), 1.0);

  // A throw, then a file that is no database: corrupt after one pause.
  auto second = begin(engine->startupIntegrityVerdict());
  std::filesystem::remove(root() / "history.sqlite-wal");
  std::filesystem::remove(root() / "history.sqlite-shm");
  std::ofstream(root() / "history.sqlite") << std::string(8192, 'x');
  advance(0.5);
  ASSERT_TRUE(second->done);
  EXPECT_EQ(*second->value, Runtime::IntegrityVerdict::corrupt());
}

TEST_F(CollectionEngineTest, EachLoopStartIsNumberedWithUptimeSinceTheFirst) {
  engine = make();
  store({kAnchor - 2, kAnchor - 1});
  engine->start();
  clock.runUntilIdle();
  auto other = make();
  uptime += 90.7;
  other->start();
  clock.runUntilIdle();
  const auto starts = eventsNamed("runtime_start");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].fields["seq"], "1");
  EXPECT_EQ(starts[0].fields["processUptimeSec"], "0");
  EXPECT_EQ(starts[1].fields["seq"], "2");
  EXPECT_EQ(starts[1].fields["processUptimeSec"], "90");
  EXPECT_EQ(starts[0].fields["pid"], std::to_string(::getpid()));
  await(other->stop());
}

TEST_F(CollectionEngineTest, ABaseEmptiedOrWithoutItsDrawsIsRefusedAtStartAndNeverStartedOver) {
  const auto base = root() / "history.sqlite";
  const auto backup = root() / "history-base-backup.sqlite";
  const auto bytesOf = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  engine = make();
  await(engine->baseStore()->insert(test::drawRecords(kAnchor - 20, kAnchor - 1)));
  Orvane2HistoryBackup::backup(base, backup);
  const auto kept = bytesOf(backup);
  await(engine->stop());
  engine.reset();
  clock.runUntilIdle();

  const std::vector<std::pair<std::string, std::function<void()>>> damages = {
      {"emptied to 0 bytes",
       [&] {
         for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(base.string() + suffix);
         std::ofstream(base).close();
       }},
      {"draws dropped",
       [&] {
         kit::sqlite::Database db = kit::sqlite::Database::open(base);
         db.exec("DROP TABLE draws");
       }},
  };
  for (const auto& [name, damage] : damages) {
    damage();
    const auto refusalsBefore = eventsNamed("integrity_check_failed").size();
    engine = make();
    engine->start();
    clock.runUntilIdle();
    EXPECT_FALSE(engine->loopRunning()) << name;
    const auto snap = await(engine->currentSnapshot());
    EXPECT_EQ(snap.status, Runtime::Status::error) << name;
    EXPECT_EQ(snap.lastError(), "基础库损坏，请从备份恢复（不静默创建空库）") << name;
    const auto refusals = eventsNamed("integrity_check_failed");
    ASSERT_EQ(refusals.size(), refusalsBefore + 1) << name;
    EXPECT_EQ(refusals.back().fields["reason"], "verdict_corrupt") << name;
    EXPECT_EQ(bytesOf(backup), kept) << name;
    await(engine->stop());
    engine.reset();
    clock.runUntilIdle();
  }
  // The base without its draws was never given a fresh empty table.
  EXPECT_FALSE(Orvane2HistoryBackup::drawCount(base));
}

TEST_F(CollectionEngineTest, ACorruptBaseEndsTheLoopAndStartDoesNothingUntilStop) {
  engine = make();
  std::filesystem::remove(root() / "history.sqlite-wal");
  std::filesystem::remove(root() / "history.sqlite-shm");
  std::ofstream(root() / "history.sqlite", std::ios::trunc) << std::string(8192, 'x');
  engine->start();
  clock.runUntilIdle();
  EXPECT_FALSE(engine->loopRunning());
  const auto snap = await(engine->currentSnapshot());
  EXPECT_EQ(snap.status, Runtime::Status::error);
  EXPECT_EQ(snap.lastError(), "基础库损坏，请从备份恢复（不静默创建空库）");
  ASSERT_EQ(eventsNamed("integrity_check_failed").size(), 1u);
  EXPECT_EQ(eventsNamed("integrity_check_failed")[0].fields["reason"], "verdict_corrupt");
  EXPECT_TRUE(eventsNamed("backfill_started").empty());
  engine->start();
  clock.runUntilIdle();
  EXPECT_EQ(eventsNamed("runtime_start").size(), 1u);
  await(engine->stop());
  const auto stops = stage("expected_recovery_lifecycle", "cancel");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].fields["hadTask"], "false");
  EXPECT_EQ(await(engine->currentSnapshot()).status, Runtime::Status::error);
}

// --- timing -----------------------------------------------------------------------------------------

TEST_F(CollectionEngineTest, LeadAndWarmUpFollowTheRoundTrip) {
  engine = make();
  EXPECT_DOUBLE_EQ(await(engine->currentLead()), 0.3);
  const auto target = clock.now().plus(10);
  auto wait = begin(engine->warmUpThenWait(target));
  advance(7.85);
  EXPECT_TRUE(transport->warmUps.empty());
  advance(0.1);  // 2.1 s before the target
  ASSERT_EQ(transport->warmUps.size(), 1u);
  EXPECT_NEAR(transport->warmUps[0].secondsSince(target), -2.1, 1e-6);
  EXPECT_FALSE(wait->done);
  advance(2.06);
  EXPECT_TRUE(wait->done);

  await(engine->setMeasuredRTT(0));
  EXPECT_DOUBLE_EQ(await(engine->currentLead()), 0.5);
  // 0.6 s ahead with a 0.5 s warm-up lead: too close to warm up.
  auto close = begin(engine->warmUpThenWait(clock.now().plus(0.6)));
  advance(0.6);
  EXPECT_TRUE(close->done);
  EXPECT_EQ(transport->warmUps.size(), 1u);
}

TEST_F(CollectionEngineTest, PendingStartupSlotIsTheSlotAfterTheNewestDrawWithinItsWindow) {
  engine = make();
  store({kAnchor});  // opened 10:02:00
  struct Case {
    kit::Instant at;
    std::optional<kit::Instant> expected;
  };
  for (const auto& c : {Case{june(10, 5, 29), std::nullopt}, Case{june(10, 5, 30), june(10, 5, 30)},
                        Case{june(10, 5, 50), std::nullopt}}) {
    advanceTo(c.at);
    EXPECT_EQ(await(engine->pendingStartupSlot()), c.expected) << c.at.secondsSince1970;
  }
}

// --- collect and emit -------------------------------------------------------------------------------

TEST_F(CollectionEngineTest, PlaceholderNumbersClearAtTheThirdPoll) {
  engine = make();
  auto sink = engine->newDraws();
  advanceTo(june(10, 2, 5));
  transport->passInvalidNumbers = true;
  transport->placeholderAnswers[kAnchor] = 3;  // the first answer and two polls show placeholders
  auto collected = begin(engine->collectAndEmit(kAnchor));
  advance(1.5);
  ASSERT_TRUE(collected->done);
  EXPECT_EQ(*collected->value, std::optional<std::int64_t>(kAnchor));
  const auto cleared = stage("latest_request_started", "placeholder_cleared");
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0].fields["attempts"], "3");
  EXPECT_EQ(cleared[0].fields["waitedMs"], "1500");
  EXPECT_NE(errorCode(), std::optional<std::string>("draw_format_invalid"));
  const auto got = sink.tryNext();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->source, "live");
  EXPECT_TRUE(await(engine->tempStore()->record(kAnchor)).has_value());
  EXPECT_EQ(await(engine->currentSnapshot()).latestPeriod, kAnchor);
}

TEST_F(CollectionEngineTest, FailuresAreClassifiedAndOnlyRaiseAnErrorWhileThePeriodIsUnknown) {
  engine = make();
  advanceTo(june(10, 2, 1));  // 1000 not published yet: the request refuses the older answer
  EXPECT_EQ(await(engine->collectAndEmit(kAnchor)), std::nullopt);
  EXPECT_EQ(errorCode(), "collect_waiting_current_draw");
  transport->failNext = true;
  EXPECT_EQ(await(engine->collectAndEmit(kAnchor)), std::nullopt);
  EXPECT_EQ(errorCode(), "collect_network_failed");
  const auto failed = eventsNamed("latest_request_failed");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].fields["reason"], "stale_period");
  EXPECT_EQ(failed[1].fields["reason"], "network");
  EXPECT_EQ(failed[1].fields["expected"], "1000");
}

TEST_F(CollectionEngineTest, APlaceholderWaitInsideTheRaceEndsAtTheWindowNotTwelveSecondsLater) {
  engine = make();
  store({kAnchor - 1});
  await(engine->refreshLiveFields());  // the snapshot knows 999
  transport->passInvalidNumbers = true;
  transport->placeholderAnswers[kAnchor] = 1000;
  advanceTo(june(10, 2, 15));
  auto race = begin(engine->raceCollectNewDraw(june(10, 2)));
  advance(4.9);
  EXPECT_TRUE(stage("validation_rejected", "nextdraw_first").empty());
  advance(0.6);  // the poll after slot + 20 s ends every attempt's wait
  const auto rejected = stage("validation_rejected", "nextdraw_first");
  ASSERT_FALSE(rejected.empty());
  for (const auto& line : rejected) EXPECT_GE(line.at, june(10, 2, 20).secondsSince1970);
  advance(30);
  ASSERT_TRUE(race->done);
  // The page still lists the draw with its real numbers: taken from there.
  const auto stored = await(engine->tempStore()->record(kAnchor));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->source, "live-latest-fallback");
  EXPECT_EQ(await(engine->currentSnapshot()).lastSource, "live");
  EXPECT_EQ(errorCode(), std::nullopt);  // the publication cleared "draw_format_invalid"
}

// --- the race ---------------------------------------------------------------------------------------

TEST_F(CollectionEngineTest, RaceAttemptsStartJustAfterTheSlotAndStopAtTheWindow) {
  engine = make();
  store({kAnchor - 1});
  await(engine->refreshLiveFields());
  transport->omitted.insert(kAnchor);
  const auto slot = june(10, 2);
  advanceTo(slot.plus(0.3));
  auto race = begin(engine->raceCollectNewDraw(slot));
  advance(25);
  ASSERT_TRUE(race->done);
  ASSERT_FALSE(transport->nextRequests.empty());
  const double first = transport->nextRequests.front().secondsSince(slot);
  EXPECT_GE(first, 1.0);
  EXPECT_LE(first, 1.2);
  for (const auto& at : transport->nextRequests) EXPECT_LT(at.secondsSince(slot), 20.0);
  EXPECT_LE(transport->nextRequests.size(), 28u);
  EXPECT_EQ(errorCode(), "collect_deadline");
  EXPECT_EQ(lastField("latest_request_failed", "reason"), "deadline");
}

TEST_F(CollectionEngineTest, AWonRaceStoresTheDrawOnceAndRacesDuringABreakDoNothing) {
  engine = make();
  store({kAnchor - 1});
  await(engine->refreshLiveFields());
  auto sink = engine->newDraws();
  const auto slot = june(10, 2);
  advanceTo(slot.plus(0.3));
  auto race = begin(engine->raceCollectNewDraw(slot));
  advance(5);
  ASSERT_TRUE(race->done);
  EXPECT_EQ(sink.tryNext()->period, kAnchor);
  EXPECT_FALSE(sink.tryNext());
  // Published 2 s after the slot: attempts at 1.0, 1.7 and 2.4 s.
  EXPECT_EQ(stage("latest_request_started", "realtime_probe").size(), 3u);
  EXPECT_EQ(eventsNamed("temporary_inserted").size(), 1u);

  advanceTo(june(10, 2).plus(86400 - 6 * 3600 + 10 * 60 - 2 * 60));  // 04:10 the next day
  const auto requests = transport->nextRequests.size();
  await(engine->raceCollectNewDraw(clock.now()));
  EXPECT_EQ(transport->nextRequests.size(), requests);
  const auto snap = await(engine->currentSnapshot());
  EXPECT_EQ(snap.status, Runtime::Status::officialBreak);
  EXPECT_EQ(snap.officialResumeAt, snap.nextDrawAt);
  EXPECT_EQ(lastField("official_break_skipped", "reason"), "official_break");
}

// --- recoveries -------------------------------------------------------------------------------------

TEST_F(CollectionEngineTest, ClockRecoveryLooksOnlyOnceTheSlotIsAMinutePast) {
  engine = make();
  store({kAnchor});
  transport->omitted.insert(kAnchor + 1);
  advanceTo(june(10, 6, 29));
  await(engine->checkClockRecovery());
  EXPECT_TRUE(stage("expected_recovery_lifecycle", "clock_missing").empty());
  advance(1);
  auto check = begin(engine->checkClockRecovery());
  const auto missing = stage("expected_recovery_lifecycle", "clock_missing");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].fields["expected"], "1001");
  advance(200);
  ASSERT_TRUE(check->done);
}

TEST_F(CollectionEngineTest, AKnownAbsentPeriodDoesNotHoldTheClockRecovery) {
  engine = make();
  store({kAnchor, kAnchor + 2});
  await(engine->tempStore()->recordKnownAbsent({kAnchor + 1}, "backfill-official-gap"));
  transport->omitted.insert(kAnchor + 1);
  transport->omitted.insert(kAnchor + 3);
  advanceTo(transport->slotOf(kAnchor + 3).plus(61));
  auto check = begin(engine->checkClockRecovery());
  const auto missing = stage("expected_recovery_lifecycle", "clock_missing");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].fields["expected"], "1003");  // walked past 1001 and 1002
  advance(200);
  ASSERT_TRUE(check->done);
}

TEST_F(CollectionEngineTest, RecoveryRequestsEndBeforeTheDailyBreak) {
  engine = make();
  const auto lastSlot = june(3, 56, 30).plus(86400);  // the day's last slot, 2025-06-11 03:56:30
  advanceTo(lastSlot.plus(-1));
  store({kAnchor});
  transport->pageDelay = 10;
  advanceTo(june(3, 59, 58).plus(86400));
  auto recovery = begin(engine->recoverExpectedDraw(kAnchor + 1));
  ASSERT_EQ(stage("expected_recovery_lifecycle", "request").size(), 1u);
  advance(1.9);
  EXPECT_FALSE(recovery->done);
  advance(0.1);  // the limit is the 2 s left before the break, not 5 s
  ASSERT_TRUE(recovery->done);
  EXPECT_EQ(lastField("expected_recovery_lifecycle", "reason"), "official_pause");
  EXPECT_EQ(transport->pageRequests.size(), 1u);

  // A period that never shows: a request every 2 s or so until the 150 s budget is spent. A second
  // call meanwhile returns at once without a line.
  advanceTo(june(10, 9, 1).plus(86400));
  transport->omitted.insert(kAnchor + 500);
  transport->pageDelay = 0;
  auto first = begin(engine->recoverExpectedDraw(kAnchor + 500));
  const auto lines = events().size();
  await(engine->recoverExpectedDraw(kAnchor + 500));
  EXPECT_EQ(events().size(), lines);
  advance(149);
  EXPECT_FALSE(first->done);
  advance(4);
  ASSERT_TRUE(first->done);
  EXPECT_EQ(lastField("expected_recovery_lifecycle", "reason"), "retry_budget_exhausted");
  EXPECT_GE(stage("latest_request_started", "expected_draw_retry").size(), 70u);
}

// --- catch-up ---------------------------------------------------------------------------------------

TEST_F(CollectionEngineTest, GapScanStartsAtTheLowestStoredPeriodOrTheKeptDays) {
  struct Case {
    std::int64_t ceiling;
    std::int64_t keepDays;
    std::int64_t lower;
  };
  for (const auto& c : {Case{2000, 3, 795}, Case{2000, 0, 1599}, Case{500, 3, 1}, Case{5000, 3, 3795}}) {
    engine = make(nullptr, nullptr, Orvane2HistoryRuntimeConfig(root(), 250, 30, c.keepDays));
    EXPECT_EQ(await(engine->gapScanLowerBound(c.ceiling)), c.lower) << c.ceiling << " " << c.keepDays;
  }
  store({4200});
  EXPECT_EQ(await(engine->gapScanLowerBound(9000)), 4200);
}

TEST_F(CollectionEngineTest, RefusedStartupPublicationsAreRetriedThreeTimesThreeSecondsApart) {
  engine = make([](Orvane2HistoryRecord) -> asio::awaitable<bool> { co_return false; });
  advanceTo(june(10, 3));  // 150 s to the next draw: no late refresh
  const auto start = clock.now();
  auto catchup = begin(engine->startupCatchup(clock.now()));
  advance(10);
  ASSERT_TRUE(catchup->done);
  const auto retries = eventsNamed("latest_publish_invalid_numbers");
  ASSERT_EQ(retries.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(retries[i].fields["source"], "backfill_retry_" + std::to_string(i + 1));
  ASSERT_EQ(transport->nextRequests.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(transport->nextRequests[i].secondsSince(start), 3.0 * i);
  EXPECT_EQ(eventsNamed("backfill_started").size(), 1u);
  EXPECT_EQ(await(engine->currentSnapshot()).status, Runtime::Status::running);
}

TEST_F(CollectionEngineTest, CatchUpFailureAndBreak) {
  engine = make();
  advanceTo(june(10, 3));
  transport->failNext = true;
  await(engine->startupCatchup(clock.now()));
  EXPECT_EQ(lastField("backfill_failed", "stage"), "startup");
  EXPECT_EQ(await(engine->currentSnapshot()).lastError(), "启动补缺失败（可重试，下一轮巡查会自动重扫）");
  EXPECT_EQ(await(engine->currentSnapshot()).status, Runtime::Status::running);
  EXPECT_TRUE(eventsNamed("backfill_started").empty());

  const auto requests = transport->nextRequests.size();
  await(engine->startupCatchup(june(4, 10)));
  EXPECT_EQ(transport->nextRequests.size(), requests);
  const auto snap = await(engine->currentSnapshot());
  EXPECT_EQ(snap.status, Runtime::Status::officialBreak);
  EXPECT_EQ(snap.officialResumeAt, june(4, 33));
}

// --- gap healing and the tick -----------------------------------------------------------------------

TEST_F(CollectionEngineTest, GapHealingFillsTheMissingPeriodsFromTheFirstOne) {
  engine = make();
  transport->cover(1, 10);
  // Periods 1..10 on the slots ending at 10:02:00 of the test day.
  transport = std::make_shared<test::SlotKenoTransport>(clock, 10, june(10, 2));
  transport->cover(1, 10);
  engine = make();
  std::vector<std::int64_t> present{1, 2, 3, 4, 6, 8, 10};
  store(present);
  advanceTo(june(10, 3));
  await(engine->healGaps());
  const auto gaps = eventsNamed("gap_detected");
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0].fields["from"], "5");
  EXPECT_EQ(gaps[0].fields["count"], "3");
  EXPECT_TRUE(await(engine->twoLayer()->missingPeriods(1, 10)).empty());

  EXPECT_EQ(await(engine->backfillNow(june(4, 10))), Runtime::BackfillNowOutcome::skippedOfficialBreak(june(4, 33)));
  EXPECT_EQ(stage("official_break_skipped", "backfill_now").size(), 1u);
  EXPECT_EQ(await(engine->backfillNow()), Runtime::BackfillNowOutcome::performed());
}

// --- backup -----------------------------------------------------------------------------------------

TEST_F(CollectionEngineTest, BackupFailuresBackOffAndTheThirdIsADataError) {
  engine = make();
  EXPECT_DOUBLE_EQ(await(engine->backupRetryDelay()), 1800);
  const std::vector<double> delays{1800, 3600, 7200, 14400, 21600, 21600};
  for (std::size_t i = 0; i < delays.size(); ++i) {
    await(engine->finishBackup(Runtime::BackupOutcome::failed, "disk full"));
    EXPECT_DOUBLE_EQ(await(engine->backupRetryDelay()), delays[i]) << i;
    if (i == 2) {
      const auto info = await(engine->currentSnapshot()).lastErrorInfo;
      EXPECT_EQ(info->severity, Runtime::ErrorSeverity::data);
      EXPECT_EQ(info->message, "基础库备份连续 3 次失败（旧备份已保护，需排查磁盘/权限）");
    }
  }
  EXPECT_EQ(eventsNamed("backup_failed")[1].fields["streak"], "2");
  EXPECT_EQ(eventsNamed("backup_failed")[1].fields["detail"], "disk full");
}

TEST_F(CollectionEngineTest, RealBackupsSucceedAndFailForRealAndRunOnePerInterval) {
  // A backup path whose parent is a regular file.
  std::ofstream(dir.path() / "plain") << "x";
  Orvane2HistoryRuntimeConfig config(root());
  config.backupPath = dir.path() / "plain" / "backup.sqlite";
  engine = make(nullptr, nullptr, config);
  store({kAnchor});
  await(engine->scheduleBackupIfDue(clock.now()));
  clock.runUntilIdle();
  EXPECT_FALSE(await(engine->backupRunning()));
  EXPECT_EQ(errorCode(), "backup_failed");
  EXPECT_EQ(await(engine->counters()).backupFailureStreak, 1);
  // Within the retry delay nothing starts.
  advance(1799);
  await(engine->scheduleBackupIfDue(clock.now()));
  clock.runUntilIdle();
  EXPECT_EQ(eventsNamed("backup_failed").size(), 1u);

  // A good path: the backup succeeds, clears the error and is not due again for a week.
  await(engine->stop());
  engine.reset();
  engine = make();
  advance(1);
  await(engine->scheduleBackupIfDue(clock.now()));
  clock.runUntilIdle();
  EXPECT_TRUE(std::filesystem::exists(root() / "history-base-backup.sqlite"));
  EXPECT_EQ(await(engine->counters()).backupFailureStreak, 0);
  const auto names = events();
  EXPECT_EQ(names[names.size() - 2].event, "integrity_check_passed");
  EXPECT_EQ(names.back().event, "backup_completed");

  // A corrupt base: the old backup stays, a data error, one more failure.
  const auto backupBytes = std::filesystem::file_size(root() / "history-base-backup.sqlite");
  advance(7 * 86400);
  std::filesystem::remove(root() / "history.sqlite-wal");
  std::filesystem::remove(root() / "history.sqlite-shm");
  std::ofstream(root() / "history.sqlite", std::ios::trunc) << std::string(8192, 'x');
  await(engine->scheduleBackupIfDue(clock.now()));
  clock.runUntilIdle();
  EXPECT_EQ(errorCode(), "backup_integrity_failed");
  EXPECT_EQ(stage("integrity_check_failed", "backup").size(), 1u);
  EXPECT_EQ(await(engine->counters()).backupFailureStreak, 1);
  EXPECT_EQ(std::filesystem::file_size(root() / "history-base-backup.sqlite"), backupBytes);
}

}  // namespace
}  // namespace orv::history

namespace orv::history {
namespace {

// --- the loop over whole days -----------------------------------------------------------------------

class CollectionDayTest : public CollectionEngineTest {
 protected:
  static constexpr double kNov1Utc = 1761955200;  // 2025-11-01T00:00:00Z
  void runTo(kit::Instant end) {
    while (clock.now() < end) advance(std::min(60.0, end.secondsSince(clock.now())));
  }
};

TEST_F(CollectionDayTest, ABusinessDayWithARepeatedHourDeliversEveryPeriodOnceInOrder) {
  // 04:20 PDT on 2025-11-01, inside the break; the day's first draw at 04:33 PDT is period 5000.
  clock.setWallTime(kit::Instant::fromSecondsSince1970(kNov1Utc + 11 * 3600 + 20 * 60));
  const auto firstSlot = kit::Instant::fromSecondsSince1970(kNov1Utc + 11 * 3600 + 33 * 60);
  transport = std::make_shared<test::SlotKenoTransport>(clock, 5000, firstSlot);
  transport->cover(4990, 5500);
  engine = make();
  auto sink = engine->newDraws();
  engine->start();
  clock.runUntilIdle();
  // 04:00 PST on 2025-11-02: the business day is over.
  runTo(kit::Instant::fromSecondsSince1970(kNov1Utc + 86400 + 12 * 3600 + 1));

  const foundation::Orvane28OfficialDrawSchedule schedule;
  const auto slots = schedule.businessDaySlotCount("2025-11-01");
  ASSERT_GT(slots, 350);
  std::vector<std::int64_t> delivered;
  while (auto draw = sink.tryNext()) delivered.push_back(draw->period);
  // The first race, for "any period", takes the previous day's last draw a second before 5000 is out.
  EXPECT_EQ(delivered, test::span(4999, 5000 + slots - 1));
  EXPECT_EQ(test::periodsOf(await(engine->tempStore()->records(4990, 5500))), test::span(4999, 5000 + slots - 1));
  std::map<std::string, int> reasons;
  for (auto& e : eventsNamed("official_break_skipped")) {
    ++reasons[e.fields["reason"]];
  }
  // Held before the repeated hour and before the daily break; the repeated hour itself is waited out.
  EXPECT_EQ(reasons["pre_pause_hold"], 2);
  EXPECT_EQ(reasons["dst_fallback"], 1);
  EXPECT_EQ(stage("latest_request_failed", "deadline").size(), 0u);
  EXPECT_EQ(await(engine->currentSnapshot()).lastError(), std::nullopt);
}

TEST_F(CollectionDayTest, AnIterationInsideTheRepeatedHourWaitsAsDstFallback) {
  // 01:30 PST on 2025-11-02, the second pass through 01:00-02:00.
  clock.setWallTime(kit::Instant::fromSecondsSince1970(kNov1Utc + 86400 + 9 * 3600 + 30 * 60));
  engine = make();
  engine->start();
  clock.runUntilIdle();
  const auto skipped = eventsNamed("official_break_skipped");
  ASSERT_FALSE(skipped.empty());
  EXPECT_EQ(skipped.back().fields["reason"], "dst_fallback");
  EXPECT_EQ(await(engine->currentSnapshot()).status, Runtime::Status::officialBreak);
}

TEST_F(CollectionDayTest, TheLoopHoldsBeforeTheBreakAndRacesTheFirstDrawAfterIt) {
  transport->cover(kAnchor - 300, kAnchor + 300);
  advanceTo(june(3, 58).plus(86400));  // after the last slot of the business day
  engine = make();
  store({kAnchor + 50});
  engine->start();
  advance(10);  // the catch-up's late look for a newer draw
  auto holds = eventsNamed("official_break_skipped");
  ASSERT_FALSE(holds.empty());
  EXPECT_EQ(holds.back().fields["reason"], "pre_pause_hold");
  EXPECT_EQ(holds.back().fields["stage"], "run_loop");
  advanceTo(june(4, 0).plus(86400));
  auto snap = await(engine->currentSnapshot());
  EXPECT_EQ(snap.status, Runtime::Status::officialBreak);
  EXPECT_EQ(snap.officialResumeAt, june(4, 33).plus(86400));
  EXPECT_EQ(snap.nextDrawAt, june(4, 33).plus(86400));
  EXPECT_EQ(lastField("official_break_skipped", "reason"), "official_break");
  advanceTo(june(4, 33, 10).plus(86400));
  snap = await(engine->currentSnapshot());
  EXPECT_EQ(snap.status, Runtime::Status::running);
  EXPECT_EQ(snap.officialResumeAt, std::nullopt);
  EXPECT_EQ(lastField("official_break_resumed", "slot"), "2025-06-11T19:33:00+08:00");
}

TEST_F(CollectionDayTest, ADrawPublishedLateIsStoredByTheClockRecovery) {
  engine = make();
  store({kAnchor - 2, kAnchor - 1});
  transport->lateBy[kAnchor] = 25;  // after the race's 20 s window
  auto sink = engine->newDraws();
  engine->start();
  clock.runUntilIdle();
  const auto slot = june(10, 2);
  advanceTo(slot.plus(60 + 150));
  const auto stored = await(engine->tempStore()->record(kAnchor));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->source, "backfill-target");
  EXPECT_EQ(stage("expected_recovery_lifecycle", "clock_missing").size(), 1u);
  EXPECT_EQ(stage("backfill_completed", "expected_draw").size(), 1u);
  std::vector<std::int64_t> delivered;
  while (auto draw = sink.tryNext()) delivered.push_back(draw->period);
  EXPECT_EQ(delivered, (std::vector<std::int64_t>{kAnchor - 1, kAnchor}));  // the first from the catch-up
}

}  // namespace
}  // namespace orv::history

#include <signal.h>
#include <sys/wait.h>

namespace orv::history {
namespace {

// The engine killed after it has handed a draw out and before it has stored it: the restarted
// engine's catch-up stores it.
TEST_F(CollectionEngineTest, ADrawPublishedButNotStoredWhenKilledIsStoredAfterARestart) {
  advanceTo(june(10, 2, 5));
  const auto marker = dir.path() / "published";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    engine = make([marker](Orvane2HistoryRecord record) -> asio::awaitable<bool> {
      std::ofstream(marker) << record.period;
      ::raise(SIGKILL);
      co_return true;
    });
    auto attempt = orv::test::spawn(io.get_executor(), engine->collectAndEmit(kAnchor));
    clock.runUntilIdle();
    ::_exit(3);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(marker));

  engine = make();
  EXPECT_FALSE(await(engine->tempStore()->record(kAnchor)).has_value());
  auto catchup = begin(engine->startupCatchup(clock.now()));
  advance(10);  // with more than 185 s to the next draw it looks again after 6 s
  ASSERT_TRUE(catchup->done);
  const auto stored = await(engine->tempStore()->record(kAnchor));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->source, "startup");
}

}  // namespace
}  // namespace orv::history

namespace orv::history {
namespace {

TEST_F(CollectionEngineTest, StopCancelsTheTasksAndStartRunsAFreshLoop) {
  engine = make();
  store({kAnchor - 2, kAnchor - 1});
  engine->start();
  engine->start();
  clock.runUntilIdle();
  EXPECT_TRUE(engine->loopRunning());
  await(engine->stop());
  clock.runUntilIdle();
  EXPECT_FALSE(engine->loopRunning());
  EXPECT_EQ(stage("expected_recovery_lifecycle", "cancel").back().fields["hadTask"], "true");
  const auto requests = transport->nextRequests.size();
  advance(600);  // nothing runs after stop
  EXPECT_EQ(transport->nextRequests.size(), requests);
  engine->start();
  clock.runUntilIdle();
  EXPECT_EQ(eventsNamed("runtime_start").size(), 2u);
}

TEST_F(CollectionEngineTest, ATickDuringTheBreakOnlyNotesItAndAFailedRestorePassesItsErrorOn) {
  engine = make();
  await(engine->collectTick(june(4, 10)));
  EXPECT_TRUE(transport->nextRequests.empty());
  EXPECT_EQ(lastField("official_break_skipped", "stage"), "collect_tick");
  EXPECT_EQ(await(engine->currentSnapshot()).status, Runtime::Status::officialBreak);

  EXPECT_ANY_THROW(await(engine->restoreFromBackup()));
  const auto names = events();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2].event, "restore_started");
  EXPECT_EQ(names.back().event, "restore_failed");
  EXPECT_TRUE(eventsNamed("backfill_started").empty());
}

}  // namespace
}  // namespace orv::history
