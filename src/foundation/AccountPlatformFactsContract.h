#pragma once

#include <map>
#include <set>

#include "foundation/TextIdentifier.h"

namespace orv::foundation {

// The products an account's page must show and, for each, the plays it must offer.
struct AccountPlatformFactsContract {
  std::map<ProductID, std::set<PlayID>> expectedPlaysByProduct;

  // At least one product, and every product with at least one play.
  bool isStructurallyValid() const;

  friend bool operator==(const AccountPlatformFactsContract&, const AccountPlatformFactsContract&) = default;
};

// How long facts stay usable after their observation, and how far the page's clock may disagree
// with the machine's. Both in seconds.
struct AccountExecutionFreshnessPolicy {
  // A closed range of seconds, both ends included; NaN lies in none.
  struct ClosedRange {
    double lowerBound;
    double upperBound;
    constexpr bool contains(double seconds) const { return seconds >= lowerBound && seconds <= upperBound; }
  };
  static constexpr ClosedRange permittedTTL{1.0, 300.0};
  static constexpr ClosedRange permittedClockSkew{0.0, 5.0};

  double ttl = 0;
  double maximumClockSkew = 0;

  // ttl within 1…300 and maximumClockSkew within 0…5, both ends included; NaN is in neither range.
  bool isStructurallyValid() const;

  friend bool operator==(const AccountExecutionFreshnessPolicy&, const AccountExecutionFreshnessPolicy&) = default;
};

// The plays, per product, that a read for a submission must deliver, and their freshness.
struct AccountExecutionFactsRequirements {
  std::map<ProductID, std::set<PlayID>> playsByProduct;
  AccountExecutionFreshnessPolicy freshness;

  // The contract and the freshness are structurally valid, at least one product is required, every
  // required product has at least one play, and every required play is one the contract expects.
  bool isValid(const AccountPlatformFactsContract& contract) const;

  friend bool operator==(const AccountExecutionFactsRequirements&,
                         const AccountExecutionFactsRequirements&) = default;
};

}  // namespace orv::foundation
