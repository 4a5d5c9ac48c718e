#pragma once

// The runtime domains of the two kinds of browser-backed runtime: one per account (its page session) and
// one per capture source. Each has a phase vocabulary, a validated snapshot of one runtime's phase with
// its generation, revision and times, and the error vocabulary of the store that keeps such snapshots.
// Which phase follows which is the store's business.

#include <cstdint>

#include "assistant/BrowserScope.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/CaseError.h"
#include "foundation/RawValueEnum.h"
#include "kit/Instant.h"
#include "kit/Json.h"

namespace orv::assistant {

enum class AccountRuntimeDomainPhase { provisioning, active, deleting, cleanupRequired };
enum class CaptureSourceRuntimePhase { provisioning, ready, resetting, cleanupRequired };

namespace runtime_domain_case {
using foundation::error_case::Plain;
}

// The snapshot's constructor raises invalidSnapshot; the other cases belong to the store.
using AccountRuntimeDomainError =
    foundation::CaseError<runtime_domain_case::Plain<"invalidSnapshot">, runtime_domain_case::Plain<"alreadyExists">,
                          runtime_domain_case::Plain<"notFound">, runtime_domain_case::Plain<"conflict">,
                          runtime_domain_case::Plain<"accountAuthorityMismatch">,
                          runtime_domain_case::Plain<"cleanupIncomplete">>;
using CaptureSourceRuntimeError =
    foundation::CaseError<runtime_domain_case::Plain<"invalidSnapshot">, runtime_domain_case::Plain<"alreadyExists">,
                          runtime_domain_case::Plain<"notFound">, runtime_domain_case::Plain<"staleRevision">,
                          runtime_domain_case::Plain<"persistenceFailure">>;
namespace runtime_domain_error {
using InvalidSnapshot = runtime_domain_case::Plain<"invalidSnapshot">;
}

// One account runtime at one revision: generation and revision above 0, updated at or after created.
class AccountRuntimeDomainSnapshot {
 public:
  // Throws AccountRuntimeDomainError invalidSnapshot.
  AccountRuntimeDomainSnapshot(foundation::AccountInstanceID accountID, AccountRuntimeDomainPhase phase,
                               std::uint64_t generation, std::uint64_t revision, kit::Instant createdAt,
                               kit::Instant updatedAt);
  // A decoded snapshot, taken as it stands.
  static AccountRuntimeDomainSnapshot unchecked(foundation::AccountInstanceID accountID,
                                                AccountRuntimeDomainPhase phase, std::uint64_t generation,
                                                std::uint64_t revision, kit::Instant createdAt,
                                                kit::Instant updatedAt);

  const foundation::AccountInstanceID& accountID() const noexcept { return accountID_; }
  AccountRuntimeDomainPhase phase() const noexcept { return phase_; }
  std::uint64_t generation() const noexcept { return generation_; }
  std::uint64_t revision() const noexcept { return revision_; }
  kit::Instant createdAt() const noexcept { return createdAt_; }
  kit::Instant updatedAt() const noexcept { return updatedAt_; }

  friend bool operator==(const AccountRuntimeDomainSnapshot&, const AccountRuntimeDomainSnapshot&) = default;

 private:
  struct Unchecked {};
  AccountRuntimeDomainSnapshot(Unchecked, foundation::AccountInstanceID accountID, AccountRuntimeDomainPhase phase,
                               std::uint64_t generation, std::uint64_t revision, kit::Instant createdAt,
                               kit::Instant updatedAt);
  foundation::AccountInstanceID accountID_;
  AccountRuntimeDomainPhase phase_;
  std::uint64_t generation_;
  std::uint64_t revision_;
  kit::Instant createdAt_;
  kit::Instant updatedAt_;
};

// One capture-source runtime: as the account snapshot, keyed by a capture-source scope.
class CaptureSourceRuntimeSnapshot {
 public:
  // Throws CaptureSourceRuntimeError invalidSnapshot (an account scope included).
  CaptureSourceRuntimeSnapshot(BrowserScope scope, CaptureSourceRuntimePhase phase, std::uint64_t generation,
                               std::uint64_t revision, kit::Instant createdAt, kit::Instant updatedAt);
  static CaptureSourceRuntimeSnapshot unchecked(BrowserScope scope, CaptureSourceRuntimePhase phase,
                                                std::uint64_t generation, std::uint64_t revision,
                                                kit::Instant createdAt, kit::Instant updatedAt);

  const BrowserScope& scope() const noexcept { return scope_; }
  CaptureSourceRuntimePhase phase() const noexcept { return phase_; }
  std::uint64_t generation() const noexcept { return generation_; }
  std::uint64_t revision() const noexcept { return revision_; }
  kit::Instant createdAt() const noexcept { return createdAt_; }
  kit::Instant updatedAt() const noexcept { return updatedAt_; }

  friend bool operator==(const CaptureSourceRuntimeSnapshot&, const CaptureSourceRuntimeSnapshot&) = default;

 private:
  struct Unchecked {};
  CaptureSourceRuntimeSnapshot(Unchecked, BrowserScope scope, CaptureSourceRuntimePhase phase,
                               std::uint64_t generation, std::uint64_t revision, kit::Instant createdAt,
                               kit::Instant updatedAt);
  BrowserScope scope_;
  CaptureSourceRuntimePhase phase_;
  std::uint64_t generation_;
  std::uint64_t revision_;
  kit::Instant createdAt_;
  kit::Instant updatedAt_;
};

// JSON keys in field order ("accountID" or "scope", "phase", "generation", "revision", "createdAt",
// "updatedAt"); times as seconds since 2001. Decoding takes the values as they stand.
kit::json::Value toJson(const AccountRuntimeDomainSnapshot& snapshot);
AccountRuntimeDomainSnapshot fromJson(const kit::json::Value& value, kit::json::Tag<AccountRuntimeDomainSnapshot>);
kit::json::Value toJson(const CaptureSourceRuntimeSnapshot& snapshot);
CaptureSourceRuntimeSnapshot fromJson(const kit::json::Value& value, kit::json::Tag<CaptureSourceRuntimeSnapshot>);

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::AccountRuntimeDomainPhase> {
  using E = assistant::AccountRuntimeDomainPhase;
  static constexpr RawValueTable<E, 4> table{{{{E::provisioning, "provisioning"},
                                               {E::active, "active"},
                                               {E::deleting, "deleting"},
                                               {E::cleanupRequired, "cleanupRequired"}}},
                                             "AccountRuntimeDomainPhase"};
};
template <>
struct RawValues<assistant::CaptureSourceRuntimePhase> {
  using E = assistant::CaptureSourceRuntimePhase;
  static constexpr RawValueTable<E, 4> table{{{{E::provisioning, "provisioning"},
                                               {E::ready, "ready"},
                                               {E::resetting, "resetting"},
                                               {E::cleanupRequired, "cleanupRequired"}}},
                                             "CaptureSourceRuntimePhase"};
};
}  // namespace orv::foundation
