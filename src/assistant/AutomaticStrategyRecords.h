#pragma once

// The stored records of an automatic strategy instance (the A10 runtime it runs, the plan in force,
// the draws it consumed, its version, product and global run configuration), and the value vocabulary
// of one automatic execution at an opening. The records check their invariants when built and when
// read back; they do not store or advance themselves.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "assistant/A10AutomaticStrategy.h"
#include "assistant/RunConfiguration.h"
#include "assistant/StrategyInstanceValues.h"
#include "foundation/CaseError.h"
#include "foundation/LotteryProduct.h"
#include "kit/Asio.h"
#include "kit/Json.h"

namespace orv::assistant {

namespace automatic_case {
using foundation::error_case::Plain;
}

using AutomaticStrategyPersistenceError =
    foundation::CaseError<automatic_case::Plain<"invalidRecord">, automatic_case::Plain<"notFound">,
                          automatic_case::Plain<"conflict">, automatic_case::Plain<"duplicate">,
                          automatic_case::Plain<"outOfOrder">, automatic_case::Plain<"drawConflict">,
                          automatic_case::Plain<"configurationScopeMismatch">>;
namespace automatic_error {
using InvalidRecord = automatic_case::Plain<"invalidRecord">;
using ConfigurationScopeMismatch = automatic_case::Plain<"configurationScopeMismatch">;
}  // namespace automatic_error

// The plan in force for an automatic instance: the target period's A10 stake, state and level, and the
// revision and digest of the run configuration it was made under.
class AutomaticCurrentPlan {
 public:
  // invalidRecord unless the period has 5 to 12 digits, the amount is not negative, the revision is not
  // 0 and the digest is 64 lowercase hexadecimal digits.
  AutomaticCurrentPlan(std::string targetPeriod, std::int64_t sideAmount, A10RuntimeState strategyState,
                       std::int64_t strategyLevel, std::uint64_t configurationRevision,
                       std::string configurationDigest);
  // The values as stored, without the checks.
  static AutomaticCurrentPlan unchecked(std::string targetPeriod, std::int64_t sideAmount,
                                        A10RuntimeState strategyState, std::int64_t strategyLevel,
                                        std::uint64_t configurationRevision, std::string configurationDigest);

  const std::string& targetPeriod() const noexcept { return targetPeriod_; }
  std::int64_t sideAmount() const noexcept { return sideAmount_; }
  A10RuntimeState strategyState() const noexcept { return strategyState_; }
  std::int64_t strategyLevel() const noexcept { return strategyLevel_; }
  std::uint64_t configurationRevision() const noexcept { return configurationRevision_; }
  const std::string& configurationDigest() const noexcept { return configurationDigest_; }

  friend bool operator==(const AutomaticCurrentPlan&, const AutomaticCurrentPlan&) = default;

 private:
  AutomaticCurrentPlan() = default;

  std::string targetPeriod_;
  std::int64_t sideAmount_ = 0;
  A10RuntimeState strategyState_ = A10RuntimeState::normal;
  std::int64_t strategyLevel_ = 1;
  std::uint64_t configurationRevision_ = 1;
  std::string configurationDigest_;
};

class AutomaticStrategyRecord {
 public:
  // In this order: invalidRecord for a 0 counter, invalidRecord for a consumed period that is neither
  // empty nor 5 to 12 digits, the runtime's own A10 error, configurationScopeMismatch for a configuration
  // of another scope or on an account record. The current plan is stored as given.
  AutomaticStrategyRecord(StrategyInstanceID instanceID, StrategyInstanceScope scope, A10StrategyRuntime runtime,
                          std::optional<AutomaticCurrentPlan> currentPlan, std::string consumedThroughPeriod,
                          std::uint64_t generation, std::uint64_t revision, foundation::LotteryProduct product,
                          std::uint64_t productGeneration, std::uint64_t productRevision,
                          std::optional<ResolvedRunConfiguration> globalConfiguration);

  const StrategyInstanceID& instanceID() const noexcept { return instanceID_; }
  const StrategyInstanceScope& scope() const noexcept { return scope_; }
  const A10StrategyRuntime& runtime() const noexcept { return runtime_; }
  const std::optional<AutomaticCurrentPlan>& currentPlan() const noexcept { return currentPlan_; }
  const std::string& consumedThroughPeriod() const noexcept { return consumedThroughPeriod_; }
  std::uint64_t generation() const noexcept { return generation_; }
  std::uint64_t revision() const noexcept { return revision_; }
  foundation::LotteryProduct product() const noexcept { return product_; }
  std::uint64_t productGeneration() const noexcept { return productGeneration_; }
  std::uint64_t productRevision() const noexcept { return productRevision_; }
  const std::optional<ResolvedRunConfiguration>& globalConfiguration() const noexcept { return globalConfiguration_; }

  // The changeable fields; replacing them checks nothing (a record is checked again when read back).
  void setRuntime(A10StrategyRuntime runtime) { runtime_ = std::move(runtime); }
  void setCurrentPlan(std::optional<AutomaticCurrentPlan> plan) { currentPlan_ = std::move(plan); }
  void setConsumedThroughPeriod(std::string period) { consumedThroughPeriod_ = std::move(period); }
  void setGeneration(std::uint64_t generation) { generation_ = generation; }
  void setRevision(std::uint64_t revision) { revision_ = revision; }

  friend bool operator==(const AutomaticStrategyRecord&, const AutomaticStrategyRecord&) = default;

 private:
  StrategyInstanceID instanceID_;
  StrategyInstanceScope scope_;
  A10StrategyRuntime runtime_;
  std::optional<AutomaticCurrentPlan> currentPlan_;
  std::string consumedThroughPeriod_;
  std::uint64_t generation_;
  std::uint64_t revision_;
  foundation::LotteryProduct product_;
  std::uint64_t productGeneration_;
  std::uint64_t productRevision_;
  std::optional<ResolvedRunConfiguration> globalConfiguration_;
};

// One consumed draw: the record afterwards, the draw's A10 transition and whether it was inserted.
struct AutomaticStrategyConsumption {
  AutomaticStrategyRecord record;
  A10Transition transition;
  bool inserted = false;
  friend bool operator==(const AutomaticStrategyConsumption&, const AutomaticStrategyConsumption&) = default;
};

// The current plan decodes as stored; the record decodes through its construction.
kit::json::Value toJson(const AutomaticCurrentPlan& value);
AutomaticCurrentPlan fromJson(const kit::json::Value& value, kit::json::Tag<AutomaticCurrentPlan>);
kit::json::Value toJson(const AutomaticStrategyRecord& value);
AutomaticStrategyRecord fromJson(const kit::json::Value& value, kit::json::Tag<AutomaticStrategyRecord>);

// ---- Automatic execution at an opening ------------------------------------------------------------

// What an opening authority reports; nothing is checked.
struct OpeningAuthorityEvidence {
  std::string authoritativeCurrentPeriod;
  bool isOpen = false;
  std::string lockedDecisionDigest;
  std::string accountConfigurationDigest;
  friend bool operator==(const OpeningAuthorityEvidence&, const OpeningAuthorityEvidence&) = default;
};

// One automatic execution; any texts.
struct AutomaticExecutionIdentity {
  std::string batchID;
  std::string executionID;
  std::string targetPeriod;
  friend bool operator==(const AutomaticExecutionIdentity&, const AutomaticExecutionIdentity&) = default;
};
kit::json::Value toJson(const AutomaticExecutionIdentity& value);
void fromJson(const kit::json::Value& value, AutomaticExecutionIdentity& out);

// How an automatic execution ended: verified, submitted but unverified, unknown (each with its
// identity), or blocked before anything was sent.
struct AutomaticExecutionOutcome {
  struct Verified {
    AutomaticExecutionIdentity identity;
    friend bool operator==(const Verified&, const Verified&) = default;
  };
  struct SubmittedUnverified {
    AutomaticExecutionIdentity identity;
    friend bool operator==(const SubmittedUnverified&, const SubmittedUnverified&) = default;
  };
  struct Unknown {
    AutomaticExecutionIdentity identity;
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  struct BlockedBeforeSend {
    friend bool operator==(const BlockedBeforeSend&, const BlockedBeforeSend&) = default;
  };
  std::variant<Verified, SubmittedUnverified, Unknown, BlockedBeforeSend> value;
  friend bool operator==(const AutomaticExecutionOutcome&, const AutomaticExecutionOutcome&) = default;
};

using AutomaticOpeningError =
    foundation::CaseError<automatic_case::Plain<"scheduleMissing">, automatic_case::Plain<"authorityRejected">,
                          automatic_case::Plain<"targetPeriodDrift">, automatic_case::Plain<"lockedDecisionDrift">,
                          automatic_case::Plain<"configurationDrift">, automatic_case::Plain<"staleClaim">>;

// The authority that states the current period at an opening. Nothing implements it yet.
class AutomaticOpeningAuthority {
 public:
  virtual ~AutomaticOpeningAuthority() = default;
  // The evidence for the product at this opening; throws AutomaticOpeningError when it refuses.
  virtual asio::awaitable<OpeningAuthorityEvidence> evidence(foundation::LotteryProduct product) = 0;
};

}  // namespace orv::assistant
