#include "history/Orvane2HistoryEventLog.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <fstream>
#include <sstream>

#include "../kit/AsyncTestSupport.h"
#include "kit/DiagnosticLog.h"
#include "kit/Json.h"
#include "kit/VirtualClock.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

using Event = Orvane2HistoryEventLog::Event;

std::string readLog(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<std::string> linesOf(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(readLog(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Orvane2HistoryEventLogTest : public ::testing::Test {
 protected:
  Orvane2HistoryEventLogTest() : previousLevel(kit::DiagnosticLogSwitch::current()) {
    kit::DiagnosticLogSwitch::setCurrent(kit::DiagnosticLogLevel::verbose);
  }
  ~Orvane2HistoryEventLogTest() override { kit::DiagnosticLogSwitch::setCurrent(previousLevel); }

  void log(Orvane2HistoryEventLog& target, Event event, std::map<std::string, std::string> fields = {}) {
    auto outcome = orv::test::spawn(io.get_executor(), target.log(event, std::move(fields)));
    io.restart();
    io.run();
    ASSERT_TRUE(outcome->value);
  }

  std::filesystem::path folder() const { return dir.path() / "history" / "user"; }

  kit::DiagnosticLogLevel previousLevel;
  orv::test::TempDir dir;
  asio::io_context io;
  // 2026-03-01T12:15:07Z.
  kit::VirtualClock clock{kit::Instant{1772367307.0}};
};

TEST_F(Orvane2HistoryEventLogTest, LinesAreSortedRedactedAndStampedInBeijingTime) {
  Orvane2HistoryEventLog events(io.get_executor(), folder(), clock);
  EXPECT_EQ(events.fileURL(), folder() / "history-events.jsonl");
  log(events, Event::backupFailed,
      {{"stage", "copy"},
       {"Authorization", "Bearer x"},
       {"proxyHost", "10.0.0.1"},
       {"requestBody", "{}"},
       {"payloadSize", "12"},
       {"authority", "x"},
       {"accessToken", "t"},
       {"zone", "中文 ok"}});
  log(events, Event::runtimeStart);
  log(events, Event::gapDetected, {{"event", "custom"}, {"at", "then"}});
  const auto lines = linesOf(events.fileURL());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], R"({"at":"2026-03-01T20:15:07+08:00","event":"backup_failed","stage":"copy","zone":"中文 ok"})");
  EXPECT_EQ(lines[1], R"({"at":"2026-03-01T20:15:07+08:00","event":"runtime_start"})");
  EXPECT_EQ(lines[2], R"({"at":"then","event":"custom"})");

  struct stat info {};
  ASSERT_EQ(::stat(events.fileURL().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(Orvane2HistoryEventLogTest, TheSwitchDecidesWhatIsWritten) {
  Orvane2HistoryEventLog events(io.get_executor(), folder(), clock);
  kit::DiagnosticLogSwitch::setCurrent(kit::DiagnosticLogLevel::off);
  for (std::size_t i = 0; i < Orvane2HistoryEventLog::kEventCount; ++i) log(events, static_cast<Event>(i));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "history"));  // not even the folder

  kit::DiagnosticLogSwitch::setCurrent(kit::DiagnosticLogLevel::errorsOnly);
  for (auto event : {Event::runtimeStart, Event::gapDetected, Event::backfillFailed, Event::responseRejected,
                     Event::conflictDetected, Event::errorAcknowledged}) {
    log(events, event);
  }
  std::vector<std::string> written;
  for (const auto& line : linesOf(events.fileURL())) written.push_back(kit::json::parse(line).at("event").asString());
  EXPECT_EQ(written, (std::vector<std::string>{"backfill_failed", "response_rejected", "conflict_detected",
                                                "error_acknowledged"}));
  EXPECT_EQ(Orvane2HistoryEventLog::parseEvent("gap_scan_base_max_failed"), Event::gapScanBaseMaxFailed);
  EXPECT_EQ(Orvane2HistoryEventLog::parseEvent("gapDetected"), std::nullopt);
}

TEST(Orvane2HistoryEventLogRedactionTest, PathsAndHomeFolders) {
  const std::pair<std::string, std::string> cases[] = {
      {"/Users/alice/Library/history.sqlite", "<path>"},
      {"/Users/alice", "<path>"},
      {"failed at /var/lib/orv now", "failed at <path> now"},
      {"~/a/b", "<path>"},
      {"file:///Users/bob/x.db", "<path>"},
      {"https://example.com/a/b", "https:/<path>"},
      {"rel/a/b", "rel<path>"},
      {"/only", "/only"},
      {"~/only", "~/only"},
      {"no slash here", "no slash here"},
      {"/Users/John Smith/Documents/report final", "<path> final"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(Orvane2HistoryEventLog::redactSensitiveText(input), expected) << input;
  }
}

TEST_F(Orvane2HistoryEventLogTest, ValuesAreCutAfterRedaction) {
  Orvane2HistoryEventLog events(io.get_executor(), folder(), clock);
  const std::string long250(250, 'a');
  std::string shrinks = std::string(140, 'b') + " /Users/someone/" + std::string(150, 'c');  // → 141 + "<path>"
  log(events, Event::mergeFailed, {{"a", long250}, {"b", shrinks}, {"c", std::string(199, 'x') + "e\u0301e\u0301"}});
  const auto line = kit::json::parse(linesOf(events.fileURL()).at(0));
  EXPECT_EQ(line.at("a").asString(), std::string(200, 'a'));
  EXPECT_EQ(line.at("b").asString(), std::string(140, 'b') + " <path>");
  EXPECT_EQ(line.at("c").asString(), std::string(199, 'x') + "e\u0301");  // a character is never split
}

TEST_F(Orvane2HistoryEventLogTest, PastTwoMebibytesTheFileRotatesToOnePreviousFile) {
  Orvane2HistoryEventLog events(io.get_executor(), folder(), clock);
  const std::map<std::string, std::string> fields = {{"stage", std::string(180, 's')}};
  log(events, Event::backupFailed, fields);
  const auto lineBytes = readLog(events.fileURL());
  const std::uint64_t length = lineBytes.size();

  auto fillTo = [&](std::uint64_t size) {
    std::ofstream out(events.fileURL(), std::ios::binary | std::ios::trunc);
    out << std::string(size - 1, 'o') << '\n';
  };
  // Exactly at the bound: appended.
  fillTo(Orvane2HistoryEventLog::maximumFileBytes - length);
  log(events, Event::backupFailed, fields);
  EXPECT_EQ(std::filesystem::file_size(events.fileURL()), Orvane2HistoryEventLog::maximumFileBytes);
  EXPECT_FALSE(std::filesystem::exists(events.previousFileURL()));

  // One byte past it: the old file becomes the previous one and the line starts a new file.
  fillTo(Orvane2HistoryEventLog::maximumFileBytes - length + 1);
  log(events, Event::backupFailed, fields);
  EXPECT_EQ(readLog(events.fileURL()), lineBytes);
  EXPECT_EQ(events.previousFileURL(), folder() / "history-events.previous.jsonl");
  EXPECT_EQ(std::filesystem::file_size(events.previousFileURL()), Orvane2HistoryEventLog::maximumFileBytes - length + 1);
}

TEST_F(Orvane2HistoryEventLogTest, AFileThatWillNotOpenDropsOnlyThatLine) {
  orv::test::FaultyFileSystem faulty;
  Orvane2HistoryEventLog events(io.get_executor(), dir.path() / "faulty", clock, faulty);
  log(events, Event::runtimeStart);
  faulty.fail(kit::FileOp::open, EACCES);
  log(events, Event::mergeStarted);
  log(events, Event::mergeCompleted);
  const auto lines = linesOf(events.fileURL());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("runtime_start"), std::string::npos);
  EXPECT_NE(lines[1].find("merge_completed"), std::string::npos);
}

TEST_F(Orvane2HistoryEventLogTest, TwoLogsOfOneFileNeverInterleave) {
  asio::thread_pool pool(4);
  auto first = std::make_shared<Orvane2HistoryEventLog>(pool.get_executor(), folder(), clock);
  auto second = std::make_shared<Orvane2HistoryEventLog>(pool.get_executor(), folder(), clock);
  std::vector<std::shared_ptr<orv::test::Outcome<void>>> outcomes;
  for (int i = 0; i < 200; ++i) {
    auto& target = i % 2 == 0 ? first : second;
    outcomes.push_back(orv::test::spawn(pool.get_executor(),
                                        target->log(Event::backfillPageReceived,
                                                    {{"page", std::to_string(i)}, {"filler", std::string(150, 'f')}})));
  }
  pool.join();
  const auto lines = linesOf(first->fileURL());
  ASSERT_EQ(lines.size(), 200u);
  for (const auto& line : lines) EXPECT_EQ(kit::json::parse(line).at("filler").asString().size(), 150u);
}

TEST(Orvane2HistoryEventLogTimestampTest, BeijingTimeWithItsOffset) {
  EXPECT_EQ(Orvane2HistoryEventLog::timestamp(kit::Instant{1772367307.9}), "2026-03-01T20:15:07+08:00");
  EXPECT_EQ(Orvane2HistoryEventLog::timestamp(kit::Instant{0}), "1970-01-01T08:00:00+08:00");
}

}  // namespace
}  // namespace orv::history
