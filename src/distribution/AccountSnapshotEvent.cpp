#include "distribution/AccountSnapshotEvent.h"

#include <algorithm>
#include <array>
#include <utility>

#include "kit/Text.h"

namespace orv::distribution {

namespace {

std::string lastSixOfUuidText(const kit::Uuid& uuid) { return uuid.upperString().substr(30); }

}  // namespace

std::string_view toString(AccountSnapshotEventKind kind) noexcept {
  switch (kind) {
    case AccountSnapshotEventKind::login: return "login";
    case AccountSnapshotEventKind::startupRecovery: return "startup_recovery";
    case AccountSnapshotEventKind::initialDisplayRequest: return "initial_display_request";
    case AccountSnapshotEventKind::executionRequest: return "execution_request";
    case AccountSnapshotEventKind::userParticipation: return "user_participation";
    case AccountSnapshotEventKind::manualAssistance: return "manual_assistance";
    case AccountSnapshotEventKind::connection: return "connection";
  }
  return "login";
}

std::optional<AccountSnapshotEventKind> parseAccountSnapshotEventKind(std::string_view text) noexcept {
  constexpr std::array all{AccountSnapshotEventKind::login,
                           AccountSnapshotEventKind::startupRecovery,
                           AccountSnapshotEventKind::initialDisplayRequest,
                           AccountSnapshotEventKind::executionRequest,
                           AccountSnapshotEventKind::userParticipation,
                           AccountSnapshotEventKind::manualAssistance,
                           AccountSnapshotEventKind::connection};
  for (const AccountSnapshotEventKind kind : all) {
    if (toString(kind) == text) return kind;
  }
  return std::nullopt;
}

AccountSnapshotEvent AccountSnapshotEvent::make(kit::Instant occurredAt, AccountSnapshotEventKind kind,
                                                const foundation::AccountSessionIdentity& identity,
                                                const std::optional<foundation::RequestID>& requestID,
                                                std::string_view outcomeCode) {
  AccountSnapshotEvent event;
  event.occurredAt = occurredAt;
  event.kind = kind;
  event.accountSuffix = lastSixOfUuidText(identity.accountID.rawValue());
  event.generation = identity.generation;
  if (requestID) event.requestSuffix = lastSixOfUuidText(requestID->rawValue());
  event.outcomeCode = kit::text::graphemePrefix(outcomeCode, 64);
  return event;
}

InMemoryAccountSnapshotEventRecorder::InMemoryAccountSnapshotEventRecorder(asio::any_io_executor executor,
                                                                           std::int64_t capacity)
    : Actor(std::move(executor)), capacity_(std::clamp<std::int64_t>(capacity, 1, 4096)) {}

asio::awaitable<void> InMemoryAccountSnapshotEventRecorder::record(AccountSnapshotEvent event) {
  return onStrand(doRecord(std::move(event)));
}

asio::awaitable<void> InMemoryAccountSnapshotEventRecorder::doRecord(AccountSnapshotEvent event) {
  storage_.push_back(std::move(event));
  while (static_cast<std::int64_t>(storage_.size()) > capacity_) storage_.pop_front();
  co_return;
}

asio::awaitable<std::vector<AccountSnapshotEvent>> InMemoryAccountSnapshotEventRecorder::events() {
  return onStrand(doEvents());
}

asio::awaitable<std::vector<AccountSnapshotEvent>> InMemoryAccountSnapshotEventRecorder::doEvents() {
  co_return std::vector<AccountSnapshotEvent>(storage_.begin(), storage_.end());
}

}  // namespace orv::distribution
