#pragma once

// The node's preset odds and rebates, and the execution values of every play they give per product
// and market.

#include <map>
#include <string>
#include <vector>

#include "distributor/DistributorAllocationOptions.h"
#include "kit/Json.h"

namespace orv::distributor {

struct DistributorPresets {
  // Product → board ("main", "single") → odds key → odds text.
  using Odds = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;
  // Product → rebate row → one text per market "A", "B", "C", "D" (may carry "%" signs).
  using Rebates = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

  Odds odds;
  Rebates rebates;

  // The factory presets: both products' factory odds and default rebates as the odds settings know
  // them. A new value on every call.
  static DistributorPresets factory();

  // Product → play identifier → odds text and rebate text (every "%" removed) in the product's
  // market column ("A" when `markets` has none for it, column A for a letter other than "A"-"D").
  // A play without odds, rebate row or column is left out; a product without any play has no key.
  DistributorExecutionValues executionValues(const std::map<std::string, std::string>& markets) const;

  friend bool operator==(const DistributorPresets&, const DistributorPresets&) = default;
};

// {"odds": …, "rebates": …}; both required, texts kept exactly as written.
kit::json::Value toJson(const DistributorPresets& presets);
void fromJson(const kit::json::Value& json, DistributorPresets& presets);

}  // namespace orv::distributor
