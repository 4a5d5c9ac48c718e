#include "history/Orvane2EngineDriver.h"

#include "history/BCLCTransport.h"
#include "history/V3HistoryRuntime.h"
#include "kit/CallOn.h"
#include "kit/Task.h"

namespace orv::history {

namespace {

using RelayedDriver = V3HistoryRuntimeEngineDriver;

// The relayed channel and the task that fills it, gone together.
struct DrawRelay {
  kit::Channel<V3HistoryRecord> channel;
  kit::Task task;
};

asio::awaitable<void> relayDraws(Orvane2HistoryRuntime::DrawStream source, std::weak_ptr<DrawRelay> relay) {
  for (;;) {
    auto record = co_await source.next();
    auto target = relay.lock();
    if (!target) co_return;  // nobody listens any more: the source's sink goes with this task
    if (!record) {
      target->channel.close();
      co_return;
    }
    target->channel.trySend(V3HistoryRuntime::map(*record));
  }
}

asio::awaitable<void> relayedEngineStart(std::shared_ptr<Orvane2HistoryRuntime> engine) {
  engine->start();
  co_return;
}

asio::awaitable<void> relayedEngineStop(std::shared_ptr<Orvane2HistoryRuntime> engine) { co_await engine->stop(); }

asio::awaitable<void> relayedEngineAcknowledge(std::shared_ptr<Orvane2HistoryRuntime> engine) {
  co_await engine->acknowledgeError();
}

asio::awaitable<RelayedDriver::Snapshot> relayedEngineSnapshot(std::shared_ptr<Orvane2HistoryRuntime> engine) {
  co_return engineDriverSnapshot(co_await engine->currentSnapshot());
}

}  // namespace

V3HistoryRuntimeEngineDriver::Snapshot engineDriverSnapshot(const Orvane2HistoryRuntime::Snapshot& snapshot) {
  using Status = Orvane2HistoryRuntime::Status;
  RelayedDriver::Snapshot mapped;
  if (snapshot.lastErrorInfo) {
    const auto severity = snapshot.lastErrorInfo->severity == Orvane2HistoryRuntime::ErrorSeverity::data
                              ? V3HistoryRuntimeErrorSeverity::data
                              : V3HistoryRuntimeErrorSeverity::transient;
    mapped.status = RelayedDriver::Error{severity, snapshot.lastErrorInfo->code, snapshot.lastErrorInfo->message};
  } else {
    switch (snapshot.status) {
      case Status::notStarted:
        mapped.status = RelayedDriver::NotStarted{};
        break;
      case Status::catchingUp:
      case Status::running:
      case Status::yieldedToLive:
        mapped.status = RelayedDriver::Running{};
        break;
      case Status::error:
        mapped.status = RelayedDriver::Error{V3HistoryRuntimeErrorSeverity::data, "history_engine_error", "公共历史采集错误"};
        break;
      case Status::officialBreak:
        mapped.status = RelayedDriver::OfficialBreak{snapshot.officialResumeAt};
        break;
    }
  }
  mapped.baseCount = snapshot.baseCount;
  mapped.temporaryCount = snapshot.tempCount;
  mapped.nextDrawAt = snapshot.nextDrawAt;
  mapped.lastSource = snapshot.lastSource;
  mapped.lastSuccessAt = snapshot.lastSuccessAt;
  return mapped;
}

V3HistoryRuntimeEngineDriver engineDriver(std::shared_ptr<Orvane2HistoryRuntime> engine) {
  RelayedDriver driver;
  driver.newDraws = [engine]() -> std::shared_ptr<kit::Channel<V3HistoryRecord>> {
    auto relay = std::make_shared<DrawRelay>();
    relay->task = kit::Task::start(engine->strand().get_inner_executor(),
                                   relayDraws(engine->newDraws(), std::weak_ptr<DrawRelay>(relay)), "history.relay");
    return std::shared_ptr<kit::Channel<V3HistoryRecord>>(relay, &relay->channel);
  };
  const auto onEngine = [engine](asio::awaitable<void> (*operation)(std::shared_ptr<Orvane2HistoryRuntime>)) {
    return [engine, operation]() -> asio::awaitable<void> {
      return kit::callOn(engine->strand(), operation(engine));
    };
  };
  driver.start = onEngine(relayedEngineStart);
  driver.stop = onEngine(relayedEngineStop);
  driver.acknowledgeError = onEngine(relayedEngineAcknowledge);
  driver.currentSnapshot = [engine]() -> asio::awaitable<RelayedDriver::Snapshot> {
    return kit::callOn(engine->strand(), relayedEngineSnapshot(engine));
  };
  return driver;
}

}  // namespace orv::history
