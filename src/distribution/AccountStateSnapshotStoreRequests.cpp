// The store's side of every facts read: the first display read of a session and the execution read
// for a target period, registered before they start and closed by one completion; and the display
// refresh with facts its caller read itself.

#include <utility>

#include "distribution/AccountStateSnapshotStore.h"
#include "foundation/AccountFactsValidator.h"

namespace orv::distribution {

using foundation::AccountFactsEnvelope;
using foundation::AccountFactsRequest;
using foundation::AccountFactsRequestKind;
using foundation::AccountFactsRequestPhase;
using foundation::AccountFactsRequestState;
using foundation::AccountPlatformReadFailure;
using foundation::AccountSessionIdentity;
using foundation::RequestID;

namespace {

// The request state when it is exactly this in-flight request of this session and kind.
const AccountFactsRequestState* activeRequestState(const std::optional<AccountFactsRequestState>& state,
                                                   const AccountSessionIdentity& identity, const RequestID& requestID,
                                                   const AccountFactsRequestKind& kind) {
  if (!state) return nullptr;
  if (state->request.identity != identity || state->request.requestID != requestID || state->request.kind != kind) {
    return nullptr;
  }
  if (!std::holds_alternative<AccountFactsRequestPhase::InFlight>(state->phase.value)) return nullptr;
  return &*state;
}

// The display request that timed out but may still take its late answer: the account is online and
// no projection from a later read is in place.
const AccountFactsRequestState* lateTimedOutDisplayRequest(const AccountDistributionSnapshot& snapshot,
                                                           const AccountSessionIdentity& identity,
                                                           const RequestID& requestID) {
  if (snapshot.connection != AccountConnectionState::online) return nullptr;
  const auto& state = snapshot.initialDisplayRequest;
  if (!state || state->request.identity != identity || state->request.requestID != requestID) return nullptr;
  if (state->request.kind != AccountFactsRequestKind::initialDisplay()) return nullptr;
  if (!std::holds_alternative<AccountFactsRequestPhase::TimedOut>(state->phase.value)) return nullptr;
  if (snapshot.displayProjection && snapshot.displayProjection->requestStartedAt > state->request.startedAt) {
    return nullptr;
  }
  return &*state;
}

AccountFactsRequestPhase terminalPhase(AccountPlatformReadFailure failure) {
  switch (failure) {
    case AccountPlatformReadFailure::timeout: return AccountFactsRequestPhase::timedOut();
    case AccountPlatformReadFailure::cancelled: return AccountFactsRequestPhase::cancelled();
    case AccountPlatformReadFailure::sessionChanged: return AccountFactsRequestPhase::superseded();
    case AccountPlatformReadFailure::identityMismatch:
    case AccountPlatformReadFailure::unavailable: break;
  }
  return AccountFactsRequestPhase::failed(std::string(foundation::reasonCode(failure)));
}

}  // namespace

bool AccountStateSnapshotStore::requestStartIsTrusted(kit::Instant startedAt, kit::Instant now) const {
  return startedAt >= now.plus(-displayFreshness_.ttl) && startedAt <= now.plus(displayFreshness_.maximumClockSkew);
}

AccountDisplayFactsProjection AccountStateSnapshotStore::displayProjection(const foundation::AccountPlatformFacts& facts,
                                                                           const RequestID& requestID,
                                                                           kit::Instant startedAt,
                                                                           kit::Instant completedAt,
                                                                           const AccountSessionIdentity& identity,
                                                                           double ttl) {
  return AccountDisplayFactsProjection{identity,
                                       requestID,
                                       AccountFactsRequestKind::initialDisplay(),
                                       AccountFactsRequestPhase::succeeded(),
                                       startedAt,
                                       completedAt,
                                       facts.observedAt,
                                       facts.observedAt.plus(ttl),
                                       AccountDisplayFactsProjectionStatus::currentValidated,
                                       facts};
}

// --- initial display -----------------------------------------------------------------------------------

asio::awaitable<bool> AccountStateSnapshotStore::beginInitialDisplayRequest(AccountFactsRequest request) {
  return run(doBeginInitialDisplay(shared_from_this(), std::move(request)));
}

asio::awaitable<bool> AccountStateSnapshotStore::doBeginInitialDisplay(Alive, AccountFactsRequest request) {
  const kit::Instant now = clock_.now();
  constexpr auto kind = AccountSnapshotEventKind::initialDisplayRequest;
  if (!request.isStructurallyValid() || request.kind != AccountFactsRequestKind::initialDisplay() ||
      !requestStartIsTrusted(request.startedAt, now) || !current(request.identity)) {
    co_return co_await reject(request.identity, kind, request.requestID, "rejected_preflight", now);
  }
  if (!registerRequest(request, now)) {
    co_return co_await reject(request.identity, kind, request.requestID, "rejected_request_retention", now);
  }
  AccountDistributionSnapshot& snapshot = *current(request.identity);
  snapshot.initialDisplayRequest = AccountFactsRequestState{request, AccountFactsRequestPhase::inFlight(), std::nullopt};
  snapshot.updatedAt = now;
  co_await record(request.identity, kind, request.requestID, "started", now);
  co_return true;
}

asio::awaitable<bool> AccountStateSnapshotStore::completeInitialDisplaySuccess(AccountFactsEnvelope envelope,
                                                                               AccountSessionIdentity expectedIdentity) {
  return run(doCompleteInitialDisplaySuccess(shared_from_this(), std::move(envelope), std::move(expectedIdentity)));
}

asio::awaitable<bool> AccountStateSnapshotStore::doCompleteInitialDisplaySuccess(
    Alive, AccountFactsEnvelope envelope, AccountSessionIdentity expectedIdentity) {
  const kit::Instant now = clock_.now();
  constexpr auto kind = AccountSnapshotEventKind::initialDisplayRequest;
  AccountDistributionSnapshot* snapshot = nullptr;
  const AccountFactsRequestState* matched = nullptr;
  if (envelope.identity == expectedIdentity && envelope.kind == AccountFactsRequestKind::initialDisplay()) {
    snapshot = current(expectedIdentity);
  }
  if (snapshot) {
    matched = activeRequestState(snapshot->initialDisplayRequest, expectedIdentity, envelope.requestID,
                                 AccountFactsRequestKind::initialDisplay());
    if (!matched) matched = lateTimedOutDisplayRequest(*snapshot, expectedIdentity, envelope.requestID);
  }
  if (!matched) {
    co_return co_await reject(expectedIdentity, kind, envelope.requestID, "rejected_stale_success", now);
  }

  const AccountFactsRequest request = matched->request;
  const auto failure = foundation::AccountFactsValidator::validateDisplayFacts(
      envelope.facts, platformFactsContract_, request.startedAt, now, displayFreshness_);
  std::string outcome = "succeeded";
  if (failure) {
    outcome = std::string(foundation::toString(*failure));
    snapshot->initialDisplayRequest = AccountFactsRequestState{request, AccountFactsRequestPhase::failed(outcome), now};
  } else {
    snapshot->initialDisplayRequest = AccountFactsRequestState{request, AccountFactsRequestPhase::succeeded(), now};
    snapshot->displayProjection = displayProjection(envelope.facts, envelope.requestID, request.startedAt, now,
                                                    expectedIdentity, displayFreshness_.ttl);
  }
  snapshot->updatedAt = now;
  co_await record(expectedIdentity, kind, envelope.requestID, std::move(outcome), now);
  co_return true;
}

asio::awaitable<bool> AccountStateSnapshotStore::completeInitialDisplayFailure(AccountSessionIdentity identity,
                                                                               RequestID requestID,
                                                                               AccountPlatformReadFailure failure) {
  return run(doCompleteInitialDisplayFailure(shared_from_this(), std::move(identity), requestID, failure));
}

asio::awaitable<bool> AccountStateSnapshotStore::doCompleteInitialDisplayFailure(Alive, AccountSessionIdentity identity,
                                                                                 RequestID requestID,
                                                                                 AccountPlatformReadFailure failure) {
  const kit::Instant now = clock_.now();
  constexpr auto kind = AccountSnapshotEventKind::initialDisplayRequest;
  AccountDistributionSnapshot* snapshot = current(identity);
  const AccountFactsRequestState* matched =
      snapshot ? activeRequestState(snapshot->initialDisplayRequest, identity, requestID,
                                    AccountFactsRequestKind::initialDisplay())
               : nullptr;
  if (!matched) co_return co_await reject(identity, kind, requestID, "rejected_stale_failure", now);

  snapshot->initialDisplayRequest = AccountFactsRequestState{matched->request, terminalPhase(failure), now};
  snapshot->updatedAt = now;
  co_await record(identity, kind, requestID, std::string(foundation::reasonCode(failure)), now);
  co_return true;
}

// --- execution -----------------------------------------------------------------------------------------

asio::awaitable<bool> AccountStateSnapshotStore::beginExecutionRequest(AccountFactsRequest request) {
  return run(doBeginExecution(shared_from_this(), std::move(request)));
}

asio::awaitable<bool> AccountStateSnapshotStore::doBeginExecution(Alive, AccountFactsRequest request) {
  const kit::Instant now = clock_.now();
  constexpr auto kind = AccountSnapshotEventKind::executionRequest;
  const bool preflight = request.kind.isExecution() && request.isStructurallyValid() &&
                         requestStartIsTrusted(request.startedAt, now) && request.executionRequirements &&
                         request.executionRequirements->isValid(platformFactsContract_) && current(request.identity);
  if (!preflight) co_return co_await reject(request.identity, kind, request.requestID, "rejected_preflight", now);
  if (!registerRequest(request, now)) {
    co_return co_await reject(request.identity, kind, request.requestID, "rejected_request_retention", now);
  }
  AccountDistributionSnapshot& snapshot = *current(request.identity);
  snapshot.executionRequest = AccountFactsRequestState{request, AccountFactsRequestPhase::inFlight(), std::nullopt};
  snapshot.executionFacts.reset();  // the previous lease is withdrawn at once
  snapshot.updatedAt = now;
  co_await record(request.identity, kind, request.requestID, "started", now);
  co_return true;
}

asio::awaitable<bool> AccountStateSnapshotStore::completeExecutionSuccess(AccountFactsEnvelope envelope,
                                                                          AccountSessionIdentity expectedIdentity) {
  return run(doCompleteExecutionSuccess(shared_from_this(), std::move(envelope), std::move(expectedIdentity)));
}

asio::awaitable<bool> AccountStateSnapshotStore::doCompleteExecutionSuccess(Alive, AccountFactsEnvelope envelope,
                                                                            AccountSessionIdentity expectedIdentity) {
  const kit::Instant now = clock_.now();
  constexpr auto kind = AccountSnapshotEventKind::executionRequest;
  AccountDistributionSnapshot* snapshot = nullptr;
  const AccountFactsRequestState* matched = nullptr;
  const foundation::PeriodID* target = envelope.kind.executionPeriod();
  if (envelope.identity == expectedIdentity && target) snapshot = current(expectedIdentity);
  if (snapshot) {
    matched = activeRequestState(snapshot->executionRequest, expectedIdentity, envelope.requestID, envelope.kind);
    if (matched && !matched->request.executionRequirements) matched = nullptr;
  }
  if (!matched) {
    co_return co_await reject(expectedIdentity, kind, envelope.requestID, "rejected_stale_success", now);
  }

  const AccountFactsRequest request = matched->request;
  const auto& required = *request.executionRequirements;
  const AccountFactsRequestState succeeded{request, AccountFactsRequestPhase::succeeded(), now};
  foundation::AccountExecutionFactsLease lease{expectedIdentity, *target,          envelope.requestID,
                                               required,         envelope.facts,   request.startedAt,
                                               now,              envelope.facts.observedAt.plus(required.freshness.ttl)};
  const auto failure = foundation::AccountFactsValidator::validateExecutionLease(
      lease, expectedIdentity, *target, succeeded, platformFactsContract_, now);
  std::string outcome = "succeeded";
  if (failure) {
    outcome = std::string(foundation::toString(*failure));
    snapshot->executionRequest = AccountFactsRequestState{request, AccountFactsRequestPhase::failed(outcome), now};
    snapshot->executionFacts.reset();
  } else {
    snapshot->executionRequest = succeeded;
    snapshot->executionFacts = std::move(lease);
    snapshot->displayProjection = displayProjection(envelope.facts, envelope.requestID, request.startedAt, now,
                                                    expectedIdentity, displayFreshness_.ttl);
  }
  snapshot->updatedAt = now;
  co_await record(expectedIdentity, kind, envelope.requestID, std::move(outcome), now);
  co_return true;
}

asio::awaitable<bool> AccountStateSnapshotStore::completeExecutionFailure(AccountSessionIdentity identity,
                                                                          RequestID requestID,
                                                                          AccountPlatformReadFailure failure) {
  return run(doCompleteExecutionFailure(shared_from_this(), std::move(identity), requestID, failure));
}

asio::awaitable<bool> AccountStateSnapshotStore::doCompleteExecutionFailure(Alive, AccountSessionIdentity identity,
                                                                            RequestID requestID,
                                                                            AccountPlatformReadFailure failure) {
  const kit::Instant now = clock_.now();
  constexpr auto kind = AccountSnapshotEventKind::executionRequest;
  AccountDistributionSnapshot* snapshot = current(identity);
  const AccountFactsRequestState* matched = nullptr;
  if (snapshot && snapshot->executionRequest) {
    matched = activeRequestState(snapshot->executionRequest, identity, requestID, snapshot->executionRequest->request.kind);
  }
  if (!matched) co_return co_await reject(identity, kind, requestID, "rejected_stale_failure", now);

  snapshot->executionRequest = AccountFactsRequestState{matched->request, terminalPhase(failure), now};
  snapshot->executionFacts.reset();
  snapshot->updatedAt = now;
  co_await record(identity, kind, requestID, std::string(foundation::reasonCode(failure)), now);
  co_return true;
}

// --- display refresh -----------------------------------------------------------------------------------

asio::awaitable<bool> AccountStateSnapshotStore::refreshDisplayFacts(
    foundation::AccountPlatformFacts facts, RequestID requestID, kit::Instant startedAt,
    AccountSessionIdentity expectedIdentity, std::optional<std::uint64_t> expectedConnectionRevision,
    bool rejectNewerProjection) {
  return run(doRefreshDisplayFacts(shared_from_this(), std::move(facts), requestID, startedAt,
                                   std::move(expectedIdentity), expectedConnectionRevision, rejectNewerProjection));
}

asio::awaitable<bool> AccountStateSnapshotStore::doRefreshDisplayFacts(
    Alive, foundation::AccountPlatformFacts facts, RequestID requestID, kit::Instant startedAt,
    AccountSessionIdentity expectedIdentity, std::optional<std::uint64_t> expectedConnectionRevision,
    bool rejectNewerProjection) {
  const kit::Instant now = clock_.now();
  AccountDistributionSnapshot* snapshot = current(expectedIdentity);
  if (!snapshot || snapshot->connection != AccountConnectionState::online) co_return false;
  if (expectedConnectionRevision && *expectedConnectionRevision != snapshot->connectionRevision) co_return false;
  if (rejectNewerProjection && snapshot->displayProjection && snapshot->displayProjection->requestStartedAt > startedAt) {
    co_return false;
  }
  snapshot->displayProjection =
      displayProjection(facts, requestID, startedAt, now, expectedIdentity, displayFreshness_.ttl);
  snapshot->updatedAt = now;
  co_return true;
}

}  // namespace orv::distribution
