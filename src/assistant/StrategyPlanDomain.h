#pragma once

// The plan side of strategy instances: a custom plan draft validated and put in canonical order
// against a proven stable draw history, its freezing into an immutable decision whose identifier is
// the SHA-256 of its length-framed content, the generator that makes sure of the accounts (and that
// the plan can be split into bet plans) before it freezes anything, and the planning coordinator
// that persists a decision and begins its lock against the instance's version through a repository
// the application supplies.
//
// Unwired: nothing in the program makes a coordinator yet; it is built and tested by itself.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/StrategyInstanceValues.h"
#include "assistant/WorkflowRecords.h"
#include "foundation/AccountConfiguration.h"
#include "foundation/ActualShare.h"
#include "foundation/CaseError.h"
#include "foundation/OverviewAllocation.h"
#include "kit/Actor.h"
#include "kit/Decimal.h"
#include "kit/Json.h"

namespace orv::assistant {

// ---- Canonical forms of the plan domain ---------------------------------------------------------

// The tag that opens every decision identifier's framed text. Changing it changes every identifier
// ever derived: stored decisions would no longer decode.
inline constexpr std::string_view kStrategyDecisionDomainTag = "orvane-assistant.strategy-decision.v1";
static_assert(kStrategyDecisionDomainTag.size() == 37);

// The shortest positional text of the value: "-", integer digits, "." and fraction digits only when
// there is a fraction, no trailing zeros, no exponent ("12.50" → "12.5", "1E2" → "100"). Absent → "".
std::string canonicalStrategyDecimal(const kit::Decimal& value);
std::string canonicalStrategyDecimal(const std::optional<kit::Decimal>& value);
// Above zero, not NaN, and its canonical text reads back as the same value.
bool isExactPositiveStrategyDecimal(const kit::Decimal& value);
// Trimmed, NFC, lower-cased: two names denote one account when these are equal.
std::string canonicalStrategyName(std::string_view name);
// 5 to 12 ASCII digits and nothing else.
bool isStrategyPeriod(std::string_view text);
// "global", or "account:" and the account instance identifier.
std::string canonicalStrategyScope(const StrategyInstanceScope& scope);
// Account instance, product, board and item key as stored, then the canonical real amount and odds
// and the version in decimal: the order of a draft's allocations (each text compared by the code
// points of its NFC form).
std::vector<std::string> strategyAllocationSortKey(const foundation::OverviewAllocation& allocation);

// ---- Drafts --------------------------------------------------------------------------------------

// A custom plan for one target period after validation: allocations trimmed and in canonical order,
// no two for one account instance, product, board and item (item keys compared trimmed, NFC,
// lower-cased), and the stable history it rests on. Two drafts of the same allocations in any order
// are equal.
class StrategyCustomPlanDraft {
 public:
  // invalidTargetPeriod(trimmed target) unless the trimmed target is a period numerically above the
  // history's latest completed period; then the errors of normalizeAndSortAllocations.
  StrategyCustomPlanDraft(const WorkflowStableHistorySnapshot& history, std::string_view targetPeriod,
                          std::vector<foundation::OverviewAllocation> allocations);

  // invalidAllocation for an empty list or, at the first allocation in the given order that breaks
  // one: a blank account, a period other than `targetPeriod` after trimming, a blank item key, a real
  // amount or odds that are not exact positive decimals, a negative version, a suggested virtual
  // amount below 1; duplicateAllocation for a second allocation of one identity. Returns the
  // allocations with account, period, item key and odds text trimmed, sorted by their sort key.
  static std::vector<foundation::OverviewAllocation> normalizeAndSortAllocations(
      std::vector<foundation::OverviewAllocation> allocations, std::string_view targetPeriod);

  const StrategyStableHistoryProof& historyProof() const noexcept { return historyProof_; }
  const std::string& targetPeriod() const noexcept { return targetPeriod_; }
  const std::vector<foundation::OverviewAllocation>& allocations() const noexcept { return allocations_; }

  friend bool operator==(const StrategyCustomPlanDraft&, const StrategyCustomPlanDraft&) = default;

 private:
  StrategyStableHistoryProof historyProof_;
  std::string targetPeriod_;
  std::vector<foundation::OverviewAllocation> allocations_;
};

// {"historyProof", "targetPeriod", "allocations"}. Reading builds the draft again: a decoded draft is
// trimmed and sorted whatever the JSON held, and the draft's refusals are the reading's.
kit::json::Value toJson(const StrategyCustomPlanDraft& draft);
StrategyCustomPlanDraft fromJson(const kit::json::Value& value, kit::json::Tag<StrategyCustomPlanDraft>);

// ---- Decisions -----------------------------------------------------------------------------------

// The identifier of a decision with these fields: "decision_" and the SHA-256 (lowercase hexadecimal)
// of the domain tag, instance, canonical scope, generation, revision, the proof's five values and the
// target period, then eleven fields per allocation (instance, account, period, product, board, item
// key, canonical real amount, suggested virtual amount or "", canonical odds or "", odds text,
// version), each framed as its length in UTF-8 bytes, ":" and the text.
StrategyPlanDecisionID strategyDecisionID(const StrategyInstanceID& instanceID, const StrategyInstanceScope& scope,
                                          std::uint64_t generation, std::uint64_t revision,
                                          const StrategyStableHistoryProof& historyProof, std::string_view targetPeriod,
                                          const std::vector<foundation::OverviewAllocation>& allocations);
// The framed text the identifier hashes (the derivation above without its last step).
std::string strategyDecisionFramedText(const StrategyInstanceID& instanceID, const StrategyInstanceScope& scope,
                                       std::uint64_t generation, std::uint64_t revision,
                                       const StrategyStableHistoryProof& historyProof, std::string_view targetPeriod,
                                       const std::vector<foundation::OverviewAllocation>& allocations);

// ---- Generator -----------------------------------------------------------------------------------

struct StrategyCustomPlanGenerator {
  // The decision of an active instance for the draft, after making sure, in this order: the instance
  // is active (instanceNotActive with its phase); no account instance twice among the expected
  // accounts (invalidExpectedAccountSet); none archived or kept out of distribution
  // (ineligibleAccount); each has a valid actual share (CoreBettingError); there is one
  // (invalidExpectedAccountSet); an account scope expects exactly its own account
  // (scopeAccountSetMismatch); the allocations name exactly the expected accounts
  // (allocationAccountSetMismatch) under their names (allocationIdentityMismatch); and the plan
  // builder can split the allocations into bet plans (its error). `history` plays no part in the
  // result: proof, target and allocations are the draft's.
  static ImmutableStrategyPlanDecision generate(
      const StrategyInstanceSnapshot& instance, const WorkflowStableHistorySnapshot& history,
      const StrategyCustomPlanDraft& draft, const std::vector<foundation::AccountConfiguration>& expectedAccounts,
      foundation::ActualShare::RoundingUnit rounding = foundation::ActualShare::RoundingUnit::ceilPlusOne);
};

// ---- Planning coordinator ------------------------------------------------------------------------

// The decisions a repository knows and whether a lock was begun and not completed.
struct StrategyPlanningStartupSnapshot {
  std::vector<ImmutableStrategyPlanDecision> decisions;
  bool hasUnresolvedLockingDecision = false;
  friend bool operator==(const StrategyPlanningStartupSnapshot&, const StrategyPlanningStartupSnapshot&) = default;
};

namespace planning_case {
using foundation::error_case::Value;
}

// The planning coordinator's refusals; no texts.
struct StrategyPlanningError
    : foundation::CaseError<planning_case::Value<"instanceNotFound", StrategyInstanceID>,
                            planning_case::Value<"instanceChangedDuringPlanning", StrategyInstanceID>,
                            planning_case::Value<"persistedDecisionMismatch", StrategyPlanDecisionID>> {
  using CaseError::CaseError;
  using InstanceNotFound = planning_case::Value<"instanceNotFound", StrategyInstanceID>;
  using InstanceChangedDuringPlanning = planning_case::Value<"instanceChangedDuringPlanning", StrategyInstanceID>;
  using PersistedDecisionMismatch = planning_case::Value<"persistedDecisionMismatch", StrategyPlanDecisionID>;
};

// The store of instances and decisions, supplied by the application; its errors pass through.
class StrategyPlanningRepository {
 public:
  virtual ~StrategyPlanningRepository() = default;
  // The instance's current snapshot, nothing when there is no such instance.
  virtual asio::awaitable<std::optional<StrategyInstanceSnapshot>> loadInstance(StrategyInstanceID instanceID) = 0;
  // Stores the decision; returns the decision stored under its identity.
  virtual asio::awaitable<ImmutableStrategyPlanDecision> persistDecision(ImmutableStrategyPlanDecision decision) = 0;
  // Begins the lock of the stored decision for the instance at that version; returns the stored decision.
  virtual asio::awaitable<ImmutableStrategyPlanDecision> beginLock(StrategyPlanDecisionID decisionID,
                                                                   StrategyInstanceID instanceID,
                                                                   StrategyInstanceVersion expectedVersion) = 0;
  virtual asio::awaitable<void> completeLock(StrategyPlanDecisionID decisionID) = 0;
  virtual asio::awaitable<StrategyPlanningStartupSnapshot> loadStartupSnapshot() = 0;
};

// A serial actor that turns a draft into a persisted decision whose lock is begun. It undoes nothing:
// a failure after the decision was persisted leaves it persisted, one after the lock was begun leaves
// that lock unresolved (recoverForStartup reports both). An operation holds the coordinator only
// weakly: one that finds it released after an await ends with operation_aborted.
class StrategyPlanningCoordinator final : public kit::Actor,
                                          public std::enable_shared_from_this<StrategyPlanningCoordinator> {
 public:
  static std::shared_ptr<StrategyPlanningCoordinator> create(asio::any_io_executor executor,
                                                             std::shared_ptr<StrategyPlanningRepository> repository);

  // In this order: the instance (instanceNotFound); the accounts, not empty and each instance once
  // (invalidExpectedAccountSet); for an account scope the scope's account alone
  // (scopeAccountSetMismatch); the generator's decision (rounding ceilPlusOne); persisted and answered
  // back equal (persistedDecisionMismatch); the instance read again, unchanged in identity, scope and
  // version, active and of kind custom_plan (instanceChangedDuringPlanning); the lock begun at the
  // decision's version and answered back equal (persistedDecisionMismatch). A handle with a fresh nonce.
  asio::awaitable<PersistedStrategyPlanHandle> prepareDecision(StrategyInstanceID instanceID,
                                                               WorkflowStableHistorySnapshot history,
                                                               StrategyCustomPlanDraft draft,
                                                               std::vector<foundation::AccountConfiguration> accounts);
  asio::awaitable<void> completeLock(PersistedStrategyPlanHandle handle);
  // The repository's startup snapshot, unchanged.
  asio::awaitable<StrategyPlanningStartupSnapshot> recoverForStartup();

 private:
  using Self = StrategyPlanningCoordinator;
  StrategyPlanningCoordinator(asio::any_io_executor executor, std::shared_ptr<StrategyPlanningRepository> repository);

  // The repository of a coordinator still held; operation_aborted once it is released.
  static std::shared_ptr<StrategyPlanningRepository> repositoryOf(const std::weak_ptr<Self>& owner);
  static asio::awaitable<PersistedStrategyPlanHandle> doPrepare(std::weak_ptr<Self> owner, StrategyInstanceID instanceID,
                                                                WorkflowStableHistorySnapshot history,
                                                                StrategyCustomPlanDraft draft,
                                                                std::vector<foundation::AccountConfiguration> accounts);
  static asio::awaitable<void> doCompleteLock(std::weak_ptr<Self> owner, StrategyPlanDecisionID decisionID);
  static asio::awaitable<StrategyPlanningStartupSnapshot> doRecover(std::weak_ptr<Self> owner);

  const std::shared_ptr<StrategyPlanningRepository> repository_;
};

}  // namespace orv::assistant
