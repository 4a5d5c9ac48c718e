#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/AccountPlatformWriteEvent.h"
#include "foundation/AccountPlatformWritePort.h"
#include "foundation/AccountSubmissionCommand.h"
#include "foundation/AccountSubmissionTransport.h"
#include "foundation/CaseError.h"
#include "kit/Actor.h"
#include "kit/Clock.h"

namespace orv::foundation {

// Issues and confirms the tokens that let one action be submitted; owned by whoever keeps the
// account's lifecycle. Neither operation is meant to fail; should one throw anyway (a disconnected
// port does), the adapter takes it as no token, or as a token that is no longer current.
struct AccountSubmissionLifecycleAuthorizing {
  // A token when the lifecycle allows this action to be submitted now, else no value.
  std::function<asio::awaitable<std::optional<AccountSubmissionLifecycleToken>>(AccountActionIdentity,
                                                                                std::optional<ActionID>)>
      authorizeSubmission;
  // Whether the token's lifecycle and proxy-binding revisions are still the account's current ones.
  std::function<asio::awaitable<bool>(AccountSubmissionLifecycleToken)> isCurrent;

  static AccountSubmissionLifecycleAuthorizing disconnected();
};

// Sends requests to the platform for one account session. Its contract with the boundary callback:
// call it exactly once, with the instant of sending, immediately before the request can reach the
// platform; send only if the call completes without throwing; if it throws, do not send and fail.
struct AccountPlatformSubmissionTransport {
  AccountSessionIdentity identity;
  std::function<asio::awaitable<AccountPlatformRawResponse>(AccountPlatformSubmissionTransportRequest,
                                                            AccountPlatformWritePort::BoundaryCallback)>
      send;

  static AccountPlatformSubmissionTransport disconnected(AccountSessionIdentity identity);
};

// The failures of the strict write adapter: the constructor's, and the boundary gate's (which reach
// the transport, never the caller of submit).
class StrictAccountPlatformWriteAdapterError
    : public CaseError<error_case::Plain<"invalidIdentity">, error_case::Plain<"invalidCommand">,
                       error_case::Plain<"duplicateAttempt">, error_case::Plain<"lifecycleUnavailable">,
                       error_case::Plain<"transportUnavailable">> {
 public:
  using InvalidIdentity = error_case::Plain<"invalidIdentity">;
  using InvalidCommand = error_case::Plain<"invalidCommand">;      // answered as "invalid_command" instead
  using DuplicateAttempt = error_case::Plain<"duplicateAttempt">;  // answered as "duplicate_attempt" instead
  using LifecycleUnavailable = error_case::Plain<"lifecycleUnavailable">;
  using TransportUnavailable = error_case::Plain<"transportUnavailable">;

  using CaseError::CaseError;
};

// A write port for one account session that never guesses. One submission at a time; an action that
// has finished is refused when it comes again (for the last `completedCapacity` actions); nothing is
// sent unless the lifecycle issued a token bound to the very action and confirms it just before the
// send boundary and again after the answer; the answer is read by the strict decoder; every ending
// leaves a write event. The send boundary is witnessed: a failure before it is DefinitelyNotSent, any
// failure after it, or a transport that breaks the boundary contract, is OutcomeUnknown.
//
// Hold it by a shared_ptr. Where no platform access exists, use AccountPlatformWritePort::disconnected
// (it refuses every command as "write_port_unavailable").
class StrictAccountPlatformWriteAdapter
    : public kit::Actor,
      public std::enable_shared_from_this<StrictAccountPlatformWriteAdapter> {
 public:
  static constexpr std::int64_t kMaximumCompletedCapacity = 16384;

  // Throws StrictAccountPlatformWriteAdapterError (invalidIdentity) when `identity` is not structurally
  // valid or differs from the transport's. `completedCapacity` is clamped to 1…16384. Events carry the
  // wall time of `clock`, which must outlive the adapter.
  StrictAccountPlatformWriteAdapter(asio::any_io_executor executor, AccountSessionIdentity identity,
                                    AccountSubmissionLifecycleAuthorizing lifecycle,
                                    AccountPlatformSubmissionTransport transport,
                                    AccountPlatformWriteEventRecording events, std::int64_t completedCapacity,
                                    const kit::Clock& clock);

  const AccountSessionIdentity& identity() const noexcept { return identity_; }

  // Places the command and says how it ended; never throws. `crossedBoundary` is called at most once,
  // from inside the boundary gate, with the instant the transport reports. The submission runs to its
  // end whatever happens to the caller: the caller's cancellation is looked at only once, after a
  // crossed boundary and a returned answer, and then makes the outcome unknown.
  asio::awaitable<AccountPlatformWriteResult> submit(
      AccountSubmissionCommand command, AccountPlatformWritePort::BoundaryCallback crossedBoundary);

  // This adapter as a write port; the port keeps the adapter alive.
  AccountPlatformWritePort writePort();

 private:
  // How the sending half ended: with the final result, or with an answer that came after a crossed
  // boundary (the closing half then checks cancellation and the lifecycle, and decodes).
  struct Sent {
    std::optional<AccountPlatformWriteResult> result;
    std::optional<AccountPlatformRawResponse> response;
    std::optional<AccountSubmissionLifecycleToken> token;
  };

  asio::awaitable<Sent> send(AccountSubmissionCommand command,
                             AccountPlatformWritePort::BoundaryCallback crossedBoundary);
  asio::awaitable<Sent> closeSubmission(AccountSubmissionCommand command, AccountPlatformRawResponse response,
                                        AccountSubmissionLifecycleToken token, bool callerCancelled);
  bool isValid(const AccountSubmissionCommand& command) const;
  asio::awaitable<AccountPlatformWriteResult> reject(const AccountSubmissionCommand& command,
                                                     std::string_view reason);
  // Marks the action completed, records the closing event and gives back the result.
  asio::awaitable<AccountPlatformWriteResult> conclude(const AccountSubmissionCommand& command,
                                                       AccountPlatformWriteResult result);
  void finish(const ActionID& actionID);
  asio::awaitable<void> record(const AccountSubmissionCommand& command, std::string_view code,
                               std::string_view reason);

  asio::any_io_executor executor_;
  AccountSessionIdentity identity_;
  AccountSubmissionLifecycleAuthorizing lifecycle_;
  AccountPlatformSubmissionTransport transport_;
  AccountPlatformWriteEventRecording events_;
  std::int64_t completedCapacity_;
  const kit::Clock& clock_;
  // On the strand:
  std::optional<ActionID> activeAttempt_;
  std::deque<ActionID> completedAttempts_;  // oldest first
};

}  // namespace orv::foundation
