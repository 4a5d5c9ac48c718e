#include "foundation/AccountFeatureRoute.h"

#include "foundation/AccountFeatureContractError.h"

namespace orv::foundation {

void AccountBrowserGenerationKind::throwZero() {
  throw AccountFeatureContractError(AccountFeatureContractError::InvalidBrowserGeneration{0});
}

kit::json::Value toJson(const AccountFeatureRoute& route) {
  return kit::json::ObjectWriter()
      .field("accountInstanceID", route.accountInstanceID)
      .field("configurationRevision", route.configurationRevision)
      .field("browserGeneration", route.browserGeneration)
      .take();
}

AccountFeatureRoute fromJson(const kit::json::Value& value, kit::json::Tag<AccountFeatureRoute>) {
  const kit::json::ObjectReader reader(value);
  const auto revision =
      AccountConfigurationRevision::make(reader.required<std::uint64_t>("configurationRevision"));
  const auto generation = AccountBrowserGeneration::make(reader.required<std::uint64_t>("browserGeneration"));
  if (!revision || !generation) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "账号路由配置版本与浏览器代次必须大于零");
  }
  return AccountFeatureRoute{reader.required<AccountInstanceID>("accountInstanceID"), *revision, *generation};
}

}  // namespace orv::foundation
