#include "foundation/AccountConfiguration.h"

namespace orv::foundation {

kit::json::Value toJson(const AccountConfiguration& configuration) {
  return kit::json::ObjectWriter()
      .field("name", configuration.name)
      .field("instanceID", configuration.instanceID)
      .field("actualShare", configuration.actualShare)
      .field("archived", configuration.archived)
      .field("distributionDisabled", configuration.distributionDisabled)
      .field("distributionDisabledSource", configuration.distributionDisabledSource)
      .take();
}

AccountConfiguration fromJson(const kit::json::Value& value, kit::json::Tag<AccountConfiguration>) {
  const kit::json::ObjectReader reader(value);
  auto name = reader.required<std::string>("name");
  auto instanceID = reader.required<AccountInstanceID>("instanceID");
  auto actualShare = reader.required<std::string>("actualShare");
  const bool archived = reader.required<bool>("archived");
  const bool distributionDisabled = reader.required<bool>("distributionDisabled");
  const auto source = reader.optional<DistributionDisabledSource>("distributionDisabledSource");
  return AccountConfiguration{std::move(name), std::move(instanceID), std::move(actualShare),
                              archived,        distributionDisabled,  source};
}

}  // namespace orv::foundation
