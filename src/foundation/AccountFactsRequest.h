#pragma once

#include <optional>
#include <string>
#include <variant>

#include "foundation/AccountPlatformFacts.h"
#include "foundation/AccountPlatformFactsContract.h"
#include "foundation/AccountSessionIdentity.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Instant.h"

namespace orv::foundation {

// The purpose of a facts read.
struct AccountFactsRequestKind {
  // Facts needed to submit bets for the period.
  struct Execution {
    PeriodID period;
    friend bool operator==(const Execution&, const Execution&) = default;
  };
  // A check of the account that the user started, for the period.
  struct UserInitiatedVerification {
    PeriodID period;
    friend bool operator==(const UserInitiatedVerification&, const UserInitiatedVerification&) = default;
  };
  // The first read after a session starts, to show the account's facts.
  struct InitialDisplay {
    friend bool operator==(const InitialDisplay&, const InitialDisplay&) = default;
  };

  std::variant<Execution, UserInitiatedVerification, InitialDisplay> value;

  static AccountFactsRequestKind execution(PeriodID period) { return {Execution{std::move(period)}}; }
  static AccountFactsRequestKind userInitiatedVerification(PeriodID period) {
    return {UserInitiatedVerification{std::move(period)}};
  }
  static AccountFactsRequestKind initialDisplay() { return {InitialDisplay{}}; }

  bool isExecution() const noexcept { return std::holds_alternative<Execution>(value); }
  // The period of an execution request; none for the other kinds.
  const PeriodID* executionPeriod() const noexcept;

  friend bool operator==(const AccountFactsRequestKind&, const AccountFactsRequestKind&) = default;
};

// A facts read: for which session, for what purpose and since when.
struct AccountFactsRequest {
  RequestID requestID;
  AccountSessionIdentity identity;
  AccountFactsRequestKind kind;
  std::optional<AccountExecutionFactsRequirements> executionRequirements;  // exactly for execution reads
  kit::Instant startedAt;

  // The kind and the requirements agree: present for an execution read, absent otherwise. Nothing
  // else is checked.
  bool isStructurallyValid() const noexcept;

  friend bool operator==(const AccountFactsRequest&, const AccountFactsRequest&) = default;
};

// Where a facts read stands.
struct AccountFactsRequestPhase {
  struct InFlight {
    friend bool operator==(const InFlight&, const InFlight&) = default;
  };
  struct Succeeded {
    friend bool operator==(const Succeeded&, const Succeeded&) = default;
  };
  struct Failed {
    std::string reasonCode;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };
  struct TimedOut {
    friend bool operator==(const TimedOut&, const TimedOut&) = default;
  };
  struct Superseded {
    friend bool operator==(const Superseded&, const Superseded&) = default;
  };

  std::variant<InFlight, Succeeded, Failed, Cancelled, TimedOut, Superseded> value;

  static AccountFactsRequestPhase inFlight() { return {InFlight{}}; }
  static AccountFactsRequestPhase succeeded() { return {Succeeded{}}; }
  static AccountFactsRequestPhase failed(std::string reasonCode) { return {Failed{std::move(reasonCode)}}; }
  static AccountFactsRequestPhase cancelled() { return {Cancelled{}}; }
  static AccountFactsRequestPhase timedOut() { return {TimedOut{}}; }
  static AccountFactsRequestPhase superseded() { return {Superseded{}}; }

  bool isSucceeded() const noexcept { return std::holds_alternative<Succeeded>(value); }

  friend bool operator==(const AccountFactsRequestPhase&, const AccountFactsRequestPhase&) = default;
};

// The lifecycle of one request.
struct AccountFactsRequestState {
  AccountFactsRequest request;
  AccountFactsRequestPhase phase;
  std::optional<kit::Instant> completedAt;  // absent while in flight

  friend bool operator==(const AccountFactsRequestState&, const AccountFactsRequestState&) = default;
};

// A read port's answer to one request.
struct AccountFactsEnvelope {
  RequestID requestID;
  AccountSessionIdentity identity;
  AccountFactsRequestKind kind;
  AccountPlatformFacts facts;

  friend bool operator==(const AccountFactsEnvelope&, const AccountFactsEnvelope&) = default;
};

// Facts released for submitting one draw period in one session, usable until `validUntil`
// (the facts' observation plus the requirements' ttl).
struct AccountExecutionFactsLease {
  AccountSessionIdentity identity;
  PeriodID targetPeriod;
  RequestID requestID;
  AccountExecutionFactsRequirements requirements;
  AccountPlatformFacts facts;
  kit::Instant requestStartedAt;
  kit::Instant completedAt;
  kit::Instant validUntil;

  friend bool operator==(const AccountExecutionFactsLease&, const AccountExecutionFactsLease&) = default;
};

}  // namespace orv::foundation
