#include "history/Orvane2BackfillCoordinator.h"

#include <gtest/gtest.h>

#include <boost/asio/cancellation_signal.hpp>

#include <fstream>

#include "HistoryTestSupport.h"
#include "InProcessBCLCTransport.h"
#include "history/Orvane2EngineClock.h"
#include "kit/Files.h"
#include "kit/Http.h"
#include "kit/Sqlite.h"
#include "kit/VirtualClock.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

using namespace std::chrono_literals;
using Cursor = Orvane2BackfillCoordinator::Cursor;

std::vector<std::int64_t> downFrom(std::int64_t high, std::int64_t low) {
  std::vector<std::int64_t> periods;
  for (auto p = high; p >= low; --p) periods.push_back(p);
  return periods;
}

class Orvane2BackfillCoordinatorTest : public ::testing::Test {
 protected:
  Orvane2BackfillCoordinatorTest()
      : transport(std::make_shared<test::InProcessBCLCTransport>(clock)),
        store(Orvane2HistoryStore::open(io.get_executor(), dir.path() / "history-temp.sqlite")) {}

  std::filesystem::path cursorPath() const { return dir.path() / "history-backfill-cursor.json"; }

  std::unique_ptr<Orvane2BackfillCoordinator> coordinator(std::int64_t pageSize = 250, bool withCursorFile = true) {
    return std::make_unique<Orvane2BackfillCoordinator>(
        io.get_executor(), clock, store, Orvane2BCLCClient(transport), pageSize, 30.0, [this] { return toPause; },
        nullptr, withCursorFile ? std::optional(cursorPath()) : std::nullopt);
  }

  // Runs a backfill on the virtual clock, advancing it until the run ends.
  Orvane2BackfillSummary run(Orvane2BackfillCoordinator& c, std::int64_t latest, std::optional<std::int64_t> known) {
    auto outcome = orv::test::spawn(io.get_executor(), c.backfill(latest, known, [this] { return toDraw; }));
    clock.runUntilIdle();
    for (int i = 0; i < 100 && !outcome->done; ++i) clock.advance(1s);
    if (!outcome->done) throw std::logic_error("backfill did not end");
    if (outcome->error) std::rethrow_exception(outcome->error);
    return *outcome->value;
  }

  template <class T>
  T await(asio::awaitable<T> op) {
    return test::await(io, std::move(op));
  }

  std::optional<std::string> cursorFile() const { return kit::readFileIfPresent(cursorPath(), 4096); }

  orv::test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  std::shared_ptr<test::InProcessBCLCTransport> transport;
  std::shared_ptr<Orvane2HistoryStore> store;
  double toPause = 3600;
  double toDraw = 200;
};

TEST_F(Orvane2BackfillCoordinatorTest, RowsGoInAndTheOfficialListsGapsAreMarked) {
  transport->list({105, 104, 101});
  auto c = coordinator();
  const auto summary = run(*c, 110, 99);
  EXPECT_EQ(summary, (Orvane2BackfillSummary{100, 110, 2, 3, 2, false, false, false, false}));
  EXPECT_EQ(transport->pageRequests, (std::vector<std::pair<int, int>>{{250, 0}, {250, 3}}));
  EXPECT_TRUE(await(store->isKnownAbsent(102)));
  EXPECT_TRUE(await(store->isKnownAbsent(103)));
  EXPECT_FALSE(await(store->isKnownAbsent(100)));  // beyond the page
  EXPECT_EQ(await(store->record(104))->source, "backfill");
  EXPECT_EQ(cursorFile(), std::nullopt);  // cleared by the empty page
  EXPECT_EQ(await(c->currentCursor()), std::nullopt);

  // Nothing missing: no page, no cursor.
  transport->pageRequests.clear();
  EXPECT_EQ(run(*c, 99, 99), (Orvane2BackfillSummary{100, 99, 0, 0, 0, true}));
  EXPECT_TRUE(transport->pageRequests.empty());
  EXPECT_EQ(cursorFile(), std::nullopt);
}

TEST_F(Orvane2BackfillCoordinatorTest, ADamagedRowIsFetchedAgainAndReplaced) {
  transport->list(downFrom(110, 100));
  auto c = coordinator();
  run(*c, 110, 99);
  const auto good = await(store->record(105));
  ASSERT_TRUE(good);
  {
    kit::sqlite::Database db = kit::sqlite::Database::open(dir.path() / "history-temp.sqlite");
    db.exec("UPDATE draws SET raw20 = '1,2,3' WHERE period = 105");
  }
  EXPECT_EQ(await(store->record(105)), std::nullopt);
  EXPECT_EQ(await(store->missingPeriods(100, 110)), std::vector<std::int64_t>{105});

  transport->pageRequests.clear();
  const auto again = run(*c, 110, 99);
  EXPECT_FALSE(transport->pageRequests.empty());
  EXPECT_EQ(again.inserted, 1);
  EXPECT_EQ(await(store->record(105)), good);
  EXPECT_TRUE(await(store->missingPeriods(100, 110)).empty());
}

TEST_F(Orvane2BackfillCoordinatorTest, AShortPageMovesTheOffsetByWhatItHeldAndACompleteRunSaysSo) {
  transport->list(downFrom(600, 300));
  auto c = coordinator();
  // The store is empty and nothing is known: the range is the latest period alone.
  EXPECT_EQ(run(*c, 600, std::nullopt), (Orvane2BackfillSummary{600, 600, 1, 1, 0, true}));

  transport->pageRequests.clear();
  transport->draws.erase(transport->draws.begin() + 180, transport->draws.begin() + 181);  // 420 is absent
  auto big = coordinator(250);
  // Pages of 250 asked; the service holds 180 on the first page when the list is cut short there.
  auto rows = transport->draws;
  transport->draws.assign(rows.begin(), rows.begin() + 180);
  const auto first = run(*big, 600, 400);
  EXPECT_EQ(transport->pageRequests, (std::vector<std::pair<int, int>>{{250, 0}, {250, 180}}));
  EXPECT_FALSE(first.complete);
  transport->draws = rows;
  transport->pageRequests.clear();
  const auto second = run(*big, 600, 400);
  EXPECT_TRUE(second.complete);
  EXPECT_EQ(second.officialGaps, 1);
  EXPECT_TRUE(await(store->isKnownAbsent(420)));
}

TEST_F(Orvane2BackfillCoordinatorTest, TheGateAndSlowPagesLeaveTheTimeToLiveCollection) {
  transport->list(downFrom(110, 90));
  auto c = coordinator();
  toDraw = 25;  // less than the 30 s gate before the next draw
  auto summary = run(*c, 110, 99);
  EXPECT_TRUE(summary.yieldedToLive);
  EXPECT_FALSE(summary.yieldedForOfficialPause);
  EXPECT_EQ(summary.fetchedPages, 0);
  EXPECT_EQ(cursorFile(), R"({"from":100,"latest":110,"offset":0})");
  EXPECT_EQ(yieldReason(summary), "gate");

  toDraw = 200;
  toPause = 30;  // the pause within the gate, though the draw is further
  summary = run(*c, 110, 99);
  EXPECT_TRUE(summary.yieldedForOfficialPause);
  EXPECT_EQ(yieldReason(summary), "official_pause");

  // A page slower than the time left (capped at 45 s) ends the run; nothing of it is stored.
  toPause = 3600;
  toDraw = 500;
  transport->pageDelaySeconds = 60;
  const auto started = clock.monotonicNow();
  summary = run(*c, 110, 99);
  EXPECT_EQ(clock.monotonicNow() - started, 45s);
  EXPECT_TRUE(summary.pageTimedOut);
  EXPECT_TRUE(summary.yieldedToLive);
  EXPECT_EQ(summary.fetchedPages, 0);
  EXPECT_EQ(await(store->count()), 0);
  EXPECT_EQ(yieldReason(summary), "page_timeout");
}

TEST_F(Orvane2BackfillCoordinatorTest, ARunResumesOneRowAboveTheSavedCursor) {
  transport->list(downFrom(120, 100));
  struct Case {
    std::string file;
    std::int64_t latest;
    int firstOffset;
  };
  const std::vector<Case> cases = {
      {R"({"offset":5,"latest":110,"from":100})", 110, 4},
      {R"({"from":100,"latest":110,"offset":0})", 112, 0},
      {R"({"from":101,"latest":110,"offset":5})", 110, 0},  // from above the new from
      {R"({"from":100,"latest":111,"offset":5})", 110, 0},  // latest above the new latest
      {R"({"from":100,"latest":110})", 110, 0},             // not a cursor
      {"not json", 110, 0},
  };
  for (const auto& c : cases) {
    std::ofstream(cursorPath(), std::ios::trunc) << c.file;
    transport->pageRequests.clear();
    auto coordinatorUnderTest = coordinator(3);
    (void)run(*coordinatorUnderTest, c.latest, 99);
    ASSERT_FALSE(transport->pageRequests.empty());
    EXPECT_EQ(transport->pageRequests.front().second, c.firstOffset) << c.file;
  }

  // Without a cursor file nothing is read or written.
  std::filesystem::remove(cursorPath());
  auto memoryOnly = coordinator(3, false);
  toDraw = 10;
  (void)run(*memoryOnly, 110, 99);
  EXPECT_EQ(await(memoryOnly->currentCursor()), (Cursor{100, 110, 0}));
  EXPECT_FALSE(std::filesystem::exists(cursorPath()));
}

TEST_F(Orvane2BackfillCoordinatorTest, BadRowsAndConflictsEndTheRun) {
  transport->list({105, 104, 103});
  transport->draws[1].numbers[0] = 81;
  auto c = coordinator();
  EXPECT_THROW(run(*c, 110, 99), Orvane2ConverterFailure);
  EXPECT_EQ(await(store->count()), 0);
  EXPECT_EQ(await(c->currentCursor()), (Cursor{100, 110, 0}));  // kept for the next run

  transport->list({105, 104, 103});
  await(store->insert({test::drawRecord(104, 30)}));
  try {
    (void)run(*c, 110, 99);
    ADD_FAILURE() << "expected a conflict";
  } catch (const Orvane2HistoryWriteConflict& conflict) {
    EXPECT_EQ(conflict, Orvane2HistoryWriteConflict({104}, "backfill"));
  }
  EXPECT_TRUE(await(store->record(105)));  // the page's other rows are written
}

TEST_F(Orvane2BackfillCoordinatorTest, CancellingTheCallerStopsAPendingPage) {
  transport->list({105, 104, 103});
  transport->pageDelaySeconds = 30;
  auto c = coordinator();
  asio::cancellation_signal signal;
  auto outcome = orv::test::spawn(io.get_executor(), c->backfill(110, 99, [this] { return toDraw; }), signal);
  clock.advance(1s);
  signal.emit(asio::cancellation_type::all);
  clock.runUntilIdle();
  ASSERT_TRUE(outcome->done);
  EXPECT_TRUE(outcome->aborted());
  EXPECT_TRUE(isCancellation(outcome->error, false));
  clock.advance(60s);
  EXPECT_EQ(await(store->count()), 0);
  EXPECT_EQ(await(c->currentCursor()), (Cursor{100, 110, 0}));
}

// The engine's clock helpers on the official schedule.
TEST(Orvane2EngineClockTest, NextDrawPausesAndTimestamps) {
  const foundation::Orvane28OfficialDrawSchedule schedule;
  const double june10 = 1749513600;  // 2025-06-10T00:00:00Z; Vancouver is UTC−7
  const auto vancouver = [&](int h, int m, int s) { return kit::Instant{june10 + 7 * 3600 + h * 3600 + m * 60 + s}; };

  EXPECT_EQ(nextDrawAt(schedule, vancouver(12, 1, 0)), vancouver(12, 4, 30));
  EXPECT_EQ(nextDrawAt(schedule, vancouver(12, 1, 1)), vancouver(12, 4, 30));
  EXPECT_DOUBLE_EQ(secondsToNextDraw(schedule, vancouver(12, 1, 1)), 209);
  EXPECT_EQ(officialPause(schedule, vancouver(4, 31, 0)), (Orvane2OfficialPause{vancouver(4, 33, 0), "official_break"}));
  EXPECT_EQ(officialPause(schedule, vancouver(12, 0, 0)), std::nullopt);
  EXPECT_DOUBLE_EQ(secondsToOfficialPause(schedule, vancouver(4, 10, 0)), 0);
  EXPECT_DOUBLE_EQ(secondsToOfficialPause(schedule, vancouver(3, 50, 0)), 600);

  const kit::Instant repeated{1762075800};  // 2025-11-02 01:30 PST, the second 01:30 of the night
  const auto pause = officialPause(schedule, repeated);
  ASSERT_TRUE(pause);
  EXPECT_EQ(pause->reason, "dst_fallback");
  EXPECT_GE(pause->resume, kit::Instant{1762077600});  // not before 02:00 PST

  EXPECT_EQ(isoTimestamp(kit::Instant{1704067200}), "2024-01-01T08:00:00+08:00");

  Orvane2BackfillSummary both;
  both.yieldedForOfficialPause = true;
  both.pageTimedOut = true;
  EXPECT_EQ(yieldReason(both), "official_pause");
}

TEST(Orvane2EngineClockTest, CancellationIsToldFromOtherErrors) {
  const auto aborted = std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted));
  const auto timedOut = std::make_exception_ptr(BCLCURLError(BCLCURLErrorCode::timedOut));
  EXPECT_TRUE(isCancellation(aborted, false));
  EXPECT_TRUE(isCancellation(std::make_exception_ptr(BCLCURLError(BCLCURLErrorCode::cancelled)), false));
  EXPECT_TRUE(isCancellation(
      std::make_exception_ptr(kit::http::HttpError(kit::http::HttpErrorCode::cancelled, "stopped")), false));
  EXPECT_FALSE(isCancellation(timedOut, false));
  EXPECT_TRUE(isCancellation(timedOut, true));  // any error once the caller is cancelled
  EXPECT_FALSE(isCancellation(nullptr, true));
}

}  // namespace
}  // namespace orv::history
