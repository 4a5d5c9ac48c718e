#pragma once

#include <cstdint>
#include <functional>

#include "foundation/AccountConfigurationRevision.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/Hashing.h"
#include "foundation/PositiveNumber.h"
#include "kit/Json.h"

namespace orv::foundation {

struct AccountBrowserGenerationKind {
  static constexpr std::string_view kZeroMessage = "浏览器会话代次必须大于零";
  // AccountFeatureContractError (invalidBrowserGeneration carrying 0).
  [[noreturn]] static void throwZero();
};

// The generation of an account's browser session; above zero, a new session gets a higher one. JSON: a
// bare unsigned integer; 0 is dataCorrupted "浏览器会话代次必须大于零".
using AccountBrowserGeneration = PositiveNumber<AccountBrowserGenerationKind>;

// One live page session of one account: which account, under which configuration revision, in which
// browser generation. Results of an older configuration or session are told apart by inequality.
struct AccountFeatureRoute {
  AccountInstanceID accountInstanceID;
  AccountConfigurationRevision configurationRevision;
  AccountBrowserGeneration browserGeneration;

  friend bool operator==(const AccountFeatureRoute&, const AccountFeatureRoute&) = default;
};

// JSON: {"accountInstanceID", "configurationRevision", "browserGeneration"}, all required. Reading takes
// the two numbers first: 0 in either is dataCorrupted "账号路由配置版本与浏览器代次必须大于零".
kit::json::Value toJson(const AccountFeatureRoute& route);
AccountFeatureRoute fromJson(const kit::json::Value& value, kit::json::Tag<AccountFeatureRoute>);

}  // namespace orv::foundation

template <>
struct std::hash<orv::foundation::AccountFeatureRoute> {
  std::size_t operator()(const orv::foundation::AccountFeatureRoute& route) const noexcept {
    return orv::foundation::combinedHash(route.accountInstanceID, route.configurationRevision,
                                         route.browserGeneration);
  }
};
