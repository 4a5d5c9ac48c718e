#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/io_context.hpp>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../kit/AsyncTestSupport.h"
#include "history/V3FeedDeadline.h"
#include "history/V3FeedLog.h"
#include "kit/VirtualClock.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

using namespace std::chrono_literals;
using Completion = std::function<void(FeedOutcome<int>)>;

class FeedDeadlineTest : public ::testing::Test {
 protected:
  std::shared_ptr<orv::test::Outcome<int>> start(std::function<void(Completion)> operation, double seconds = 8.0) {
    auto op = feedWithDeadline<int>(clock, seconds, [this] { ++cancels; }, std::move(operation));
    auto outcome = orv::test::spawn(io.get_executor(), std::move(op), signal);
    clock.runUntilIdle();
    return outcome;
  }

  static int urlCodeOf(std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const V3FeedURLError& e) {
      return e.urlCode();
    } catch (...) {
      return 0;
    }
  }

  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  boost::asio::cancellation_signal signal;
  int cancels = 0;
};

TEST_F(FeedDeadlineTest, AnImmediateCompletionWinsAndNoDeadlineOutlivesIt) {
  auto outcome = start([](Completion done) {
    done(7);
    done(8);  // ignored
  });
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(outcome->value, 7);
  clock.advance(20s);
  EXPECT_EQ(cancels, 0);
}

TEST_F(FeedDeadlineTest, ASilentOperationTimesOutOnceAndALateCompletionIsIgnored) {
  Completion later;
  auto outcome = start([&](Completion done) { later = std::move(done); });
  clock.advance(7999ms);
  EXPECT_FALSE(outcome->done);
  clock.advance(1ms);
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(urlCodeOf(outcome->error), V3FeedURLError::kTimedOut);
  EXPECT_EQ(cancels, 1);
  later(3);
  clock.runUntilIdle();
  EXPECT_EQ(cancels, 1);
}

TEST_F(FeedDeadlineTest, TheOperationsErrorPassesUnchanged) {
  auto outcome = start([](Completion done) { done(std::make_exception_ptr(V3FeedURLError(-1005))); });
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(urlCodeOf(outcome->error), -1005);
  EXPECT_EQ(cancels, 0);
}

TEST_F(FeedDeadlineTest, CancellingTheCallerCancelsOnceAndLaterCancellationChangesNothing) {
  Completion later;
  auto outcome = start([&](Completion done) { later = std::move(done); });
  signal.emit(boost::asio::cancellation_type::terminal);
  clock.runUntilIdle();
  ASSERT_TRUE(outcome->done);
  EXPECT_TRUE(outcome->aborted());
  EXPECT_EQ(cancels, 1);
  clock.advance(10s);
  later(1);
  clock.runUntilIdle();
  EXPECT_EQ(cancels, 1);

  boost::asio::cancellation_signal other;
  auto completed = orv::test::spawn(
      io.get_executor(), feedWithDeadline<int>(clock, 8.0, [this] { ++cancels; }, [](Completion done) { done(5); }),
      other);
  clock.runUntilIdle();
  other.emit(boost::asio::cancellation_type::terminal);
  clock.runUntilIdle();
  EXPECT_EQ(completed->value, 5);
  EXPECT_EQ(cancels, 1);
}

// ---- Progress guard -------------------------------------------------------------------------------

TEST(FeedProgressGuardTest, ReplayAfterFourSecondsAheadAndReconnectAfterTheDrawnDelay) {
  const kit::Clock::TimePoint t0{std::chrono::hours(1)};
  auto at = [&](double seconds) {
    return t0 + std::chrono::duration_cast<kit::Clock::Duration>(std::chrono::duration<double>(seconds));
  };
  for (const double drawn : {12.0, 18.0}) {
    FeedProgressGuard guard(t0, [drawn](double low, double high) {
      EXPECT_EQ(low, 12.0);
      EXPECT_EQ(high, 18.0);
      return drawn;
    });
    EXPECT_FALSE(guard.shouldRequestReplay(101, 100, at(0)));  // no ahead clock yet
    EXPECT_FALSE(guard.shouldReconnect(101, 100, true, at(0)));
    EXPECT_FALSE(guard.shouldRequestReplay(101, 100, at(3.9)));
    EXPECT_TRUE(guard.shouldRequestReplay(101, 100, at(5)));
    EXPECT_FALSE(guard.shouldRequestReplay(101, 100, at(6)));
    EXPECT_TRUE(guard.shouldRequestReplay(102, 100, at(7)));
    EXPECT_EQ(guard.shouldReconnect(102, 100, true, at(12)), drawn <= 12.0);
    EXPECT_TRUE(guard.shouldReconnect(102, 100, true, at(20)));

    // Caught up: the clocks start afresh, and an already replayed period may be asked again.
    EXPECT_FALSE(guard.shouldReconnect(100, 100, true, at(30)));
    EXPECT_FALSE(guard.shouldReconnect(102, 100, true, at(31)));
    EXPECT_TRUE(guard.shouldRequestReplay(102, 100, at(35)));
  }
}

TEST(FeedProgressGuardTest, AnUnfinishedInitialHistoryHasItsOwnLimits) {
  const kit::Clock::TimePoint t0{std::chrono::hours(1)};
  FeedProgressGuard guard(t0);
  EXPECT_GE(guard.reconnectDelay(), 12.0);
  EXPECT_LE(guard.reconnectDelay(), 18.0);
  EXPECT_FALSE(guard.shouldReconnect(std::nullopt, 0, false, t0 + 44s));
  EXPECT_TRUE(guard.shouldReconnect(std::nullopt, 0, false, t0 + 45s));
  EXPECT_FALSE(guard.shouldReconnect(std::nullopt, 0, true, t0 + 10000s));

  FeedProgressGuard steady(t0);
  for (int s = 30; s < 600; s += 30) {
    steady.historyProgress(t0 + std::chrono::seconds(s));
    EXPECT_FALSE(steady.shouldReconnect(5, 5, false, t0 + std::chrono::seconds(s))) << s;
  }
  steady.historyProgress(t0 + 600s);
  EXPECT_TRUE(steady.shouldReconnect(5, 5, false, t0 + 600s));
}

// ---- Server status and the feed log -----------------------------------------------------------------

TEST(FeedServerStatusTest, WaitingForTheCurrentDrawIsNoErrorNearTheSlot) {
  using Driver = V3HistoryRuntimeEngineDriver;
  EXPECT_TRUE(std::holds_alternative<Driver::Running>(
      feedServerStatus("collect_waiting_current_draw", std::nullopt, 100, 101, 50)));
  EXPECT_TRUE(std::holds_alternative<Driver::WaitingForDraw>(
      feedServerStatus("collect_waiting_current_draw", std::nullopt, 101, 101, 5)));
  struct Case {
    std::optional<std::string> severity;
    std::optional<std::int64_t> serverPeriod;
    double afterSlot;
    V3HistoryRuntimeErrorSeverity expected;
  };
  for (const Case& c : {Case{std::nullopt, std::nullopt, 25, V3HistoryRuntimeErrorSeverity::transient},
                        Case{"data", 100, 5, V3HistoryRuntimeErrorSeverity::data},
                        Case{std::nullopt, 102, -1, V3HistoryRuntimeErrorSeverity::transient},
                        Case{"transient", 102, std::nan(""), V3HistoryRuntimeErrorSeverity::transient}}) {
    const auto status = feedServerStatus("collect_waiting_current_draw", c.severity, c.serverPeriod, 101, c.afterSlot);
    const auto* error = std::get_if<Driver::Error>(&status);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->severity, c.expected);
    EXPECT_EQ(error->code, "collect_waiting_current_draw");
    EXPECT_EQ(error->message, "服务器数据暂不可用，正在恢复");
  }
}

class FeedLogTest : public ::testing::Test {
 protected:
  std::filesystem::path logPath() const { return dir.path() / "server-feed-events.jsonl"; }
  std::filesystem::path previousPath() const { return dir.path() / "server-feed-events.previous.jsonl"; }
  static std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static kit::json::Value event(std::string name) {
    kit::json::Value fields = kit::json::Value::object();
    fields.set("event", kit::json::Value(std::move(name)));
    return fields;
  }

  orv::test::TempDir dir;
  kit::VirtualClock clock{kit::Instant::fromSecondsSince1970(1748779200.25)};
  orv::test::FaultyFileSystem fs;
  std::vector<std::string> notices;
  V3FeedLog log{dir.path(), clock, fs, [this](std::string_view line) { notices.emplace_back(line); }};
};

TEST_F(FeedLogTest, EntriesAreSortedLinesWithTheWritingTime) {
  kit::json::Value fields = event("connected");
  fields.set("loggedAt", kit::json::Value(1));
  log.log(std::move(fields));
  kit::json::Value more = event("disconnected");
  more.set("errorCode", kit::json::Value(-1000));
  more.set("retrySeconds", feedSecondsValue(0.25));
  log.log(std::move(more));
  EXPECT_EQ(readAll(logPath()), "{\"event\":\"connected\",\"loggedAt\":1748779200.25}\n"
                                "{\"errorCode\":-1000,\"event\":\"disconnected\",\"loggedAt\":1748779200.25,"
                                "\"retrySeconds\":0.25}\n");
  struct stat file {};
  ASSERT_EQ(::stat(logPath().c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST_F(FeedLogTest, RotatesOnlyAboveFourMillionBytes) {
  std::ofstream(logPath()) << std::string(4'000'000, 'x');
  log.log(event("a"));
  EXPECT_FALSE(std::filesystem::exists(previousPath()));
  EXPECT_GT(std::filesystem::file_size(logPath()), 4'000'000u);

  std::ofstream(previousPath()) << "old";
  std::filesystem::resize_file(logPath(), 4'000'001);
  log.log(event("b"));
  EXPECT_EQ(std::filesystem::file_size(previousPath()), 4'000'001u);
  EXPECT_EQ(readAll(logPath()).substr(0, 13), "{\"event\":\"b\",");
  struct stat file {};
  ASSERT_EQ(::stat(logPath().c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST_F(FeedLogTest, StorageFailuresAreNoticedAtMostOnceAMinute) {
  fs.fail(kit::FileOp::open, EACCES, 0, true);
  log.log(event("a"));
  clock.advance(5s);
  log.log(event("b"));
  clock.advance(5s);
  log.log(event("c"));
  EXPECT_EQ(notices, std::vector<std::string>{"server_feed_diagnostic_storage_failed\n"});
  clock.advance(50s);
  log.log(event("d"));
  EXPECT_EQ(notices.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(logPath()));
}

}  // namespace
}  // namespace orv::history
