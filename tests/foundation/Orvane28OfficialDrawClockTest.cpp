#include "foundation/Orvane28OfficialDrawClock.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <fstream>
#include <sstream>

#include "foundation/IsoDate.h"
#include "foundation/Orvane28OfficialDrawClockError.h"
#include "foundation/VancouverTime.h"
#include "kit/FileError.h"
#include "kit/Json.h"
#include "kit/VirtualClock.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"

namespace orv::foundation {
namespace {

using kit::Instant;
using test::vancouver;
using Phase = Orvane28OfficialDrawPhase;
using ClockError = Orvane28OfficialDrawClockError;

Instant onJan5(int h, int m, double s) { return vancouver(2024, 1, 5, h, m, s); }
Instant onJan6(int h, int m, double s) { return vancouver(2024, 1, 6, h, m, s); }

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string clockDocument(std::string_view schema, std::string_view zone, std::string_view cadence,
                          std::string_view period, std::string_view openAt) {
  std::ostringstream out;
  out << R"({"schema":")" << schema << R"(","timeZoneID":")" << zone << R"(","cadenceSeconds":)" << cadence
      << R"(,"anchor":{"period":)" << period << R"(,"scheduledOpenAt":)" << openAt
      << R"(,"verifiedAt":"2024-01-01T00:00:00Z"}})";
  return out.str();
}

std::string isoText(Instant t) { return "\"" + IsoDate{t}.text() + "\""; }

class OfficialDrawClockTest : public testing::Test {
 protected:
  // Runs one operation of the clock to its end on the test's thread.
  template <class T>
  T run(asio::awaitable<T> operation) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
      asio::co_spawn(io_, std::move(operation), [&](std::exception_ptr e) { error = e; });
      drain();
      if (error) std::rethrow_exception(error);
    } else {
      std::optional<T> result;
      asio::co_spawn(io_, std::move(operation), [&](std::exception_ptr e, T value) {
        error = e;
        if (!e) result.emplace(std::move(value));
      });
      drain();
      if (error) std::rethrow_exception(error);
      return std::move(*result);
    }
  }

  void drain() {
    io_.restart();
    io_.run();
  }

  std::unique_ptr<Orvane28OfficialDrawClock> makeClock(std::optional<std::filesystem::path> path) {
    return std::make_unique<Orvane28OfficialDrawClock>(io_.get_executor(), clock_, std::move(path));
  }

  ClockError failure(const std::function<void()>& action) {
    try {
      action();
    } catch (const Orvane28OfficialDrawClockException& e) {
      return e.error();
    }
    ADD_FAILURE() << "no clock error";
    return ClockError::unsupportedTimeZone;
  }

  boost::asio::io_context io_;
  kit::VirtualClock clock_{io_, vancouver(2024, 1, 5, 9, 0, 0)};
  test::TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "Clock" / "official-clock.json";
};

TEST_F(OfficialDrawClockTest, WithoutAFileThereIsNoAnchor) {
  auto clock = makeClock(file_);
  EXPECT_FALSE(run(clock->savedAnchor()));
  auto slot = run(clock->snapshot(onJan5(10, 0, 0)));
  EXPECT_EQ(slot.phase, Phase::awaitingAnchor);
  EXPECT_FALSE(slot.currentPeriod);
  EXPECT_EQ(run(clock->snapshot(onJan6(4, 10, 0))).phase, Phase::officialBreak);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(OfficialDrawClockTest, ManualAnchorIsSavedAndCountedFrom) {
  const auto s = onJan5(4, 33, 0);
  {
    auto clock = makeClock(file_);
    run(clock->saveManualAnchor("1000", s));
    const auto slot = run(clock->snapshot(s.plus(1)));
    EXPECT_EQ(slot.phase, Phase::running);
    EXPECT_EQ(slot.currentPeriod, "1001");
    EXPECT_EQ(slot.nextPeriod, "1002");
    EXPECT_EQ(slot.scheduledOpenAt, onJan5(4, 36, 30));
    EXPECT_EQ(run(clock->savedAnchor()), (Orvane28OfficialPeriodAnchor{1000, s, clock_.now()}));
  }
  EXPECT_EQ(readBytes(file_), "{\n"
                              "  \"anchor\": {\n"
                              "    \"period\": 1000,\n"
                              "    \"scheduledOpenAt\": \"2024-01-05T12:33:00Z\",\n"
                              "    \"verifiedAt\": \"2024-01-05T17:00:00Z\"\n"
                              "  },\n"
                              "  \"cadenceSeconds\": 210,\n"
                              "  \"schema\": \"orvane28.official-clock.v1\",\n"
                              "  \"timeZoneID\": \"America/Vancouver\"\n"
                              "}");
  auto reloaded = makeClock(file_);
  EXPECT_EQ(run(reloaded->savedAnchor()), (Orvane28OfficialPeriodAnchor{1000, s, clock_.now()}));
  EXPECT_EQ(run(reloaded->snapshot(s.plus(1))).currentPeriod, "1001");
}

TEST_F(OfficialDrawClockTest, NextBusinessDayCountsFourHundredTwoPeriodsOn) {
  const std::int64_t p = 7000;
  auto stepped = makeClock(std::nullopt);
  auto direct = makeClock(std::nullopt);
  run(stepped->saveManualAnchor(std::to_string(p), onJan5(4, 33, 0)));
  run(direct->saveManualAnchor(std::to_string(p), onJan5(4, 33, 0)));
  for (auto t = onJan5(4, 33, 0); t < onJan6(4, 40, 0); t = t.plus(97.5)) {
    run(stepped->snapshot(t));  // moves the calculation anchor along
  }
  const auto last = run(stepped->snapshot(onJan6(3, 56, 30)));
  EXPECT_EQ(last, run(direct->snapshot(onJan6(3, 56, 30))));
  EXPECT_EQ(last.phase, Phase::running);
  EXPECT_EQ(last.currentPeriod, std::to_string(p + 402));
  EXPECT_EQ(last.scheduledOpenAt, onJan6(4, 33, 0));
  const auto beforeFirst = run(stepped->snapshot(onJan6(4, 29, 30)));
  EXPECT_EQ(beforeFirst.phase, Phase::running);
  EXPECT_EQ(beforeFirst.currentPeriod, std::to_string(p + 402));
  EXPECT_FALSE(beforeFirst.nextResumeAt);
  const auto dayBefore = run(direct->snapshot(onJan5(10, 0, 0)));
  ASSERT_TRUE(dayBefore.currentPeriod);
  EXPECT_EQ(run(stepped->snapshot(onJan6(10, 0, 0))).currentPeriod,
            std::to_string(std::stoll(*dayBefore.currentPeriod) + 402));
}

// The calculation anchor follows every snapshot through a fall-back night without changing the numbers.
TEST_F(OfficialDrawClockTest, CalculationAnchorKeepsTheNumberingAcrossAClockChange) {
  auto clock = makeClock(std::nullopt);
  const Orvane28OfficialPeriodAnchor saved{500, vancouver(2024, 11, 2, 4, 33, 0), clock_.now()};
  run(clock->saveManualAnchor("500", saved.scheduledOpenAt));
  for (auto t = vancouver(2024, 11, 2, 20, 0, 0); t < vancouver(2024, 11, 3, 6, 0, 0); t = t.plus(211.7)) {
    ASSERT_EQ(run(clock->snapshot(t)), clock->schedule().slot(t, saved)) << t.secondsSince1970;
  }
  EXPECT_EQ(run(clock->savedAnchor()), saved);
}

TEST_F(OfficialDrawClockTest, AnchorPeriodsAndTimesAreChecked) {
  auto clock = makeClock(file_);
  const auto s = onJan5(4, 33, 0);
  for (const char* bad : {"abc", "-5", " 12", "12 ", "", "+", "12a", "1.5", "99999999999999999999", "１２"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(failure([&] { run(clock->saveManualAnchor(bad, s)); }), ClockError::invalidPeriod);
    EXPECT_EQ(failure([&] { run(clock->verifyPlatformPeriod(bad, s, s)); }), ClockError::invalidPeriod);
  }
  EXPECT_EQ(failure([&] { run(clock->saveManualAnchor("12", onJan6(4, 10, 0))); }), ClockError::anchorInsideOfficialBreak);
  EXPECT_EQ(failure([&] { run(clock->saveManualAnchor("12", onJan6(4, 31, 30))); }), ClockError::anchorNotOnOfficialSlot);
  EXPECT_EQ(failure([&] { run(clock->saveManualAnchor("12", onJan5(4, 35, 0))); }), ClockError::anchorNotOnOfficialSlot);
  EXPECT_FALSE(run(clock->savedAnchor()));
  EXPECT_FALSE(std::filesystem::exists(file_));

  // Signs and leading zeros are read as the number they stand for, and saved as that number.
  for (const auto& [text, number] : {std::pair{"+12", 12}, {"007", 7}, {"01000", 1000}, {"-0", 0}}) {
    run(clock->saveManualAnchor(text, s, s));
    EXPECT_EQ(run(clock->savedAnchor())->period, number);
    EXPECT_EQ(kit::json::parse(readBytes(file_)).at("anchor").at("period").asInt64(), number);
  }
}

TEST_F(OfficialDrawClockTest, PlatformPeriodsAreVerifiedAsNumbers) {
  auto clock = makeClock(file_);
  const auto s = onJan5(4, 33, 0);
  const auto later = onJan5(5, 0, 0);  // 04:36:30 … 04:57:30 are seven slots after the anchor: current 1008
  EXPECT_EQ(run(clock->verifyPlatformPeriod("1000", s, s)),
            Orvane28OfficialPeriodVerificationOutcome{Orvane28OfficialPeriodInitialAnchorSaved{}});
  ASSERT_TRUE(std::filesystem::exists(file_));
  const auto bytes = readBytes(file_);
  for (const char* same : {"1008", "01008", "+1008"}) {
    EXPECT_EQ(run(clock->verifyPlatformPeriod(same, s, later)),
              Orvane28OfficialPeriodVerificationOutcome{Orvane28OfficialPeriodMatched{}})
        << same;
  }
  EXPECT_EQ(run(clock->verifyPlatformPeriod("01009", s, later)),
            Orvane28OfficialPeriodVerificationOutcome(Orvane28OfficialPeriodMismatch{"1008", "1009"}));
  EXPECT_EQ(readBytes(file_), bytes);
  EXPECT_EQ(run(clock->savedAnchor()), (Orvane28OfficialPeriodAnchor{1000, s, s}));
}

TEST_F(OfficialDrawClockTest, FilesThatFailTheirChecksAreLeftUntouched) {
  const auto slot = isoText(onJan5(4, 33, 0));
  const std::string corrupt[] = {
      clockDocument("orvane28.official-clock.v2", "America/Vancouver", "210", "1000", slot),
      clockDocument("orvane28.official-clock.v1", "Asia/Shanghai", "210", "1000", slot),
      clockDocument("orvane28.official-clock.v1", "America/Vancouver", "300", "1000", slot),
      clockDocument("orvane28.official-clock.v1", "America/Vancouver", "210", "-1", slot),
      clockDocument("orvane28.official-clock.v1", "America/Vancouver", "210", "1000", isoText(onJan5(4, 35, 0))),
      clockDocument("orvane28.official-clock.v1", "America/Vancouver", "210", "1000", isoText(onJan6(4, 0, 0))),
  };
  for (const auto& bytes : corrupt) {
    SCOPED_TRACE(bytes);
    writeBytes(file_, bytes);
    EXPECT_EQ(failure([&] { makeClock(file_); }), ClockError::corruptAnchor);
    EXPECT_EQ(readBytes(file_), bytes);
  }
  const std::string undecodable[] = {
      R"({"schema":"orvane28.official-clock.v1","timeZoneID":"America/Vancouver","cadenceSeconds":210})",
      clockDocument("orvane28.official-clock.v1", "America/Vancouver", "210", "1000", "1704457980"),
      clockDocument("orvane28.official-clock.v1", "America/Vancouver", "210", "\"1000\"", slot),
      clockDocument("orvane28.official-clock.v1", "America/Vancouver", "210", "1e30", slot),
      "not json",
      "",
  };
  for (const auto& bytes : undecodable) {
    SCOPED_TRACE(bytes);
    writeBytes(file_, bytes);
    EXPECT_THROW(makeClock(file_), kit::json::Error);
    EXPECT_EQ(readBytes(file_), bytes);
  }
  std::filesystem::remove(file_);
  std::filesystem::create_directory(file_);
  EXPECT_THROW(makeClock(file_), kit::FileError);
}

TEST_F(OfficialDrawClockTest, AFailedWriteKeepsThePreviousAnchor) {
  test::FaultyFileSystem fs;
  Orvane28OfficialDrawClock clock(io_.get_executor(), clock_, file_, fs);
  run(clock.saveManualAnchor("1000", onJan5(4, 33, 0), onJan5(4, 40, 0)));
  const auto bytes = readBytes(file_);
  fs.fail(kit::FileOp::rename, EACCES);
  EXPECT_THROW(run(clock.saveManualAnchor("2000", onJan5(4, 36, 30))), kit::FileError);
  // A verification time that no date text can hold fails before anything is written.
  EXPECT_THROW(run(clock.saveManualAnchor("2000", onJan5(4, 36, 30), Instant{std::nan("")})), kit::Error);
  EXPECT_EQ(run(clock.savedAnchor())->period, 1000);
  EXPECT_EQ(run(clock.snapshot(onJan5(4, 36, 31))).currentPeriod, "1002");
  EXPECT_EQ(readBytes(file_), bytes);

  // A clock whose file lies below a regular file cannot even be built.
  const auto blocker = dir_.path() / "not-a-folder";
  writeBytes(blocker, "x");
  EXPECT_THROW(makeClock(blocker / "Clock" / "official-clock.json"), kit::FileError);
}

TEST_F(OfficialDrawClockTest, ClockWithoutAFileKeepsAnchorsInMemory) {
  auto clock = makeClock(std::nullopt);
  run(clock->saveManualAnchor("1000", onJan5(4, 33, 0)));
  EXPECT_EQ(run(clock->snapshot(onJan5(4, 33, 1))).currentPeriod, "1001");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

}  // namespace
}  // namespace orv::foundation
