#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/AccountActionIdentity.h"
#include "foundation/AccountFactsRequest.h"
#include "foundation/AccountPlatformFacts.h"
#include "foundation/AccountPlatformFactsContract.h"
#include "foundation/AccountSessionIdentity.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Instant.h"

namespace orv::distribution {

// The earliest instant an Instant can hold: the `updatedAt` of a snapshot that never changed.
inline constexpr kit::Instant kDistantPast{std::numeric_limits<double>::lowest()};

// The connection of the session a snapshot names (the distribution runtime's own three cases).
enum class AccountConnectionState { loggedOut, online, disconnected };
// "loggedOut", "online", "disconnected".
std::string_view toString(AccountConnectionState state) noexcept;
// The state whose stored word is exactly `text`; any other text gives no value.
std::optional<AccountConnectionState> parseAccountConnectionState(std::string_view text) noexcept;

// The user's switch of an account.
enum class UserParticipationState { enabled, disabled };
// "enabled", "disabled".
std::string_view toString(UserParticipationState state) noexcept;
std::optional<UserParticipationState> parseUserParticipationState(std::string_view text) noexcept;

// Where the facts shown for an account stand.
enum class AccountDisplayFactsProjectionStatus { currentValidated, lastKnownStale };
// "current_validated", "last_known_stale".
std::string_view toString(AccountDisplayFactsProjectionStatus status) noexcept;
std::optional<AccountDisplayFactsProjectionStatus> parseAccountDisplayFactsProjectionStatus(
    std::string_view text) noexcept;

// Whether the target period's split is still open.
enum class DistributionFreezeState { collecting, frozen };
// "collecting", "frozen".
std::string_view toString(DistributionFreezeState state) noexcept;
std::optional<DistributionFreezeState> parseDistributionFreezeState(std::string_view text) noexcept;

// An account paused until a person decides about one submission attempt.
struct ManualAssistancePause {
  foundation::AccountActionIdentity identity;
  std::string reasonCode;  // at most 64 user-perceived characters
  kit::Instant pausedAt;

  // Keeps the first 64 user-perceived characters of `reasonCode`.
  ManualAssistancePause(foundation::AccountActionIdentity identity, std::string_view reasonCode, kit::Instant pausedAt);

  friend bool operator==(const ManualAssistancePause&, const ManualAssistancePause&) = default;
};

// The facts last shown for an account, and the read that produced them.
struct AccountDisplayFactsProjection {
  foundation::AccountSessionIdentity sourceIdentity;
  foundation::RequestID requestID;
  foundation::AccountFactsRequestKind requestKind;
  foundation::AccountFactsRequestPhase requestPhase;
  kit::Instant requestStartedAt;
  kit::Instant requestCompletedAt;
  kit::Instant factsObservedAt;
  kit::Instant validUntil;
  AccountDisplayFactsProjectionStatus status = AccountDisplayFactsProjectionStatus::currentValidated;
  foundation::AccountPlatformFacts facts;

  // A copy marked last-known and stale, every other field unchanged.
  AccountDisplayFactsProjection markedStale() const;

  friend bool operator==(const AccountDisplayFactsProjection&, const AccountDisplayFactsProjection&) = default;
};

// Everything distribution knows of one account at a revision. `identity` and
// `platformFactsContract` never change for a snapshot value: a new login makes a new snapshot.
// Aggregate initialisation may leave out the last four fields (revisions 0, updated never).
struct AccountDistributionSnapshot {
  foundation::AccountSessionIdentity identity;
  AccountConnectionState connection = AccountConnectionState::loggedOut;
  UserParticipationState userParticipation = UserParticipationState::enabled;
  std::optional<ManualAssistancePause> manualAssistance;
  std::optional<foundation::AccountFactsRequestState> executionRequest;
  std::optional<foundation::AccountExecutionFactsLease> executionFacts;
  foundation::AccountPlatformFactsContract platformFactsContract;
  std::optional<foundation::AccountFactsRequestState> initialDisplayRequest;
  std::optional<AccountDisplayFactsProjection> displayProjection;
  std::uint64_t connectionRevision = 0;
  std::uint64_t userParticipationRevision = 0;
  std::uint64_t manualAssistanceRevision = 0;
  kit::Instant updatedAt = kDistantPast;

  // True exactly while the snapshot's session is online.
  bool retainsParticipationIdentity() const noexcept { return connection == AccountConnectionState::online; }
  // True when the shown facts are the validated result of this very session's first display read.
  bool hasValidatedDisplayFacts() const;

  friend bool operator==(const AccountDistributionSnapshot&, const AccountDistributionSnapshot&) = default;
};

// Where the scheduler stands when an account is judged or a pause is cleared.
struct DistributionFreezeBoundary {
  foundation::PeriodID targetPeriod;
  DistributionFreezeState state = DistributionFreezeState::collecting;

  friend bool operator==(const DistributionFreezeBoundary&, const DistributionFreezeBoundary&) = default;
};

// Whether an account takes part in the period being collected, and if not, why.
struct AccountParticipationDecision {
  // Would take part in `period` but holds no valid execution facts lease for it.
  struct MissingExecutionFacts {
    foundation::PeriodID period;
    friend bool operator==(const MissingExecutionFacts&, const MissingExecutionFacts&) = default;
  };
  // Takes part in `period`.
  struct EligibleCurrentPeriod {
    foundation::PeriodID period;
    friend bool operator==(const EligibleCurrentPeriod&, const EligibleCurrentPeriod&) = default;
  };
  struct ExcludedLoggedOut {
    friend bool operator==(const ExcludedLoggedOut&, const ExcludedLoggedOut&) = default;
  };
  struct ExcludedByUser {
    friend bool operator==(const ExcludedByUser&, const ExcludedByUser&) = default;
  };
  struct ExcludedForManualAssistance {
    friend bool operator==(const ExcludedForManualAssistance&, const ExcludedForManualAssistance&) = default;
  };
  // May take part, but the current period is already frozen.
  struct EligibleFromNextPeriod {
    friend bool operator==(const EligibleFromNextPeriod&, const EligibleFromNextPeriod&) = default;
  };

  std::variant<MissingExecutionFacts, EligibleCurrentPeriod, ExcludedLoggedOut, ExcludedByUser,
               ExcludedForManualAssistance, EligibleFromNextPeriod>
      value;

  static AccountParticipationDecision missingExecutionFacts(foundation::PeriodID period) {
    return {MissingExecutionFacts{std::move(period)}};
  }
  static AccountParticipationDecision eligibleCurrentPeriod(foundation::PeriodID period) {
    return {EligibleCurrentPeriod{std::move(period)}};
  }
  static AccountParticipationDecision excludedLoggedOut() { return {ExcludedLoggedOut{}}; }
  static AccountParticipationDecision excludedByUser() { return {ExcludedByUser{}}; }
  static AccountParticipationDecision excludedForManualAssistance() { return {ExcludedForManualAssistance{}}; }
  static AccountParticipationDecision eligibleFromNextPeriod() { return {EligibleFromNextPeriod{}}; }

  friend bool operator==(const AccountParticipationDecision&, const AccountParticipationDecision&) = default;
};

}  // namespace orv::distribution
