#pragma once

// Two guards of work that depends on the draw history: the proof that lets a history collector start in
// a browser scope, and the gate that decides what becomes of a dependent plan when a history fact it
// used is corrected.

#include <cstdint>
#include <variant>

#include "assistant/BrowserScope.h"
#include "foundation/CaseError.h"
#include "foundation/LotteryProduct.h"
#include "foundation/RawValueEnum.h"

namespace orv::assistant {

enum class HistoryCollectorReadiness { silentBrowser, challengePending, authenticatedAccount, captureSourceReady };

namespace start_proof_case {
using foundation::error_case::Plain;
}

// `validate` raises notReady; productChanged is the collector's own.
using HistoryCollectorStartProofError =
    foundation::CaseError<start_proof_case::Plain<"notReady">, start_proof_case::Plain<"productChanged">>;
namespace start_proof_error {
using NotReady = start_proof_case::Plain<"notReady">;
using ProductChanged = start_proof_case::Plain<"productChanged">;
}  // namespace start_proof_error

struct HistoryCollectorStartProof {
  BrowserScope holder;
  HistoryCollectorReadiness readiness;
  std::uint64_t sessionGeneration;
  std::uint64_t configRevision;
  foundation::LotteryProduct product;
  std::uint64_t productGeneration;
  std::uint64_t productRevision;
  bool explicitStart;

  // Admits an authenticated account, or a ready capture source started explicitly, with no counter 0;
  // anything else throws HistoryCollectorStartProofError notReady.
  void validate() const;

  friend bool operator==(const HistoryCollectorStartProof&, const HistoryCollectorStartProof&) = default;
};

enum class HistoryDependentPlanStage { noPlan, generated, armed, executionCreated, requestSent };

// What becomes of a dependent plan.
struct HistoryCorrectionDisposition {
  struct Recompute {
    std::uint64_t expectedGeneration;
    std::uint64_t expectedRevision;
    friend bool operator==(const Recompute&, const Recompute&) = default;
  };
  struct ConsumeNormally {
    friend bool operator==(const ConsumeNormally&, const ConsumeNormally&) = default;
  };
  struct SupersedeSchedule {
    friend bool operator==(const SupersedeSchedule&, const SupersedeSchedule&) = default;
  };
  struct PreserveExecutionAndRequireVerification {
    friend bool operator==(const PreserveExecutionAndRequireVerification&,
                           const PreserveExecutionAndRequireVerification&) = default;
  };

  std::variant<Recompute, ConsumeNormally, SupersedeSchedule, PreserveExecutionAndRequireVerification> value;

  friend bool operator==(const HistoryCorrectionDisposition&, const HistoryCorrectionDisposition&) = default;
};

struct HistoryCorrectionGate {
  // Once an execution exists the plan is never recomputed or replaced. Generation or revision 0 throws
  // AutomaticStrategyPersistenceError invalidRecord, whatever the stage.
  static HistoryCorrectionDisposition decide(HistoryDependentPlanStage stage, std::uint64_t generation,
                                             std::uint64_t revision);
};

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::HistoryCollectorReadiness> {
  using E = assistant::HistoryCollectorReadiness;
  static constexpr RawValueTable<E, 4> table{{{{E::silentBrowser, "silentBrowser"},
                                               {E::challengePending, "challengePending"},
                                               {E::authenticatedAccount, "authenticatedAccount"},
                                               {E::captureSourceReady, "captureSourceReady"}}},
                                             "HistoryCollectorReadiness"};
};
template <>
struct RawValues<assistant::HistoryDependentPlanStage> {
  using E = assistant::HistoryDependentPlanStage;
  static constexpr RawValueTable<E, 5> table{{{{E::noPlan, "noPlan"},
                                               {E::generated, "generated"},
                                               {E::armed, "armed"},
                                               {E::executionCreated, "executionCreated"},
                                               {E::requestSent, "requestSent"}}},
                                             "HistoryDependentPlanStage"};
};
}  // namespace orv::foundation
