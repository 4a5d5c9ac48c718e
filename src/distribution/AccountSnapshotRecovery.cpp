#include "distribution/AccountSnapshotRecovery.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "foundation/AccountFactsValidator.h"

namespace orv::distribution {

AccountSnapshotRecoveryValidator::AccountSnapshotRecoveryValidator(
    foundation::UserID boundUserID, foundation::AccountPlatformFactsContract platformFactsContract,
    foundation::AccountExecutionFreshnessPolicy displayFreshness)
    : boundUserID_(boundUserID),
      platformFactsContract_(std::move(platformFactsContract)),
      displayFreshness_(displayFreshness) {}

bool AccountSnapshotRecoveryValidator::eventTimeIsTrusted(kit::Instant time, kit::Instant now) const {
  return time <= now.plus(displayFreshness_.maximumClockSkew);
}

kit::Instant AccountSnapshotRecoveryValidator::latestRecoveredFactTime(const AccountSnapshotRecoveryRecord& record) {
  kit::Instant latest = kDistantPast;
  if (record.initialDisplayRequest) {
    latest = std::max(latest, record.initialDisplayRequest->request.startedAt);
    if (record.initialDisplayRequest->completedAt) latest = std::max(latest, *record.initialDisplayRequest->completedAt);
  }
  if (record.displayProjection) {
    latest = std::max(latest, record.displayProjection->requestCompletedAt);
    latest = std::max(latest, record.displayProjection->factsObservedAt);
  }
  if (record.manualAssistance) latest = std::max(latest, record.manualAssistance->pausedAt);
  return latest;
}

std::optional<AccountSnapshotNormalizedRecovery> AccountSnapshotRecoveryValidator::normalize(
    const AccountSnapshotRecoveryRecord& record, kit::Instant now) const {
  if (!record.identity.isStructurallyValid()) return std::nullopt;
  if (record.identity.userID != boundUserID_) return std::nullopt;
  if (!eventTimeIsTrusted(record.updatedAt, now)) return std::nullopt;
  if (record.updatedAt < latestRecoveredFactTime(record)) return std::nullopt;
  if (record.manualAssistance) {
    if (record.manualAssistance->identity.session != record.identity) return std::nullopt;
    if (record.manualAssistanceRevision == 0) return std::nullopt;
    if (!eventTimeIsTrusted(record.manualAssistance->pausedAt, now)) return std::nullopt;
  }
  if (!recoveredRequestIsValid(record.initialDisplayRequest, record.identity, now)) return std::nullopt;
  const auto projection =
      normalizedProjection(record.displayProjection, record.identity, record.initialDisplayRequest, now);
  if (!projection) return std::nullopt;
  if (record.initialDisplayRequest && record.initialDisplayRequest->phase.isSucceeded()) {
    const auto& value = projection->value;
    if (!value || value->sourceIdentity != record.identity ||
        !projectionMatchesRequest(*value, record.initialDisplayRequest)) {
      return std::nullopt;
    }
  }
  return AccountSnapshotNormalizedRecovery{record.initialDisplayRequest, projection->value};
}

bool AccountSnapshotRecoveryValidator::recoveredRequestIsValid(
    const std::optional<foundation::AccountFactsRequestState>& state,
    const foundation::AccountSessionIdentity& identity, kit::Instant now) const {
  if (!state) return true;
  const foundation::AccountFactsRequest& request = state->request;
  if (request.identity != identity) return false;
  if (request.kind != foundation::AccountFactsRequestKind::initialDisplay()) return false;
  if (!request.isStructurallyValid()) return false;
  if (!eventTimeIsTrusted(request.startedAt, now)) return false;
  if (std::holds_alternative<foundation::AccountFactsRequestPhase::InFlight>(state->phase.value)) {
    return !state->completedAt.has_value();
  }
  return state->completedAt && !(*state->completedAt < request.startedAt) &&
         eventTimeIsTrusted(*state->completedAt, now);
}

std::optional<AccountSnapshotRecoveryValidator::OptionalProjection>
AccountSnapshotRecoveryValidator::normalizedProjection(
    const std::optional<AccountDisplayFactsProjection>& projection,
    const foundation::AccountSessionIdentity& currentIdentity,
    const std::optional<foundation::AccountFactsRequestState>& currentRequest, kit::Instant now) const {
  if (!projection) {
    if (currentRequest && currentRequest->phase.isSucceeded()) return std::nullopt;
    return OptionalProjection{std::nullopt};
  }
  const AccountDisplayFactsProjection& p = *projection;
  if (!p.sourceIdentity.isStructurallyValid() || p.sourceIdentity.userID != boundUserID_) return std::nullopt;
  if (p.sourceIdentity.accountID != currentIdentity.accountID) return std::nullopt;
  if (p.requestKind != foundation::AccountFactsRequestKind::initialDisplay() || !p.requestPhase.isSucceeded()) {
    return std::nullopt;
  }
  if (p.factsObservedAt != p.facts.observedAt) return std::nullopt;
  if (p.requestCompletedAt < p.requestStartedAt) return std::nullopt;
  if (!eventTimeIsTrusted(p.requestStartedAt, now) || !eventTimeIsTrusted(p.requestCompletedAt, now) ||
      !eventTimeIsTrusted(p.factsObservedAt, now)) {
    return std::nullopt;
  }
  if (p.validUntil != p.factsObservedAt.plus(displayFreshness_.ttl)) return std::nullopt;
  if (foundation::AccountFactsValidator::validateDisplayFacts(p.facts, platformFactsContract_, p.requestStartedAt,
                                                              p.requestCompletedAt, displayFreshness_)) {
    return std::nullopt;
  }

  if (p.status == AccountDisplayFactsProjectionStatus::lastKnownStale) {
    if (currentIdentity.generation < p.sourceIdentity.generation) return std::nullopt;
    if (currentIdentity.generation == p.sourceIdentity.generation && p.sourceIdentity != currentIdentity) {
      return std::nullopt;
    }
    return OptionalProjection{p};
  }

  if (p.sourceIdentity != currentIdentity || !projectionMatchesRequest(p, currentRequest)) return std::nullopt;
  if (now <= p.validUntil) return OptionalProjection{p};
  return OptionalProjection{p.markedStale()};
}

bool AccountSnapshotRecoveryValidator::projectionMatchesRequest(
    const AccountDisplayFactsProjection& projection, const std::optional<foundation::AccountFactsRequestState>& state) {
  if (!state) return false;
  return state->request.identity == projection.sourceIdentity && state->request.requestID == projection.requestID &&
         state->request.kind == projection.requestKind && state->request.startedAt == projection.requestStartedAt &&
         state->phase == projection.requestPhase && state->completedAt &&
         *state->completedAt == projection.requestCompletedAt;
}

bool AccountSnapshotRecoveryValidator::detachedCaseIsValid(const DetachedManualAssistanceCase& detachedCase,
                                                           kit::Instant now) const {
  const foundation::AccountSessionIdentity& session = detachedCase.pause.identity.session;
  if (!session.isStructurallyValid() || session.userID != boundUserID_) return false;
  if (!eventTimeIsTrusted(detachedCase.pause.pausedAt, now) || !eventTimeIsTrusted(detachedCase.detachedAt, now)) {
    return false;
  }
  if (detachedCase.detachedAt < detachedCase.pause.pausedAt) return false;
  if (detachedCase.resolvedAt) {
    if (*detachedCase.resolvedAt < detachedCase.detachedAt) return false;
    if (!eventTimeIsTrusted(*detachedCase.resolvedAt, now)) return false;
  }
  return true;
}

}  // namespace orv::distribution
