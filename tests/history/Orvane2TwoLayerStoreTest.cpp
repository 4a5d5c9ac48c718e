#include "history/Orvane2TwoLayerStore.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>


#include "HistoryTestSupport.h"
#include "history/Orvane2HistoryReader.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

using test::drawRecord;
using test::drawRecords;
using test::span;
using Summary = Orvane2TwoLayerStore::MergeSummary;

constexpr double kDay = 86'400;

class Orvane2TwoLayerStoreTest : public ::testing::Test {
 protected:
  Orvane2TwoLayerStoreTest()
      : base(Orvane2HistoryStore::open(io.get_executor(), dir.path() / "history.sqlite")),
        temp(Orvane2HistoryStore::open(io.get_executor(), dir.path() / "history-temp.sqlite")),
        both(std::make_shared<Orvane2TwoLayerStore>(base, temp)) {}

  template <class T>
  T await(asio::awaitable<T> op) {
    return test::await(io, std::move(op));
  }

  // Records whose open time lies `ageDays` before `now`.
  static std::vector<Orvane2HistoryRecord> agedRecords(std::int64_t from, std::int64_t to, double ageDays,
                                                       int first = 1) {
    std::vector<Orvane2HistoryRecord> records;
    for (std::int64_t p = from; p <= to; ++p) {
      records.push_back(drawRecord(p, first, "live", now().plus(-ageDays * kDay + static_cast<double>(p - from))));
    }
    return records;
  }
  static kit::Instant now() { return kit::Instant{1'750'000'000.0}; }

  orv::test::TempDir dir;
  boost::asio::io_context io;
  std::shared_ptr<Orvane2HistoryStore> base;
  std::shared_ptr<Orvane2HistoryStore> temp;
  std::shared_ptr<Orvane2TwoLayerStore> both;
};

TEST_F(Orvane2TwoLayerStoreTest, EmptyLayersAnswerNothing) {
  EXPECT_EQ(await(both->record(5)), std::nullopt);
  EXPECT_TRUE(await(both->latest(3)).empty());
  EXPECT_TRUE(await(both->records(1, 9)).empty());
  EXPECT_EQ(await(both->minPeriod()), std::nullopt);
  EXPECT_EQ(await(both->maxPeriod()), std::nullopt);
  EXPECT_EQ(await(both->completeTopFloor()), std::nullopt);
  EXPECT_EQ(await(both->missingPeriods(3, 5)), span(3, 5));
  EXPECT_EQ(await(both->mergeAgedIntoBase(now(), 0)), Summary{});
}

TEST_F(Orvane2TwoLayerStoreTest, TheTemporaryRecordWinsAndEachPeriodShowsOnce) {
  await(base->insert(drawRecords(100, 104, 1)));
  await(temp->insert({drawRecord(103, 30), drawRecord(105, 30)}));
  EXPECT_EQ(await(both->record(103)), drawRecord(103, 30));
  EXPECT_EQ(await(both->record(101)), drawRecord(101, 1));
  const auto latest = await(both->latest(3));
  EXPECT_EQ(latest, (std::vector{drawRecord(105, 30), drawRecord(104, 1), drawRecord(103, 30)}));
  EXPECT_EQ(await(both->latest(50)).size(), 6u);
  EXPECT_TRUE(await(both->latest(0)).empty());
  const auto range = await(both->records(102, 105));
  EXPECT_EQ(test::periodsOf(range), span(102, 105));
  EXPECT_EQ(range[1], drawRecord(103, 30));
  const auto day = await(both->recordsByBizDay(drawRecord(103).bizDay));
  EXPECT_EQ(test::periodsOf(day), span(100, 105));
  EXPECT_EQ(day[3], drawRecord(103, 30));
  EXPECT_EQ(await(both->minPeriod()), 100);
  EXPECT_EQ(await(both->maxPeriod()), 105);

  // A period is missing only when neither layer holds a draw or a mark.
  await(base->recordKnownAbsent({107}, "x"));
  await(temp->recordKnownAbsent({108}, "x"));
  EXPECT_EQ(await(both->missingPeriods(100, 110)), (std::vector<std::int64_t>{106, 109, 110}));
  EXPECT_TRUE(await(both->isKnownAbsent(107)));
  EXPECT_TRUE(await(both->isKnownAbsent(108)));
  EXPECT_FALSE(await(both->isKnownAbsent(106)));
}

TEST_F(Orvane2TwoLayerStoreTest, CompleteTopFloorSpansBothLayers) {
  struct Case {
    std::int64_t baseFrom, baseTo, tempFrom, tempTo;
    std::int64_t floor;
  };
  // The base holds 90..100 without a hole.
  const std::vector<Case> cases = {
      {90, 100, 101, 110, 90},   // the temporary run continues the base
      {90, 100, 105, 110, 105},  // a hole between the base's top and the temporary run
      {90, 100, 95, 99, 90},     // the temporary top is not above the base's
  };
  int index = 0;
  for (const auto& c : cases) {
    auto b = Orvane2HistoryStore::open(io.get_executor(), dir.path() / ("b" + std::to_string(index) + ".sqlite"));
    auto t = Orvane2HistoryStore::open(io.get_executor(), dir.path() / ("t" + std::to_string(index) + ".sqlite"));
    await(b->insert(drawRecords(c.baseFrom, c.baseTo)));
    await(t->insert(drawRecords(c.tempFrom, c.tempTo)));
    EXPECT_EQ(await(Orvane2TwoLayerStore(b, t).completeTopFloor()), c.floor) << "case " << index;
    ++index;
  }
}

TEST_F(Orvane2TwoLayerStoreTest, AgedDrawsMoveUpToTheFirstHole) {
  await(base->insert(drawRecords(90, 99)));
  auto aged = agedRecords(100, 110, 4);
  aged.erase(aged.begin() + 5);  // 105 is missing
  await(temp->insert(aged));
  await(temp->insert(agedRecords(111, 112, 1)));  // young

  auto summary = await(both->mergeAgedIntoBase(now(), 3));
  EXPECT_EQ(summary, (Summary{5, 5, 0, {}}));
  EXPECT_EQ(await(base->maxPeriod()), 104);
  EXPECT_EQ(await(temp->minPeriod()), 106);

  // The hole filled by a mark: the rest of the aged draws move, the mark with them.
  await(temp->recordKnownAbsent({105}, "backfill-official-gap"));
  summary = await(both->mergeAgedIntoBase(now(), 3));
  EXPECT_EQ(summary, (Summary{5, 5, 1, {}}));
  EXPECT_EQ(await(temp->count()), 2);
  EXPECT_TRUE(await(base->isKnownAbsent(105)));
  EXPECT_FALSE(await(temp->isKnownAbsent(105)));
  EXPECT_TRUE(await(both->missingPeriods(90, 112)).empty());

  // keepDays 0: everything before the whole second of now is aged; a draw exactly at the cutoff is not.
  await(temp->insert({drawRecord(113, 1, "live", now())}));
  summary = await(both->mergeAgedIntoBase(now().plus(0.9), 0));
  EXPECT_EQ(summary.mergedToBase, 2);
  EXPECT_EQ(await(temp->count()), 1);
  EXPECT_EQ(await(both->mergeAgedIntoBase(now().plus(1), 0)).mergedToBase, 1);
}

TEST_F(Orvane2TwoLayerStoreTest, ConflictsStayInTheTemporaryLayerAndAreListedEveryTime) {
  await(base->insert({drawRecord(100, 1)}));
  await(temp->insert(agedRecords(100, 100, 5, 40)));
  auto same = agedRecords(101, 101, 5);
  await(base->insert(same));  // an identical copy already in the base
  await(temp->insert(same));
  await(temp->insert(agedRecords(102, 102, 5)));

  for (int round = 0; round < 2; ++round) {
    const auto summary = await(both->mergeAgedIntoBase(now(), 3));
    EXPECT_EQ(summary.conflictPeriods, (std::vector<std::int64_t>{100}));
    EXPECT_EQ(summary.mergedToBase, round == 0 ? 2 : 0);
  }
  EXPECT_EQ(await(base->record(100))->raw20, test::numbersFrom(1));
  EXPECT_EQ(await(both->record(100))->raw20, test::numbersFrom(40));
}

TEST_F(Orvane2TwoLayerStoreTest, MarksBelowTheTemporaryDrawsMoveAlone) {
  await(base->insert(drawRecords(90, 95)));
  await(temp->recordKnownAbsent({96, 97, 120}, "backfill-official-gap"));
  await(temp->insert(agedRecords(98, 99, 1)));
  await(base->recordKnownAbsent({96}, "older"));
  auto summary = await(both->mergeAgedIntoBase(now(), 3));
  EXPECT_EQ(summary, (Summary{0, 0, 1, {}}));
  EXPECT_EQ(await(temp->knownAbsentUpTo(200)), (std::vector<std::int64_t>{120}));

  // A temporary store of marks only: all of them up to the highest are candidates.
  await(temp->deletePeriods({98, 99}));
  summary = await(both->mergeAgedIntoBase(now(), 3));
  EXPECT_EQ(summary, (Summary{0, 0, 1, {}}));
  EXPECT_EQ(await(temp->knownAbsentCount()), 0);
}

TEST_F(Orvane2TwoLayerStoreTest, AMergeNeverHidesAPeriodFromAConcurrentReader) {
  constexpr std::int64_t P = 5000;
  await(base->insert(drawRecords(P - 400, P - 1)));
  await(temp->insert(agedRecords(P, P + 20, 4)));

  // Another owner's stores and two-layer view over the same files.
  auto otherBase = Orvane2HistoryStore::open(io.get_executor(), dir.path() / "history.sqlite");
  auto otherTemp = Orvane2HistoryStore::open(io.get_executor(), dir.path() / "history-temp.sqlite");
  auto reader = std::make_shared<Orvane2TwoLayerStore>(otherBase, otherTemp);

  auto merge = orv::test::spawn(io.get_executor(), both->mergeAgedIntoBase(now(), 3));
  int reads = 0;
  int misses = 0;
  while (!merge->done) {
    auto read = orv::test::spawn(io.get_executor(), reader->missingPeriods(P - 400, P + 20));
    auto latest = orv::test::spawn(io.get_executor(), reader->records(P, P + 20));
    io.restart();
    while (!(read->done && latest->done)) io.run_one();
    ++reads;
    if (!read->value || !read->value->empty() || !latest->value || latest->value->size() != 21) ++misses;
  }
  io.restart();
  io.run();
  ASSERT_TRUE(merge->value);
  EXPECT_EQ(*merge->value, (Summary{21, 21, 0, {}}));
  EXPECT_GT(reads, 1);
  EXPECT_EQ(misses, 0);
  EXPECT_EQ(await(temp->count()), 0);
  EXPECT_EQ(await(base->count()), 421);
}

// A process killed in the middle of writing leaves each batch all or nothing, and a merge killed at
// any point leaves no draw in neither file.
TEST_F(Orvane2TwoLayerStoreTest, AKilledWriterLosesNoDraw) {
  base.reset();
  temp.reset();
  both.reset();
  const auto basePath = dir.path() / "history.sqlite";
  const auto tempPath = dir.path() / "history-temp.sqlite";
  // The child reports each finished batch ('i') and merge ('m'); the parent kills it right after the
  // k-th report, inside the next merge (k odd) or the next batch (k even).
  for (const int reports : {1, 2, 5, 8}) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      boost::asio::io_context childIo;
      auto b = Orvane2HistoryStore::open(childIo.get_executor(), basePath);
      auto t = Orvane2HistoryStore::open(childIo.get_executor(), tempPath);
      Orvane2TwoLayerStore layers(b, t);
      auto next = test::await(childIo, layers.maxPeriod()).value_or(0) + 1;
      for (;;) {
        test::await(childIo, t->insertChecked(agedRecords(next, next + 249, 5)));
        next += 250;
        if (::write(pipeFds[1], "i", 1) != 1) ::_exit(1);
        test::await(childIo, layers.mergeAgedIntoBase(now(), 3));
        if (::write(pipeFds[1], "m", 1) != 1) ::_exit(1);
      }
    }
    ::close(pipeFds[1]);
    char byte = 0;
    for (int i = 0; i < reports; ++i) ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);

    auto b = Orvane2HistoryStore::open(io.get_executor(), basePath);
    auto t = Orvane2HistoryStore::open(io.get_executor(), tempPath);
    Orvane2TwoLayerStore layers(b, t);
    const auto max = await(layers.maxPeriod());
    ASSERT_TRUE(max);
    EXPECT_EQ(*max % 250, 0) << "a batch was cut";
    EXPECT_EQ(await(layers.minPeriod()), 1);
    EXPECT_TRUE(await(layers.missingPeriods(1, *max)).empty()) << "a draw is in neither file";
  }
}

// The reader over a source that fails one question.
class FailingKnownAbsent final : public Orvane2HistoryReadable {
 public:
  explicit FailingKnownAbsent(std::shared_ptr<Orvane2HistoryReadable> inner) : inner_(std::move(inner)) {}
  asio::awaitable<std::optional<Orvane2HistoryRecord>> record(std::int64_t p) override { return inner_->record(p); }
  asio::awaitable<std::vector<Orvane2HistoryRecord>> latest(std::int64_t n) override { return inner_->latest(n); }
  asio::awaitable<std::vector<Orvane2HistoryRecord>> records(std::int64_t a, std::int64_t b) override {
    return inner_->records(a, b);
  }
  asio::awaitable<std::vector<Orvane2HistoryRecord>> recordsByBizDay(std::string d) override {
    return inner_->recordsByBizDay(std::move(d));
  }
  asio::awaitable<std::optional<std::int64_t>> minPeriod() override { return inner_->minPeriod(); }
  asio::awaitable<std::optional<std::int64_t>> maxPeriod() override { return inner_->maxPeriod(); }
  asio::awaitable<bool> isKnownAbsent(std::int64_t) override {
    throw Orvane2HistoryStoreError::sql("disk I/O error");
    co_return false;
  }
  asio::awaitable<std::vector<std::int64_t>> missingPeriods(std::int64_t a, std::int64_t b) override {
    return inner_->missingPeriods(a, b);
  }
  asio::awaitable<std::optional<std::int64_t>> completeTopFloor() override { return inner_->completeTopFloor(); }

 private:
  std::shared_ptr<Orvane2HistoryReadable> inner_;
};

TEST_F(Orvane2TwoLayerStoreTest, TheReaderTellsFoundAbsentBackfillingAndOutOfRange) {
  using Reader = Orvane2HistoryReader;
  Reader reader(both);
  EXPECT_EQ(await(reader.lookup(5)), Reader::DrawLookup(Reader::OutOfRange{}));
  EXPECT_TRUE(await(reader.allAvailable()).empty());
  EXPECT_EQ(await(reader.completeRange()), std::nullopt);

  await(base->insert({drawRecord(100)}));
  EXPECT_EQ(await(reader.allAvailable()), (std::vector{drawRecord(100)}));
  EXPECT_EQ(await(reader.completeRange()), (Reader::CompleteRange{100, 100}));

  await(base->insert({drawRecord(101), drawRecord(103)}));
  await(temp->insert({drawRecord(106, 30)}));
  await(base->recordKnownAbsent({102, 101, 99, 107}, "x"));
  struct Case {
    std::int64_t period;
    Reader::DrawLookup expected;
  };
  const std::vector<Case> cases = {
      {100, Reader::Found{drawRecord(100)}},
      {101, Reader::Found{drawRecord(101)}},  // stored and marked: found
      {102, Reader::OfficiallyAbsent{}},
      {104, Reader::Backfilling{}},
      {106, Reader::Found{drawRecord(106, 30)}},  // only in the temporary layer
      {99, Reader::OutOfRange{}},                 // marked, but below the stored draws
      {107, Reader::OutOfRange{}},
  };
  for (const auto& c : cases) EXPECT_EQ(await(reader.lookup(c.period)), c.expected) << c.period;
  EXPECT_EQ(test::periodsOf(await(reader.allAvailable())), (std::vector<std::int64_t>{100, 101, 103, 106}));
  EXPECT_EQ(await(reader.completeRange()), (Reader::CompleteRange{106, 106}));
  EXPECT_EQ(test::periodsOf(await(reader.latest(2))), (std::vector<std::int64_t>{106, 103}));
  EXPECT_EQ(test::periodsOf(await(reader.range(101, 104))), (std::vector<std::int64_t>{101, 103}));
  EXPECT_EQ(await(reader.byBizDay(drawRecord(100).bizDay)).size(), 4u);

  Reader failing(std::make_shared<FailingKnownAbsent>(both));
  EXPECT_EQ(await(failing.lookup(100)), Reader::DrawLookup(Reader::Found{drawRecord(100)}));
  EXPECT_THROW(await(failing.lookup(104)), Orvane2HistoryStoreError);
}

}  // namespace
}  // namespace orv::history
