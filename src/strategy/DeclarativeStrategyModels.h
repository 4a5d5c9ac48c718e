#pragma once

// The records that pass between the declarative engine and its callers. The runtime, with its pending
// plan and ledger, is the stored state of a run: its JSON form is a stored format. Member names are the
// field names; optional members are left out when absent and read as absent when missing or null;
// nothing is defaulted on reading; exact decimals are JSON numbers of their plain digits.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Decimal.h"
#include "kit/Json.h"
#include "strategy/DeclarativeStrategyDefinition.h"
#include "strategy/StrategyEngineContracts.h"

namespace orv::strategy {

using DecimalMap = std::map<std::string, kit::Decimal, std::less<>>;

enum class StrategyAmountMode : std::uint8_t { profit, payout };
std::string_view toString(StrategyAmountMode mode) noexcept;  // "profit", "payout"
// Exactly the two raw texts (lowercase, untrimmed).
std::optional<StrategyAmountMode> parseStrategyAmountMode(std::string_view text) noexcept;
std::string_view title(StrategyAmountMode mode) noexcept;  // "不含本金", "包含本金"
kit::json::Value toJson(StrategyAmountMode mode);
StrategyAmountMode fromJson(const kit::json::Value& json, kit::json::Tag<StrategyAmountMode>);

// The market facts for planning one period. Built in code it always carries a gameplay and a mode;
// decoded, both may be absent (they count as main and payout).
struct DeclarativeSoftwarePlanContext {
  std::string product;
  std::optional<StrategyAmountMode> amountMode = StrategyAmountMode::payout;
  std::optional<StrategyPlanGameplay> gameplay = StrategyPlanGameplay::main;
  std::string targetPeriod;
  std::uint64_t oddsSourceRevision = 0;
  std::string oddsSourceSnapshotID;
  DecimalMap odds;             // by odds key; may hold "hot_two_face"
  DecimalMap rebateFractions;  // by item key

  friend bool operator==(const DeclarativeSoftwarePlanContext&, const DeclarativeSoftwarePlanContext&) = default;
};

struct DeclarativePlanDraft {
  std::string strategyID;
  std::string product;
  std::optional<StrategyPlanGameplay> gameplay;
  std::string targetPeriod;
  std::string calculationMode;
  std::vector<StrategyPlanItemProjection> items;
  std::uint64_t oddsSourceRevision = 0;
  std::string oddsSourceSnapshotID;
  DecimalMap rebateFractions;
  std::optional<DecimalMap> specialOdds;
  std::optional<StrategyAmountMode> amountMode;

  // The sum of the items' amounts (rounded to 38 digits only where the exact sum does not fit).
  kit::Decimal turnover() const;

  friend bool operator==(const DeclarativePlanDraft&, const DeclarativePlanDraft&) = default;
};

struct DeclarativeStrategyLedger {
  kit::Decimal turnover;
  kit::Decimal payout;
  kit::Decimal rebate;
  kit::Decimal netProfit;
  std::int64_t settledPeriods = 0;
  std::int64_t hitPeriods = 0;

  friend bool operator==(const DeclarativeStrategyLedger&, const DeclarativeStrategyLedger&) = default;
};

struct DeclarativeStrategyRuntime {
  std::string strategyID;
  std::string product;
  StrategyScriptValueMap parameters;
  StrategyScriptValueMap state;
  std::string lastProcessedPeriod;
  std::string expectedNextPeriod;
  std::optional<DeclarativePlanDraft> pendingPlan;
  DeclarativeStrategyLedger ledger;
  std::optional<StrategyAmountMode> amountMode = StrategyAmountMode::payout;

  // The pending plan's mode, else the run's, else payout.
  StrategyAmountMode effectiveAmountMode() const;

  friend bool operator==(const DeclarativeStrategyRuntime&, const DeclarativeStrategyRuntime&) = default;
};

struct DeclarativeStrategySettlement {
  std::string period;
  kit::Decimal turnover;
  kit::Decimal payout;
  kit::Decimal rebate;
  kit::Decimal netProfit;
  bool anyHit = false;

  friend bool operator==(const DeclarativeStrategySettlement&, const DeclarativeStrategySettlement&) = default;
};

struct DeclarativeStrategyStep {
  DeclarativeStrategyRuntime runtime;
  std::optional<DeclarativeStrategySettlement> settlement;
  std::optional<DeclarativePlanDraft> nextPlan;

  friend bool operator==(const DeclarativeStrategyStep&, const DeclarativeStrategyStep&) = default;
};

kit::json::Value toJson(const DeclarativeSoftwarePlanContext& v);
DeclarativeSoftwarePlanContext fromJson(const kit::json::Value& json, kit::json::Tag<DeclarativeSoftwarePlanContext>);
kit::json::Value toJson(const DeclarativePlanDraft& v);
DeclarativePlanDraft fromJson(const kit::json::Value& json, kit::json::Tag<DeclarativePlanDraft>);
kit::json::Value toJson(const DeclarativeStrategyLedger& v);
DeclarativeStrategyLedger fromJson(const kit::json::Value& json, kit::json::Tag<DeclarativeStrategyLedger>);
kit::json::Value toJson(const DeclarativeStrategyRuntime& v);
DeclarativeStrategyRuntime fromJson(const kit::json::Value& json, kit::json::Tag<DeclarativeStrategyRuntime>);
kit::json::Value toJson(const DeclarativeStrategySettlement& v);
DeclarativeStrategySettlement fromJson(const kit::json::Value& json, kit::json::Tag<DeclarativeStrategySettlement>);
kit::json::Value toJson(const DeclarativeStrategyStep& v);
DeclarativeStrategyStep fromJson(const kit::json::Value& json, kit::json::Tag<DeclarativeStrategyStep>);

}  // namespace orv::strategy
