#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/AccountConnectionConfiguration.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/RawValueEnum.h"
#include "kit/Json.h"

namespace orv::foundation {

// Why distribution to an account is switched off.
enum class DistributionDisabledSource {
  manual,     // by the user
  takeover,   // by the takeover workflow
  noBalance,  // automatically, the account has no balance left
};

// Stored as "manual", "takeover", "no_balance" (toString, parseRawValue, JSON a bare string).
template <>
struct RawValues<DistributionDisabledSource> {
  using E = DistributionDisabledSource;
  static constexpr RawValueTable<E, 3> table{
      {{{E::manual, "manual"}, {E::takeover, "takeover"}, {E::noBalance, "no_balance"}}},
      "DistributionDisabledSource"};
};

// The assistant core's record of one account. It checks nothing itself: the configuration authority
// validates and normalises it before it is stored.
struct AccountConfiguration {
  std::string name;
  AccountInstanceID instanceID;
  std::string actualShare;  // the actual share (成数) as text
  bool archived = false;
  bool distributionDisabled = false;
  std::optional<DistributionDisabledSource> distributionDisabledSource;
  AccountConnectionConfiguration connection = AccountConnectionConfiguration::unconfigured();

  friend bool operator==(const AccountConfiguration&, const AccountConfiguration&) = default;
};

// JSON: {"name", "instanceID", "actualShare", "archived", "distributionDisabled",
// "distributionDisabledSource"?}. The connection is never written; reading gives the unconfigured one.
kit::json::Value toJson(const AccountConfiguration& configuration);
AccountConfiguration fromJson(const kit::json::Value& value, kit::json::Tag<AccountConfiguration>);

}  // namespace orv::foundation
