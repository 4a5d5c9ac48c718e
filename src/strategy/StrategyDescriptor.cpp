#include "strategy/StrategyDescriptor.h"

#include <utility>
#include <vector>

namespace orv::strategy {

StrategyDescriptorError::StrategyDescriptorError() : kit::Error("invalidContractVersion") {}

StrategyDescriptor::StrategyDescriptor(foundation::StrategyID strategyID, std::uint64_t contractVersion,
                                       std::string displayName, std::set<foundation::ProductID> supportedProducts)
    : strategyID_(strategyID),
      contractVersion_(contractVersion),
      displayName_(std::move(displayName)),
      supportedProducts_(std::move(supportedProducts)) {
  if (contractVersion_ == 0) throw StrategyDescriptorError();
}

kit::json::Value toJson(const StrategyDescriptor& descriptor) {
  const std::vector<foundation::ProductID> products(descriptor.supportedProducts().begin(),
                                                    descriptor.supportedProducts().end());
  return kit::json::ObjectWriter()
      .field("strategyID", descriptor.strategyID())
      .field("contractVersion", descriptor.contractVersion())
      .field("displayName", descriptor.displayName())
      .field("supportedProducts", products)
      .take();
}

StrategyDescriptor fromJson(const kit::json::Value& json, kit::json::Tag<StrategyDescriptor>) {
  const kit::json::ObjectReader reader(json);
  auto strategyID = reader.required<foundation::StrategyID>("strategyID");
  const auto contractVersion = reader.required<std::uint64_t>("contractVersion");
  if (contractVersion == 0) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "contractVersion", "contract version 0 is below 1");
  }
  auto displayName = reader.required<std::string>("displayName");
  const auto products = reader.required<std::vector<foundation::ProductID>>("supportedProducts");
  return StrategyDescriptor(strategyID, contractVersion, std::move(displayName),
                            std::set<foundation::ProductID>(products.begin(), products.end()));
}

}  // namespace orv::strategy
