#include "assistant/HistoryStoreGate.h"

#include <utility>

namespace orv::assistant {

namespace {

// A reported state as a failure: never ok, never pending, empty code and message replaced by the
// operation's defaults, the path kept.
HistoryStoreState normalisedFailure(const HistoryStoreState& reported, std::string_view defaultCode,
                                    std::string_view defaultMessage) {
  HistoryStoreState failure;
  failure.ok = false;
  failure.isPending = false;
  failure.code = reported.code.empty() ? std::string(defaultCode) : reported.code;
  failure.message = reported.message.empty() ? std::string(defaultMessage) : reported.message;
  failure.path = reported.path;
  return failure;
}

constexpr std::string_view kValidationFailedMessage = "开奖记录库后台校验失败";
constexpr std::string_view kInitializeFailedMessage = "开奖记录库初始化失败，已拒绝继续使用";
constexpr std::string_view kProbeFailedMessage = "开奖记录库异常，已拒绝读取和写回";

}  // namespace

HistoryStoreState HistoryStoreState::healthy() { return HistoryStoreState{true, false, "", "", ""}; }

HistoryStoreState HistoryStoreState::notReady() {
  return HistoryStoreState{false, false, std::string(HistoryStoreErrorCode::notReady), "开奖记录库尚未完成初始化", ""};
}

HistoryStoreState HistoryStoreState::validating() {
  return HistoryStoreState{false, true, std::string(HistoryStoreErrorCode::validating), "历史数据正在后台校验", ""};
}

std::optional<HistoryStoreSummary> HistoryStoreValidationResult::summary() const {
  if (!ok) return std::nullopt;
  return HistoryStoreSummary{recordCount, latestPeriod};
}

HistoryStoreBlockedError::HistoryStoreBlockedError(const HistoryStoreState& state)
    : std::runtime_error(state.message.empty() ? std::string(defaultMessage) : state.message),
      message_(state.message.empty() ? std::string(defaultMessage) : state.message),
      storeCode_(state.code.empty() ? std::string(HistoryStoreErrorCode::invalid) : state.code),
      path_(state.path) {}

HistoryStoreBlockResult::HistoryStoreBlockResult(const HistoryStoreState& state)
    : errorCode(HistoryStoreErrorCode::blocked), storeErrorCode(state.code), error(state.message + std::string(pausedSuffix)) {}

HistoryStoreBlockedDialogText::HistoryStoreBlockedDialogText(const HistoryStoreState& state)
    : detail((state.message.empty() ? std::string(unreadableReason) : state.message) + "\n\n" +
             std::string(keptSentence)),
      filePath(state.path) {}

std::vector<std::string> HistoryStoreBlockedDialogText::buttons() const {
  if (filePath.empty()) return {std::string(acknowledgeButton)};
  return {std::string(acknowledgeButton), std::string(revealButton)};
}

// ---- the gate

std::shared_ptr<HistoryStoreGate> HistoryStoreGate::create(asio::any_io_executor executor, Probe probe) {
  return std::shared_ptr<HistoryStoreGate>(new HistoryStoreGate(std::move(executor), std::move(probe)));
}

HistoryStoreGate::HistoryStoreGate(asio::any_io_executor executor, Probe probe)
    : kit::Actor(std::move(executor)), probeStore_(std::move(probe)) {}

HistoryStoreState HistoryStoreGate::currentState() const {
  if (pending_) return HistoryStoreState::validating();
  // A forced failure holds for the gate's life, also after a later successful validation cleared the
  // last failure.
  if (forcedFailure_) return *forcedFailure_;
  return failure_ ? *failure_ : HistoryStoreState::healthy();
}

HistoryStoreState HistoryStoreGate::forceFailure(const HistoryStoreState& state) {
  HistoryStoreState forced = normalisedFailure(state, HistoryStoreErrorCode::initializeFailed, kInitializeFailedMessage);
  forcedFailure_ = forced;
  failure_ = forced;
  return forced;
}

asio::awaitable<HistoryStoreState> HistoryStoreGate::beginValidation() { return onStrand(doBeginValidation()); }

asio::awaitable<HistoryStoreState> HistoryStoreGate::doBeginValidation() {
  if (forcedFailure_) co_return *forcedFailure_;
  pending_ = true;
  failure_.reset();
  co_return currentState();
}

asio::awaitable<HistoryStoreState> HistoryStoreGate::completeValidation(HistoryStoreValidationResult result) {
  return onStrand(doCompleteValidation(std::move(result)));
}

asio::awaitable<HistoryStoreState> HistoryStoreGate::doCompleteValidation(HistoryStoreValidationResult result) {
  pending_ = false;
  if (result.ok) {
    failure_.reset();
    summaryValue_ = result.summary();
    co_return currentState();
  }
  const HistoryStoreState reported{false, false, result.code, result.message, result.path};
  co_return forceFailure(normalisedFailure(reported, HistoryStoreErrorCode::invalid, kValidationFailedMessage));
}

asio::awaitable<HistoryStoreState> HistoryStoreGate::block(HistoryStoreState state) {
  return onStrand(doBlock(std::move(state)));
}

asio::awaitable<HistoryStoreState> HistoryStoreGate::doBlock(HistoryStoreState state) { co_return forceFailure(state); }

asio::awaitable<HistoryStoreState> HistoryStoreGate::state() { return onStrand(doState()); }

asio::awaitable<HistoryStoreState> HistoryStoreGate::doState() { co_return currentState(); }

asio::awaitable<std::optional<HistoryStoreSummary>> HistoryStoreGate::summary() { return onStrand(doSummary()); }

asio::awaitable<std::optional<HistoryStoreSummary>> HistoryStoreGate::doSummary() { co_return summaryValue_; }

asio::awaitable<HistoryStoreState> HistoryStoreGate::probe(bool fresh) {
  return onStrand(doProbe(weak_from_this(), probeStore_, fresh));
}

asio::awaitable<HistoryStoreState> HistoryStoreGate::doProbe(std::weak_ptr<HistoryStoreGate> weak, Probe probe,
                                                             bool fresh) {
  {
    const auto gate = weak.lock();
    if (!gate) co_return HistoryStoreState::notReady();
    if (gate->forcedFailure_) co_return *gate->forcedFailure_;
    if (gate->pending_) co_return gate->currentState();
  }
  const std::optional<HistoryStoreState> reported = co_await probe(fresh);
  const HistoryStoreState outcome = reported
                                        ? normalisedFailure(*reported, HistoryStoreErrorCode::invalid, kProbeFailedMessage)
                                        : HistoryStoreState::healthy();
  // The outcome is stored whatever began meanwhile: a validation or a block that started during the
  // probe still governs what later calls report, through `pending_` and `forcedFailure_`.
  if (const auto gate = weak.lock()) {
    if (reported) {
      gate->failure_ = outcome;
    } else {
      gate->failure_.reset();
    }
  }
  co_return outcome;
}

asio::awaitable<void> HistoryStoreGate::assertHealthy(bool fresh) {
  return onStrand(doAssertHealthy(weak_from_this(), probeStore_, fresh));
}

asio::awaitable<void> HistoryStoreGate::doAssertHealthy(std::weak_ptr<HistoryStoreGate> weak, Probe probe, bool fresh) {
  const HistoryStoreState state = co_await doProbe(std::move(weak), std::move(probe), fresh);
  if (!state.ok) throw HistoryStoreBlockedError(state);
}

asio::awaitable<std::optional<HistoryStoreBlockResult>> HistoryStoreGate::blockResult(bool fresh) {
  return onStrand(doBlockResult(weak_from_this(), probeStore_, fresh));
}

asio::awaitable<std::optional<HistoryStoreBlockResult>> HistoryStoreGate::doBlockResult(
    std::weak_ptr<HistoryStoreGate> weak, Probe probe, bool fresh) {
  HistoryStoreState state;
  if (fresh) {
    state = co_await doProbe(std::move(weak), std::move(probe), true);
  } else {
    const auto gate = weak.lock();
    state = gate ? gate->currentState() : HistoryStoreState::notReady();
  }
  if (state.ok) co_return std::nullopt;
  co_return HistoryStoreBlockResult(state);
}

}  // namespace orv::assistant
