// Restart after a draw stream that ended by itself.

#include "history/V3HistoryRuntime.h"

namespace orv::history {

asio::awaitable<void> V3HistoryRuntime::recoverFromUnexpectedStreamEnd(V3HistoryRuntimeEngineDriver driver,
                                                                       kit::Uuid userID, std::uint64_t generation) {
  if (activeUserID_ != userID || generation_ != generation || !engine_ || engine_->generation != generation ||
      unexpectedEndRecoveryTask_) {
    co_return;
  }
  drawTask_.reset();  // the draw task is the caller: it keeps its own handle and ends after this call
  cancelAndClear(statusTask_);
  engine_.reset();
  activeProxyNodeIDs_.clear();
  if (driver.stop) co_await driver.stop();
  if (activeUserID_ != userID || generation_ != generation) co_return;
  const auto delay = raiseRetryCounter();
  const auto next = advanceGeneration();
  phase_ = V3HistoryRuntimePhase::error(V3HistoryRuntimeErrorSeverity::transient, "history_stream_ended",
                                        "历史采集连接已中断，正在自动恢复");
  publish();
  scheduleRetry(delay, userID, next);
}

asio::awaitable<void> V3HistoryRuntime::resumeAfterUnexpectedEnd(kit::Uuid userID, std::uint64_t generation) {
  if (activeUserID_ != userID || generation_ != generation) co_return;
  unexpectedEndRecoveryTask_.reset();  // the task running this call keeps its own handle: not cancelled
  try {
    co_await doStart();
  } catch (const std::exception&) {
    // start shows its own failures
  }
}

}  // namespace orv::history
