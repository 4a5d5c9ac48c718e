#pragma once

#include <string>

#include "kit/Json.h"

namespace orv::config {

// What the user sets for one betting-platform account in the account form. Texts are kept exactly as
// the form delivers them; only validate() checks anything (the share, the login account, the login
// address), and it changes nothing.
struct V3LocalAccountSettings {
  std::string loginURL{};              // empty: none given
  std::string loginAccount{};
  std::string share = "10";          // in tenths, 0.5 to 10
  bool showInSidebar = true;
  std::string oddsSource = "预设赔率";
  std::string oddsCheck = "不进行核对";
  std::string preparation = "封盘准备";
  std::string closeBeforeSeconds{};
  std::string minimumActualQuota = "1000";
  std::string rounding = "向上去整";

  // Throws invalidValue when the share is not decimal text from 0.5 to 10, the login account has more
  // than 256 characters, or the login address has more than 4096 characters or is not empty and not
  // an https address with a host and without user or password. Any text that is not well-formed
  // UTF-8 is refused as well, since it could never be stored.
  void validate() const;

  friend bool operator==(const V3LocalAccountSettings&, const V3LocalAccountSettings&) = default;
};

// All ten keys, written and required; reading does not validate.
kit::json::Value toJson(const V3LocalAccountSettings& settings);
void fromJson(const kit::json::Value& value, V3LocalAccountSettings& settings);

}  // namespace orv::config
