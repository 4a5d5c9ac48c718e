#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/AccountConnectionConfiguration.h"
#include "foundation/AccountInstanceID.h"
#include "kit/Json.h"

namespace orv::foundation {

// Why distribution to an account is switched off.
enum class DistributionDisabledSource {
  manual,     // by the user
  takeover,   // by the takeover workflow
  noBalance,  // automatically, the account has no balance left
};

inline constexpr std::array<DistributionDisabledSource, 3> kAllDistributionDisabledSources = {
    DistributionDisabledSource::manual, DistributionDisabledSource::takeover,
    DistributionDisabledSource::noBalance};

// "manual", "takeover", "no_balance".
std::string_view toString(DistributionDisabledSource source);
std::optional<DistributionDisabledSource> parseDistributionDisabledSource(std::string_view text);
kit::json::Value toJson(DistributionDisabledSource source);
void fromJson(const kit::json::Value& value, DistributionDisabledSource& source);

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
