#include "kit/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace orv::kit {

namespace {

using Level = DiagnosticLogLevel;
using Severity = DiagnosticSeverity;

// Captures lines and restores the previous output and the shared level when it goes.
class LogCapture {
 public:
  explicit LogCapture(Instant now = Instant::fromUnixMilliseconds(1797460417123))
      : previousLevel_(DiagnosticLogSwitch::current()) {
    previous_ = replaceLogOutput(DiagnosticLogOutput{[this](std::string_view line) {
                                                       const std::lock_guard guard(lock_);
                                                       lines_.emplace_back(line);
                                                     },
                                                     [now] { return now; }});
  }
  ~LogCapture() {
    replaceLogOutput(previous_);
    DiagnosticLogSwitch::setCurrent(previousLevel_);
  }
  std::vector<std::string> lines() {
    const std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  DiagnosticLogOutput previous_;
  Level previousLevel_;
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace

TEST(DiagnosticLogTest, SeverityRawValuesAndOrder) {
  const char* names[] = {"debug", "informational", "notice", "warning", "error", "critical"};
  for (std::size_t i = 0; i < kAllDiagnosticSeverities.size(); ++i) {
    EXPECT_EQ(toString(kAllDiagnosticSeverities[i]), names[i]);
    EXPECT_EQ(parseDiagnosticSeverity(names[i]), kAllDiagnosticSeverities[i]);
    EXPECT_EQ(static_cast<int>(kAllDiagnosticSeverities[i]), static_cast<int>(i));
  }
  EXPECT_LT(Severity::debug, Severity::critical);
  EXPECT_EQ(parseDiagnosticSeverity("Debug"), std::nullopt);
  EXPECT_EQ(parseDiagnosticSeverity("info"), std::nullopt);
  EXPECT_EQ(parseDiagnosticSeverity(" error"), std::nullopt);
  EXPECT_EQ(parseDiagnosticSeverity(""), std::nullopt);
}

TEST(DiagnosticLogTest, LevelRawValues) {
  EXPECT_EQ(kAllDiagnosticLogLevels[0], Level::off);
  EXPECT_EQ(kAllDiagnosticLogLevels[1], Level::errorsOnly);
  EXPECT_EQ(kAllDiagnosticLogLevels[2], Level::verbose);
  EXPECT_EQ(toString(Level::off), "off");
  EXPECT_EQ(toString(Level::errorsOnly), "errorsOnly");
  EXPECT_EQ(toString(Level::verbose), "verbose");
  for (const Level level : kAllDiagnosticLogLevels)
    EXPECT_EQ(parseDiagnosticLogLevel(toString(level)), level);
  EXPECT_EQ(parseDiagnosticLogLevel("ERRORSONLY"), std::nullopt);
  EXPECT_EQ(parseDiagnosticLogLevel("errorsonly"), std::nullopt);
  EXPECT_EQ(parseDiagnosticLogLevel("Off"), std::nullopt);
}

TEST(DiagnosticLogTest, DefaultLevelFromTheEnvironment) {
  using Env = DiagnosticLogSwitch::Environment;
  EXPECT_EQ(DiagnosticLogSwitch::defaultLevel(Env{}), Level::verbose);
  EXPECT_EQ(DiagnosticLogSwitch::defaultLevel(Env{{"OTHER", "off"}}), Level::verbose);
  const std::pair<const char*, Level> table[] = {
      {"off", Level::off},
      {"errorsOnly", Level::errorsOnly},
      {"verbose", Level::verbose},
      {"  errorsOnly\n", Level::errorsOnly},
      {"\toff\r\n", Level::off},
      {"\u3000off\u2028", Level::off},
      {"ERRORSONLY", Level::verbose},
      {"Off", Level::verbose},
      {"", Level::verbose},
      {"   ", Level::verbose},
      {"debug", Level::verbose},
      {"errors Only", Level::verbose},
      {"off\u200B", Level::verbose},  // a zero-width space is not white space
  };
  for (const auto& [value, expected] : table) {
    EXPECT_EQ(DiagnosticLogSwitch::defaultLevel(Env{{"ORVANE28_LOG_LEVEL", value}}), expected)
        << '"' << value << '"';
  }
}

TEST(DiagnosticLogTest, DefaultLevelReadsTheProcessEnvironment) {
  ::setenv("ORVANE28_LOG_LEVEL", " errorsOnly\n", 1);
  EXPECT_EQ(DiagnosticLogSwitch::defaultLevel(), Level::errorsOnly);
  EXPECT_EQ(DiagnosticLogSwitch().level(), Level::errorsOnly);
  ::unsetenv("ORVANE28_LOG_LEVEL");
  EXPECT_EQ(DiagnosticLogSwitch::defaultLevel(), Level::verbose);
  EXPECT_EQ(DiagnosticLogSwitch().level(), Level::verbose);
}

TEST(DiagnosticLogTest, AllowsBySeverity) {
  for (const Severity severity : kAllDiagnosticSeverities) {
    EXPECT_FALSE(allows(Level::off, severity));
    EXPECT_TRUE(allows(Level::verbose, severity));
  }
  EXPECT_FALSE(allows(Level::off, Severity::critical));
  EXPECT_FALSE(allows(Level::errorsOnly, Severity::debug));
  EXPECT_FALSE(allows(Level::errorsOnly, Severity::informational));
  EXPECT_FALSE(allows(Level::errorsOnly, Severity::notice));
  EXPECT_TRUE(allows(Level::errorsOnly, Severity::warning));
  EXPECT_TRUE(allows(Level::errorsOnly, Severity::error));
  EXPECT_TRUE(allows(Level::errorsOnly, Severity::critical));
}

TEST(DiagnosticLogTest, ErrorEventNames) {
  EXPECT_EQ(DiagnosticLogSwitch::errorKeywords.size(), 20u);
  EXPECT_EQ(DiagnosticLogSwitch::errorKeywords.front(), "error");
  EXPECT_EQ(DiagnosticLogSwitch::errorKeywords.back(), "unhealthy");
  for (const std::string_view keyword : DiagnosticLogSwitch::errorKeywords) {
    EXPECT_TRUE(DiagnosticLogSwitch::isErrorEventName(keyword)) << keyword;
    EXPECT_TRUE(DiagnosticLogSwitch::isErrorEventName("x_" + std::string(keyword) + "_y")) << keyword;
  }
  for (const char* name :
       {"backfill_failed", "error_acknowledged", "feed_TIMEOUT", "ReadTimeOut", "unblocked", "failover",
        "session_threw", "peerUnhealthy", "RETRY_scheduled", "stale_draw"}) {
    EXPECT_TRUE(DiagnosticLogSwitch::isErrorEventName(name)) << name;
  }
  for (const char* name : {"runtime_start", "gap_detected", "", "draw_received", "time_out", "fai_l"}) {
    EXPECT_FALSE(DiagnosticLogSwitch::isErrorEventName(name)) << name;
  }
  // Full Unicode lower-casing: the KELVIN SIGN lower-cases to "k".
  EXPECT_TRUE(DiagnosticLogSwitch::isErrorEventName("BLOC\u212A"));
}

TEST(DiagnosticLogTest, AllowsEventByLevel) {
  EXPECT_FALSE(allowsEvent(Level::off, "backfill_failed"));
  EXPECT_FALSE(allowsEvent(Level::off, "runtime_start"));
  EXPECT_TRUE(allowsEvent(Level::verbose, "runtime_start"));
  EXPECT_TRUE(allowsEvent(Level::verbose, "backfill_failed"));
  EXPECT_TRUE(allowsEvent(Level::errorsOnly, "backfill_failed"));
  EXPECT_TRUE(allowsEvent(Level::errorsOnly, "error_acknowledged"));
  EXPECT_TRUE(allowsEvent(Level::errorsOnly, "FEED_TIMEOUT"));
  EXPECT_TRUE(allowsEvent(Level::errorsOnly, "unblocked"));
  EXPECT_TRUE(allowsEvent(Level::errorsOnly, "failover"));
  EXPECT_FALSE(allowsEvent(Level::errorsOnly, "runtime_start"));
  EXPECT_FALSE(allowsEvent(Level::errorsOnly, "gap_detected"));
}

TEST(DiagnosticLogTest, InstanceLevelAndSharedSwitch) {
  DiagnosticLogSwitch own(Level::errorsOnly);
  EXPECT_EQ(own.level(), Level::errorsOnly);
  own.setLevel(Level::off);
  EXPECT_EQ(own.level(), Level::off);

  EXPECT_EQ(&DiagnosticLogSwitch::shared(), &DiagnosticLogSwitch::shared());
  const Level before = DiagnosticLogSwitch::current();
  DiagnosticLogSwitch::setCurrent(Level::errorsOnly);
  EXPECT_EQ(DiagnosticLogSwitch::shared().level(), Level::errorsOnly);
  EXPECT_EQ(own.level(), Level::off);  // instances are independent
  DiagnosticLogSwitch::setCurrent(before);
}

TEST(DiagnosticLogTest, SettingOffOnOneThreadIsSeenByAll) {
  const Level before = DiagnosticLogSwitch::current();
  DiagnosticLogSwitch::setCurrent(Level::verbose);
  std::atomic<bool> switched{false};
  std::atomic<int> allowedAfterSwitch{0};
  std::atomic<int> checksAfterSwitch{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!switched.load()) {
        (void)allows(DiagnosticLogSwitch::current(), Severity::debug);
      }
      for (int i = 0; i < 1000; ++i) {
        ++checksAfterSwitch;
        const Level level = DiagnosticLogSwitch::current();
        if (allows(level, Severity::critical) || allowsEvent(level, "backfill_failed")) ++allowedAfterSwitch;
      }
    });
  }
  std::thread writer([&] {
    DiagnosticLogSwitch::setCurrent(Level::off);
    switched.store(true);
  });
  writer.join();
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(checksAfterSwitch.load(), 4000);
  EXPECT_EQ(allowedAfterSwitch.load(), 0);
  DiagnosticLogSwitch::setCurrent(before);
}

TEST(DiagnosticLogTest, FormatsTaggedLines) {
  EXPECT_EQ(formatLogLine(Instant::fromUnixMilliseconds(1797460417123), "v3-dispatch", "text"),
            "2026-12-16T22:33:37.123Z [v3-dispatch] text\n");
  EXPECT_EQ(formatLogLine(Instant::fromSecondsSince1970(0), "v3-submit", ""),
            "1970-01-01T00:00:00.000Z [v3-submit] \n");
}

TEST(DiagnosticLogTest, WriteLogIsGatedBySeverity) {
  LogCapture capture;
  DiagnosticLogSwitch::setCurrent(Level::verbose);
  writeLog(Severity::debug, "v3-dispatch", "one");
  DiagnosticLogSwitch::setCurrent(Level::errorsOnly);
  writeLog(Severity::notice, "v3-dispatch", "hidden");
  writeLog(Severity::warning, "v3-dispatch", "two");
  DiagnosticLogSwitch::setCurrent(Level::off);
  writeLog(Severity::critical, "v3-dispatch", "hidden");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"2026-12-16T22:33:37.123Z [v3-dispatch] one\n",
                                                       "2026-12-16T22:33:37.123Z [v3-dispatch] two\n"}));
}

TEST(DiagnosticLogTest, WriteLogEventIsGatedByName) {
  LogCapture capture;
  DiagnosticLogSwitch::setCurrent(Level::errorsOnly);
  writeLogEvent("history", "runtime_start", "hidden");
  writeLogEvent("history", "backfill_failed", "period=3123456");
  writeLogEvent("history", "feed_TIMEOUT");
  DiagnosticLogSwitch::setCurrent(Level::verbose);
  writeLogEvent("history", "runtime_start");
  DiagnosticLogSwitch::setCurrent(Level::off);
  writeLogEvent("history", "backfill_failed", "hidden");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "2026-12-16T22:33:37.123Z [history] backfill_failed period=3123456\n",
                                 "2026-12-16T22:33:37.123Z [history] feed_TIMEOUT\n",
                                 "2026-12-16T22:33:37.123Z [history] runtime_start\n",
                             }));
}

TEST(DiagnosticLogTest, ConcurrentLinesArriveWhole) {
  LogCapture capture;
  DiagnosticLogSwitch::setCurrent(Level::verbose);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i)
        writeLog(Severity::error, "t" + std::to_string(t), std::string(200, 'a' + t));
    });
  }
  for (auto& thread : threads) thread.join();
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 800u);
  for (const std::string& line : lines) {
    ASSERT_EQ(line.size(), std::string("2026-12-16T22:33:37.123Z [t0] ").size() + 200 + 1);
    const char c = line[line.size() - 2];
    EXPECT_EQ(line.substr(line.size() - 201), std::string(200, c) + "\n");
    EXPECT_EQ(line.substr(25, 4), std::string("[t") + static_cast<char>('0' + (c - 'a')) + "]");
  }
}

TEST(DiagnosticLogTest, FailingTimeSourceOrSinkNeverThrows) {
  const Level before = DiagnosticLogSwitch::current();
  DiagnosticLogSwitch::setCurrent(Level::verbose);
  std::vector<std::string> lines;
  auto previous =
      replaceLogOutput(DiagnosticLogOutput{[&lines](std::string_view line) { lines.emplace_back(line); },
                                           [] { return Instant::fromSecondsSince1970(1e300); }});
  EXPECT_NO_THROW(writeLog(Severity::error, "tag", "falls back to the system clock"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Instant::parseIso8601(lines[0].substr(0, 24)));
  replaceLogOutput(DiagnosticLogOutput{[](std::string_view) { throw std::runtime_error("sink"); }, {}});
  EXPECT_NO_THROW(writeLog(Severity::error, "tag", "lost"));
  replaceLogOutput(previous);
  DiagnosticLogSwitch::setCurrent(before);
}

TEST(DiagnosticLogTest, StandardErrorOutputWritesWholeLines) {
  const Level before = DiagnosticLogSwitch::current();
  DiagnosticLogSwitch::setCurrent(Level::verbose);
  testing::internal::CaptureStderr();
  auto previous = replaceLogOutput(DiagnosticLogOutput{{}, [] { return Instant::fromUnixMilliseconds(0); }});
  writeLog(Severity::notice, "v3-dispatch", "to stderr");
  replaceLogOutput(previous);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "1970-01-01T00:00:00.000Z [v3-dispatch] to stderr\n");
  DiagnosticLogSwitch::setCurrent(before);
}

}  // namespace orv::kit
