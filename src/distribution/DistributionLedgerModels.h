#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "distribution/DistributionInputAmountMode.h"
#include "distribution/DistributionPlanIdentity.h"
#include "distribution/LedgerDecimalText.h"
#include "foundation/RawValueEnum.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Instant.h"

// The values that cross the boundary of the distribution ledger: its identifiers, state words and
// records. Records are plain values; their construction checks nothing, the store operations do.
namespace orv::distribution {

// One distribution run of a period (a new random UUID each time a plan is distributed).
using DistributionCycleID = foundation::UuidIdentifier<struct DistributionCycleIDTag>;
// One frozen command, derived by the allocator from the command's stable identity.
using DistributionCommandID = foundation::UuidIdentifier<struct DistributionCommandIDTag>;

enum class LedgerCycleState { draft, frozen, archived, needsAttention };
enum class LedgerCommandState {
  ready,
  submitting,
  completed,
  explicitFailure,
  pendingManual,
  receiptPendingManual,
  abandoned,
};
enum class LedgerAttemptState {
  intentRecorded,
  interruptedBeforeSend,
  sendBoundaryCrossed,
  responseStaged,
  receiptSuccess,
  manualConfirmed,
  explicitFailure,
  pendingManual,
  abandoned,
  resolvedMixed,
};
enum class LedgerResponseKind { success, failure, empty, timeout, disconnected, invalid };
enum class LedgerManualActionKind { verifySuccess, retryAll, retrySelected, abandonPeriod };
enum class LedgerRecoveredAttemptClass { definitelyNotSent, crossedBoundaryWithoutReceipt, persistedReceipt, resolvedFact };
enum class LedgerRuntimeState { stopped, running, paused, needsAttention };

struct FrozenDistributionCycleContext {
  DistributionCycleID cycleID;
  foundation::StrategyID strategyID;
  foundation::StrategyInstanceID strategyInstanceID;
  foundation::PeriodID targetPeriod;
  DistributionPlanIdentity planIdentity;
  DistributionReplaySeedDigest replaySeedDigest;

  friend bool operator==(const FrozenDistributionCycleContext&, const FrozenDistributionCycleContext&) = default;
};

struct FrozenDistributionCommand {
  DistributionCommandID commandID;
  foundation::AccountID accountID;
  foundation::PeriodID targetPeriod;
  foundation::StrategyID strategyID;
  foundation::StrategyInstanceID strategyInstanceID;
  DistributionPlanIdentity planIdentity;
  DistributionReplaySeedDigest replaySeedDigest;
  std::uint64_t sessionGeneration = 0;
  foundation::SessionInstanceID sessionInstanceID;
  foundation::ProductID productID;
  foundation::PlayID playID;
  std::string itemKey;
  LedgerDecimalText originalReal;
  LedgerDecimalText targetReal;
  LedgerDecimalText allocatedReal;
  LedgerDecimalText shareRatio;
  std::uint16_t allocationWeightPercent = 100;
  DistributionInputAmountMode inputAmountMode = DistributionInputAmountMode::actual;
  LedgerDecimalText virtualBeforeRounding;
  LedgerDecimalText finalVirtual;
  DistributionVirtualRoundingRule finalVirtualRounding = DistributionVirtualRoundingRule::halfUp;
  std::string market;
  LedgerDecimalText frozenOdds;
  LedgerDecimalText rebate;

  friend bool operator==(const FrozenDistributionCommand&, const FrozenDistributionCommand&) = default;
};

// A stored command with its cycle and current state.
struct LedgerCommandFact {
  DistributionCommandID commandID;
  DistributionCycleID cycleID;
  foundation::AccountID accountID;
  foundation::PeriodID targetPeriod;
  foundation::StrategyID strategyID;
  foundation::StrategyInstanceID strategyInstanceID;
  DistributionPlanIdentity planIdentity;
  DistributionReplaySeedDigest replaySeedDigest;
  std::uint64_t sessionGeneration = 0;
  foundation::SessionInstanceID sessionInstanceID;
  foundation::ProductID productID;
  foundation::PlayID playID;
  std::string itemKey;
  LedgerDecimalText originalReal;
  LedgerDecimalText targetReal;
  LedgerDecimalText allocatedReal;
  LedgerDecimalText shareRatio;
  std::uint16_t allocationWeightPercent = 100;
  DistributionInputAmountMode inputAmountMode = DistributionInputAmountMode::actual;
  LedgerDecimalText virtualBeforeRounding;
  LedgerDecimalText finalVirtual;
  DistributionVirtualRoundingRule finalVirtualRounding = DistributionVirtualRoundingRule::halfUp;
  std::string market;
  LedgerDecimalText frozenOdds;
  LedgerDecimalText rebate;
  LedgerCommandState state = LedgerCommandState::ready;

  friend bool operator==(const LedgerCommandFact&, const LedgerCommandFact&) = default;
};

struct LedgerCycleFact {
  FrozenDistributionCycleContext context;
  LedgerCycleState state = LedgerCycleState::draft;

  friend bool operator==(const LedgerCycleFact&, const LedgerCycleFact&) = default;
};

// Confirming success, abandoning the period, or asking for manual review of an unsent attempt.
struct LedgerManualActionRequest {
  foundation::ActionID actionID;
  foundation::ActionID attemptID;
  foundation::AccountID accountID;
  DistributionCycleID cycleID;
  foundation::PeriodID targetPeriod;
  std::vector<DistributionCommandID> expectedCommandIDs;

  friend bool operator==(const LedgerManualActionRequest&, const LedgerManualActionRequest&) = default;
};

// A manual retry; no selection retries every retryable command ("retry_all").
struct LedgerRetryRequest {
  foundation::ActionID actionID;
  foundation::ActionID newAttemptID;
  foundation::ActionID originalAttemptID;
  foundation::AccountID accountID;
  DistributionCycleID cycleID;
  foundation::PeriodID targetPeriod;
  std::vector<DistributionCommandID> expectedCommandIDs;
  std::optional<std::vector<DistributionCommandID>> selectedCommandIDs;

  friend bool operator==(const LedgerRetryRequest&, const LedgerRetryRequest&) = default;
};

struct LedgerReceiptItem {
  DistributionCommandID commandID;
  std::string oddNo;
  LedgerDecimalText actualOdds;

  friend bool operator==(const LedgerReceiptItem&, const LedgerReceiptItem&) = default;
};

struct LedgerReceiptFact {
  foundation::ActionID attemptID;
  DistributionCommandID commandID;
  std::string oddNo;
  LedgerDecimalText actualOdds;

  friend bool operator==(const LedgerReceiptFact&, const LedgerReceiptFact&) = default;
};

struct LedgerAttemptFact {
  foundation::ActionID attemptID;
  std::optional<foundation::ActionID> previousAttemptID;
  DistributionCycleID cycleID;
  foundation::AccountID accountID;
  LedgerAttemptState state = LedgerAttemptState::intentRecorded;
  bool sendBoundaryCrossed = false;
  std::optional<LedgerResponseKind> responseKind;

  friend bool operator==(const LedgerAttemptFact&, const LedgerAttemptFact&) = default;
};

struct LedgerAccountFact {
  foundation::AccountID accountID;
  std::uint64_t sessionGeneration = 0;
  foundation::SessionInstanceID sessionInstanceID;
  bool loggedIn = false;
  bool userDisabled = false;
  bool assistancePaused = false;
  std::optional<std::string> assistanceReasonCode;

  friend bool operator==(const LedgerAccountFact&, const LedgerAccountFact&) = default;
};

struct LedgerManualActionFact {
  foundation::ActionID actionID;
  LedgerManualActionKind kind = LedgerManualActionKind::verifySuccess;
  foundation::ActionID originalAttemptID;
  std::optional<foundation::ActionID> newAttemptID;
  std::string resultCode;

  friend bool operator==(const LedgerManualActionFact&, const LedgerManualActionFact&) = default;
};

struct LedgerRecoveredAttempt {
  foundation::ActionID attemptID;
  foundation::AccountID accountID;
  foundation::PeriodID targetPeriod;
  LedgerRecoveredAttemptClass recoveredClass = LedgerRecoveredAttemptClass::resolvedFact;
  LedgerAttemptState state = LedgerAttemptState::intentRecorded;

  friend bool operator==(const LedgerRecoveredAttempt&, const LedgerRecoveredAttempt&) = default;
};

// The result of the boot recovery; the runtime is always left stopped.
struct DistributionLedgerRecoveryReport {
  DistributionLedgerRecoveryReport(std::vector<LedgerRecoveredAttempt> attempts,
                                   std::unordered_set<foundation::AccountID> accountsRequiringManualAssistance)
      : attempts(std::move(attempts)), accountsRequiringManualAssistance(std::move(accountsRequiringManualAssistance)) {}

  LedgerRuntimeState runtimeState = LedgerRuntimeState::stopped;
  std::vector<LedgerRecoveredAttempt> attempts;
  std::unordered_set<foundation::AccountID> accountsRequiringManualAssistance;

  friend bool operator==(const DistributionLedgerRecoveryReport&, const DistributionLedgerRecoveryReport&) = default;
};

// The user's runtime row.
struct LedgerRuntimeFact {
  foundation::UserID userID;
  LedgerRuntimeState state = LedgerRuntimeState::stopped;
  std::optional<std::string> stopReasonCode;
  std::uint64_t bootGeneration = 0;

  friend bool operator==(const LedgerRuntimeFact&, const LedgerRuntimeFact&) = default;
};

// One cycle of the submission history, keyed by its row.
struct LedgerSubmissionHistoryCycle {
  std::int64_t rowID = 0;
  DistributionCycleID cycleID;
  foundation::PeriodID targetPeriod;
  kit::Instant recordedAt;  // when the cycle was frozen

  friend bool operator==(const LedgerSubmissionHistoryCycle&, const LedgerSubmissionHistoryCycle&) = default;
};

// The platform's answer to one attempt as staged.
struct LedgerPlatformResponseFact {
  std::optional<LedgerResponseKind> kind;
  std::optional<std::string> returnedPeriod;

  friend bool operator==(const LedgerPlatformResponseFact&, const LedgerPlatformResponseFact&) = default;
};

}  // namespace orv::distribution

namespace orv::foundation {

template <>
struct RawValues<distribution::LedgerCycleState> {
  using E = distribution::LedgerCycleState;
  static constexpr RawValueTable<E, 4> table{
      {{{E::draft, "draft"}, {E::frozen, "frozen"}, {E::archived, "archived"}, {E::needsAttention, "needs_attention"}}},
      "LedgerCycleState"};
};

template <>
struct RawValues<distribution::LedgerCommandState> {
  using E = distribution::LedgerCommandState;
  static constexpr RawValueTable<E, 7> table{{{{E::ready, "ready"},
                                               {E::submitting, "submitting"},
                                               {E::completed, "completed"},
                                               {E::explicitFailure, "explicit_failure"},
                                               {E::pendingManual, "pending_manual"},
                                               {E::receiptPendingManual, "receipt_pending_manual"},
                                               {E::abandoned, "abandoned"}}},
                                             "LedgerCommandState"};
};

template <>
struct RawValues<distribution::LedgerAttemptState> {
  using E = distribution::LedgerAttemptState;
  static constexpr RawValueTable<E, 10> table{{{{E::intentRecorded, "intent_recorded"},
                                                {E::interruptedBeforeSend, "interrupted_before_send"},
                                                {E::sendBoundaryCrossed, "send_boundary_crossed"},
                                                {E::responseStaged, "response_staged"},
                                                {E::receiptSuccess, "receipt_success"},
                                                {E::manualConfirmed, "manual_confirmed"},
                                                {E::explicitFailure, "explicit_failure"},
                                                {E::pendingManual, "pending_manual"},
                                                {E::abandoned, "abandoned"},
                                                {E::resolvedMixed, "resolved_mixed"}}},
                                              "LedgerAttemptState"};
};

template <>
struct RawValues<distribution::LedgerResponseKind> {
  using E = distribution::LedgerResponseKind;
  static constexpr RawValueTable<E, 6> table{{{{E::success, "success"},
                                               {E::failure, "failure"},
                                               {E::empty, "empty"},
                                               {E::timeout, "timeout"},
                                               {E::disconnected, "disconnected"},
                                               {E::invalid, "invalid"}}},
                                             "LedgerResponseKind"};
};

template <>
struct RawValues<distribution::LedgerManualActionKind> {
  using E = distribution::LedgerManualActionKind;
  static constexpr RawValueTable<E, 4> table{{{{E::verifySuccess, "verify_success"},
                                               {E::retryAll, "retry_all"},
                                               {E::retrySelected, "retry_selected"},
                                               {E::abandonPeriod, "abandon_period"}}},
                                             "LedgerManualActionKind"};
};

template <>
struct RawValues<distribution::LedgerRecoveredAttemptClass> {
  using E = distribution::LedgerRecoveredAttemptClass;
  static constexpr RawValueTable<E, 4> table{{{{E::definitelyNotSent, "definitely_not_sent"},
                                               {E::crossedBoundaryWithoutReceipt, "crossed_boundary_without_receipt"},
                                               {E::persistedReceipt, "persisted_receipt"},
                                               {E::resolvedFact, "resolved_fact"}}},
                                             "LedgerRecoveredAttemptClass"};
};

template <>
struct RawValues<distribution::LedgerRuntimeState> {
  using E = distribution::LedgerRuntimeState;
  static constexpr RawValueTable<E, 4> table{
      {{{E::stopped, "stopped"}, {E::running, "running"}, {E::paused, "paused"}, {E::needsAttention, "needs_attention"}}},
      "LedgerRuntimeState"};
};

}  // namespace orv::foundation
