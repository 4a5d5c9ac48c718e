#include "foundation/Orvane28SharedFactsEventLog.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "foundation/DrawFactsActorHarness.h"
#include "kit/Json.h"
#include "support/FaultyFileSystem.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::foundation {
namespace {

using kit::Instant;

constexpr Instant kAt{1714566896.0};  // 2024-05-01T12:34:56Z

const Orvane28DrawRaceEvent kEvent{kAt.plus(0.8), "0A11CE", "1001", "accepted", kAt.plus(-2), 2800};

std::string lineOf(const Orvane28DrawRaceEvent& event) { return kit::json::write(toJson(event)) + "\n"; }

class SharedFactsEventLogTest : public ::testing::Test {
 protected:
  std::shared_ptr<Orvane28SharedFactsEventLog> raceLog(std::int64_t maximumBytes,
                                                       kit::FileSystem& fs = kit::FileSystem::real()) {
    return std::make_shared<Orvane28SharedFactsEventLog>(h.executor(), file, maximumBytes, fs);
  }

  test::TempDir dir;
  std::filesystem::path file = dir.path() / "logs" / "audit" / "draw-race.jsonl";
  test::ActorHarness h;
};

TEST_F(SharedFactsEventLogTest, LinesAreCompactWholeSecondJson) {
  auto log = raceLog(100);
  EXPECT_EQ(log->maximumBytes(), 4096);
  EXPECT_EQ(log->previousPath(), dir.path() / "logs" / "audit" / "draw-race.previous.jsonl");
  EXPECT_FALSE(std::filesystem::exists(file.parent_path()));

  h.run(log->append(kEvent));
  EXPECT_EQ(test::slurp(file),
            R"({"at":"2024-05-01T12:34:56Z","sourceAccountSuffix":"0A11CE","period":"1001","outcome":"accepted",)"
            R"("scheduledOpenAt":"2024-05-01T12:34:54Z","latencyMilliseconds":2800})"
            "\n");
  EXPECT_EQ(test::modeOf(file), 0600u);

  Orvane28StartupPeriodVerificationEventLog verification(h.executor(), dir.path() / "verification.jsonl", 0);
  h.run(verification.append({kAt, "00000B", std::nullopt, std::nullopt, "claimReleased", std::nullopt}));
  h.run(verification.append({kAt, "00000B", "1001", "1002", "mismatch", "platformAhead"}));
  const auto text = test::slurp(dir.path() / "verification.jsonl");
  EXPECT_EQ(text,
            R"({"at":"2024-05-01T12:34:56Z","sourceAccountSuffix":"00000B","outcome":"claimReleased"})"
            "\n"
            R"({"at":"2024-05-01T12:34:56Z","sourceAccountSuffix":"00000B","localPeriod":"1001",)"
            R"("platformPeriod":"1002","outcome":"mismatch","reason":"platformAhead"})"
            "\n");
  // Read back, an absent member is absent.
  const auto first = kit::json::decodeText<Orvane28StartupPeriodVerificationEvent>(text.substr(0, text.find('\n')));
  EXPECT_EQ(first, (Orvane28StartupPeriodVerificationEvent{kAt, "00000B", std::nullopt, std::nullopt, "claimReleased",
                                                           std::nullopt}));
  EXPECT_EQ(kit::json::decodeText<Orvane28DrawRaceEvent>(lineOf(kEvent)).at, kAt);
}

TEST_F(SharedFactsEventLogTest, AFullLogRotatesToOnePreviousFile) {
  const auto line = lineOf(kEvent);
  std::filesystem::create_directories(file.parent_path());
  auto log = raceLog(4096);

  // A line that fits exactly is appended: the file reaches the bound and no more.
  const std::string filler(4096 - line.size(), 'x');
  test::spit(file, filler);
  h.run(log->append(kEvent));
  EXPECT_EQ(test::slurp(file), filler + line);
  EXPECT_FALSE(std::filesystem::exists(log->previousPath()));

  // One byte more: the full file becomes the previous one, the line starts a new file.
  const std::string fuller(4097 - line.size(), 'y');
  test::spit(file, fuller);
  h.run(log->append(kEvent));
  EXPECT_EQ(test::slurp(file), line);
  EXPECT_EQ(test::slurp(log->previousPath()), fuller);

  // The next rotation replaces that previous file; nothing older is kept.
  const std::string lastFull(4090, 'z');
  test::spit(file, lastFull);
  h.run(log->append(kEvent));
  EXPECT_EQ(test::slurp(log->previousPath()), lastFull);
  EXPECT_EQ(test::listFolder(file.parent_path()), (std::set<std::string>{"draw-race.jsonl", "draw-race.previous.jsonl"}));

  // A line longer than the bound still gets written, alone in a new file.
  auto huge = kEvent;
  huge.outcome = std::string(5000, 'o');
  h.run(log->append(huge));
  EXPECT_EQ(test::slurp(file), lineOf(huge));
  EXPECT_EQ(test::slurp(log->previousPath()), line);
}

TEST_F(SharedFactsEventLogTest, AFailedAppendLosesOnlyItsOwnEvent) {
  test::FaultyFileSystem fs;
  auto log = raceLog(4096, fs);
  h.run(log->append(kEvent));

  fs.fail(kit::FileOp::open, EIO);
  EXPECT_THROW(h.run(log->append(kEvent)), kit::FileError);
  fs.fail(kit::FileOp::rename, EIO);
  test::spit(file, std::string(4090, 'x'));
  EXPECT_THROW(h.run(log->append(kEvent)), kit::FileError);
  EXPECT_EQ(test::slurp(file), std::string(4090, 'x'));  // the audit is kept, not emptied

  h.run(log->append(kEvent));
  EXPECT_EQ(test::slurp(file), lineOf(kEvent));

  // A symbolic link in place of the log is refused, never followed.
  std::filesystem::remove(file);
  std::filesystem::create_symlink(dir.path() / "elsewhere", file);
  EXPECT_THROW(h.run(log->append(kEvent)), kit::FileError);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere"));
}

}  // namespace
}  // namespace orv::foundation
