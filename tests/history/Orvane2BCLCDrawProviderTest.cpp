// The keno draw provider over a fixed keno answer and a real history store file.
#include "history/Orvane2BCLCDrawProvider.h"

#include <gtest/gtest.h>

#include "HistoryTestSupport.h"
#include "kit/VirtualClock.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

using foundation::Orvane28DrawSample;

// Answers every next-draw request with one document, or fails with one error.
class FixedNextDraw final : public BCLCTransport {
 public:
  using BCLCTransport::latestPageJSON;
  using BCLCTransport::nextDrawXML;
  asio::awaitable<std::string> nextDrawXML() override {
    if (error) std::rethrow_exception(error);
    co_return body;
  }
  asio::awaitable<std::string> latestPageJSON(int, int) override { co_return "[]"; }

  std::string body;
  std::exception_ptr error;
};

std::string nextDrawOf(std::int64_t period, const std::vector<std::int64_t>& numbers) {
  std::string text = "<?xml version=\"1.0\"?><nextdraw><draw>" + std::to_string(period) + "</draw>";
  for (auto n : numbers) text += "<num>" + std::to_string(n) + "</num>";
  return text + "</nextdraw>";
}

// Out of order on purpose: the store keeps the numbers as received.
const std::vector<std::int64_t> kReceived = {80, 3, 17, 25, 4, 66, 12, 9, 31, 40, 55, 61, 2, 8, 71, 77, 19, 23, 45, 50};

class Orvane2BCLCDrawProviderTest : public ::testing::Test {
 protected:
  Orvane2BCLCDrawProviderTest() { answer(3400000, kReceived); }

  void answer(std::int64_t period, const std::vector<std::int64_t>& numbers) {
    transport->body = nextDrawOf(period, numbers);
  }

  Orvane2BCLCDrawProvider provider(std::shared_ptr<Orvane2HistoryStore> store) {
    return Orvane2BCLCDrawProvider(
        account, Orvane2BCLCClient(transport),
        [this]() -> asio::awaitable<kit::Instant> {
          ++slotAsks;
          co_return slot;
        },
        std::move(store), clock);
  }

  std::shared_ptr<Orvane2HistoryStore> openStore() {
    return Orvane2HistoryStore::open(io.get_executor(), dir.path() / "history.sqlite");
  }

  template <class T>
  T await(asio::awaitable<T> op) {
    return test::await(io, std::move(op));
  }

  template <class E>
  E failureOf(Orvane2BCLCDrawProvider& p) {
    try {
      await(p.fetchLatestDraw());
    } catch (const E& error) {
      return error;
    }
    ADD_FAILURE() << "expected a failure";
    throw std::logic_error("no failure");
  }

  asio::io_context io;
  orv::test::TempDir dir;
  std::shared_ptr<FixedNextDraw> transport = std::make_shared<FixedNextDraw>();
  kit::Uuid account = *kit::Uuid::parse("6F1B2C3D-0000-4000-8000-00000000ABCD");
  // 2026-12-05 09:30 UTC, before 04:00 in Vancouver: the business day is the day before.
  kit::Instant slot = kit::Instant::fromSecondsSince1970(1796463000.0);
  kit::VirtualClock clock{kit::Instant::fromSecondsSince1970(1796470207.25)};
  int slotAsks = 0;
};

TEST_F(Orvane2BCLCDrawProviderTest, WithoutAStoreTheSampleCarriesTheSlotAndTheReceipt) {
  EXPECT_EQ(Orvane2BCLCDrawProvider::bclcSourceID().upperString(), "BC1C0000-0000-0000-0000-000000000001");
  auto p = provider(nullptr);
  EXPECT_EQ(p.accountID(), account);
  const auto sample = await(p.fetchLatestDraw());
  ASSERT_TRUE(sample);
  EXPECT_EQ(*sample, (Orvane28DrawSample{account, "3400000", "8,5,3", slot, clock.now()}));
  EXPECT_GT(sample->receivedAt, sample->scheduledOpenAt);
}

TEST_F(Orvane2BCLCDrawProviderTest, FilesTheDrawOnceAsLiveUnderTheSlotsBusinessDay) {
  auto store = openStore();
  auto p = provider(store);
  const auto first = await(p.fetchLatestDraw());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->resultText, "8,5,3");

  const auto stored = await(store->record(3400000));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->source, "live");
  EXPECT_EQ(stored->raw20, kReceived);
  EXPECT_EQ(stored->openAt, slot);
  EXPECT_EQ(stored->bizDay, "2026-12-04");
  EXPECT_EQ(stored->draw.resultText(), "8,5,3");

  // The same draw again: a second sample, the store unchanged.
  slot = kit::Instant::fromSecondsSince1970(1796470410.0);
  const auto second = await(p.fetchLatestDraw());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->period, "3400000");
  EXPECT_EQ(second->scheduledOpenAt, slot);
  EXPECT_EQ(await(store->count()), 1);
  EXPECT_EQ(await(store->record(3400000)), stored);
}

TEST_F(Orvane2BCLCDrawProviderTest, OtherStoredNumbersAreAConflictAndTheStoredDrawStays) {
  auto store = openStore();
  const auto kept = test::drawRecord(3400000, 41, "backfill");
  await(store->insert({kept}));
  auto p = provider(store);

  const auto conflict = failureOf<Orvane2HistoryWriteConflict>(p);
  EXPECT_EQ(conflict, Orvane2HistoryWriteConflict({3400000}, "live-provider"));
  const auto stored = await(store->record(3400000));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->raw20, kept.raw20);
  EXPECT_EQ(stored->source, "backfill");
}

TEST_F(Orvane2BCLCDrawProviderTest, FailuresBeforeTheSlotIsAskedStoreNothing) {
  auto store = openStore();
  auto p = provider(store);

  std::vector<std::int64_t> repeated = kReceived;
  repeated[19] = 3;
  answer(3400001, repeated);
  EXPECT_EQ(failureOf<Orvane2ConverterFailure>(p), Orvane2ConverterFailure::duplicate(3));

  transport->error = std::make_exception_ptr(BCLCURLError::badServerResponse(503));
  EXPECT_EQ(failureOf<BCLCURLError>(p).status(), 503);

  EXPECT_EQ(slotAsks, 0);
  EXPECT_EQ(await(store->count()), 0);
}

}  // namespace
}  // namespace orv::history
