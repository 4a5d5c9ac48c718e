#include "assistant/AutomaticStrategyRecords.h"

#include <algorithm>

#include "assistant/AuthoritativeDistribution.h"

namespace orv::assistant {

namespace {

bool isLowerHex64(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

AutomaticCurrentPlan::AutomaticCurrentPlan(std::string targetPeriod, std::int64_t sideAmount,
                                           A10RuntimeState strategyState, std::int64_t strategyLevel,
                                           std::uint64_t configurationRevision, std::string configurationDigest)
    : targetPeriod_(std::move(targetPeriod)),
      sideAmount_(sideAmount),
      strategyState_(strategyState),
      strategyLevel_(strategyLevel),
      configurationRevision_(configurationRevision),
      configurationDigest_(std::move(configurationDigest)) {
  if (!isValidPeriod(targetPeriod_) || sideAmount_ < 0 || configurationRevision_ == 0 ||
      !isLowerHex64(configurationDigest_)) {
    throw AutomaticStrategyPersistenceError(automatic_error::InvalidRecord{});
  }
}

AutomaticCurrentPlan AutomaticCurrentPlan::unchecked(std::string targetPeriod, std::int64_t sideAmount,
                                                     A10RuntimeState strategyState, std::int64_t strategyLevel,
                                                     std::uint64_t configurationRevision,
                                                     std::string configurationDigest) {
  AutomaticCurrentPlan plan;
  plan.targetPeriod_ = std::move(targetPeriod);
  plan.sideAmount_ = sideAmount;
  plan.strategyState_ = strategyState;
  plan.strategyLevel_ = strategyLevel;
  plan.configurationRevision_ = configurationRevision;
  plan.configurationDigest_ = std::move(configurationDigest);
  return plan;
}

AutomaticStrategyRecord::AutomaticStrategyRecord(StrategyInstanceID instanceID, StrategyInstanceScope scope,
                                                 A10StrategyRuntime runtime,
                                                 std::optional<AutomaticCurrentPlan> currentPlan,
                                                 std::string consumedThroughPeriod, std::uint64_t generation,
                                                 std::uint64_t revision, foundation::LotteryProduct product,
                                                 std::uint64_t productGeneration, std::uint64_t productRevision,
                                                 std::optional<ResolvedRunConfiguration> globalConfiguration)
    : instanceID_(std::move(instanceID)),
      scope_(std::move(scope)),
      runtime_(std::move(runtime)),
      currentPlan_(std::move(currentPlan)),
      consumedThroughPeriod_(std::move(consumedThroughPeriod)),
      generation_(generation),
      revision_(revision),
      product_(product),
      productGeneration_(productGeneration),
      productRevision_(productRevision),
      globalConfiguration_(std::move(globalConfiguration)) {
  if (generation_ == 0 || revision_ == 0 || productGeneration_ == 0 || productRevision_ == 0)
    throw AutomaticStrategyPersistenceError(automatic_error::InvalidRecord{});
  if (!consumedThroughPeriod_.empty() && !isValidPeriod(consumedThroughPeriod_))
    throw AutomaticStrategyPersistenceError(automatic_error::InvalidRecord{});
  runtime_.validate();
  if (globalConfiguration_ && (globalConfiguration_->scope() != scope_ || scope_.accountInstanceID() != nullptr))
    throw AutomaticStrategyPersistenceError(automatic_error::ConfigurationScopeMismatch{});
}

kit::json::Value toJson(const AutomaticCurrentPlan& value) {
  return kit::json::ObjectWriter()
      .field("targetPeriod", value.targetPeriod())
      .field("sideAmount", value.sideAmount())
      .field("strategyState", foundation::toJson(value.strategyState()))
      .field("strategyLevel", value.strategyLevel())
      .field("configurationRevision", value.configurationRevision())
      .field("configurationDigest", value.configurationDigest())
      .take();
}

AutomaticCurrentPlan fromJson(const kit::json::Value& value, kit::json::Tag<AutomaticCurrentPlan>) {
  const kit::json::ObjectReader r(value);
  return AutomaticCurrentPlan::unchecked(r.required<std::string>("targetPeriod"), r.required<std::int64_t>("sideAmount"),
                                         r.required<A10RuntimeState>("strategyState"),
                                         r.required<std::int64_t>("strategyLevel"),
                                         r.required<std::uint64_t>("configurationRevision"),
                                         r.required<std::string>("configurationDigest"));
}

kit::json::Value toJson(const AutomaticStrategyRecord& value) {
  return kit::json::ObjectWriter()
      .field("instanceID", value.instanceID())
      .field("scope", value.scope())
      .field("runtime", value.runtime())
      .field("currentPlan", value.currentPlan())
      .field("consumedThroughPeriod", value.consumedThroughPeriod())
      .field("generation", value.generation())
      .field("revision", value.revision())
      .field("product", foundation::toJson(value.product()))
      .field("productGeneration", value.productGeneration())
      .field("productRevision", value.productRevision())
      .field("globalConfiguration", value.globalConfiguration())
      .take();
}

AutomaticStrategyRecord fromJson(const kit::json::Value& value, kit::json::Tag<AutomaticStrategyRecord>) {
  const kit::json::ObjectReader r(value);
  auto instanceID = r.required<StrategyInstanceID>("instanceID");
  auto scope = r.required<StrategyInstanceScope>("scope");
  auto runtime = r.required<A10StrategyRuntime>("runtime");
  auto currentPlan = r.optional<AutomaticCurrentPlan>("currentPlan");
  auto consumed = r.required<std::string>("consumedThroughPeriod");
  const auto generation = r.required<std::uint64_t>("generation");
  const auto revision = r.required<std::uint64_t>("revision");
  const auto product = r.required<foundation::LotteryProduct>("product");
  const auto productGeneration = r.required<std::uint64_t>("productGeneration");
  const auto productRevision = r.required<std::uint64_t>("productRevision");
  auto configuration = r.optional<ResolvedRunConfiguration>("globalConfiguration");
  return AutomaticStrategyRecord(std::move(instanceID), std::move(scope), std::move(runtime), std::move(currentPlan),
                                 std::move(consumed), generation, revision, product, productGeneration,
                                 productRevision, std::move(configuration));
}

kit::json::Value toJson(const AutomaticExecutionIdentity& value) {
  return kit::json::ObjectWriter()
      .field("batchID", value.batchID)
      .field("executionID", value.executionID)
      .field("targetPeriod", value.targetPeriod)
      .take();
}

void fromJson(const kit::json::Value& value, AutomaticExecutionIdentity& out) {
  const kit::json::ObjectReader r(value);
  out.batchID = r.required<std::string>("batchID");
  out.executionID = r.required<std::string>("executionID");
  out.targetPeriod = r.required<std::string>("targetPeriod");
}

}  // namespace orv::assistant
