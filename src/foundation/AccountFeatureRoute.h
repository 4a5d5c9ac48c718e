#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/AccountConfigurationRevision.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/Hashing.h"
#include "kit/Json.h"

namespace orv::foundation {

// The generation of an account's browser session; above zero, a new session gets a higher one.
class AccountBrowserGeneration {
 public:
  static std::optional<AccountBrowserGeneration> make(std::uint64_t rawValue);
  // Throws AccountFeatureContractError (invalidBrowserGeneration carrying the value) for 0.
  static AccountBrowserGeneration validating(std::uint64_t rawValue);

  std::uint64_t rawValue() const noexcept { return rawValue_; }

  friend bool operator==(const AccountBrowserGeneration&, const AccountBrowserGeneration&) = default;
  friend std::strong_ordering operator<=>(const AccountBrowserGeneration&,
                                          const AccountBrowserGeneration&) = default;

 private:
  explicit AccountBrowserGeneration(std::uint64_t rawValue) : rawValue_(rawValue) {}
  std::uint64_t rawValue_;
};

// JSON: a bare unsigned integer; 0 is dataCorrupted "浏览器会话代次必须大于零".
kit::json::Value toJson(const AccountBrowserGeneration& generation);
AccountBrowserGeneration fromJson(const kit::json::Value& value, kit::json::Tag<AccountBrowserGeneration>);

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
struct std::hash<orv::foundation::AccountBrowserGeneration> {
  std::size_t operator()(const orv::foundation::AccountBrowserGeneration& g) const noexcept {
    return std::hash<std::uint64_t>{}(g.rawValue());
  }
};

template <>
struct std::hash<orv::foundation::AccountFeatureRoute> {
  std::size_t operator()(const orv::foundation::AccountFeatureRoute& route) const noexcept {
    return orv::foundation::combinedHash(route.accountInstanceID, route.configurationRevision,
                                         route.browserGeneration);
  }
};
