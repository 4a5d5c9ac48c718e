#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "distribution/AccountDistributionSnapshot.h"
#include "foundation/AccountActionIdentity.h"
#include "foundation/AccountSessionIdentity.h"
#include "kit/Instant.h"

// The typed changes that other services hand to the account state snapshot store. Each names the
// session it is meant for and carries the sender's revision of the changed field and the time the
// change happened. Nothing is checked at construction.

namespace orv::distribution {

struct AccountConnectionUpdate {
  foundation::AccountSessionIdentity identity;
  AccountConnectionState state = AccountConnectionState::loggedOut;
  std::uint64_t revision = 0;  // compared with the snapshot's connectionRevision
  kit::Instant occurredAt;

  friend bool operator==(const AccountConnectionUpdate&, const AccountConnectionUpdate&) = default;
};

struct AccountUserParticipationUpdate {
  foundation::AccountSessionIdentity identity;
  UserParticipationState state = UserParticipationState::enabled;
  std::uint64_t revision = 0;  // compared with the snapshot's userParticipationRevision
  kit::Instant occurredAt;

  friend bool operator==(const AccountUserParticipationUpdate&, const AccountUserParticipationUpdate&) = default;
};

// Sets a pause.
struct AccountManualAssistanceUpdate {
  foundation::AccountSessionIdentity identity;
  ManualAssistancePause pause;
  std::uint64_t revision = 0;  // compared with the snapshot's manualAssistanceRevision
  kit::Instant occurredAt;

  friend bool operator==(const AccountManualAssistanceUpdate&, const AccountManualAssistanceUpdate&) = default;
};

// Lifts a pause once the person's handling of `completionIdentity` is complete.
struct AccountManualAssistanceClearUpdate {
  foundation::AccountSessionIdentity identity;
  foundation::AccountActionIdentity completionIdentity;
  DistributionFreezeBoundary boundary;
  std::uint64_t revision = 0;  // compared with the snapshot's manualAssistanceRevision
  kit::Instant occurredAt;

  friend bool operator==(const AccountManualAssistanceClearUpdate&,
                         const AccountManualAssistanceClearUpdate&) = default;
};

// The store's answer to a successful login of an account.
struct AccountLoginEventAcceptance {
  struct Rejected {
    std::string reasonCode;
    friend bool operator==(const Rejected&, const Rejected&) = default;
  };
  struct AcceptedNewIdentity {
    friend bool operator==(const AcceptedNewIdentity&, const AcceptedNewIdentity&) = default;
  };
  struct DuplicateCurrentIdentity {
    friend bool operator==(const DuplicateCurrentIdentity&, const DuplicateCurrentIdentity&) = default;
  };

  std::variant<Rejected, AcceptedNewIdentity, DuplicateCurrentIdentity> value;

  static AccountLoginEventAcceptance rejected(std::string reasonCode) { return {Rejected{std::move(reasonCode)}}; }
  static AccountLoginEventAcceptance acceptedNewIdentity() { return {AcceptedNewIdentity{}}; }
  static AccountLoginEventAcceptance duplicateCurrentIdentity() { return {DuplicateCurrentIdentity{}}; }

  friend bool operator==(const AccountLoginEventAcceptance&, const AccountLoginEventAcceptance&) = default;
};

}  // namespace orv::distribution
