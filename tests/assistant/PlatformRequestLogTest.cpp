#include "assistant/PlatformRequestLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "assistant/RedactedLogText.h"
#include "kit/Json.h"
#include "support/FaultyFileSystem.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::assistant {
namespace {

kit::Instant requestInstant(const char* text) { return *kit::Instant::parseIso8601(text); }

std::vector<std::string> requestLogLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  if (!std::filesystem::exists(path)) return lines;
  std::istringstream in(test::slurp(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

PlatformRequestRecord failedRequest(std::string_view route, kit::Instant at, std::string_view account = "acct-0000001-XYZ") {
  return PlatformRequestRecord(account, route, "/p", "", at, 5, false, "timeout", std::nullopt);
}

PlatformRequestRecord succeededRequest(std::string_view route, kit::Instant at) {
  return PlatformRequestRecord("acct-0000001-XYZ", route, "/p", "", at, 5, true, "", 10);
}

class PlatformRequestLogTest : public ::testing::Test {
 protected:
  PlatformRequestLog makeLog(kit::FileSystem* fileSystem = nullptr) {
    PlatformRequestLog::Options options;
    options.dataRoot = dir.path();
    options.fileSystem = fileSystem;
    options.level = [this] { return level; };
    return PlatformRequestLog(io.get_executor(), std::move(options));
  }

  void run(asio::awaitable<void> operation) {
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr error) {
      failure = error;
      done = true;
    });
    io.restart();
    io.run();
    ASSERT_TRUE(done);
    if (failure) std::rethrow_exception(failure);
  }

  std::filesystem::path file() const { return dir.path() / "OrvaneAssistantNative" / "platform-requests.jsonl"; }
  std::vector<std::string> lines() const { return requestLogLines(file()); }
  std::optional<kit::json::Value> sinceOf(const std::string& line) const {
    const auto value = kit::json::parse(line);
    if (const auto* since = value.at("fields").find("since_previous_ms")) return *since;
    return std::nullopt;
  }

  test::TempDir dir;
  asio::io_context io;
  kit::DiagnosticLogLevel level = kit::DiagnosticLogLevel::verbose;
};

TEST_F(PlatformRequestLogTest, AFailedRequestIsOneRedactedLineInAPrivateFile) {
  auto log = makeLog();
  run(log.record(PlatformRequestRecord("acct-0000001-XYZ", "login", " https://h:1/p/q?x#f ", "",
                                       requestInstant("2026-01-02T03:04:05.678Z"), 120, false, "timeout",
                                       std::nullopt)));
  EXPECT_EQ(lines(), std::vector<std::string>{
                         R"({"at":"2026-01-02T03:04:05.678Z","event":"platform_request_failed","fields":{"account":"-0000001-XYZ","api":"/p/q","elapsed_ms":120,"ok":"false","reason":"timeout","route":"login"}})"});
  EXPECT_EQ(test::modeOf(file()), 0600u);
  EXPECT_EQ(test::modeOf(file().parent_path()), 0700u);
  std::optional<std::filesystem::path> resolved;
  run([&]() -> asio::awaitable<void> { resolved = co_await log.fileURL(); }());
  EXPECT_EQ(resolved, file());
}

TEST_F(PlatformRequestLogTest, TheLevelDecidesWhatIsWrittenWhileTheCadenceAlwaysMoves) {
  auto log = makeLog();
  const auto t0 = requestInstant("2026-01-02T03:04:05.000Z");
  level = kit::DiagnosticLogLevel::off;
  run(log.record(failedRequest("a", t0)));
  EXPECT_FALSE(std::filesystem::exists(file()));
  // Nothing from the ignored batch: no cadence either.
  level = kit::DiagnosticLogLevel::verbose;
  run(log.record(failedRequest("a", t0.plus(1))));
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(sinceOf(lines()[0]), std::nullopt);

  level = kit::DiagnosticLogLevel::errorsOnly;
  run(log.record(std::vector{succeededRequest("b", t0), failedRequest("b", t0.plus(2.5))}));
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(kit::json::parse(lines()[1]).at("event").asString(), "platform_request_failed");
  EXPECT_EQ(sinceOf(lines()[1]), kit::json::Value(2500));

  level = kit::DiagnosticLogLevel::verbose;
  run(log.record(std::vector{succeededRequest("c", t0), succeededRequest("c", t0.plus(0.25))}));
  ASSERT_EQ(lines().size(), 4u);
  EXPECT_EQ(kit::json::parse(lines()[2]).at("fields").at("ok").asString(), "true");
  EXPECT_EQ(sinceOf(lines()[3]), kit::json::Value(250));
}

TEST_F(PlatformRequestLogTest, AnEarlierStartKeepsTheTableAndShowsNoCadence) {
  auto log = makeLog();
  const auto t0 = requestInstant("2026-01-02T03:04:05.000Z");
  run(log.record(std::vector{failedRequest("a", t0.plus(10)), failedRequest("a", t0), failedRequest("a", t0.plus(11))}));
  ASSERT_EQ(lines().size(), 3u);
  EXPECT_EQ(sinceOf(lines()[1]), std::nullopt);
  EXPECT_EQ(sinceOf(lines()[2]), kit::json::Value(1000));  // from the later start, which the table kept
}

TEST_F(PlatformRequestLogTest, TheCadenceTableIsEmptiedWholeWhenFull) {
  auto log = makeLog();
  const auto t0 = requestInstant("2026-01-02T03:04:05.000Z");
  std::vector<PlatformRequestRecord> fill;
  for (std::size_t i = 0; i < PlatformRequestLog::cadenceKeyCapacity; ++i) fill.push_back(succeededRequest("r" + std::to_string(i), t0));
  level = kit::DiagnosticLogLevel::errorsOnly;
  run(log.record(std::move(fill)));
  // A known key never empties the full table.
  run(log.record(failedRequest("r0", t0.plus(1))));
  EXPECT_EQ(sinceOf(lines().back()), kit::json::Value(1000));
  // A 513th key does: r1 is forgotten, the new key is remembered.
  run(log.record(std::vector{failedRequest("new", t0.plus(2)), failedRequest("r1", t0.plus(3)),
                             failedRequest("new", t0.plus(4))}));
  const auto written = lines();
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(sinceOf(written[1]), std::nullopt);
  EXPECT_EQ(sinceOf(written[2]), std::nullopt);
  EXPECT_EQ(sinceOf(written[3]), kit::json::Value(2000));
}

TEST(PlatformRequestRecordTest, FieldsAreReducedAndClamped) {
  const auto at = requestInstant("2026-01-02T03:04:05.000Z");
  const auto record = [&](std::string_view account, std::string_view api, std::optional<std::int64_t> elapsed,
                          std::optional<std::int64_t> bytes, std::string_view reason = "") {
    return PlatformRequestRecord(account, "route", api, "", at, elapsed, false, reason, bytes);
  };
  EXPECT_EQ(record("a", "/x", -5, std::nullopt).elapsedMilliseconds, 0);
  EXPECT_EQ(record("a", "/x", 7'200'000, std::nullopt).elapsedMilliseconds, 3'600'000);
  EXPECT_EQ(record("a", "/x", std::nullopt, -5).bytes, -1);
  EXPECT_EQ(record("a", "/x", std::nullopt, 200'000'000).bytes, 100'000'000);

  const std::pair<std::string, std::string> paths[] = {
      {" https://h:1/p/q?x#f ", "/p/q"}, {"p?x", "p"},      {"/a/b?x=1", "/a/b"},
      {"https://h", ""},                 {"a#b?c", "a"},    {"https://h/%E4%B8%AD/x", "/_/x"},
      {"/a b&c=d", "/a_b_c_d"},          {std::string(300, 'x'), std::string(120, 'x')},
  };
  for (const auto& [api, expected] : paths) EXPECT_EQ(record("a", api, 1, 1).api, expected) << api;

  EXPECT_EQ(record("acct-0000001-XYZ", "/", 1, 1).account, "-0000001-XYZ");
  EXPECT_EQ(record("abcd efghi", "/", 1, 1).account, "abcd_efghi");
  EXPECT_EQ(record("账号-0000001-XYZ", "/", 1, 1).account, "-0000001-XYZ");
  EXPECT_EQ(record("号1234567890A", "/", 1, 1).account, "_1234567890A");

  const auto reason = record("a", "/", 1, 1, "请求 https://u:p@h/x?t=1 失败，" + std::string(60, 'z')).reason;
  EXPECT_EQ(reason, "___" "_______" "____" + std::string(34, 'z'));
  EXPECT_EQ(reason.size(), PlatformRequestRecord::maximumReasonLength);
  EXPECT_EQ(PlatformRequestRecord::token("socks5://u:s3cret@h:1080", 64), "_______");
  EXPECT_EQ(PlatformRequestRecord::redacted(*foundation::AccountInstanceID::make("acct-0000001-XYZ")),
            "-0000001-XYZ");
}

TEST(PlatformRequestRecordTest, OptionalKeysAreLeftOutAndOkIsAString) {
  const auto at = requestInstant("2026-01-02T03:04:05.000Z");
  EXPECT_EQ(PlatformRequestLog::line(PlatformRequestRecord("a", "r", "/p", "", at, std::nullopt, true, "", 0), std::nullopt),
            R"({"at":"2026-01-02T03:04:05.000Z","event":"platform_request","fields":{"account":"a","api":"/p","bytes":0,"ok":"true","route":"r"}})");
  EXPECT_EQ(PlatformRequestLog::line(PlatformRequestRecord("a", "r", "/p", "orvane20", at, 3, false, "x", -1), 7),
            R"({"at":"2026-01-02T03:04:05.000Z","event":"platform_request_failed","fields":{"account":"a","api":"/p","elapsed_ms":3,"lottery":"orvane20","ok":"false","reason":"x","route":"r","since_previous_ms":7}})");
  // A start the timestamp cannot show makes no line.
  EXPECT_EQ(PlatformRequestLog::line(PlatformRequestRecord("a", "r", "/p", "", kit::Instant{1e300}, 1, false, "", 1),
                                     std::nullopt),
            std::nullopt);
}

TEST_F(PlatformRequestLogTest, RotatesOnlyAboveTheLimitReplacingTheOlderGeneration) {
  auto log = makeLog();
  const auto at = requestInstant("2026-01-02T03:04:05.000Z");
  run(log.record(failedRequest("first", at)));
  const auto rotated = PlatformRequestLog::rotatedFileURL(file());
  test::spit(rotated, "older generation\n");
  // Exactly at the limit: no rotation.
  ASSERT_EQ(::truncate(file().c_str(), static_cast<off_t>(PlatformRequestLog::maximumBytes)), 0);
  run(log.record(failedRequest("second", at)));
  EXPECT_EQ(test::slurp(rotated), "older generation\n");
  const auto sizeAfter = std::filesystem::file_size(file());
  EXPECT_GT(sizeAfter, PlatformRequestLog::maximumBytes);
  // Above it: the file becomes ".1" and the batch starts a new one.
  run(log.record(failedRequest("third", at)));
  EXPECT_EQ(std::filesystem::file_size(rotated), sizeAfter);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_NE(lines()[0].find("\"route\":\"third\""), std::string::npos);
}

TEST_F(PlatformRequestLogTest, ADeletedFileIsMadeAgainAndACutLineIsNotGlued) {
  auto log = makeLog();
  const auto at = requestInstant("2026-01-02T03:04:05.000Z");
  run(log.record(failedRequest("a", at)));
  std::filesystem::remove_all(file().parent_path());
  run(log.record(failedRequest("b", at)));
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(test::modeOf(file()), 0600u);
  EXPECT_EQ(test::modeOf(file().parent_path()), 0700u);

  // A batch cut short by a crash: the next one begins on a line of its own.
  const std::string whole = test::slurp(file());
  test::spit(file(), whole + "{\"at\":\"2026-01-02T03:04");
  run(log.record(failedRequest("c", at)));
  const auto written = lines();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[1], "{\"at\":\"2026-01-02T03:04");
  EXPECT_NE(written[2].find("\"route\":\"c\""), std::string::npos);
  EXPECT_NO_THROW(kit::json::parse(written[2]));
}

TEST_F(PlatformRequestLogTest, NeverWritesThroughASymbolicLink) {
  auto log = makeLog();
  const auto at = requestInstant("2026-01-02T03:04:05.000Z");
  run(log.record(failedRequest("a", at)));
  const auto elsewhere = dir.path() / "elsewhere.txt";
  test::spit(elsewhere, "keep\n");
  std::filesystem::remove(file());
  std::filesystem::create_symlink(elsewhere, file());
  run(log.record(failedRequest("b", at)));
  EXPECT_EQ(test::slurp(elsewhere), "keep\n");
}

TEST_F(PlatformRequestLogTest, FailedWritesAndRenamesLoseOnlyTheirBatch) {
  test::FaultyFileSystem faulty;
  auto log = makeLog(&faulty);
  const auto at = requestInstant("2026-01-02T03:04:05.000Z");
  // Creating the file: its rename into place fails.
  faulty.fail(kit::FileOp::rename, EIO);
  EXPECT_NO_THROW(run(log.record(failedRequest("lost-at-creation", at))));
  EXPECT_TRUE(lines().empty());
  run(log.record(failedRequest("kept1", at)));
  // Appending: the write fails.
  faulty.fail(kit::FileOp::write, ENOSPC);
  EXPECT_NO_THROW(run(log.record(failedRequest("lost-in-write", at))));
  run(log.record(failedRequest("kept2", at)));
  const std::string written = test::slurp(file());
  for (const char* route : {"kept1", "kept2"}) EXPECT_NE(written.find(route), std::string::npos) << route;
  for (const char* route : {"lost-at-creation", "lost-in-write"}) EXPECT_EQ(written.find(route), std::string::npos) << route;
  // Rotating: the rename fails; the batch still lands in the full file.
  ASSERT_EQ(::truncate(file().c_str(), static_cast<off_t>(PlatformRequestLog::maximumBytes + 1)), 0);
  faulty.fail(kit::FileOp::rename, EIO);
  EXPECT_NO_THROW(run(log.record(failedRequest("kept3", at))));
  run(log.record(failedRequest("kept4", at)));
  EXPECT_TRUE(std::filesystem::exists(PlatformRequestLog::rotatedFileURL(file())));

  // The older generation is mostly a hole of zeros: its last kilobytes hold what was appended.
  std::ifstream older(PlatformRequestLog::rotatedFileURL(file()), std::ios::binary);
  older.seekg(-8192, std::ios::end);
  std::string all(8192, '\0');
  older.read(all.data(), 8192);
  all += test::slurp(file());
  EXPECT_NE(all.find("kept3"), std::string::npos);
  EXPECT_NE(all.find("kept4"), std::string::npos);
}

TEST(PlatformRequestLogSharedTest, OneInstanceWritingBelowTheDataRoot) {
  EXPECT_EQ(&PlatformRequestLog::shared(), &PlatformRequestLog::shared());
  test::TempDir root;
  EXPECT_EQ(PlatformRequestLog::defaultFileURL(root.path()),
            root.path() / "OrvaneAssistantNative" / "platform-requests.jsonl");
  EXPECT_EQ(test::modeOf(root.path() / "OrvaneAssistantNative"), 0700u);
  // A folder that cannot be made leaves the log without a file.
  test::spit(root.path() / "file", "x");
  EXPECT_EQ(PlatformRequestLog::defaultFileURL(root.path() / "file"), std::nullopt);
}

}  // namespace
}  // namespace orv::assistant
