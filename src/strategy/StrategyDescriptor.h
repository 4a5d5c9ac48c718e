#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Error.h"
#include "kit/Json.h"

namespace orv::strategy {

// A descriptor built with contract version 0; code() is "invalidContractVersion", with no message.
class StrategyDescriptorError : public kit::Error {
 public:
  StrategyDescriptorError();
};

// How a plan source introduces itself: the strategy it speaks for, the version of the plan contract
// it follows (at least 1; every source of this program follows 1), its name and the products it can
// plan for.
class StrategyDescriptor {
 public:
  // Throws StrategyDescriptorError when contractVersion is 0.
  StrategyDescriptor(foundation::StrategyID strategyID, std::uint64_t contractVersion, std::string displayName,
                     std::set<foundation::ProductID> supportedProducts);

  const foundation::StrategyID& strategyID() const noexcept { return strategyID_; }
  std::uint64_t contractVersion() const noexcept { return contractVersion_; }
  const std::string& displayName() const noexcept { return displayName_; }
  const std::set<foundation::ProductID>& supportedProducts() const noexcept { return supportedProducts_; }

  friend bool operator==(const StrategyDescriptor&, const StrategyDescriptor&) = default;

 private:
  foundation::StrategyID strategyID_;
  std::uint64_t contractVersion_;
  std::string displayName_;
  std::set<foundation::ProductID> supportedProducts_;
};

// {"strategyID", "contractVersion", "displayName", "supportedProducts": [strings]}, every key
// required. Reading collapses repeated products and refuses contract version 0 as corrupt data.
kit::json::Value toJson(const StrategyDescriptor& descriptor);
StrategyDescriptor fromJson(const kit::json::Value& json, kit::json::Tag<StrategyDescriptor>);

}  // namespace orv::strategy
