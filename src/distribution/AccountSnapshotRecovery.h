#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "distribution/AccountDistributionSnapshot.h"
#include "distribution/DetachedManualAssistanceCase.h"
#include "foundation/AccountFactsRequest.h"
#include "foundation/AccountPlatformFactsContract.h"
#include "foundation/AccountSessionIdentity.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Instant.h"

namespace orv::distribution {

// The parts of an account's snapshot that may outlive a restart, handed to the store at start-up.
// Execution requests and facts are not among them.
struct AccountSnapshotRecoveryRecord {
  foundation::AccountSessionIdentity identity;
  AccountConnectionState connection = AccountConnectionState::loggedOut;
  std::uint64_t connectionRevision = 0;
  UserParticipationState userParticipation = UserParticipationState::enabled;
  std::uint64_t userParticipationRevision = 0;
  std::optional<ManualAssistancePause> manualAssistance;
  std::uint64_t manualAssistanceRevision = 0;
  std::optional<foundation::AccountFactsRequestState> initialDisplayRequest;
  std::optional<AccountDisplayFactsProjection> displayProjection;
  kit::Instant updatedAt;

  friend bool operator==(const AccountSnapshotRecoveryRecord&, const AccountSnapshotRecoveryRecord&) = default;
};

// What the start-up restore took and refused.
struct AccountSnapshotRecoveryResult {
  std::set<foundation::AccountID> acceptedAccountIDs;
  std::set<foundation::AccountID> rejectedAccountIDs;
  std::set<foundation::ActionID> acceptedDetachedActionIDs;
  std::set<foundation::ActionID> rejectedDetachedActionIDs;

  friend bool operator==(const AccountSnapshotRecoveryResult&, const AccountSnapshotRecoveryResult&) = default;
};

// An acceptable record's request, unchanged, and its projection, unchanged or marked stale.
struct AccountSnapshotNormalizedRecovery {
  std::optional<foundation::AccountFactsRequestState> request;
  std::optional<AccountDisplayFactsProjection> projection;

  friend bool operator==(const AccountSnapshotNormalizedRecovery&, const AccountSnapshotNormalizedRecovery&) = default;
};

// Judges records and detached cases from before a restart: do they belong to this user, agree with
// themselves, and claim no time beyond the allowed clock skew? Pure.
class AccountSnapshotRecoveryValidator {
 public:
  AccountSnapshotRecoveryValidator(foundation::UserID boundUserID,
                                   foundation::AccountPlatformFactsContract platformFactsContract,
                                   foundation::AccountExecutionFreshnessPolicy displayFreshness);

  // The record's request and projection (an expired current projection marked stale), or nothing
  // to refuse the record.
  std::optional<AccountSnapshotNormalizedRecovery> normalize(const AccountSnapshotRecoveryRecord& record,
                                                             kit::Instant now) const;
  bool detachedCaseIsValid(const DetachedManualAssistanceCase& detachedCase, kit::Instant now) const;

 private:
  // Refusing the record (no answer) differs from accepting it without a projection.
  struct OptionalProjection {
    std::optional<AccountDisplayFactsProjection> value;
  };

  bool eventTimeIsTrusted(kit::Instant time, kit::Instant now) const;
  static kit::Instant latestRecoveredFactTime(const AccountSnapshotRecoveryRecord& record);
  bool recoveredRequestIsValid(const std::optional<foundation::AccountFactsRequestState>& state,
                               const foundation::AccountSessionIdentity& identity, kit::Instant now) const;
  std::optional<OptionalProjection> normalizedProjection(
      const std::optional<AccountDisplayFactsProjection>& projection,
      const foundation::AccountSessionIdentity& currentIdentity,
      const std::optional<foundation::AccountFactsRequestState>& currentRequest, kit::Instant now) const;
  static bool projectionMatchesRequest(const AccountDisplayFactsProjection& projection,
                                       const std::optional<foundation::AccountFactsRequestState>& state);

  foundation::UserID boundUserID_;
  foundation::AccountPlatformFactsContract platformFactsContract_;
  foundation::AccountExecutionFreshnessPolicy displayFreshness_;
};

}  // namespace orv::distribution
