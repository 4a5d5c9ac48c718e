#pragma once

// Odds contracts of the two boards, the values that carry read odds, and the key codes a complete
// board offers.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/AccountCapturedRealtimeContract.h"
#include "kit/Instant.h"

namespace orv::capture {

enum class AccountRealtimeOddsEndpoint { mainOdds, singleOdds };

struct AccountRealtimeOddsEndpoints {
  static constexpr std::array<AccountRealtimeOddsEndpoint, 2> allCases = {AccountRealtimeOddsEndpoint::mainOdds,
                                                                          AccountRealtimeOddsEndpoint::singleOdds};
  static std::string_view rawValue(AccountRealtimeOddsEndpoint endpoint);
  static std::optional<AccountRealtimeOddsEndpoint> make(std::string_view rawValue);
  static std::string_view platformPath(AccountRealtimeOddsEndpoint endpoint);
  static StringMap platformFormParameters(AccountRealtimeOddsEndpoint endpoint);
  static std::string_view displayName(AccountRealtimeOddsEndpoint endpoint);
};

struct AccountCapturedOddsContract {
  AccountRealtimeOddsEndpoint endpoint;
  AccountCapturedRequestContract request;

  bool isComplete() const;
  static std::optional<AccountCapturedOddsContract> captured(AccountCaptureEndpoint captureEndpoint, std::string path,
                                                             std::optional<std::string> method,
                                                             const StringMap& queryParameters,
                                                             const StringMap& formParameters,
                                                             const std::optional<std::string>& playGroup);
  static AccountCapturedOddsContract platformDefault(AccountRealtimeOddsEndpoint endpoint);

  friend bool operator==(const AccountCapturedOddsContract&, const AccountCapturedOddsContract&) = default;
};

kit::json::Value toJson(const AccountCapturedOddsContract& contract);
AccountCapturedOddsContract fromJson(const kit::json::Value& value, kit::json::Tag<AccountCapturedOddsContract>);

struct AccountRealtimeOddsEntry {
  std::string keyCode;
  std::string odds;
  std::string label;
  std::string group;
  friend bool operator==(const AccountRealtimeOddsEntry&, const AccountRealtimeOddsEntry&) = default;
};

struct AccountRealtimeOddsSnapshot {
  AccountRealtimeLotteryType lotteryType;
  std::string period;
  std::vector<AccountRealtimeOddsEntry> entries;
  std::int64_t mainCount = 0;
  std::int64_t singleCount = 0;
  std::string source;
  kit::Instant observedAt;

  // Normalised code to trimmed odds text, for entries whose odds read as a number above zero; a later
  // entry of the same code wins.
  StringMap oddsByCode() const;
  // Trimmed, upper-cased; zeros between the letters and the digits removed ("HZ07" → "HZ7"), LH01 to
  // LH03 kept.
  static std::string normalizeCode(std::string_view code);

  friend bool operator==(const AccountRealtimeOddsSnapshot&, const AccountRealtimeOddsSnapshot&) = default;
};

struct AccountRealtimeOddsCatalog {
  static const std::vector<std::string>& expectedMainOdds();
  static const std::vector<std::string>& expectedSingleOdds();
};

}  // namespace orv::capture
