#include "foundation/Orvane28DrawCollectionCoordinator.h"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <stdexcept>

#include "foundation/DrawFactsActorHarness.h"
#include "kit/Channel.h"

namespace orv::foundation {
namespace {

using namespace std::chrono_literals;
using kit::Instant;

constexpr Instant kCollectionOpen{1735689600.0};
const kit::Uuid kProviderAlice = *kit::Uuid::parse("00000000-0000-4000-8000-0000000A11CE");
const kit::Uuid kProviderBob = *kit::Uuid::parse("00000000-0000-4000-8000-000000000B0B");
const kit::Uuid kProviderCarol = *kit::Uuid::parse("00000000-0000-4000-8000-00000000CA01");

// A provider whose fetch answers after `delay` on the virtual clock (a cancellable wait), or hangs
// until the test releases it, ignoring cancellation.
class FakeProvider : public Orvane28DrawSampleProvider {
 public:
  enum class Answer { sample, nothing, failure, hang };

  FakeProvider(kit::Uuid id, kit::Clock& clock, Answer answer, std::string period = "1001",
               std::string result = "1,2,3", kit::Clock::Duration delay = {})
      : id_(id), clock_(clock), answer_(answer), period_(std::move(period)), result_(std::move(result)), delay_(delay) {}

  kit::Uuid accountID() const override { return id_; }

  asio::awaitable<std::optional<Orvane28DrawSample>> fetchLatestDraw() override {
    ++fetches;
    if (answer_ == Answer::hang) {
      co_await asio::this_coro::reset_cancellation_state([](asio::cancellation_type) { return asio::cancellation_type::none; });
      co_await release_.receive();
      co_return std::nullopt;
    }
    if (delay_ > kit::Clock::Duration::zero()) {
      try {
        co_await clock_.sleepFor(delay_);
      } catch (...) {
        cancelled = true;
        throw;
      }
    }
    if (answer_ == Answer::failure) throw std::runtime_error("source unreachable");
    if (answer_ == Answer::nothing) co_return std::nullopt;
    co_return Orvane28DrawSample{id_, period_, result_, kCollectionOpen, clock_.now()};
  }

  void release() { release_.close(); }

  int fetches = 0;
  bool cancelled = false;

 private:
  kit::Uuid id_;
  kit::Clock& clock_;
  Answer answer_;
  std::string period_;
  std::string result_;
  kit::Clock::Duration delay_;
  kit::Channel<int> release_;
};

class DrawCollectionCoordinatorTest : public ::testing::Test {
 protected:
  using Answer = FakeProvider::Answer;
  using Providers = std::vector<std::shared_ptr<Orvane28DrawSampleProvider>>;

  ~DrawCollectionCoordinatorTest() override {
    for (auto& provider : made) provider->release();
    h.clock.runUntilIdle();
  }

  std::shared_ptr<FakeProvider> provider(kit::Uuid id, Answer answer, std::string period = "1001",
                                         std::string result = "1,2,3", kit::Clock::Duration delay = {}) {
    made.push_back(std::make_shared<FakeProvider>(id, h.clock, answer, std::move(period), std::move(result), delay));
    return made.back();
  }

  Orvane28DrawCollectionOutcome collect(Providers providers) { return h.run(coordinator->collectOnce(std::move(providers))); }

  test::ActorHarness h;
  std::vector<Orvane28DrawRaceEvent> events;
  std::vector<std::shared_ptr<FakeProvider>> made;
  std::shared_ptr<Orvane28SharedFactsStore> store = std::make_shared<Orvane28SharedFactsStore>(h.executor(), std::nullopt);
  std::shared_ptr<Orvane28DrawRaceGate> gate = std::make_shared<Orvane28DrawRaceGate>(
      h.executor(), store, [this](Orvane28DrawRaceEvent event) -> asio::awaitable<void> {
        events.push_back(std::move(event));
        co_return;
      });
  std::shared_ptr<Orvane28DrawCollectionCoordinator> coordinator =
      std::make_shared<Orvane28DrawCollectionCoordinator>(h.executor(), gate, h.clock);
};

const Orvane28DrawCollectionOutcome kNoSample = Orvane28DrawCollectionNoCompleteSample{};

TEST_F(DrawCollectionCoordinatorTest, AnEmptyListTouchesNothing) {
  h.run(gate->updateAvailableAccounts({kProviderCarol}));
  EXPECT_EQ(collect({}), Orvane28DrawCollectionOutcome(Orvane28DrawCollectionNoProvider{}));
  EXPECT_EQ(h.run(gate->offer("1001", "1,2,3", kCollectionOpen, kCollectionOpen, kProviderCarol)), Orvane28DrawRaceGate::OfferOutcome::accepted);
}

TEST_F(DrawCollectionCoordinatorTest, ProvidersWithoutAUsableSampleGiveNoCompleteSample) {
  EXPECT_EQ(collect({provider(kProviderAlice, Answer::failure), provider(kProviderBob, Answer::nothing)}), kNoSample);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(collect({provider(kProviderAlice, Answer::sample, "10a1")}), kNoSample);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].outcome, "rejectedMalformed");
}

TEST_F(DrawCollectionCoordinatorTest, TheFirstAcceptedSampleEndsTheCollection) {
  // A malformed sample first, a good one a second later.
  auto outcome = h.start(coordinator->collectOnce(
      {provider(kProviderAlice, Answer::sample, "1001", "1,2"), provider(kProviderBob, Answer::sample, "1001", "4,5,6", 1s)}));
  h.clock.runUntilIdle();
  EXPECT_FALSE(outcome->done);
  h.clock.advance(1s);
  EXPECT_EQ(test::ActorHarness::take(*outcome),
            Orvane28DrawCollectionOutcome(Orvane28DrawCollectionAccepted{"1001", "000B0B"}));
  EXPECT_EQ(h.run(store->snapshot()).latestResult, (Orvane28DrawResult{"1001", kCollectionOpen, {4, 5, 6}}));

  // Two reports of one period: the fetch that ends first wins and the other one is cancelled unoffered.
  auto slow = provider(kProviderAlice, Answer::sample, "1002", "1,1,1", 5s);
  EXPECT_EQ(collect({slow, provider(kProviderBob, Answer::sample, "1002")}),
            Orvane28DrawCollectionOutcome(Orvane28DrawCollectionAccepted{"1002", "000B0B"}));
  EXPECT_TRUE(slow->cancelled);
  EXPECT_EQ(events.size(), 3u);

  // A period already won in an earlier collection is never won again.
  EXPECT_EQ(collect({provider(kProviderAlice, Answer::sample, "1002"), provider(kProviderBob, Answer::sample, "1001")}), kNoSample);
}

TEST_F(DrawCollectionCoordinatorTest, CallersDuringACollectionShareItsOutcome) {
  auto alice = provider(kProviderAlice, Answer::sample, "1001", "1,2,3", 5s);
  auto bob = provider(kProviderBob, Answer::sample);
  auto first = h.start(coordinator->collectOnce({alice}));
  auto second = h.start(coordinator->collectOnce({bob}));
  h.clock.runUntilIdle();
  h.clock.advance(5s);
  const Orvane28DrawCollectionOutcome won = Orvane28DrawCollectionAccepted{"1001", "0A11CE"};
  EXPECT_EQ(test::ActorHarness::take(*first), won);
  EXPECT_EQ(test::ActorHarness::take(*second), won);
  EXPECT_EQ(bob->fetches, 0);
}

TEST_F(DrawCollectionCoordinatorTest, AfterCancelANewCollectionStartsAtOnce) {
  auto slow = provider(kProviderAlice, Answer::sample, "1001", "1,2,3", 10s);
  auto cancelled = h.start(coordinator->collectOnce({slow}));
  h.clock.runUntilIdle();
  h.run(coordinator->cancel());
  EXPECT_EQ(collect({provider(kProviderBob, Answer::sample, "1002")}),
            Orvane28DrawCollectionOutcome(Orvane28DrawCollectionAccepted{"1002", "000B0B"}));
  EXPECT_EQ(test::ActorHarness::take(*cancelled), kNoSample);
  EXPECT_TRUE(slow->cancelled);
}

TEST_F(DrawCollectionCoordinatorTest, ACollectionWhoseCallerWasCancelledIsNotJoinedAfterItEnded) {
  asio::cancellation_signal signal;
  auto alice = provider(kProviderAlice, Answer::sample, "1001", "1,2,3", 5s);
  auto abandoned = test::spawn(h.executor(), coordinator->collectOnce({alice}), signal);
  h.clock.runUntilIdle();
  signal.emit(asio::cancellation_type::terminal);
  h.clock.runUntilIdle();
  EXPECT_TRUE(abandoned->aborted());

  // The collection runs on and publishes its sample; the next call starts a collection of its own
  // instead of receiving that old outcome.
  h.clock.advance(5s);
  EXPECT_EQ(h.run(store->snapshot()).latestResult->period, "1001");
  auto bob = provider(kProviderBob, Answer::sample, "1002");
  EXPECT_EQ(collect({bob}), Orvane28DrawCollectionOutcome(Orvane28DrawCollectionAccepted{"1002", "000B0B"}));
  EXPECT_EQ(bob->fetches, 1);
}

TEST_F(DrawCollectionCoordinatorTest, AHangingProviderCannotHoldACollectionPastItsDeadline) {
  auto hanging = provider(kProviderAlice, Answer::hang);
  auto outcome = h.start(coordinator->collectOnce({hanging}));
  h.clock.runUntilIdle();
  h.clock.advance(Orvane28DrawCollectionCoordinator::kDefaultCollectionTimeout - 1s);
  EXPECT_FALSE(outcome->done);
  h.clock.advance(1s);
  EXPECT_EQ(test::ActorHarness::take(*outcome), kNoSample);

  // The next collection starts afresh; an acceptance waits for the cancelled fetches only until its
  // own deadline, even when one of them ignores the cancellation.
  auto won = h.start(coordinator->collectOnce({provider(kProviderBob, Answer::hang), provider(kProviderCarol, Answer::sample)}));
  h.clock.runUntilIdle();
  EXPECT_EQ(h.run(store->snapshot()).latestResult->period, "1001");
  EXPECT_FALSE(won->done);
  h.clock.advance(Orvane28DrawCollectionCoordinator::kDefaultCollectionTimeout);
  EXPECT_EQ(test::ActorHarness::take(*won),
            Orvane28DrawCollectionOutcome(Orvane28DrawCollectionAccepted{"1001", "00CA01"}));
}

}  // namespace
}  // namespace orv::foundation
