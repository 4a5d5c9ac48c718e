// The store's revisioned state updates (connection, participation, manual-assistance pause and
// clearance), session invalidation, resolution of detached cases and the participation decision.

#include <limits>
#include <utility>

#include "distribution/AccountDistributionEligibilityPolicy.h"
#include "distribution/AccountStateSnapshotStore.h"
#include "distribution/ManualAssistanceService.h"

namespace orv::distribution {

using foundation::AccountFactsRequestPhase;
using foundation::AccountFactsRequestState;
using foundation::AccountSessionIdentity;

asio::awaitable<bool> AccountStateSnapshotStore::applyConnection(AccountConnectionUpdate update) {
  return run(doApplyConnection(shared_from_this(), std::move(update)));
}

asio::awaitable<bool> AccountStateSnapshotStore::doApplyConnection(Alive, AccountConnectionUpdate update) {
  const kit::Instant now = clock_.now();
  constexpr auto kind = AccountSnapshotEventKind::connection;
  AccountDistributionSnapshot* snapshot = nullptr;
  if (update.revision > 0 && eventTimeIsTrusted(update.occurredAt, now)) snapshot = current(update.identity);
  if (!snapshot || !(snapshot->connectionRevision < update.revision)) {
    co_return co_await reject(update.identity, kind, std::nullopt, "rejected_stale_revision", now);
  }
  snapshot->connection = update.state;
  snapshot->connectionRevision = update.revision;
  snapshot->updatedAt = now;
  co_await record(update.identity, kind, std::nullopt, std::string(toString(update.state)), now);
  co_return true;
}

asio::awaitable<bool> AccountStateSnapshotStore::invalidateSession(AccountSessionIdentity identity,
                                                                   AccountConnectionState connection) {
  return run(doInvalidateSession(shared_from_this(), std::move(identity), connection));
}

asio::awaitable<bool> AccountStateSnapshotStore::doInvalidateSession(Alive, AccountSessionIdentity identity,
                                                                     AccountConnectionState connection) {
  const kit::Instant now = clock_.now();
  constexpr auto kind = AccountSnapshotEventKind::connection;
  AccountDistributionSnapshot* snapshot = connection == AccountConnectionState::online ? nullptr : current(identity);
  if (!snapshot || snapshot->connectionRevision == std::numeric_limits<std::uint64_t>::max()) {
    co_return co_await reject(identity, kind, std::nullopt, "rejected_session_invalidation", now);
  }
  const auto supersede = [now](std::optional<AccountFactsRequestState>& state) {
    if (state && std::holds_alternative<AccountFactsRequestPhase::InFlight>(state->phase.value)) {
      state->phase = AccountFactsRequestPhase::superseded();
      state->completedAt = now;
    }
  };
  supersede(snapshot->initialDisplayRequest);
  supersede(snapshot->executionRequest);
  snapshot->executionFacts.reset();
  if (snapshot->displayProjection) snapshot->displayProjection = snapshot->displayProjection->markedStale();
  snapshot->connection = connection;
  snapshot->connectionRevision += 1;
  snapshot->updatedAt = now;
  co_await record(identity, kind, std::nullopt, std::string(toString(connection)), now);
  co_return true;
}

asio::awaitable<bool> AccountStateSnapshotStore::applyUserParticipation(AccountUserParticipationUpdate update) {
  return run(doApplyUserParticipation(shared_from_this(), std::move(update)));
}

asio::awaitable<bool> AccountStateSnapshotStore::doApplyUserParticipation(Alive, AccountUserParticipationUpdate update) {
  const kit::Instant now = clock_.now();
  constexpr auto kind = AccountSnapshotEventKind::userParticipation;
  AccountDistributionSnapshot* snapshot = nullptr;
  if (update.revision > 0 && eventTimeIsTrusted(update.occurredAt, now)) snapshot = current(update.identity);
  if (!snapshot || !(snapshot->userParticipationRevision < update.revision)) {
    co_return co_await reject(update.identity, kind, std::nullopt, "rejected_stale_revision", now);
  }
  snapshot->userParticipation = update.state;
  snapshot->userParticipationRevision = update.revision;
  snapshot->updatedAt = now;
  co_await record(update.identity, kind, std::nullopt, std::string(toString(update.state)), now);
  co_return true;
}

asio::awaitable<bool> AccountStateSnapshotStore::applyManualAssistance(AccountManualAssistanceUpdate update) {
  return run(doApplyManualAssistance(shared_from_this(), std::move(update)));
}

asio::awaitable<bool> AccountStateSnapshotStore::doApplyManualAssistance(Alive, AccountManualAssistanceUpdate update) {
  const kit::Instant now = clock_.now();
  constexpr auto kind = AccountSnapshotEventKind::manualAssistance;
  AccountDistributionSnapshot* snapshot = nullptr;
  const bool ownAction =
      update.pause.identity.session == update.identity && update.pause.pausedAt == update.occurredAt;
  if (ownAction && update.revision > 0 && eventTimeIsTrusted(update.occurredAt, now)) {
    snapshot = current(update.identity);
  }
  if (!snapshot || !(snapshot->manualAssistanceRevision < update.revision)) {
    co_return co_await reject(update.identity, kind, std::nullopt, "rejected_stale_revision_or_action", now);
  }
  snapshot->manualAssistance = update.pause;
  snapshot->manualAssistanceRevision = update.revision;
  snapshot->updatedAt = now;
  co_await record(update.identity, kind, std::nullopt, "paused", now);
  co_return true;
}

asio::awaitable<AccountParticipationDecision> AccountStateSnapshotStore::clearManualAssistance(
    AccountManualAssistanceClearUpdate update) {
  return run(doClearManualAssistance(shared_from_this(), std::move(update)));
}

asio::awaitable<AccountParticipationDecision> AccountStateSnapshotStore::doClearManualAssistance(
    Alive, AccountManualAssistanceClearUpdate update) {
  const kit::Instant now = clock_.now();
  constexpr auto kind = AccountSnapshotEventKind::manualAssistance;
  AccountDistributionSnapshot* snapshot = nullptr;
  if (update.revision > 0 && eventTimeIsTrusted(update.occurredAt, now)) snapshot = current(update.identity);
  if (!snapshot || !(snapshot->manualAssistanceRevision < update.revision)) {
    co_await reject(update.identity, kind, std::nullopt, "rejected_stale_clear", now);
    throw ManualAssistanceClearError(ManualAssistanceClearFailure::snapshotIdentityMismatch);
  }
  // Its failure goes to the caller unchanged: nothing stored, counted or recorded.
  ManualAssistanceClearance clearance =
      ManualAssistanceService::complete(*snapshot, update.completionIdentity, update.boundary);
  clearance.snapshot.manualAssistanceRevision = update.revision;
  clearance.snapshot.updatedAt = now;
  *snapshot = clearance.snapshot;
  const AccountParticipationDecision decision =
      AccountDistributionEligibilityPolicy::decide(clearance.snapshot, update.boundary, now);
  co_await record(update.identity, kind, std::nullopt,
                  clearance.freezeEffect == ManualAssistanceFreezeEffect::clearedBeforeFreeze ? "cleared_before_freeze"
                                                                                              : "cleared_after_freeze",
                  now);
  co_return decision;
}

asio::awaitable<bool> AccountStateSnapshotStore::resolveDetachedManualAssistance(AccountSessionIdentity identity,
                                                                                 foundation::ActionID actionID,
                                                                                 foundation::PeriodID targetPeriod) {
  return run(doResolveDetached(shared_from_this(), std::move(identity), actionID, std::move(targetPeriod)));
}

asio::awaitable<bool> AccountStateSnapshotStore::doResolveDetached(Alive, AccountSessionIdentity identity,
                                                                   foundation::ActionID actionID,
                                                                   foundation::PeriodID targetPeriod) {
  const kit::Instant now = clock_.now();
  constexpr auto kind = AccountSnapshotEventKind::manualAssistance;
  const auto resolved =
      detachedAssistance_.resolve(identity, actionID, targetPeriod, now, retentionPolicy_.resolvedDetachedArchive());
  if (!resolved) co_return co_await reject(identity, kind, std::nullopt, "rejected_detached_resolution", now);
  co_await record(identity, kind, std::nullopt, "resolved_detached_case", now);
  co_return true;
}

asio::awaitable<std::optional<AccountParticipationDecision>> AccountStateSnapshotStore::participationDecision(
    AccountSessionIdentity identity, DistributionFreezeBoundary boundary) {
  return run(doParticipationDecision(shared_from_this(), std::move(identity), std::move(boundary)));
}

asio::awaitable<std::optional<AccountParticipationDecision>> AccountStateSnapshotStore::doParticipationDecision(
    Alive, AccountSessionIdentity identity, DistributionFreezeBoundary boundary) {
  const AccountDistributionSnapshot* snapshot = current(identity);
  if (!snapshot) co_return std::nullopt;
  co_return AccountDistributionEligibilityPolicy::decide(*snapshot, boundary, clock_.now());
}

}  // namespace orv::distribution
