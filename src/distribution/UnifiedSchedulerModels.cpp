#include "distribution/UnifiedSchedulerModels.h"

#include <algorithm>

#include "kit/Text.h"

namespace orv::distribution {

std::optional<foundation::PeriodID> UnifiedSchedulerPhase::period() const {
  if (const auto* c = std::get_if<Collecting>(&value)) return c->period;
  if (const auto* f = std::get_if<Frozen>(&value)) return f->period;
  if (const auto* p = std::get_if<Paused>(&value)) return p->period;
  return std::nullopt;
}

std::string toString(const UnifiedSchedulerPhase& phase) {
  const auto carried = [](const std::optional<foundation::PeriodID>& period) {
    return "(" + (period ? period->rawValue() : std::string("nil")) + ")";
  };
  if (const auto* c = std::get_if<UnifiedSchedulerPhase::Collecting>(&phase.value)) return "collecting" + carried(c->period);
  if (const auto* f = std::get_if<UnifiedSchedulerPhase::Frozen>(&phase.value)) return "frozen" + carried(f->period);
  if (const auto* p = std::get_if<UnifiedSchedulerPhase::Paused>(&phase.value)) return "paused" + carried(p->period);
  return "stopped";
}

UnifiedSchedulerEvent::UnifiedSchedulerEvent(std::string_view code, std::string_view detailCode, kit::Instant occurredAt)
    : code(kit::text::graphemePrefix(code, 64)),
      detailCode(kit::text::graphemePrefix(detailCode, 64)),
      occurredAt(occurredAt) {}

BoundedUnifiedSchedulerEventRecorder::BoundedUnifiedSchedulerEventRecorder(asio::any_io_executor executor,
                                                                           std::int64_t capacity)
    : Actor(std::move(executor)), capacity_(std::clamp<std::int64_t>(capacity, 1, 4096)) {}

asio::awaitable<void> BoundedUnifiedSchedulerEventRecorder::record(UnifiedSchedulerEvent event) {
  return onStrand(doRecord(std::move(event)));
}

asio::awaitable<void> BoundedUnifiedSchedulerEventRecorder::doRecord(UnifiedSchedulerEvent event) {
  storage_.push_back(std::move(event));
  while (static_cast<std::int64_t>(storage_.size()) > capacity_) storage_.pop_front();
  co_return;
}

asio::awaitable<std::vector<UnifiedSchedulerEvent>> BoundedUnifiedSchedulerEventRecorder::events() {
  return onStrand(doEvents());
}

asio::awaitable<std::vector<UnifiedSchedulerEvent>> BoundedUnifiedSchedulerEventRecorder::doEvents() {
  co_return std::vector<UnifiedSchedulerEvent>(storage_.begin(), storage_.end());
}

}  // namespace orv::distribution
