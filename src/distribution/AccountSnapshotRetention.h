#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "distribution/DetachedManualAssistanceCase.h"
#include "foundation/AccountSessionIdentity.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Instant.h"

namespace orv::distribution {

// The bounds of what the snapshot store retains, clamped when made: request identifiers per
// account 1…16384, across accounts from the per-account bound to 65536, unresolved detached cases
// 1…4096, archived resolved cases 1…4096.
class AccountSnapshotRetentionPolicy {
 public:
  explicit AccountSnapshotRetentionPolicy(std::int64_t requestIDsPerGeneration = 1024,
                                          std::int64_t requestIDsAcrossCurrentGenerations = 8192,
                                          std::int64_t unresolvedDetachedCases = 256,
                                          std::int64_t resolvedDetachedArchive = 256);

  std::int64_t requestIDsPerGeneration() const noexcept { return requestIDsPerGeneration_; }
  std::int64_t requestIDsAcrossCurrentGenerations() const noexcept { return requestIDsAcrossCurrentGenerations_; }
  std::int64_t unresolvedDetachedCases() const noexcept { return unresolvedDetachedCases_; }
  std::int64_t resolvedDetachedArchive() const noexcept { return resolvedDetachedArchive_; }

  friend bool operator==(const AccountSnapshotRetentionPolicy&, const AccountSnapshotRetentionPolicy&) = default;

 private:
  std::int64_t requestIDsPerGeneration_;
  std::int64_t requestIDsAcrossCurrentGenerations_;
  std::int64_t unresolvedDetachedCases_;
  std::int64_t resolvedDetachedArchive_;
};

// Current sizes of the store's retained collections against their bounds.
struct AccountSnapshotRetentionMetrics {
  std::int64_t requestGenerationLedgerCount = 0;
  std::int64_t retainedRequestIDCount = 0;
  std::int64_t maximumRequestIDsPerGeneration = 0;
  std::int64_t maximumRequestIDsAcrossCurrentGenerations = 0;
  std::int64_t unresolvedDetachedCaseCount = 0;
  std::int64_t maximumUnresolvedDetachedCases = 0;
  std::int64_t resolvedDetachedArchiveCount = 0;
  std::int64_t maximumResolvedDetachedArchive = 0;

  friend bool operator==(const AccountSnapshotRetentionMetrics&, const AccountSnapshotRetentionMetrics&) = default;
};

// The facts-request identifiers one account session has registered, with their start times and
// registration order; the oldest are evicted first when room is needed.
class AccountRequestGenerationLedger {
 public:
  explicit AccountRequestGenerationLedger(foundation::AccountSessionIdentity identity);

  const foundation::AccountSessionIdentity& identity() const noexcept { return identity_; }
  const std::unordered_set<foundation::RequestID>& requestIDs() const noexcept { return requestIDs_; }
  std::int64_t count() const noexcept { return static_cast<std::int64_t>(requestIDs_.size()); }
  // The retained identifiers, oldest registration first.
  const std::vector<foundation::RequestID>& registrationOrder() const noexcept { return registrationOrder_; }

  // False when any of `ids` is already held; else whether the ledger stays within `capacity`.
  bool canRegister(const std::unordered_set<foundation::RequestID>& ids, std::int64_t capacity) const;
  // Adds the identifiers in ascending order of their UUID text (the map's order); one already held
  // keeps its first start time and place. Checks no capacity.
  void registerRequestIDs(const std::map<foundation::RequestID, kit::Instant>& entries);
  // Walks the registration order from the oldest and evicts identifiers that are not protected and
  // started strictly before `cutoff`, until at most `limit` remain; returns how many went.
  std::int64_t reclaimOldest(const std::unordered_set<foundation::RequestID>& excluding, kit::Instant startedBefore,
                             std::int64_t untilCountAtMost);

 private:
  foundation::AccountSessionIdentity identity_;
  std::unordered_set<foundation::RequestID> requestIDs_;
  std::vector<foundation::RequestID> registrationOrder_;
  std::unordered_map<foundation::RequestID, kit::Instant> startedAtByRequestID_;
};

// Detached manual-assistance cases: unresolved ones, and resolved ones in a bounded archive. An
// action identifier sits in at most one of the two.
class DetachedManualAssistanceRegistry {
 public:
  using Cases = std::unordered_map<foundation::ActionID, DetachedManualAssistanceCase>;

  DetachedManualAssistanceRegistry() = default;
  DetachedManualAssistanceRegistry(Cases unresolved, Cases resolvedArchive);

  const Cases& unresolved() const noexcept { return unresolved_; }
  const Cases& resolvedArchive() const noexcept { return resolvedArchive_; }

  // The identical case again is allowed; another case under the same action, or an archived action,
  // is not; a new action only while fewer than `capacity` cases are unresolved.
  bool canInsertUnresolved(const DetachedManualAssistanceCase& detachedCase, std::int64_t capacity) const;
  // Stores the case as unresolved under its action, replacing any case there, without a check.
  void insertUnresolved(const DetachedManualAssistanceCase& detachedCase);
  // A case handed in at start-up: refused when its action is known; a resolved one goes to the
  // archive (then trimmed), an unresolved one only while there is room.
  bool insertRecovered(const DetachedManualAssistanceCase& detachedCase, std::int64_t unresolvedCapacity,
                       std::int64_t resolvedCapacity);
  // Moves the unresolved case of `actionID` to the archive, resolved `at`, when its pause belongs to
  // exactly `identity` and `targetPeriod`; the resolved case, or nothing.
  std::optional<DetachedManualAssistanceCase> resolve(const foundation::AccountSessionIdentity& identity,
                                                      const foundation::ActionID& actionID,
                                                      const foundation::PeriodID& targetPeriod, kit::Instant at,
                                                      std::int64_t resolvedCapacity);
  // Unresolved cases, then archived ones; unordered within each group.
  std::vector<DetachedManualAssistanceCase> allCases() const;

 private:
  // Drops the oldest resolutions (then the earliest detached, then the smaller action text) until
  // at most `limit` cases remain archived.
  void trimResolvedArchive(std::int64_t limit);

  Cases unresolved_;
  Cases resolvedArchive_;
};

}  // namespace orv::distribution
