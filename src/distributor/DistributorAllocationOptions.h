#pragma once

// The odds and rebate of one play as the node's presets give them, and the options of one wire
// allocation.

#include <map>
#include <string>

#include "distribution/DistributionAllocatorModels.h"
#include "distribution/DistributionInputAmountMode.h"
#include "kit/Json.h"

namespace orv::distributor {

// The odds and rebate of one play, as texts; the rebate carries no "%".
struct DistributorExecutionValue {
  std::string odds;
  std::string rebate;

  friend bool operator==(const DistributorExecutionValue&, const DistributorExecutionValue&) = default;
};

// {"odds": …, "rebate": …}; both keys required, others ignored.
kit::json::Value toJson(const DistributorExecutionValue& value);
void fromJson(const kit::json::Value& json, DistributorExecutionValue& value);

// Product identifier ("orvane20") → play identifier ("sum.13") → execution value.
using DistributorExecutionValues = std::map<std::string, std::map<std::string, DistributorExecutionValue>>;

// The settings of one allocation. Made only from execution values; every other member starts at its
// default and may be changed afterwards.
struct DistributorAllocationOptions {
  explicit DistributorAllocationOptions(DistributorExecutionValues executionValues)
      : executionValues(std::move(executionValues)) {}

  distribution::DistributionInputAmountMode inputAmountMode =
      distribution::DistributionInputAmountMode::actual;
  distribution::DistributionVirtualRoundingRule rounding =
      distribution::DistributionVirtualRoundingRule::roundUp;
  distribution::DistributionWeightingMethod weighting = distribution::DistributionWeightingMethod::random;
  bool allowsFallback = false;
  // The one market letter the allocation routes both products with.
  std::string market = "A";
  DistributorExecutionValues executionValues;

  friend bool operator==(const DistributorAllocationOptions&, const DistributorAllocationOptions&) = default;
};

}  // namespace orv::distributor
