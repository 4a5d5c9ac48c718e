// Publication of a new official draw and its acceptance as the newest draw.

#include <exception>

#include "history/V3HistoryRuntime.h"

namespace orv::history {

asio::awaitable<bool> V3HistoryRuntime::publishOfficialDraw(V3HistoryRecord record, kit::Uuid userID,
                                                            std::uint64_t generation) {
  if (!canPersist(userID, generation)) co_return false;
  std::optional<V3HistoryOfficialDrawPublishOutcome> outcome;
  try {
    outcome = co_await dependencies_.publishOfficialDraw(std::move(record));
  } catch (const std::exception&) {
    if (canPersist(userID, generation)) setDataError("history_shared_fact_publish_failed", "公共开奖事实无法保存");
    co_return false;
  }
  co_await refreshManualRecords();
  if (!canPersist(userID, generation)) co_return false;
  co_return *outcome == V3HistoryOfficialDrawPublishOutcome::accepted ||
      *outcome == V3HistoryOfficialDrawPublishOutcome::alreadyCurrent;
}

void V3HistoryRuntime::accept(const V3HistoryRecord& record, kit::Uuid userID, std::uint64_t generation) {
  if (!canPersist(userID, generation)) return;
  unexpectedEndRecoveryAttempt_ = 0;
  if (!latestRecord_ || latestRecord_->period < record.period) latestRecord_ = record;
  lastSource_ = record.source;
  lastSuccessAt_ = now();
  phase_ = V3HistoryRuntimePhase::Running{};
  publish();
}

asio::awaitable<void> V3HistoryRuntime::doAccept(V3HistoryRecord record, kit::Uuid userID, std::uint64_t generation) {
  accept(record, userID, generation);
  co_return;
}

asio::awaitable<bool> V3HistoryRuntime::doCanPersist(kit::Uuid userID, std::uint64_t generation) {
  co_return canPersist(userID, generation);
}

}  // namespace orv::history
