#include "foundation/Orvane28SharedFactsStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "foundation/DrawFactsActorHarness.h"
#include "foundation/Orvane28DrawPeriodOrder.h"
#include "support/FaultyFileSystem.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::foundation {
namespace {

using kit::Instant;
using PublishOutcome = Orvane28OfficialDrawPublishOutcome;

constexpr Instant kStoreT0{1735689600.0};  // 2025-01-01T00:00:00Z

Orvane28DrawResult draw(std::string period, std::vector<std::int64_t> balls = {3, 7, 0}, Instant openedAt = kStoreT0) {
  return Orvane28DrawResult{std::move(period), openedAt, std::move(balls)};
}

class SharedFactsStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<Orvane28SharedFactsStore> open(std::optional<std::filesystem::path> path = std::nullopt,
                                                 kit::FileSystem& fs = kit::FileSystem::real()) {
    return std::make_shared<Orvane28SharedFactsStore>(h.executor(), std::move(path), fs);
  }
  PublishOutcome official(Orvane28SharedFactsStore& store, Orvane28DrawResult result, Instant at = kStoreT0) {
    return h.run(store.publishOfficialDraw(std::move(result), at));
  }
  PublishOutcome manual(Orvane28SharedFactsStore& store, Orvane28DrawResult result, Instant at = kStoreT0) {
    return h.run(store.publishManualDraw(std::move(result), at));
  }
  Orvane28SharedFactsSnapshot snapshot(Orvane28SharedFactsStore& store) { return h.run(store.snapshot()); }

  test::TempDir dir;
  std::filesystem::path file = dir.path() / "facts" / "shared-facts.json";
  test::ActorHarness h;
};

TEST(DrawPeriodOrderTest, NumbersCompareByValueAndOutrankOtherTexts) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } const cases[] = {
      {"9", "10", -1},   {"10", "9", 1},        {"1000", "1000", 0}, {"01000", "1000", 0},
      {"１００１", "5", -1}, {"½", "1", -1},        {"abc", "abd", -1},  {"x", "x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(compareDrawPeriods(c.a, c.b), c.order) << c.a << " vs " << c.b;

  EXPECT_TRUE(parseDrawPeriod("1001"));
  EXPECT_TRUE(parseDrawPeriod("0"));
  for (const char* bad : {"", "01001", "+5", "-5", " 5", "5 ", "１００１", "½", "٣", "1e3", "1234567890123456789"}) {
    EXPECT_FALSE(parseDrawPeriod(bad)) << bad;
  }
}

TEST_F(SharedFactsStoreTest, OfficialResultsAreOrderedByPeriod) {
  auto store = open();
  EXPECT_EQ(official(*store, draw("1000")), PublishOutcome::accepted);
  EXPECT_EQ(official(*store, draw("1000")), PublishOutcome::alreadyCurrent);
  EXPECT_EQ(official(*store, draw("1000", {1, 2, 3})), PublishOutcome::rejectedConflict);
  EXPECT_EQ(official(*store, draw("1000", {3, 7, 0}, kStoreT0.plus(1))), PublishOutcome::rejectedConflict);
  EXPECT_EQ(official(*store, draw("999")), PublishOutcome::rejectedStale);
  EXPECT_EQ(official(*store, draw("1001")), PublishOutcome::accepted);

  const auto now = snapshot(*store);
  EXPECT_EQ(now.revision, 2u);
  EXPECT_EQ(now.latestResult, draw("1001"));
  // "10" is newer than "9": numbers, not texts.
  auto small = open();
  EXPECT_EQ(official(*small, draw("9")), PublishOutcome::accepted);
  EXPECT_EQ(official(*small, draw("10")), PublishOutcome::accepted);
}

TEST_F(SharedFactsStoreTest, MalformedOfficialResultsAreRefusedAndNeverBlockRealPeriods) {
  auto store = open();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Orvane28DrawResult malformed[] = {
      draw(""),         draw("12a"),        draw("１００１"),          draw("½"),
      draw("01001"),    draw("+1001"),      draw(" 1001"),            draw("1001", {1, 2, 3, 4}),
      draw("1001", {1, 10, 3}), draw("1001", {-1, 2, 3}), draw("1001", {1, 2, 3}, Instant{nan}),
  };
  for (const auto& result : malformed) {
    EXPECT_EQ(official(*store, result), PublishOutcome::rejectedConflict) << result.period;
  }
  EXPECT_EQ(snapshot(*store).revision, 0u);
  EXPECT_EQ(official(*store, draw("5")), PublishOutcome::accepted);

  // A latest result that is not a number (published without checks) ranks below every real period.
  h.run(store->publish("6", "7", kStoreT0, draw("９９９９"), kStoreT0));
  EXPECT_EQ(official(*store, draw("6")), PublishOutcome::accepted);
}

TEST_F(SharedFactsStoreTest, ManualResultsWaitForTheirOfficialConfirmation) {
  auto store = open();
  ASSERT_EQ(official(*store, draw("1000")), PublishOutcome::accepted);
  EXPECT_EQ(manual(*store, draw("1000")), PublishOutcome::rejectedStale);
  EXPECT_EQ(manual(*store, draw("999")), PublishOutcome::rejectedStale);
  for (const auto& bad : {draw("0"), draw("-5"), draw("12a"), draw("01001"), draw("1001", {1, 2}),
                          draw("1001", {1, 2, 3}, Instant{std::numeric_limits<double>::quiet_NaN()})}) {
    EXPECT_EQ(manual(*store, bad), PublishOutcome::rejectedConflict) << bad.period;
  }

  ASSERT_EQ(manual(*store, draw("1001", {1, 1, 1}), kStoreT0.plus(5)), PublishOutcome::accepted);
  EXPECT_EQ(snapshot(*store).latestResult, draw("1001", {1, 1, 1}));
  auto entries = h.run(store->manualDrawEntries());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].submittedAt, kStoreT0.plus(5));
  EXPECT_FALSE(entries[0].official);

  // The official result confirms the entry whatever its balls, and replaces it as the latest result.
  EXPECT_EQ(official(*store, draw("1001", {2, 2, 2}), kStoreT0.plus(9)), PublishOutcome::accepted);
  entries = h.run(store->manualDrawEntries());
  EXPECT_EQ(entries[0].official, draw("1001", {2, 2, 2}));
  EXPECT_EQ(entries[0].verifiedAt, kStoreT0.plus(9));
  EXPECT_EQ(entries[0].effective(), draw("1001", {2, 2, 2}));
  EXPECT_EQ(snapshot(*store).latestResult, draw("1001", {2, 2, 2}));
  EXPECT_EQ(official(*store, draw("1001", {2, 2, 2})), PublishOutcome::alreadyCurrent);
}

TEST_F(SharedFactsStoreTest, ConfirmingAnOlderEntryKeepsTheNewerLatestResult) {
  auto store = open();
  ASSERT_EQ(manual(*store, draw("1001")), PublishOutcome::accepted);
  ASSERT_EQ(manual(*store, draw("1002")), PublishOutcome::accepted);
  EXPECT_EQ(official(*store, draw("1001", {9, 9, 9})), PublishOutcome::accepted);
  EXPECT_EQ(snapshot(*store).latestResult->period, "1002");

  const auto entries = h.run(store->manualDrawEntries());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].original.period, "1001");
  EXPECT_TRUE(entries[0].official);
  EXPECT_FALSE(entries[1].official);

  // With the latest result cleared, a period that has an entry already is current.
  h.run(store->publish(std::nullopt, std::nullopt, std::nullopt, std::nullopt, kStoreT0));
  EXPECT_EQ(manual(*store, draw("1002", {0, 0, 0})), PublishOutcome::alreadyCurrent);
}

TEST_F(SharedFactsStoreTest, ObserversSeeTheCurrentSnapshotThenOnlyTheNewest) {
  auto store = open();
  auto updates = store->updates();
  auto first = h.run(updates.next());
  EXPECT_EQ(first, Orvane28SharedFactsSnapshot::empty());

  ASSERT_EQ(official(*store, draw("1")), PublishOutcome::accepted);
  ASSERT_EQ(official(*store, draw("2")), PublishOutcome::accepted);
  ASSERT_EQ(official(*store, draw("1")), PublishOutcome::rejectedStale);  // no change, nothing to tell
  const auto seen = h.run(updates.next());
  EXPECT_EQ(seen->revision, 2u);
  EXPECT_EQ(seen->latestResult->period, "2");
  EXPECT_FALSE(updates.tryNext());

  // A late observer starts with the snapshot as it is now.
  auto late = store->updates();
  EXPECT_EQ(h.run(late.next())->revision, 2u);
}

TEST_F(SharedFactsStoreTest, TheDocumentIsWrittenAtTheFirstAcceptedChangeAndReadBack) {
  {
    auto store = open(file);
    EXPECT_EQ(official(*store, draw("x")), PublishOutcome::rejectedConflict);
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));

    ASSERT_EQ(official(*store, draw("1000", {1, 2, 3}, kStoreT0.plus(0.75)), kStoreT0.plus(2.5)), PublishOutcome::accepted);
    EXPECT_EQ(test::slurp(file).find("manualDraws"), std::string::npos);
    ASSERT_EQ(manual(*store, draw("1001", {4, 5, 6}), kStoreT0.plus(3.6)), PublishOutcome::accepted);
    h.run(store->publish("1002", "1003", kStoreT0.plus(210), draw("1001", {4, 5, 6}), kStoreT0.plus(4)));
  }
  const auto text = test::slurp(file);
  EXPECT_NE(text.find("\"schema\": \"orvane28.shared-facts.v1\""), std::string::npos);
  EXPECT_LT(text.find("\"manualDraws\""), text.find("\"schema\""));  // sorted keys
  EXPECT_NE(text.find("\"updatedAt\": \"2025-01-01T00:00:04Z\""), std::string::npos);

  auto reopened = open(file);
  const auto now = snapshot(*reopened);
  EXPECT_EQ(now.revision, 3u);
  EXPECT_EQ(now.currentPeriod, "1002");
  EXPECT_EQ(now.scheduledOpenAt, kStoreT0.plus(210));
  const auto entries = h.run(reopened->manualDrawEntries());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].original, draw("1001", {4, 5, 6}));
  EXPECT_EQ(entries[0].submittedAt, kStoreT0.plus(3));  // whole seconds in the document
}

TEST_F(SharedFactsStoreTest, AFailedWriteChangesNothing) {
  test::FaultyFileSystem fs;
  auto store = open(file, fs);
  ASSERT_EQ(official(*store, draw("1000")), PublishOutcome::accepted);
  auto updates = store->updates();
  ASSERT_TRUE(h.run(updates.next()));
  const auto before = test::slurp(file);

  fs.fail(kit::FileOp::rename, ENOSPC);
  EXPECT_THROW(manual(*store, draw("1001")), kit::FileError);
  EXPECT_EQ(snapshot(*store).revision, 1u);
  EXPECT_TRUE(h.run(store->manualDrawEntries()).empty());
  EXPECT_FALSE(updates.tryNext());
  EXPECT_EQ(test::slurp(file), before);

  // The same result goes through once the disk works again.
  EXPECT_EQ(manual(*store, draw("1001")), PublishOutcome::accepted);
}

TEST_F(SharedFactsStoreTest, ADocumentThatFailsItsChecksIsLeftUntouched) {
  const std::string snapshotText = R"("snapshot": {"revision": 3, "updatedAt": "2025-01-01T00:00:00Z"})";
  const std::string entry = R"({"original": {"period": "123", "openedAt": "2025-01-01T00:00:00Z", "balls": [1, 2, 3]},
                                "submittedAt": "2025-01-01T00:00:00Z"})";
  const std::string documents[] = {
      "not json",
      R"({"schema": "orvane28.shared-facts.v2", )" + snapshotText + "}",
      R"({"schema": "orvane28.shared-facts.v1"})",
      R"({"schema": "orvane28.shared-facts.v1", "snapshot": {"revision": 3, "updatedAt": 5}})",
      R"({"schema": "orvane28.shared-facts.v1", "snapshot": {"revision": -3, "updatedAt": "2025-01-01T00:00:00Z"}})",
      R"({"schema": "orvane28.shared-facts.v1", )" + snapshotText + R"(, "manualDraws": {"124": )" + entry + "}}",
      R"({"schema": "orvane28.shared-facts.v1", )" + snapshotText + R"(, "manualDraws": {"123": {"original":
          {"period": "123", "openedAt": "2025-01-01T00:00:00Z", "balls": [1, 2]}, "submittedAt": "2025-01-01T00:00:00Z"}}})",
      R"({"schema": "orvane28.shared-facts.v1", )" + snapshotText + R"(, "manualDraws": []})",
  };
  std::filesystem::create_directories(file.parent_path());
  for (const auto& document : documents) {
    test::spit(file, document);
    EXPECT_THROW(open(file), Orvane28SharedFactsPersistenceException) << document;
    EXPECT_EQ(test::slurp(file), document);
  }

  test::spit(file, R"({"schema": "orvane28.shared-facts.v1", )" + snapshotText + "}");
  EXPECT_EQ(snapshot(*open(file)).revision, 3u);
  test::spit(file, R"({"schema": "orvane28.shared-facts.v1", )" + snapshotText + R"(, "manualDraws": {"123": )" +
                       entry + "}}");
  EXPECT_EQ(h.run(open(file)->manualDrawEntries()).size(), 1u);
}

TEST_F(SharedFactsStoreTest, ADocumentAtTheLargestRevisionLoadsButTakesNoChange) {
  const std::string document =
      R"({"schema": "orvane28.shared-facts.v1", "snapshot": {"revision": 18446744073709551615, "updatedAt": "2025-01-01T00:00:00Z"}})";
  std::filesystem::create_directories(file.parent_path());
  test::spit(file, document);
  auto store = open(file);
  auto updates = store->updates();
  ASSERT_TRUE(h.run(updates.next()));

  EXPECT_THROW(official(*store, draw("1000")), Orvane28SharedFactsPersistenceException);
  EXPECT_THROW(manual(*store, draw("1000")), Orvane28SharedFactsPersistenceException);
  EXPECT_THROW(h.run(store->publish("1000", "1001", kStoreT0, std::nullopt, kStoreT0)), Orvane28SharedFactsPersistenceException);
  const auto now = snapshot(*store);
  EXPECT_EQ(now.revision, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(now.latestResult);
  EXPECT_TRUE(h.run(store->manualDrawEntries()).empty());
  EXPECT_FALSE(updates.tryNext());
  EXPECT_EQ(test::slurp(file), document);
}

}  // namespace
}  // namespace orv::foundation
