#include "foundation/Orvane28DrawCollectionCoordinator.h"

#include <utility>

#include "kit/Channel.h"
#include "kit/LatestValueStream.h"
#include "kit/Task.h"

namespace orv::foundation {

namespace {

using Provider = Orvane28DrawSampleProvider;
using CollectionOutcome = Orvane28DrawCollectionOutcome;

// What reaches a running collection, in the order it happens.
struct FetchEnded {  // one provider's fetch is over, with or without a sample
  std::optional<Orvane28DrawSample> sample;
};
struct TimeUp {};
struct CancelRequested {};
using CollectionEvent = std::variant<FetchEnded, TimeUp, CancelRequested>;
using Events = kit::Channel<CollectionEvent>;
using OutcomeStream = kit::LatestValueStream<CollectionOutcome>;

// Hands the outcome to the waiting callers however the collection ends, so none of them waits forever.
class OutcomeOnExit {
 public:
  explicit OutcomeOnExit(std::shared_ptr<OutcomeStream> stream) : stream_(std::move(stream)) {}
  ~OutcomeOnExit() { stream_->publish(std::move(outcome_)); }
  OutcomeOnExit(const OutcomeOnExit&) = delete;
  OutcomeOnExit& operator=(const OutcomeOnExit&) = delete;

  void set(CollectionOutcome outcome) { outcome_ = std::move(outcome); }

 private:
  std::shared_ptr<OutcomeStream> stream_;
  CollectionOutcome outcome_ = Orvane28DrawCollectionNoCompleteSample{};
};

asio::awaitable<void> fetchOne(std::shared_ptr<Provider> provider, std::shared_ptr<Events> events) {
  std::optional<Orvane28DrawSample> sample;
  try {
    sample = co_await provider->fetchLatestDraw();
  } catch (...) {
    // A failed or cancelled fetch counts as a provider without a sample.
  }
  events->trySend(FetchEnded{std::move(sample)});
}

asio::awaitable<void> signalTimeUp(kit::Clock& clock, kit::Clock::TimePoint deadline, std::shared_ptr<Events> events) {
  co_await clock.sleepUntil(deadline);
  events->trySend(TimeUp{});
}

asio::awaitable<void> runCollection(asio::any_io_executor executor, std::shared_ptr<Orvane28DrawRaceGate> gate,
                                    kit::Clock& clock, kit::Clock::TimePoint deadline,
                                    std::vector<std::shared_ptr<Provider>> providers, std::shared_ptr<Events> events,
                                    std::shared_ptr<OutcomeStream> outcomeStream) {
  OutcomeOnExit outcome(std::move(outcomeStream));
  const auto timer = kit::Task::start(executor, signalTimeUp(clock, deadline, events), "draw-collection.deadline");

  std::vector<kit::Uuid> accountIDs;
  for (const auto& provider : providers) accountIDs.push_back(provider->accountID());
  co_await gate->updateAvailableAccounts(std::move(accountIDs));

  std::vector<kit::Task> fetches;
  for (auto& provider : providers) {
    fetches.push_back(kit::Task::start(executor, fetchOne(provider, events), "draw-collection.fetch"));
  }
  const auto cancelFetches = [&fetches] {
    for (auto& fetch : fetches) fetch.cancel();
  };

  // Samples are offered one at a time, in the order their fetches end. After an acceptance the
  // remaining fetches are cancelled and awaited, and what they still deliver is not offered.
  bool accepted = false;
  for (std::size_t pending = fetches.size(); pending > 0;) {
    auto event = co_await events->receive();
    if (!event || std::holds_alternative<TimeUp>(*event)) {
      cancelFetches();
      break;
    }
    if (std::holds_alternative<CancelRequested>(*event)) {
      cancelFetches();
      continue;
    }
    --pending;
    const auto& sample = std::get<FetchEnded>(*event).sample;
    if (accepted || !sample) continue;
    const auto answer = co_await gate->offer(sample->period, sample->resultText, sample->scheduledOpenAt,
                                             sample->receivedAt, sample->accountID);
    if (answer == Orvane28DrawRaceGate::OfferOutcome::accepted) {
      accepted = true;
      outcome.set(Orvane28DrawCollectionAccepted{sample->period, drawAccountSuffix(sample->accountID)});
      cancelFetches();
    }
  }
}

}  // namespace

struct Orvane28DrawCollectionCoordinator::Collection {
  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::shared_ptr<OutcomeStream> outcome = std::make_shared<OutcomeStream>();
  kit::Task body;
  int waiters = 0;  // callers waiting for the outcome; touched only on the strand
};

Orvane28DrawCollectionCoordinator::Orvane28DrawCollectionCoordinator(asio::any_io_executor executor,
                                                                     std::shared_ptr<Orvane28DrawRaceGate> raceGate,
                                                                     kit::Clock& clock,
                                                                     kit::Clock::Duration collectionTimeout)
    : Actor(std::move(executor)), raceGate_(std::move(raceGate)), clock_(clock), collectionTimeout_(collectionTimeout) {}

Orvane28DrawCollectionCoordinator::~Orvane28DrawCollectionCoordinator() {
  if (inFlight_) inFlight_->body.cancel();
}

asio::awaitable<CollectionOutcome> Orvane28DrawCollectionCoordinator::collectOnce(std::vector<std::shared_ptr<Provider>> providers) {
  return onStrand(doCollectOnce(std::move(providers)));
}

asio::awaitable<CollectionOutcome> Orvane28DrawCollectionCoordinator::doCollectOnce(std::vector<std::shared_ptr<Provider>> providers) {
  if (providers.empty()) co_return Orvane28DrawCollectionNoProvider{};
  // A collection that has ended while none of its callers waits any more (they were cancelled) has
  // nobody left to forget it; joining it would hand out an outcome of the past.
  if (inFlight_ && inFlight_->waiters == 0 && inFlight_->outcome->current()) inFlight_.reset();
  auto collection = inFlight_;
  if (!collection) {
    collection = std::make_shared<Collection>();
    const auto executor = strand().get_inner_executor();
    collection->body = kit::Task::start(executor,
                                        runCollection(executor, raceGate_, clock_,
                                                      clock_.monotonicNow() + collectionTimeout_, std::move(providers),
                                                      collection->events, collection->outcome),
                                        "draw-collection");
    inFlight_ = collection;
  }
  auto subscription = collection->outcome->subscribe();
  ++collection->waiters;
  std::optional<CollectionOutcome> outcome;
  try {
    outcome = co_await subscription.next();
  } catch (...) {
    --collection->waiters;  // this caller was cancelled; the collection runs on for the others
    throw;
  }
  --collection->waiters;
  if (inFlight_ == collection) inFlight_.reset();
  co_return outcome.value_or(Orvane28DrawCollectionNoCompleteSample{});
}

asio::awaitable<void> Orvane28DrawCollectionCoordinator::cancel() { return onStrand(doCancel()); }

asio::awaitable<void> Orvane28DrawCollectionCoordinator::doCancel() {
  if (inFlight_) {
    inFlight_->events->trySend(CancelRequested{});
    inFlight_.reset();
  }
  co_return;
}

}  // namespace orv::foundation
