#include "foundation/Orvane28OfficialTargetPeriodRevision.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "foundation/DrawFactsActorHarness.h"
#include "kit/Json.h"
#include "support/FaultyFileSystem.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::foundation {
namespace {

using kit::Instant;
using RevisionError = Orvane28OfficialTargetPeriodRevisionError;
using Phase = Orvane28OfficialDrawPhase;
using Snapshot = Orvane28OfficialTargetPeriodRevisionSnapshot;

constexpr Instant kRevisionT0{1735689600.0};
const Orvane28OfficialPeriodAnchor kAnchor{90, kRevisionT0.plus(-2100), kRevisionT0.plus(-60)};

struct Observation {
  std::string current = "100";
  std::string next = "101";
  std::string target = "101";
  Phase phase = Phase::running;
  Orvane28OfficialPeriodAnchor anchor = kAnchor;
  Instant observedAt = kRevisionT0;
};

class TargetPeriodRevisionTest : public ::testing::Test {
 protected:
  std::unique_ptr<Orvane28OfficialTargetPeriodRevisionStore> open(kit::FileSystem& fs = kit::FileSystem::real()) {
    return std::make_unique<Orvane28OfficialTargetPeriodRevisionStore>(h.executor(), file, fs);
  }
  Snapshot observe(Orvane28OfficialTargetPeriodRevisionStore& store, const Observation& o) {
    return h.run(store.observe(o.current, o.next, o.target, o.phase, o.anchor, o.observedAt));
  }
  std::optional<RevisionError> failureOf(Orvane28OfficialTargetPeriodRevisionStore& store, const Observation& o) {
    try {
      observe(store, o);
    } catch (const Orvane28OfficialTargetPeriodRevisionException& e) {
      return e.error();
    }
    return std::nullopt;
  }
  void writeDocument(const Snapshot& snapshot, std::string_view schema = Orvane28OfficialTargetPeriodRevisionStore::kSchema) {
    std::filesystem::create_directories(file.parent_path());
    test::spit(file, kit::json::write(kit::json::ObjectWriter().field("schema", schema).field("snapshot", snapshot).take()));
  }

  test::TempDir dir;
  std::filesystem::path file = dir.path() / "clock" / "target-period.json";
  test::ActorHarness h;
};

TEST_F(TargetPeriodRevisionTest, ChangesGetTheNextRevisionAndRepeatsChangeNothing) {
  auto store = open();
  EXPECT_FALSE(h.run(store->snapshot()));
  const auto first = observe(*store, {});
  EXPECT_EQ(first, (Snapshot{1, "100", "101", "101", Phase::running, 90, kAnchor.scheduledOpenAt, kAnchor.verifiedAt, kRevisionT0}));
  EXPECT_EQ(test::modeOf(file), 0600u);
  const auto bytes = test::slurp(file);
  EXPECT_NE(bytes.find("\"schema\": \"orvane28.official-target-period-revision.v1\""), std::string::npos);
  EXPECT_LT(bytes.find("\"anchorPeriod\""), bytes.find("\"targetPeriod\""));

  // The same facts, later or earlier (but after the anchor's verification): the held snapshot.
  EXPECT_EQ(observe(*store, {.observedAt = kRevisionT0.plus(30)}), first);
  EXPECT_EQ(observe(*store, {.observedAt = kRevisionT0.plus(-30)}), first);
  EXPECT_EQ(test::slurp(file), bytes);

  EXPECT_EQ(observe(*store, {.phase = Phase::officialBreak, .observedAt = kRevisionT0.plus(10)}).revision, 2u);
  EXPECT_EQ(failureOf(*store, {.current = "99", .next = "100", .target = "100", .observedAt = kRevisionT0.plus(20)}),
            RevisionError::staleObservation);
  EXPECT_EQ(failureOf(*store, {.current = "101", .next = "102", .target = "102", .observedAt = kRevisionT0.plus(5)}),
            RevisionError::staleObservation);
  // Texts, not only numbers, are facts: "0100" and then "100" are two revisions.
  EXPECT_EQ(observe(*store, {.current = "0100", .observedAt = kRevisionT0.plus(20)}).revision, 3u);
  EXPECT_EQ(observe(*store, {.observedAt = kRevisionT0.plus(21)}).revision, 4u);
}

TEST_F(TargetPeriodRevisionTest, MalformedObservationsAreRefused) {
  auto store = open();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Observation malformed[] = {
      {.next = "102"},
      {.target = "103"},
      {.current = "", .next = "1", .target = "1"},
      {.current = "+100"},
      {.current = " 100"},
      {.current = "１００"},
      {.current = "999999999999999999", .next = "1000000000000000000", .target = "999999999999999999"},
      {.anchor = {-1, kAnchor.scheduledOpenAt, kAnchor.verifiedAt}},
      {.anchor = {90, kAnchor.scheduledOpenAt, kRevisionT0.plus(1)}},
      {.anchor = {90, Instant{nan}, kAnchor.verifiedAt}},
      {.observedAt = Instant{nan}},
  };
  for (const auto& o : malformed) {
    EXPECT_EQ(failureOf(*store, o), RevisionError::invalidObservation) << o.current << "/" << o.next << "/" << o.target;
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(TargetPeriodRevisionTest, AReopenedStoreContinuesFromItsFile) {
  {
    auto store = open();
    observe(*store, {.observedAt = kRevisionT0.plus(0.9)});
  }
  auto reopened = open();
  const auto held = h.run(reopened->snapshot());
  ASSERT_TRUE(held);
  EXPECT_EQ(held->observedAt, kRevisionT0);  // whole seconds
  EXPECT_EQ(observe(*reopened, {.phase = Phase::officialBreak, .observedAt = kRevisionT0.plus(1)}).revision, 2u);

  // At the largest revision a change is refused, while a repeat still answers.
  writeDocument({std::numeric_limits<std::uint64_t>::max(), "100", "101", "101", Phase::running, 90,
                 kAnchor.scheduledOpenAt, kAnchor.verifiedAt, kRevisionT0});
  auto full = open();
  EXPECT_EQ(observe(*full, {}).revision, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(failureOf(*full, {.target = "100"}), RevisionError::revisionOverflow);
}

TEST_F(TargetPeriodRevisionTest, AFailedWriteKeepsTheHeldSnapshot) {
  test::FaultyFileSystem fs;
  auto store = open(fs);
  const auto first = observe(*store, {});
  fs.fail(kit::FileOp::rename, ENOSPC);
  EXPECT_THROW(observe(*store, {.phase = Phase::officialBreak}), kit::FileError);
  EXPECT_EQ(h.run(store->snapshot()), first);
  EXPECT_EQ(observe(*store, {.phase = Phase::officialBreak}).revision, 2u);
}

TEST_F(TargetPeriodRevisionTest, AFileThatFailsItsChecksIsLeftUntouched) {
  const Snapshot valid{1, "100", "101", "101", Phase::running, 90, kAnchor.scheduledOpenAt, kAnchor.verifiedAt, kRevisionT0};
  auto with = [&](auto change) {
    auto s = valid;
    change(s);
    return s;
  };
  const Snapshot invalid[] = {
      with([](Snapshot& s) { s.revision = 0; }),
      with([](Snapshot& s) { s.nextPeriod = "102"; }),
      with([](Snapshot& s) { s.targetPeriod = "99"; }),
      with([](Snapshot& s) { s.anchorPeriod = -1; }),
      with([](Snapshot& s) { s.anchorVerifiedAt = kRevisionT0.plus(1); }),
  };
  for (const auto& snapshot : invalid) {
    writeDocument(snapshot);
    const auto bytes = test::slurp(file);
    try {
      open();
      ADD_FAILURE() << bytes;
    } catch (const Orvane28OfficialTargetPeriodRevisionException& e) {
      EXPECT_EQ(e.error(), RevisionError::corruptDocument);
      EXPECT_EQ(e.code(), "corruptDocument");
    }
    EXPECT_EQ(test::slurp(file), bytes);
  }
  writeDocument(valid, "orvane28.official-target-period-revision.v2");
  EXPECT_THROW(open(), Orvane28OfficialTargetPeriodRevisionException);
  for (const char* text : {"", "{}", "not json", R"({"schema": "orvane28.official-target-period-revision.v1"})"}) {
    test::spit(file, text);
    EXPECT_THROW(open(), Orvane28OfficialTargetPeriodRevisionException) << text;
  }
  writeDocument(valid);
  EXPECT_EQ(h.run(open()->snapshot()), valid);
}

}  // namespace
}  // namespace orv::foundation
