// Building, installing and driving the source of new draws: the collection engine over a hedged keno
// transport, the server draw feed, or the engine of the validation hooks.

#include <algorithm>
#include <exception>
#include <mutex>

#include "history/HedgedBCLCTransport.h"
#include "history/Orvane2EngineDriver.h"
#include "history/Orvane2HistoryEventLog.h"
#include "history/Orvane2HistoryRuntime.h"
#include "history/V3HistoryRuntime.h"
#include "history/V3ServerDrawFeed.h"
#include "history/V3ServerFeedConfiguration.h"

namespace orv::history {

namespace {

using Driver = V3HistoryRuntimeEngineDriver;
using Weak = std::weak_ptr<V3HistoryRuntime>;

// The short jobs of the transport's observers: started at once, owned here, cancelled with it.
class ObserverJobs {
 public:
  explicit ObserverJobs(asio::any_io_executor executor) : executor_(std::move(executor)) {}
  void run(asio::awaitable<void> job) {
    std::lock_guard lock(mutex_);
    std::erase_if(jobs_, [](const kit::Task& task) { return !task.isRunning(); });
    jobs_.push_back(kit::Task::start(executor_, std::move(job), "history.observer"));
  }

 private:
  asio::any_io_executor executor_;
  std::mutex mutex_;
  std::vector<kit::Task> jobs_;
};

// The event-log fields of one rejected node answer.
std::map<std::string, std::string> rejectionFields(int nodeIndex, const BCLCResponseValidationError& error) {
  std::map<std::string, std::string> fields{{"nodeIndex", std::to_string(nodeIndex)}};
  switch (error.failureCase()) {
    case BCLCResponseValidationError::Case::stalePeriod:
      fields["reason"] = "stale_period";
      fields["expected"] = std::to_string(error.period());
      fields["returned"] = std::to_string(error.actual());
      break;
    case BCLCResponseValidationError::Case::invalidNumbers:
      fields["reason"] = "invalid_numbers";
      fields["returned"] = std::to_string(error.period());
      break;
    case BCLCResponseValidationError::Case::missingPeriod:
      fields["reason"] = "page_missing_period";
      fields["expected"] = std::to_string(error.period());
      break;
  }
  return fields;
}

asio::awaitable<void> logRejection(std::shared_ptr<Orvane2HistoryEventLog> log,
                                   std::map<std::string, std::string> fields) {
  co_await log->log(Orvane2HistoryEventLog::Event::responseRejected, std::move(fields));
}

bool cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

}  // namespace

// The callbacks' ways onto the runtime: each holds the runtime weakly and answers false without it.
class V3HistoryRuntimeCallbacks {
 public:
  static asio::awaitable<bool> publish(Weak weak, kit::Uuid userID, std::uint64_t generation, V3HistoryRecord record) {
    auto runtime = weak.lock();
    if (!runtime) co_return false;
    co_return co_await runtime->onStrand(runtime->publishOfficialDraw(std::move(record), userID, generation));
  }
  static asio::awaitable<bool> authorize(Weak weak, kit::Uuid userID, std::uint64_t generation) {
    auto runtime = weak.lock();
    if (!runtime) co_return false;
    co_return co_await runtime->onStrand(runtime->doCanPersist(userID, generation));
  }
  static asio::awaitable<void> hedge(std::shared_ptr<Orvane2HistoryEventLog> log, Weak weak, kit::Uuid userID,
                                     std::uint64_t generation, std::string operation, std::string summary) {
    co_await log->log(Orvane2HistoryEventLog::Event::hedgeObserved, {{"operation", operation}, {"summary", summary}});
    auto runtime = weak.lock();
    if (!runtime) co_return;
    co_await runtime->onStrand(observeHedgeOnStrand(runtime, std::move(summary), userID, generation));
  }
  static asio::awaitable<void> observeHedgeOnStrand(std::shared_ptr<V3HistoryRuntime> runtime, std::string summary,
                                                    kit::Uuid userID, std::uint64_t generation) {
    runtime->observeHedge(std::move(summary), userID, generation);
    co_return;
  }
  static asio::awaitable<void> applyOnStrand(std::shared_ptr<V3HistoryRuntime> runtime, Driver::Snapshot snapshot,
                                             kit::Uuid userID, std::uint64_t generation) {
    runtime->applyEngineSnapshot(snapshot, userID, generation);
    co_return;
  }
};

std::shared_ptr<BCLCTransport> V3HistoryRuntime::makeHedgedTransport(std::vector<std::shared_ptr<BCLCTransport>> nodes,
                                                                   kit::Uuid userID, std::uint64_t generation) {
  const auto executor = strand().get_inner_executor();
  const Weak weak = weak_from_this();
  // The engine's own log is on the same folder: both write through the one writer of that file.
  auto log = std::make_shared<Orvane2HistoryEventLog>(executor, Orvane2HistoryRuntimeConfig(root_).eventDirectory, clock_);
  auto jobs = std::make_shared<ObserverJobs>(executor);
  HedgedBCLCTransport::Observer observer = [log, jobs, weak, userID, generation](const HedgeObservation& seen) {
    jobs->run(V3HistoryRuntimeCallbacks::hedge(log, weak, userID, generation, std::string(toString(seen.operation)),
                                               seen.summary()));
  };
  HedgedBCLCTransport::RejectionObserver rejection = [log, jobs](int nodeIndex, const BCLCResponseValidationError& error) {
    jobs->run(logRejection(log, rejectionFields(nodeIndex, error)));
  };
  return std::make_shared<HedgedBCLCTransport>(std::move(nodes), hedgeDelay, std::move(observer), std::move(rejection),
                                               clock_);
}

V3HistoryRuntimeEngineDriver V3HistoryRuntime::makeDriver(std::shared_ptr<Orvane2HistoryRuntime> engine) {
  return engineDriver(std::move(engine));
}

asio::awaitable<void> V3HistoryRuntime::installEngine(Transports transports, kit::Uuid userID,
                                                      std::uint64_t generation) {
  const Weak weak = weak_from_this();
  V3HistoryRuntimeValidationHooks::Publisher publisher = [weak, userID, generation](V3HistoryRecord record) {
    return V3HistoryRuntimeCallbacks::publish(weak, userID, generation, std::move(record));
  };
  std::function<asio::awaitable<bool>()> authorized = [weak, userID, generation] {
    return V3HistoryRuntimeCallbacks::authorize(weak, userID, generation);
  };
  const auto executor = strand().get_inner_executor();

  std::optional<Driver> driver;
  if (dependencies_.validationHooks) {
    driver = co_await dependencies_.validationHooks->makeEngine(root_, publisher);
  } else {
    if (networkSelection_ && networkSelection_->mode() == V3HistoryCollectionNetworkMode::serverPush) {
      if (auto config = V3ServerFeedConfiguration::load(root_)) {
        auto feed = V3ServerDrawFeed::create(executor, storePool_, root_, std::move(*config), publisher, authorized,
                                             clock_);
        driver = feed->driver();
      }
    }
    if (!driver) {
      if (transports.empty()) throw V3HistoryRuntimeException(V3HistoryRuntimeFailure::noHealthyRoute);
      const Orvane2HistoryRuntimeConfig config(root_);
      auto hedged = makeHedgedTransport(std::vector<std::shared_ptr<BCLCTransport>>(transports.begin(), transports.end()),
                                        userID, generation);
      Orvane2HistoryRuntime::Publisher enginePublisher = [publisher](Orvane2HistoryRecord record) {
        return publisher(map(record));
      };
      auto engine = Orvane2HistoryRuntime::create(executor, storePool_, config, std::move(hedged), clock_,
                                                  std::move(enginePublisher), authorized);
      driver = makeDriver(std::move(engine));
    }
  }

  ensureCurrent(userID, generation);  // a stale start drops the new driver unstarted
  engine_ = ActiveEngine{generation, *driver};
  phase_ = V3HistoryRuntimePhase::Running{};
  publish();

  auto& clock = clock_;
  drawTask_ = launch("history.draws", [weak, source = *driver, userID, generation](TaskHandle own) {
    return runDrawTask(weak, source, userID, generation, std::move(own));
  });
  statusTask_ = launch("history.status", [weak, source = *driver, userID, generation, &clock](TaskHandle own) {
    return runStatusTask(weak, source, userID, generation, clock, std::move(own));
  });
}

asio::awaitable<void> V3HistoryRuntime::runDrawTask(std::weak_ptr<V3HistoryRuntime> weak, V3HistoryRuntimeEngineDriver driver,
                                                    kit::Uuid userID, std::uint64_t generation, TaskHandle own) {
  (void)own;
  if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;
  auto draws = driver.newDraws();  // subscribed before the source starts: no draw of its first cycle is lost
  if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;

  bool stopAfterStart = false;
  try {
    co_await driver.start();
  } catch (const std::exception&) {
    if (!isCancellation(std::current_exception())) throw;
    stopAfterStart = true;
  }
  if (stopAfterStart || cancelled(co_await asio::this_coro::cancellation_state)) {
    // Cancelled while the source started: it is stopped once its start has returned.
    co_await asio::this_coro::reset_cancellation_state();
    co_await asio::this_coro::throw_if_cancelled(false);
    co_await driver.stop();
    co_return;
  }

  // A cancelled wait throws, which ends the task without recovery. A source without a stream counts
  // as one that has ended.
  while (auto record = draws ? co_await draws->receive() : std::nullopt) {
    auto runtime = weak.lock();
    if (!runtime) continue;
    co_await runtime->onStrand(runtime->doAccept(std::move(*record), userID, generation));
  }
  if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;
  auto runtime = weak.lock();
  if (!runtime) co_return;
  co_await runtime->onStrand(runtime->recoverFromUnexpectedStreamEnd(driver, userID, generation));
}

asio::awaitable<void> V3HistoryRuntime::runStatusTask(std::weak_ptr<V3HistoryRuntime> weak,
                                                      V3HistoryRuntimeEngineDriver driver, kit::Uuid userID,
                                                      std::uint64_t generation, kit::Clock& clock, TaskHandle own) {
  (void)own;
  for (;;) {
    if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;
    if (auto runtime = weak.lock()) co_await runtime->onStrand(runtime->reconcileManualHistory(userID, generation));
    auto snapshot = co_await driver.currentSnapshot();
    if (auto runtime = weak.lock()) {
      co_await runtime->onStrand(V3HistoryRuntimeCallbacks::applyOnStrand(runtime, std::move(snapshot), userID, generation));
    }
    co_await clock.sleepFor(statusInterval);
  }
}

}  // namespace orv::history
