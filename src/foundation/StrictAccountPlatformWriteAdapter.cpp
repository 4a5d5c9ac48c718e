#include "foundation/StrictAccountPlatformWriteAdapter.h"

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_set>
#include <utility>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>

#include "foundation/StrictAccountPlatformSubmissionDecoder.h"
#include "kit/ClosurePort.h"
#include "kit/Text.h"

namespace orv::foundation {

namespace {

using AdapterError = StrictAccountPlatformWriteAdapterError;
using BoundaryCallback = AccountPlatformWritePort::BoundaryCallback;

constexpr std::size_t kMaximumItems = 512;
constexpr std::size_t kMaximumItemIDBytes = 128;

// Witnesses the send boundary of one submission on its own strand. Flags are only ever set.
class SubmissionBoundaryWitness : public kit::Actor {
 public:
  struct Snapshot {
    bool crossed = false;
    bool violated = false;
  };

  using Actor::Actor;

  // The transport has called the gate; false (and violated) for a second call or one after sealing.
  asio::awaitable<bool> begin() { return onStrand(doBegin()); }
  // Begun, and not yet crossed, violated or sealed.
  asio::awaitable<bool> mayProceed() { return onStrand(doMayProceed()); }
  // The caller's boundary callback completed.
  asio::awaitable<void> markCrossed() { return onStrand(doMarkCrossed()); }
  // Closed by the adapter once the transport returned or failed; a begin that never crossed is a violation.
  asio::awaitable<Snapshot> seal() { return onStrand(doSeal()); }

 private:
  asio::awaitable<bool> doBegin() {
    if (sealed_ || began_) {
      violated_ = true;
      co_return false;
    }
    began_ = true;
    co_return true;
  }
  asio::awaitable<bool> doMayProceed() { co_return began_ && !crossed_ && !violated_ && !sealed_; }
  asio::awaitable<void> doMarkCrossed() {
    if (!began_ || crossed_ || sealed_) {
      violated_ = true;
    } else {
      crossed_ = true;
    }
    co_return;
  }
  asio::awaitable<Snapshot> doSeal() {
    if (began_ && !crossed_) violated_ = true;
    sealed_ = true;
    co_return Snapshot{crossed_, violated_};
  }

  bool began_ = false;
  bool crossed_ = false;
  bool violated_ = false;
  bool sealed_ = false;
};

// Asks whether the token is current; a lifecycle port that throws has not confirmed it.
asio::awaitable<bool> isCurrent(const AccountSubmissionLifecycleAuthorizing& lifecycle,
                                AccountSubmissionLifecycleToken token) {
  try {
    co_return co_await lifecycle.isCurrent(std::move(token));
  } catch (...) {
    co_return false;
  }
}

asio::awaitable<std::optional<AccountSubmissionLifecycleToken>> authorize(
    const AccountSubmissionLifecycleAuthorizing& lifecycle, const AccountSubmissionCommand& command) {
  try {
    co_return co_await lifecycle.authorizeSubmission(command.identity, command.originalAttemptID);
  } catch (...) {
    co_return std::nullopt;
  }
}

// What the boundary gate of one submission holds.
struct Gate {
  std::shared_ptr<SubmissionBoundaryWitness> witness;
  AccountPlatformSubmissionTransportRequest request;
  AccountSubmissionLifecycleAuthorizing lifecycle;
  AccountSubmissionLifecycleToken token;
  BoundaryCallback crossedBoundary;
};

// The callback the transport calls immediately before the request can reach the platform. It runs
// wherever the transport calls it from.
asio::awaitable<void> passGate(std::shared_ptr<const Gate> gate, kit::Instant sentAt) {
  if (!co_await gate->witness->begin()) throw AdapterError(AdapterError::TransportUnavailable{});
  if (!gate->request.isExactlyBound()) throw AdapterError(AdapterError::LifecycleUnavailable{});
  if (!co_await isCurrent(gate->lifecycle, gate->token))
    throw AdapterError(AdapterError::LifecycleUnavailable{});
  if (!co_await gate->witness->mayProceed()) throw AdapterError(AdapterError::LifecycleUnavailable{});
  co_await gate->crossedBoundary(sentAt);  // its failure passes to the transport unchanged
  co_await gate->witness->markCrossed();
}

AccountPlatformWriteResult notSent(const AccountSubmissionCommand& command, std::string reason) {
  return AccountPlatformWriteResult::DefinitelyNotSent{command.identity, std::move(reason)};
}

AccountPlatformWriteResult unknownOutcome(const AccountSubmissionCommand& command, std::string reason) {
  return AccountPlatformWriteResult::OutcomeUnknown{command.identity, std::move(reason)};
}

bool isPeriodDigits(std::string_view text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

asio::awaitable<AccountPlatformWriteResult> submitThrough(
    std::shared_ptr<StrictAccountPlatformWriteAdapter> adapter, AccountSubmissionCommand command,
    BoundaryCallback crossedBoundary) {
  co_return co_await adapter->submit(std::move(command), std::move(crossedBoundary));
}

}  // namespace

AccountSubmissionLifecycleAuthorizing AccountSubmissionLifecycleAuthorizing::disconnected() {
  return {kit::disconnected<decltype(AccountSubmissionLifecycleAuthorizing::authorizeSubmission)>(
              "submissionLifecycleDisconnected", ""),
          kit::disconnected<decltype(AccountSubmissionLifecycleAuthorizing::isCurrent)>(
              "submissionLifecycleDisconnected", "")};
}

AccountPlatformSubmissionTransport AccountPlatformSubmissionTransport::disconnected(
    AccountSessionIdentity identity) {
  return {std::move(identity), kit::disconnected<decltype(AccountPlatformSubmissionTransport::send)>(
                                   "submissionTransportDisconnected", "")};
}

StrictAccountPlatformWriteAdapter::StrictAccountPlatformWriteAdapter(
    asio::any_io_executor executor, AccountSessionIdentity identity,
    AccountSubmissionLifecycleAuthorizing lifecycle, AccountPlatformSubmissionTransport transport,
    AccountPlatformWriteEventRecording events, std::int64_t completedCapacity, const kit::Clock& clock)
    : Actor(executor),
      executor_(std::move(executor)),
      identity_(std::move(identity)),
      lifecycle_(std::move(lifecycle)),
      transport_(std::move(transport)),
      events_(std::move(events)),
      completedCapacity_(std::clamp<std::int64_t>(completedCapacity, 1, kMaximumCompletedCapacity)),
      clock_(clock) {
  if (!identity_.isStructurallyValid() || transport_.identity != identity_) {
    throw AdapterError(AdapterError::InvalidIdentity{});
  }
}

AccountPlatformWritePort StrictAccountPlatformWriteAdapter::writePort() {
  return AccountPlatformWritePort{
      identity_,
      [self = shared_from_this()](AccountSubmissionCommand command, BoundaryCallback crossedBoundary) {
        return submitThrough(self, std::move(command), std::move(crossedBoundary));
      }};
}

asio::awaitable<AccountPlatformWriteResult> StrictAccountPlatformWriteAdapter::submit(
    AccountSubmissionCommand command, BoundaryCallback crossedBoundary) {
  // The caller's cancellation must not cut the submission short: nothing here throws when the caller
  // is cancelled, and both halves run on the strand without the caller's cancellation slot.
  const bool throwIfCancelled = co_await asio::this_coro::throw_if_cancelled();
  co_await asio::this_coro::throw_if_cancelled(false);
  const asio::cancellation_state callerState = co_await asio::this_coro::cancellation_state;
  auto uncancellable = asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable);
  // The submission outlives a caller that lets go of the adapter meanwhile.
  const auto keepAlive = weak_from_this().lock();

  Sent sent = co_await asio::co_spawn(strand(), send(command, std::move(crossedBoundary)), uncancellable);
  std::optional<AccountPlatformWriteResult> result = std::move(sent.result);
  if (!result) {
    const bool callerCancelled = callerState.cancelled() != asio::cancellation_type::none;
    Sent closed = co_await asio::co_spawn(strand(),
                                          closeSubmission(std::move(command), std::move(*sent.response),
                                                          std::move(*sent.token), callerCancelled),
                                          uncancellable);
    result = std::move(closed.result);
  }
  co_await asio::this_coro::throw_if_cancelled(throwIfCancelled);
  co_return std::move(*result);
}

asio::awaitable<StrictAccountPlatformWriteAdapter::Sent> StrictAccountPlatformWriteAdapter::send(
    AccountSubmissionCommand command, BoundaryCallback crossedBoundary) {
  const auto ended = [](AccountPlatformWriteResult result) {
    Sent sent;
    sent.result.emplace(std::move(result));
    return sent;
  };
  if (!isValid(command)) co_return ended(co_await reject(command, "invalid_command"));
  // Steps without suspension from here until the action is active.
  if (activeAttempt_) co_return ended(co_await reject(command, "concurrent_submission"));
  const ActionID actionID = command.identity.actionID;
  if (std::find(completedAttempts_.begin(), completedAttempts_.end(), actionID) != completedAttempts_.end()) {
    co_return ended(co_await reject(command, "duplicate_attempt"));
  }
  activeAttempt_ = actionID;

  std::optional<AccountSubmissionLifecycleToken> token = co_await authorize(lifecycle_, command);
  std::optional<AccountPlatformSubmissionTransportRequest> request;
  if (token && token->identity == command.identity && token->originalAttemptID == command.originalAttemptID) {
    request = AccountPlatformSubmissionTransportRequest::make(command, *token);
  }
  if (!request || !request->isExactlyBound() || !co_await isCurrent(lifecycle_, *token)) {
    activeAttempt_.reset();
    co_return ended(co_await reject(command, "lifecycle_unavailable"));
  }

  auto witness = std::make_shared<SubmissionBoundaryWitness>(executor_);
  auto gate =
      std::make_shared<const Gate>(Gate{witness, *request, lifecycle_, *token, std::move(crossedBoundary)});
  BoundaryCallback gateCallback = [gate](kit::Instant sentAt) { return passGate(gate, sentAt); };

  std::optional<AccountPlatformRawResponse> response;
  try {
    response = co_await transport_.send(std::move(*request), std::move(gateCallback));
  } catch (...) {
    // The transport's error says nothing more than that it failed.
  }
  const SubmissionBoundaryWitness::Snapshot snapshot = co_await witness->seal();
  if (!response) {
    co_return ended(co_await conclude(command, snapshot.crossed
                                                   ? unknownOutcome(command, "transport_after_boundary")
                                                   : notSent(command, "transport_before_boundary")));
  }
  if (snapshot.violated)
    co_return ended(co_await conclude(command, unknownOutcome(command, "transport_boundary_violation")));
  if (!snapshot.crossed)
    co_return ended(co_await conclude(command, unknownOutcome(command, "transport_contract_violation")));
  Sent sent;
  sent.response = std::move(response);
  sent.token = std::move(token);
  co_return sent;
}

asio::awaitable<StrictAccountPlatformWriteAdapter::Sent> StrictAccountPlatformWriteAdapter::closeSubmission(
    AccountSubmissionCommand command, AccountPlatformRawResponse response,
    AccountSubmissionLifecycleToken token, bool callerCancelled) {
  Sent closed;
  if (callerCancelled || !co_await isCurrent(lifecycle_, std::move(token))) {
    closed.result.emplace(
        co_await conclude(command, unknownOutcome(command, "lifecycle_changed_after_boundary")));
  } else {
    closed.result.emplace(
        co_await conclude(command, StrictAccountPlatformSubmissionDecoder::decode(response, command)));
  }
  co_return closed;
}

bool StrictAccountPlatformWriteAdapter::isValid(const AccountSubmissionCommand& command) const {
  if (command.identity.session != identity_) return false;
  if (!isPeriodDigits(command.identity.targetPeriod.rawValue())) return false;
  if (command.originalAttemptID == command.identity.actionID) return false;
  if (command.items.empty() || command.items.size() > kMaximumItems) return false;
  std::unordered_set<std::string_view> itemIDs;
  for (const AccountSubmissionItem& item : command.items) {
    if (kit::text::trim(item.itemID) != item.itemID) return false;
    if (item.itemID.empty() || item.itemID.size() > kMaximumItemIDBytes) return false;
    if (!itemIDs.insert(item.itemID).second) return false;
    if (!(item.amount.value() > kit::Decimal::zero())) return false;
    if (!(item.frozenOdds.value() > kit::Decimal::zero())) return false;
  }
  return true;
}

asio::awaitable<AccountPlatformWriteResult> StrictAccountPlatformWriteAdapter::reject(
    const AccountSubmissionCommand& command, std::string_view reason) {
  co_await record(command, "submission_rejected", reason);
  co_return notSent(command, std::string(reason));
}

asio::awaitable<AccountPlatformWriteResult> StrictAccountPlatformWriteAdapter::conclude(
    const AccountSubmissionCommand& command, AccountPlatformWriteResult result) {
  finish(command.identity.actionID);
  if (result.is<AccountPlatformWriteResult::DefinitelyNotSent>()) {
    co_await record(command, "submission_not_sent", "before_boundary");
  } else if (result.is<AccountPlatformWriteResult::Response>()) {
    co_await record(command, "submission_response", "strictly_decoded");
  } else {
    co_await record(command, "submission_unknown",
                    result.getIf<AccountPlatformWriteResult::OutcomeUnknown>()->reasonCode);
  }
  co_return result;
}

void StrictAccountPlatformWriteAdapter::finish(const ActionID& actionID) {
  activeAttempt_.reset();
  completedAttempts_.push_back(actionID);
  while (static_cast<std::int64_t>(completedAttempts_.size()) > completedCapacity_)
    completedAttempts_.pop_front();
}

asio::awaitable<void> StrictAccountPlatformWriteAdapter::record(const AccountSubmissionCommand& command,
                                                                std::string_view code,
                                                                std::string_view reason) {
  AccountPlatformWriteEvent event(command.identity, code, reason, clock_.now());
  try {
    co_await events_.record(std::move(event));
  } catch (...) {
    // A sink that fails loses the event; the submission's result stands.
  }
}

}  // namespace orv::foundation
