#include "history/Orvane2HistoryRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "HistoryTestSupport.h"
#include "InProcessBCLCTransport.h"
#include "kit/DiagnosticLog.h"
#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "kit/Sqlite.h"
#include "kit/VirtualClock.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

using Runtime = Orvane2HistoryRuntime;
using RuntimeSeverity = Runtime::ErrorSeverity;

struct LoggedEvent {
  std::string event;
  std::map<std::string, std::string> fields;
};

class Orvane2HistoryRuntimeTest : public ::testing::Test {
 protected:
  Orvane2HistoryRuntimeTest() : previousLevel(kit::DiagnosticLogSwitch::current()) {
    kit::DiagnosticLogSwitch::setCurrent(kit::DiagnosticLogLevel::verbose);
  }
  ~Orvane2HistoryRuntimeTest() override {
    engine.reset();
    kit::DiagnosticLogSwitch::setCurrent(previousLevel);
  }

  std::filesystem::path root() const { return dir.path() / "users" / "u1" / "history"; }

  std::shared_ptr<Runtime> make(Runtime::Publisher publisher = nullptr, Runtime::Authorization authorization = nullptr) {
    return Runtime::create(io.get_executor(), io.get_executor(), Orvane2HistoryRuntimeConfig(root()), transport, clock,
                           std::move(publisher), std::move(authorization));
  }

  template <class T>
  T await(asio::awaitable<T> op) {
    return test::await(io, std::move(op));
  }

  std::vector<LoggedEvent> events() const {
    std::vector<LoggedEvent> out;
    std::ifstream in(root() / "history-events.jsonl");
    for (std::string line; std::getline(in, line);) {
      const auto value = kit::json::parse(line);
      LoggedEvent event;
      for (const auto& [key, member] : value.asObject()) {
        if (key == "event") {
          event.event = member.asString();
        } else if (key != "at") {
          event.fields[key] = member.asString();
        }
      }
      out.push_back(std::move(event));
    }
    return out;
  }
  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto& e : events()) names.push_back(e.event);
    return names;
  }

  kit::DiagnosticLogLevel previousLevel;
  orv::test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io, kit::Instant{1749582060}};  // 2025-06-10 12:01:00 Vancouver, an official slot
  std::shared_ptr<test::InProcessBCLCTransport> transport = std::make_shared<test::InProcessBCLCTransport>(clock);
  std::shared_ptr<Runtime> engine;
};

TEST_F(Orvane2HistoryRuntimeTest, ConfigurationDefaultsPathsAndClamps) {
  const Orvane2HistoryRuntimeConfig config("/home/u/history");
  EXPECT_EQ(config.basePath, "/home/u/history/history.sqlite");
  EXPECT_EQ(config.tempPath, "/home/u/history/history-temp.sqlite");
  EXPECT_EQ(config.backupPath, "/home/u/history/history-base-backup.sqlite");
  EXPECT_EQ(config.eventDirectory, "/home/u/history");
  EXPECT_EQ(config.pageSize, 250);
  EXPECT_EQ(config.gateSeconds, 30);
  EXPECT_EQ(config.tempKeepDays, 3);
  EXPECT_EQ(config.backupIntervalDays, 7);
  EXPECT_EQ(config.drawPublishFloor, 0.5);
  EXPECT_EQ(config.collectMinLead, 0.3);
  EXPECT_EQ(config.collectPollInterval, 0.7);
  EXPECT_EQ(config.collectMaxWait, 20);

  const double inf = std::numeric_limits<double>::infinity();
  const Orvane2HistoryRuntimeConfig wild("/r", 0, std::nan(""), std::numeric_limits<std::int64_t>::max(), -4, inf, -1,
                                         1e300, inf);
  EXPECT_EQ(wild.pageSize, 1);
  EXPECT_EQ(wild.gateSeconds, 30);
  EXPECT_EQ(wild.tempKeepDays, 36'500);
  EXPECT_EQ(wild.backupIntervalDays, 0);
  EXPECT_EQ(wild.drawPublishFloor, 0.5);
  EXPECT_EQ(wild.collectMinLead, 0);
  EXPECT_EQ(wild.collectPollInterval, 86'400);
  EXPECT_EQ(wild.collectMaxWait, 20);
}

TEST_F(Orvane2HistoryRuntimeTest, ANewEngineStartsEmptyAndAnUnusableRootFailsFirst) {
  engine = make();
  EXPECT_EQ(await(engine->currentSnapshot()), Runtime::Snapshot{});
  EXPECT_EQ(await(engine->currentSnapshot()).lastError(), std::nullopt);
  EXPECT_EQ(await(engine->counters()), Runtime::Counters{});
  EXPECT_TRUE(std::filesystem::exists(root() / "history.sqlite"));
  EXPECT_TRUE(std::filesystem::exists(root() / "history-temp.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(root() / "history-events.jsonl"));  // construction writes no event

  std::ofstream(dir.path() / "file") << "x";
  EXPECT_THROW(Runtime::create(io.get_executor(), io.get_executor(), Orvane2HistoryRuntimeConfig(dir.path() / "file" / "h"),
                               transport, clock, nullptr, nullptr),
               kit::FileError);
}

TEST_F(Orvane2HistoryRuntimeTest, ADataErrorIsReplacedOnlyByAnotherAndClearedOnlyByName) {
  engine = make();
  const auto errorCode = [&] {
    const auto info = await(engine->currentSnapshot()).lastErrorInfo;
    return info ? info->code : std::string("none");
  };
  await(engine->setError(RuntimeSeverity::transient, "collect_deadline", "本期未抢到（超时）"));
  await(engine->setError(RuntimeSeverity::transient, "publish_rejected", "x"));
  EXPECT_EQ(errorCode(), "publish_rejected");
  await(engine->clearTransientError());
  EXPECT_EQ(errorCode(), "none");

  await(engine->setError(RuntimeSeverity::transient, "backfill_incomplete", "历史补齐中"));
  await(engine->clearTransientError());
  EXPECT_EQ(errorCode(), "backfill_incomplete");

  await(engine->setError(RuntimeSeverity::data, "merge_failed", "并库失败（临时库未清理，需排查）"));
  const auto shown = await(engine->currentSnapshot()).lastErrorInfo;
  clock.advance(std::chrono::seconds(5));
  await(engine->setError(RuntimeSeverity::transient, "collect_deadline", "本期未抢到（超时）"));
  await(engine->clearTransientError());
  EXPECT_EQ(await(engine->currentSnapshot()).lastErrorInfo, shown);  // code, message and time unchanged
  await(engine->clearError({"backup_failed"}));
  EXPECT_EQ(errorCode(), "merge_failed");
  await(engine->setError(RuntimeSeverity::data, "backup_failed", "y"));
  await(engine->clearError({"backup_failed"}));
  EXPECT_EQ(errorCode(), "none");

  await(engine->acknowledgeError());
  EXPECT_TRUE(eventNames().empty());
  await(engine->setError(RuntimeSeverity::data, "store_write_failed", "z"));
  await(engine->acknowledgeError());
  EXPECT_EQ(errorCode(), "none");
  const auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].event, "error_acknowledged");
  EXPECT_EQ(logged[0].fields, (std::map<std::string, std::string>{{"code", "store_write_failed"}, {"severity", "data"}}));
}

TEST_F(Orvane2HistoryRuntimeTest, TheBackupStateSurvivesRestartsAndFailuresEscalate) {
  std::filesystem::create_directories(root());
  const auto stateFile = root() / "history-backup-state.json";
  std::ofstream(stateFile) << R"({"failureStreak":2})";
  engine = make();
  EXPECT_EQ(await(engine->counters()).backupFailureStreak, 2);
  EXPECT_EQ(await(engine->counters()).lastBackupAt, std::nullopt);
  EXPECT_EQ(await(engine->backupRetryDelay()), 3600);

  std::ofstream(stateFile, std::ios::trunc) << R"({"lastBackupAt":700000000})";  // no streak: ignored whole
  engine = make();
  EXPECT_EQ(await(engine->counters()), Runtime::Counters{});

  for (int failure = 1; failure <= 3; ++failure) {
    await(engine->finishBackup(Runtime::BackupOutcome::failed));
    const auto info = *await(engine->currentSnapshot()).lastErrorInfo;
    EXPECT_EQ(info.code, "backup_failed");
    EXPECT_EQ(info.severity, failure < 3 ? RuntimeSeverity::transient : RuntimeSeverity::data);
  }
  EXPECT_EQ(await(engine->currentSnapshot()).lastError(), "基础库备份连续 3 次失败（旧备份已保护，需排查磁盘/权限）");
  EXPECT_EQ(await(engine->backupRetryDelay()), 7200);

  clock.advance(std::chrono::seconds(10));
  await(engine->finishBackup(Runtime::BackupOutcome::succeeded));
  EXPECT_EQ(await(engine->currentSnapshot()).lastErrorInfo, std::nullopt);
  const auto text = kit::readFile(stateFile, 4096);
  const auto value = kit::json::parse(text);
  EXPECT_EQ(value.at("failureStreak").asInt64(), 0);
  EXPECT_EQ(value.find("lastFailureAt"), nullptr);
  EXPECT_DOUBLE_EQ(std::stod(value.at("lastBackupAt").numberText()), clock.now().since2001());
  engine = make();
  EXPECT_EQ(await(engine->counters()).lastBackupAt, clock.now());

  await(engine->finishBackup(Runtime::BackupOutcome::sourceCorrupt));
  EXPECT_EQ(await(engine->currentSnapshot()).lastError(), "基础库完整性检查失败，跳过备份（保护旧备份）");
}

TEST_F(Orvane2HistoryRuntimeTest, SinksGetEachLaterDrawOnceAndGoWhenDropped) {
  engine = make();
  EXPECT_TRUE(await(engine->emitDraw(test::drawRecord(99))));
  auto first = std::make_optional(engine->newDraws());
  auto second = engine->newDraws();
  EXPECT_TRUE(await(engine->emitDraw(test::drawRecord(100))));
  EXPECT_FALSE(await(engine->emitDraw(test::drawRecord(100))));
  EXPECT_FALSE(await(engine->emitDraw(test::drawRecord(98))));
  EXPECT_EQ(first->tryNext(), test::drawRecord(100));
  EXPECT_EQ(first->tryNext(), std::nullopt);
  EXPECT_EQ(second.tryNext(), test::drawRecord(100));

  first.reset();  // the consumer goes away
  io.restart();
  io.run();
  EXPECT_EQ(engine->sinkCount(), 1u);
  await(engine->emitDraw(test::drawRecord(101)));
  EXPECT_EQ(second.tryNext(), test::drawRecord(101));
}

TEST_F(Orvane2HistoryRuntimeTest, RecordsArePlacedOnTheOfficialClock) {
  engine = make();
  // An empty history: the most recent official slot at the clock's time, whatever the period.
  auto record = await(engine->makeRecord(5, test::numbersFrom(1), "live"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->openAt, clock.now());
  EXPECT_EQ(record->bizDay, "2025-06-10");
  EXPECT_EQ(record->draw, Orvane2Converter::compute(test::numbersFrom(1)));

  // Anchored on the newest stored draw: 1000 at 03:49:30 Vancouver; 1001 and 1002 close the business
  // day (03:53:00, 03:56:30), so 1003 is the first draw of the next one, 04:33:00.
  const kit::Instant lastBeforeBreak{1749552570};  // 2025-06-10 03:49:30 PDT
  await(engine->tempStore()->insert({test::drawRecord(1000, 1, "live", lastBeforeBreak)}));
  record = await(engine->makeRecord(1003, test::numbersFrom(2), "live"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->openAt, kit::Instant{1749555180});
  EXPECT_EQ(record->bizDay, "2025-06-10");
  record = await(engine->makeRecord(999, test::numbersFrom(2), "live"));
  EXPECT_EQ(record->openAt, lastBeforeBreak.plus(-210));
  EXPECT_EQ(await(engine->makeRecord(1004, {1, 2, 3}, "live")), std::nullopt);
  auto repeated = test::numbersFrom(1);
  repeated[5] = repeated[4];
  EXPECT_EQ(await(engine->makeRecord(1004, repeated, "live")), std::nullopt);
}

TEST_F(Orvane2HistoryRuntimeTest, PublicationIsOncePerPeriodAndTheOwnerMayRefuse) {
  bool accept = true;
  std::vector<std::int64_t> offered;
  engine = make([&](Orvane2HistoryRecord record) -> asio::awaitable<bool> {
    offered.push_back(record.period);
    co_return accept;
  });
  auto stream = engine->newDraws();
  EXPECT_TRUE(await(engine->publishLatest(100, test::numbersFrom(1), "live")));
  EXPECT_TRUE(await(engine->publishLatest(99, test::numbersFrom(1), "live")));  // older: already past
  auto snap = await(engine->currentSnapshot());
  EXPECT_EQ(snap.latestPeriod, 100);
  EXPECT_EQ(snap.lastSource, "live");
  EXPECT_EQ(snap.lastSuccessAt, clock.now());

  accept = false;
  EXPECT_FALSE(await(engine->publishLatest(101, test::numbersFrom(1), "live")));
  EXPECT_EQ(await(engine->currentSnapshot()).lastError(), "公共开奖结果发布失败（可自愈，下期重试）");
  EXPECT_EQ(await(engine->counters()).lastEmittedPeriod, 100);
  accept = true;
  EXPECT_TRUE(await(engine->publishLatest(101, test::numbersFrom(1), "live")));  // the next attempt goes through

  EXPECT_FALSE(await(engine->publishLatest(102, {1, 2}, "live")));
  EXPECT_EQ(await(engine->currentSnapshot()).lastError(), "公共开奖结果格式无效（本次跳过，下次重试）");

  EXPECT_EQ(offered, (std::vector<std::int64_t>{100, 101, 101}));
  EXPECT_EQ(stream.tryNext()->period, 100);
  EXPECT_EQ(stream.tryNext()->period, 101);
  EXPECT_EQ(stream.tryNext(), std::nullopt);
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"latest_published", "latest_publish_rejected", "latest_published",
                                                    "latest_publish_invalid_numbers"}));
  EXPECT_EQ(await(engine->tempStore()->count()), 0);  // publication stores nothing
}

TEST_F(Orvane2HistoryRuntimeTest, InvalidLiveNumbersAreClassified) {
  engine = make();
  auto outOfRange = test::numbersFrom(1);
  outOfRange[3] = 81;
  auto duplicate = test::numbersFrom(1);
  duplicate[3] = duplicate[2];
  const std::vector<std::pair<std::vector<std::int64_t>, std::string>> cases = {
      {{1, 2, 3}, "wrong_count"}, {outOfRange, "out_of_range"}, {duplicate, "duplicate"}, {test::numbersFrom(1), "unknown"}};
  for (const auto& [numbers, reason] : cases) await(engine->reportInvalidLiveNumbers(7, numbers, "nextdraw_first"));
  const auto logged = events();
  ASSERT_EQ(logged.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(logged[i].event, "validation_rejected");
    EXPECT_EQ(logged[i].fields.at("reason"), cases[i].second);
    EXPECT_EQ(logged[i].fields.at("stage"), "nextdraw_first");
  }
  EXPECT_EQ(logged[0].fields.at("raw20"), "1,2,3");
  EXPECT_EQ(await(engine->currentSnapshot()).lastErrorInfo, std::nullopt);
}

TEST_F(Orvane2HistoryRuntimeTest, LiveDrawsAreStoredOnceAndConflictsReportedOnce) {
  engine = make();
  await(engine->persistLive(test::drawRecord(500, 1)));
  await(engine->persistLive(test::drawRecord(500, 1)));
  await(engine->persistLive(test::drawRecord(500, 9)));
  EXPECT_EQ(await(engine->currentSnapshot()).lastErrorInfo->code, "live_conflict");
  EXPECT_EQ(await(engine->currentSnapshot()).lastError(), "发现 1 期数据冲突（未覆盖，需排查）：500");
  await(engine->acknowledgeError());
  await(engine->persistLive(test::drawRecord(500, 9)));  // registered already: silent
  EXPECT_EQ(await(engine->currentSnapshot()).lastErrorInfo, std::nullopt);
  EXPECT_EQ(await(engine->tempStore()->record(500))->raw20, test::numbersFrom(1));
  auto logged = events();
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0].event, "temporary_inserted");
  EXPECT_EQ(logged[1].event, "duplicate_skipped");
  EXPECT_EQ(logged[2].event, "conflict_detected");
  EXPECT_EQ(logged[2].fields, (std::map<std::string, std::string>{{"period", "500"}, {"stage", "live"}}));

  // 25 new conflicts at once: 20 events, one error counting all 25 and showing three.
  std::vector<std::int64_t> periods = test::span(101, 125);
  await(engine->reportNewConflicts(periods, "merge"));
  logged = events();
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [](const auto& e) { return e.event == "conflict_detected"; }),
            21);
  const auto info = *await(engine->currentSnapshot()).lastErrorInfo;
  EXPECT_EQ(info.code, "merge_conflict");
  EXPECT_EQ(info.severity, RuntimeSeverity::data);
  EXPECT_EQ(info.message, "发现 25 期数据冲突（未覆盖，需排查）：101,102,103");
}

TEST_F(Orvane2HistoryRuntimeTest, AFailedLiveWriteIsADataErrorInRealTime) {
  engine = make();
  kit::sqlite::Database holder = kit::sqlite::Database::open(root() / "history-temp.sqlite");
  kit::sqlite::Transaction holding(holder);  // past the 5 s busy time-out
  await(engine->persistLive(test::drawRecord(777)));
  const auto info = *await(engine->currentSnapshot()).lastErrorInfo;
  EXPECT_EQ(info.code, "store_write_failed");
  EXPECT_EQ(info.severity, RuntimeSeverity::data);
  EXPECT_EQ(info.message, "期号 777 写入历史库失败（未入库，需排查）");
  const auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].event, "persist_failed");
  EXPECT_EQ(logged[0].fields,
            (std::map<std::string, std::string>{{"layer", "temp"}, {"period", "777"}, {"reason", "store_write_failed"}}));
}

TEST_F(Orvane2HistoryRuntimeTest, CountsAndLiveFields) {
  engine = make();
  auto snap = await(engine->refreshCountsNow());
  EXPECT_EQ(snap.baseCount, 0);
  EXPECT_EQ(snap.tempCount, 0);
  EXPECT_EQ(snap.completeFloor, std::nullopt);
  EXPECT_EQ(snap.latestPeriod, std::nullopt);
  EXPECT_EQ(snap.nextDrawAt, clock.now().plus(210));

  await(engine->baseStore()->insert(test::drawRecords(100, 110)));
  await(engine->tempStore()->insert(test::drawRecords(113, 118)));
  await(engine->publishLatest(120, test::numbersFrom(3), "live"));
  snap = await(engine->refreshCountsNow());
  EXPECT_EQ(snap.baseCount, 11);
  EXPECT_EQ(snap.tempCount, 6);
  EXPECT_EQ(snap.completeFloor, 113);
  EXPECT_EQ(snap.completeMax, 118);
  EXPECT_EQ(snap.latestPeriod, 120);  // never lowered to the stored maximum

  // Within the hour only the live fields move.
  const auto counted = clock.now();
  await(engine->tempStore()->insert({test::drawRecord(119)}));
  await(engine->refreshCountsIfStale(counted.plus(3599)));
  EXPECT_EQ(await(engine->currentSnapshot()).tempCount, 6);
  await(engine->refreshCountsIfStale(counted.plus(3600)));
  EXPECT_EQ(await(engine->currentSnapshot()).tempCount, 7);
  EXPECT_TRUE(eventNames().size() == 1u);  // the one publication
}

TEST_F(Orvane2HistoryRuntimeTest, TheMergeStepReportsMovesAndConflictsOnce) {
  engine = make();
  const auto old = clock.now().plus(-5 * 86'400);
  await(engine->baseStore()->insert({test::drawRecord(200, 1, "seed", old)}));
  await(engine->tempStore()->insert({test::drawRecord(200, 7, "live", old), test::drawRecord(201, 1, "live", old.plus(210)),
                                     test::drawRecord(202, 1, "live", clock.now())}));
  await(engine->maybeMerge(clock.now()));
  await(engine->maybeMerge(clock.now()));  // the conflict is met again but reported once
  auto logged = events();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].event, "merge_started");
  EXPECT_EQ(logged[1].event, "merge_completed");
  EXPECT_EQ(logged[1].fields,
            (std::map<std::string, std::string>{{"conflict", "1"}, {"deleted", "1"}, {"merged", "1"}}));
  EXPECT_EQ(logged[2].fields, (std::map<std::string, std::string>{{"period", "200"}, {"stage", "merge"}}));
  EXPECT_EQ(await(engine->currentSnapshot()).lastErrorInfo->code, "merge_conflict");
  EXPECT_EQ(await(engine->tempStore()->count()), 2);
}

// A fresh root: the start-up draw reaches both consumers before the temporary store holds it, and
// is then stored.
TEST_F(Orvane2HistoryRuntimeTest, TheStartupDrawIsPublishedBeforeItIsStored) {
  std::vector<std::int64_t> storedWhenOffered;
  engine = make(
      [&](Orvane2HistoryRecord record) -> asio::awaitable<bool> {
        storedWhenOffered.push_back(co_await engine->tempStore()->count());
        co_return true;
      },
      []() -> asio::awaitable<bool> { co_return true; });
  auto a = engine->newDraws();
  auto b = engine->newDraws();
  EXPECT_TRUE(await(engine->publishStartupLatest(3000, test::numbersFrom(11))));
  EXPECT_EQ(storedWhenOffered, (std::vector<std::int64_t>{0}));
  const auto fromA = a.tryNext();
  ASSERT_TRUE(fromA);
  EXPECT_EQ(fromA->source, "backfill");
  EXPECT_EQ(b.tryNext(), fromA);
  const auto stored = await(engine->tempStore()->record(3000));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->source, "startup");
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"latest_published", "temporary_inserted"}));

  // Storing not authorised: published, not stored, and the caller sees a cancellation.
  auto refusing = Runtime::create(io.get_executor(), io.get_executor(), Orvane2HistoryRuntimeConfig(dir.path() / "r2"),
                                  transport, clock, nullptr, []() -> asio::awaitable<bool> { co_return false; });
  auto outcome = orv::test::spawn(io.get_executor(), refusing->publishStartupLatest(3001, test::numbersFrom(11)));
  io.restart();
  io.run();
  EXPECT_TRUE(outcome->aborted());
  EXPECT_EQ(await(refusing->counters()).lastEmittedPeriod, 3001);
  EXPECT_EQ(await(refusing->tempStore()->count()), 0);
}

}  // namespace
}  // namespace orv::history
