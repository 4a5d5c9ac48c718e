#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AccountActionIdentity.h"
#include "kit/Actor.h"
#include "kit/Instant.h"

namespace orv::foundation {

// One thing that happened to a submission, in a form safe to keep and show: `code` and `reasonCode`
// are always 1 to 64 characters, each an ASCII letter, an ASCII digit, "_" or "-".
class AccountPlatformWriteEvent {
 public:
  static constexpr std::size_t kMaximumTextLength = 64;

  // Keeps the identity and the instant; stores the safe form of the two texts (see safeText).
  AccountPlatformWriteEvent(AccountActionIdentity identity, std::string_view code,
                            std::string_view reasonCode, kit::Instant occurredAt);

  const AccountActionIdentity& identity() const noexcept { return identity_; }
  const std::string& code() const noexcept { return code_; }
  const std::string& reasonCode() const noexcept { return reasonCode_; }
  kit::Instant occurredAt() const noexcept { return occurredAt_; }

  // Per Unicode scalar: ASCII letters, digits, "_" and "-" stay, every other scalar becomes "_"
  // (an ill-formed UTF-8 sequence counts as one scalar); the first 64 are kept; an empty text
  // becomes "unclassified".
  static std::string safeText(std::string_view text);

  friend bool operator==(const AccountPlatformWriteEvent&, const AccountPlatformWriteEvent&) = default;

 private:
  AccountActionIdentity identity_;
  std::string code_;
  std::string reasonCode_;
  kit::Instant occurredAt_;
};

// The sink of write events. Recording cannot fail for a connected sink; the disconnected one throws
// kit::ClosurePortError, and whoever records must not let that stop its work.
struct AccountPlatformWriteEventRecording {
  std::function<asio::awaitable<void>(AccountPlatformWriteEvent)> record;

  static AccountPlatformWriteEventRecording disconnected();
};

// Keeps the newest write events in memory, oldest first, at most `capacity` of them.
class BoundedAccountPlatformWriteEventRecorder
    : public kit::Actor,
      public std::enable_shared_from_this<BoundedAccountPlatformWriteEventRecorder> {
 public:
  static constexpr std::int64_t kMaximumCapacity = 4096;

  // `capacity` is clamped to 1…4096.
  BoundedAccountPlatformWriteEventRecorder(asio::any_io_executor executor, std::int64_t capacity);

  std::int64_t capacity() const noexcept { return capacity_; }

  // Appends the event and drops the oldest ones beyond `capacity`, in one step.
  asio::awaitable<void> record(AccountPlatformWriteEvent event) {
    return onStrand(doRecord(std::move(event)));
  }
  // A copy of the kept events, oldest first.
  asio::awaitable<std::vector<AccountPlatformWriteEvent>> events() { return onStrand(doEvents()); }

  // This recorder as a sink; the port keeps the recorder alive (it must be held by a shared_ptr).
  AccountPlatformWriteEventRecording recording();

 private:
  asio::awaitable<void> doRecord(AccountPlatformWriteEvent event);
  asio::awaitable<std::vector<AccountPlatformWriteEvent>> doEvents();

  std::int64_t capacity_;
  std::deque<AccountPlatformWriteEvent> storage_;  // on the strand
};

}  // namespace orv::foundation
