#pragma once

// The declarative strategy engine: pure functions that start a run, process each draw (settle the
// pending plan, book the ledger, apply the definition's rules, plan the next period) and move a run
// over draws it did not see. It keeps nothing; every call returns new records and leaves its arguments
// as they were, so after an error the caller still holds its previous runtime.
//
// Nothing in the running program drives the engine yet: the script strategy adapter that would call it
// is not built.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Uuid.h"
#include "strategy/DeclarativeStrategyDefinition.h"
#include "strategy/DeclarativeStrategyModels.h"
#include "strategy/StrategyDisplayContracts.h"

namespace orv::strategy {

// One draw as the engine sees it; balls absent when only the total is known. No range check is made.
struct DeclarativeDrawResult {
  std::string period;
  int total = 0;
  std::optional<int> ball1;
  std::optional<int> ball2;
  std::optional<int> ball3;

  friend bool operator==(const DeclarativeDrawResult&, const DeclarativeDrawResult&) = default;
};

using StrategyDisplayValueMap = std::map<std::string, StrategyDisplayValue, std::less<>>;

struct DeclarativeStrategyEngine {
  DeclarativeStrategyEngine() = delete;

  static constexpr std::string_view calculationMode = "SCRIPT";

  // ---- Run start and per-draw step (errors: StrategyScriptError) ----

  // Configures the definition with the run value, checks product, gameplay and a last processed period
  // of ASCII digits (invalidRuntime), and plans the first period.
  static DeclarativeStrategyRuntime start(const DeclarativeStrategyDefinition& definition, std::string_view product,
                                          const std::optional<kit::Decimal>& runValue,
                                          std::string_view lastProcessedPeriod,
                                          const DeclarativeSoftwarePlanContext& nextContext);

  // Validates the definition; periodMismatch when strategy, product, gameplay, expected period or the
  // pending plan's period disagree with the draw; invalidRuntime for a single-ball run without balls or
  // a ledger count already at its maximum. Then settles, books, applies the after-settlement
  // assignments and the transitions, and plans the context's period.
  static DeclarativeStrategyStep process(const DeclarativeStrategyDefinition& definition,
                                         const DeclarativeStrategyRuntime& runtime, const DeclarativeDrawResult& draw,
                                         const DeclarativeSoftwarePlanContext& nextContext);
  static DeclarativeStrategyStep process(const DeclarativeStrategyDefinition& definition,
                                         const DeclarativeStrategyRuntime& runtime, std::string_view drawPeriod,
                                         int drawTotal, const DeclarativeSoftwarePlanContext& nextContext);

  // Moves the run to a new last processed period (empty or ASCII digits) and plans the context's
  // period afresh; state and ledger stay, the dropped plan is never settled.
  static DeclarativeStrategyRuntime rebaseAfterSkippedDraws(const DeclarativeStrategyDefinition& definition,
                                                            const DeclarativeStrategyRuntime& runtime,
                                                            std::string_view lastProcessedPeriod,
                                                            const DeclarativeSoftwarePlanContext& nextContext);

  // ---- Planning and settlement ----

  // The plan of the context's period, or none when no item is enabled.
  static std::optional<DeclarativePlanDraft> makePlan(const DeclarativeStrategyDefinition& definition,
                                                      const StrategyScriptValueMap& parameters,
                                                      const StrategyScriptValueMap& state,
                                                      const DeclarativeSoftwarePlanContext& context);

  // The settlement of a plan against its draw by the play rules, or by an item's own win condition
  // where the rules cannot decide.
  static DeclarativeStrategySettlement settle(const DeclarativeStrategyDefinition& definition,
                                              const DeclarativeStrategyRuntime& runtime,
                                              const std::optional<DeclarativePlanDraft>& plan,
                                              const DeclarativeDrawResult& draw);

  // Evaluates each assignment against `values` and stores it in `state` and in `values`
  // ("state." + name); invalidRuntime for a name the state does not hold.
  static void apply(const std::vector<DeclarativeStrategyAssignment>& assignments, StrategyScriptValueMap& state,
                    StrategyScriptValueMap& values, std::string_view path = "after_settlement");

  // ---- Values that expressions read, and display values ----

  static StrategyScriptValueMap baseValues(const StrategyScriptValueMap& parameters, const StrategyScriptValueMap& state,
                                           const DeclarativeSoftwarePlanContext* planContext);
  static StrategyScriptValueMap baseValues(const DeclarativeStrategyRuntime& runtime,
                                           const DeclarativeSoftwarePlanContext* planContext);
  static void addDrawValues(const DeclarativeDrawResult& draw, StrategyScriptValueMap& values);
  static StrategyScriptValueMap settlementValues(const DeclarativeStrategyRuntime& runtime,
                                                 const DeclarativeDrawResult& draw,
                                                 const DeclarativeStrategySettlement& settlement);
  static StrategyDisplayValueMap displayValues(const DeclarativeStrategyDefinition& definition,
                                               const DeclarativeStrategyRuntime& runtime,
                                               std::string_view runtimeState, std::string_view latestEvent);
  static StrategyDisplayValue displayValue(const StrategyScriptValue& value);
};

// ---- Plan item keys and the temporary plan projection ----

struct StrategyPlanItemKey {
  StrategyPlanItemKey() = delete;
  // "sum_" + key for the plain texts "0" … "27"; every other key unchanged (the play catalog's rule).
  static std::string canonical(std::string_view key);
};

struct DeclarativeTemporaryPlanProjector {
  DeclarativeTemporaryPlanProjector() = delete;
  // The engine-neutral projection of a plan for one strategy instance (its UUID written in lower case):
  // canonical item keys, the idempotency key "strategy|instance|product|period". Throws
  // StrategyEngineContractError invalidProjection when the projection's checks refuse it.
  static StrategyPlanProjection project(const DeclarativePlanDraft& draft, const kit::Uuid& strategyInstanceID);
};

}  // namespace orv::strategy
