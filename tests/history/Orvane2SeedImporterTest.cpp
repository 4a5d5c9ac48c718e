#include "history/Orvane2SeedImporter.h"

#include <gtest/gtest.h>

#include <fstream>

#include "HistoryTestSupport.h"
#include "kit/FileError.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

using SeedSummary = Orvane2SeedImporter::Summary;

const std::string kNumbers = "\"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\"";
const std::string kHeader = "period,time,a,b,c,d,e,f,g,h,numbers";

// A line of the usual form: period, time and eight more fields, each followed by a comma, then the numbers.
std::string line(const std::string& period, const std::string& time, const std::string& numbers = kNumbers) {
  return period + "," + time + ",x,x,x,x,x,x,x,x," + numbers;
}

class Orvane2SeedImporterTest : public ::testing::Test {
 protected:
  Orvane2SeedImporterTest() : store(Orvane2HistoryStore::open(io.get_executor(), dir.path() / "history.sqlite")) {}

  SeedSummary import(const std::vector<std::string>& lines, std::int64_t batchSize = 100,
                 const std::string& minBizDay = "2025-01-01") {
    const auto path = dir.path() / "seed.csv";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& l : lines) out << l << "\n";
    out.close();
    return test::await(io, Orvane2SeedImporter::importCSV(path, store, minBizDay, batchSize));
  }

  orv::test::TempDir dir;
  boost::asio::io_context io;
  std::shared_ptr<Orvane2HistoryStore> store;
  kit::TimeZone beijing = kit::TimeZone::locate("Asia/Shanghai");
};

TEST_F(Orvane2SeedImporterTest, EachLineCountsOnceByItsFirstFailingCheck) {
  struct Case {
    std::string line;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {line("3000001", "2025-06-01 20:00:00"), true},
      {"3000002,2025-06-01 20:03:30,x,x,x,x,x,x,x,x," + kNumbers, true},  // ten commas: the empty 11th field counts
      {"3000003,2025-06-01 20:03:30,x,x,x,x,x,x,x," + kNumbers, false},   // nine commas
      {"3000004,2025-06-01 20:03:30,x,x,x,x,x,x,x,x,1,2,3", false},       // numbers not quoted
      {line(" 3000005", "2025-06-01 20:00:00"), false},                    // a space before the period
      {line("3000006", "2025-6-1 8:0:0"), true},                           // one-digit parts
      {line("3000007", "2025-06-01T20:00:00"), false},
      {line("3000008", "2025/06/01 20:00:00"), false},
      {line("3000009", "2025-06-01  20:00:00"), true},  // two spaces
      {line("3000010", "2025-13-01 20:00:00"), false},  // month 13 is no date, not next January
      {line("3000011", "2025-06-01 25:00:00"), false},  // nor hour 25 the next day
      {line("3000012", "2025-02-29 20:00:00"), false},
      {line("3000013", "2025-06-01 20:00:00", "\"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21\""), false},
      {line("3000014", "2025-06-01 20:00:00", "\"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,x\""), false},
      {line("3000015", "2025-06-01 20:00:00", "\"1,1,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\""), false},
      {line("3000016", "2025-06-01 20:00:00", "\"1,2,,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\"trailing"), true},
  };
  std::vector<std::string> lines = {kHeader};
  std::int64_t accepted = 0;
  for (const auto& c : cases) {
    lines.push_back(c.line);
    lines.push_back("");  // blank lines count nowhere
    accepted += c.accepted ? 1 : 0;
    EXPECT_EQ(Orvane2SeedImporter::readLine(c.line, beijing).has_value() && c.line.find("1,1,") == std::string::npos,
              c.accepted)
        << c.line;
  }
  const auto summary = import(lines);
  EXPECT_EQ(summary, (SeedSummary{accepted, accepted, 0, static_cast<std::int64_t>(cases.size()) - accepted}));
  const auto record = test::await(io, store->record(3000001));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->openAt, kit::Instant{1748779200.0});  // 20:00 Beijing = 12:00Z
  EXPECT_EQ(record->bizDay, "2025-06-01");
  EXPECT_EQ(record->source, "seed");
  EXPECT_EQ(record->raw20, test::numbersFrom(1));
}

TEST_F(Orvane2SeedImporterTest, HeadersBusinessDaysDuplicatesAndConflicts) {
  EXPECT_EQ(import({}), SeedSummary{});
  EXPECT_EQ(import({line("1", "2025-06-01 20:00:00")}), SeedSummary{});  // a header only, however it looks

  // 2025-06-01 19:00 Beijing is 04:00 in Vancouver: business day 2025-06-01; one second earlier the day before.
  EXPECT_EQ(import({kHeader, line("10", "2025-06-01 19:00:00"), line("11", "2025-06-01 18:59:59")}, 1,
                   "2025-06-01"),
            (SeedSummary{1, 1, 1, 0}));
  // Already stored with the same numbers: parsed, not imported; the same period twice likewise.
  EXPECT_EQ(import({kHeader, line("10", "2025-06-01 19:00:00"), line("12", "2025-06-01 19:03:30"),
                    line("12", "2025-06-01 19:03:30")},
                   0),
            (SeedSummary{3, 1, 0, 0}));

  const auto other = "\"21,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\"";
  try {
    import({kHeader, line("13", "2025-06-01 19:07:00"), line("12", "2025-06-01 19:03:30", other),
            line("14", "2025-06-01 19:10:30")},
           2);
    ADD_FAILURE() << "expected a conflict";
  } catch (const Orvane2HistoryWriteConflict& conflict) {
    EXPECT_EQ(conflict, Orvane2HistoryWriteConflict({12}, "seed"));
  }
  EXPECT_TRUE(test::await(io, store->record(13)));    // the batch's other record is written
  EXPECT_FALSE(test::await(io, store->record(14)));   // the lines after it are not read

  EXPECT_THROW(test::await(io, Orvane2SeedImporter::importCSV(dir.path() / "none.csv", store, "2025-01-01", 10)),
               kit::FileError);
  const auto binary = dir.path() / "binary.csv";
  std::ofstream(binary, std::ios::binary) << kHeader << "\n\xff\xfe\n";
  EXPECT_THROW(test::await(io, Orvane2SeedImporter::importCSV(binary, store, "2025-01-01", 10)), kit::Error);
}

}  // namespace
}  // namespace orv::history
