#include "distributor/DistributorAllocationOptions.h"

namespace orv::distributor {

kit::json::Value toJson(const DistributorExecutionValue& value) {
  return kit::json::ObjectWriter().field("odds", value.odds).field("rebate", value.rebate).take();
}

void fromJson(const kit::json::Value& json, DistributorExecutionValue& value) {
  const kit::json::ObjectReader reader(json);
  value.odds = reader.required<std::string>("odds");
  value.rebate = reader.required<std::string>("rebate");
}

}  // namespace orv::distributor
