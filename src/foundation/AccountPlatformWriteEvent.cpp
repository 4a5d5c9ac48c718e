#include "foundation/AccountPlatformWriteEvent.h"

#include <algorithm>
#include <utility>

#include "kit/ClosurePort.h"
#include "kit/Text.h"

namespace orv::foundation {

std::string AccountPlatformWriteEvent::safeText(std::string_view text) {
  std::string safe;
  for (const char32_t scalar : kit::text::codePoints(text)) {
    if (safe.size() == kMaximumTextLength) break;
    const bool kept = kit::text::isAsciiLetterOrDigit(scalar) || scalar == U'_' || scalar == U'-';
    safe.push_back(kept ? static_cast<char>(scalar) : '_');
  }
  if (safe.empty()) return "unclassified";
  return safe;
}

AccountPlatformWriteEvent::AccountPlatformWriteEvent(AccountActionIdentity identity, std::string_view code,
                                                     std::string_view reasonCode, kit::Instant occurredAt)
    : identity_(std::move(identity)),
      code_(safeText(code)),
      reasonCode_(safeText(reasonCode)),
      occurredAt_(occurredAt) {}

AccountPlatformWriteEventRecording AccountPlatformWriteEventRecording::disconnected() {
  return {
      kit::disconnected<decltype(AccountPlatformWriteEventRecording::record)>("writeEventsDisconnected", "")};
}

BoundedAccountPlatformWriteEventRecorder::BoundedAccountPlatformWriteEventRecorder(
    asio::any_io_executor executor, std::int64_t capacity)
    : Actor(std::move(executor)), capacity_(std::clamp<std::int64_t>(capacity, 1, kMaximumCapacity)) {}

namespace {

// Holds the recorder until the event is in, even when the port is let go of meanwhile.
asio::awaitable<void> recordInto(std::shared_ptr<BoundedAccountPlatformWriteEventRecorder> recorder,
                                 AccountPlatformWriteEvent event) {
  co_await recorder->record(std::move(event));
}

}  // namespace

AccountPlatformWriteEventRecording BoundedAccountPlatformWriteEventRecorder::recording() {
  return {[self = shared_from_this()](AccountPlatformWriteEvent event) {
    return recordInto(self, std::move(event));
  }};
}

asio::awaitable<void> BoundedAccountPlatformWriteEventRecorder::doRecord(AccountPlatformWriteEvent event) {
  storage_.push_back(std::move(event));
  while (static_cast<std::int64_t>(storage_.size()) > capacity_) storage_.pop_front();
  co_return;
}

asio::awaitable<std::vector<AccountPlatformWriteEvent>> BoundedAccountPlatformWriteEventRecorder::doEvents() {
  co_return std::vector<AccountPlatformWriteEvent>(storage_.begin(), storage_.end());
}

}  // namespace orv::foundation
