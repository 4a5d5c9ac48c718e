#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AccountSessionIdentity.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Actor.h"
#include "kit/Instant.h"

namespace orv::distribution {

// What a snapshot event is about.
enum class AccountSnapshotEventKind {
  login,
  startupRecovery,
  initialDisplayRequest,
  executionRequest,
  userParticipation,
  manualAssistance,
  connection,
};
// "login", "startup_recovery", "initial_display_request", "execution_request",
// "user_participation", "manual_assistance", "connection".
std::string_view toString(AccountSnapshotEventKind kind) noexcept;
// The kind whose stored word is exactly `text`; any other text gives no value.
std::optional<AccountSnapshotEventKind> parseAccountSnapshotEventKind(std::string_view text) noexcept;

// One trace record of the snapshot store. It never holds a whole account, request, user or session
// instance identifier, nor any platform facts.
struct AccountSnapshotEvent {
  kit::Instant occurredAt;
  AccountSnapshotEventKind kind = AccountSnapshotEventKind::login;
  std::string accountSuffix;                 // the last 6 characters of the account's UUID text
  std::uint64_t generation = 0;              // the session generation
  std::optional<std::string> requestSuffix;  // the last 6 characters of the request's UUID text
  std::string outcomeCode;                   // at most 64 user-perceived characters

  // Derives the stored fields: the suffixes from the upper-case UUID texts, the first 64
  // user-perceived characters of the outcome.
  static AccountSnapshotEvent make(kit::Instant occurredAt, AccountSnapshotEventKind kind,
                                   const foundation::AccountSessionIdentity& identity,
                                   const std::optional<foundation::RequestID>& requestID, std::string_view outcomeCode);

  friend bool operator==(const AccountSnapshotEvent&, const AccountSnapshotEvent&) = default;
};

// Anything that takes the store's trace records.
class AccountSnapshotEventRecording {
 public:
  virtual ~AccountSnapshotEventRecording() = default;
  // Takes one event; never fails.
  virtual asio::awaitable<void> record(AccountSnapshotEvent event) = 0;
};

// Keeps the newest `capacity` events in memory, oldest first.
class InMemoryAccountSnapshotEventRecorder final : public kit::Actor, public AccountSnapshotEventRecording {
 public:
  static constexpr std::int64_t kDefaultCapacity = 512;

  // The capacity is clamped to 1…4096.
  explicit InMemoryAccountSnapshotEventRecorder(asio::any_io_executor executor,
                                                std::int64_t capacity = kDefaultCapacity);

  std::int64_t capacity() const noexcept { return capacity_; }

  asio::awaitable<void> record(AccountSnapshotEvent event) override;
  // A copy of the kept events, oldest first.
  asio::awaitable<std::vector<AccountSnapshotEvent>> events();

 private:
  asio::awaitable<void> doRecord(AccountSnapshotEvent event);
  asio::awaitable<std::vector<AccountSnapshotEvent>> doEvents();

  const std::int64_t capacity_;
  std::deque<AccountSnapshotEvent> storage_;  // on the strand only
};

}  // namespace orv::distribution
