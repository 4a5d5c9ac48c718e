#pragma once

// Realtime read contracts: the replayable requests of the account query and the current-period
// query, their read-only gate, the built-in defaults of the site's fixed addresses, and the reasons
// of a realtime read shown to the user.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "capture/AccountCaptureObservation.h"
#include "capture/AccountCapturedRequestContract.h"

namespace orv::capture {

enum class AccountRealtimeLotteryType { orvane20, orvaneDisk };

struct AccountRealtimeLotteryTypes {
  static constexpr std::string_view parameterName = "lotteryType";
  static constexpr std::array<AccountRealtimeLotteryType, 2> allCases = {AccountRealtimeLotteryType::orvane20,
                                                                         AccountRealtimeLotteryType::orvaneDisk};
  // "AFN282", "AFN28WEB".
  static std::string_view rawValue(AccountRealtimeLotteryType type);
  static std::optional<AccountRealtimeLotteryType> make(std::string_view rawValue);
  // "lotterytype" or "lottery_type" in any letter case, nothing trimmed.
  static bool isLotteryParameterName(std::string_view key);
  // One of the codes in any letter case, nothing trimmed.
  static bool isLotteryCode(std::string_view value);
};

enum class AccountRealtimeReadEndpoint { queryResult, currentInstall };

struct AccountRealtimeReadEndpoints {
  static constexpr std::array<AccountRealtimeReadEndpoint, 2> allCases = {AccountRealtimeReadEndpoint::queryResult,
                                                                          AccountRealtimeReadEndpoint::currentInstall};
  static std::string_view rawValue(AccountRealtimeReadEndpoint endpoint);
  static std::optional<AccountRealtimeReadEndpoint> make(std::string_view rawValue);
  static std::optional<AccountRealtimeReadEndpoint> make(AccountCaptureEndpoint endpoint);
  static std::string_view platformPath(AccountRealtimeReadEndpoint endpoint);
  static std::string_view displayName(AccountRealtimeReadEndpoint endpoint);
};

struct AccountRealtimeReadOnlyGate {
  static constexpr std::array<std::string_view, 8> forbiddenPathFragments = {
      "confirmbet", "taketicket", "placeorder", "submit", "cancelbet", "deletebet", "betting/add", "placebet/bet"};
  static bool isReadOnly(std::string_view path, std::string_view method);
  static bool isOddsReadOnly(std::string_view path, std::string_view method);
};

struct AccountCapturedRealtimeContract {
  static constexpr std::size_t maximumQueryParameterCount = 16;

  AccountRealtimeReadEndpoint endpoint;
  AccountCapturedRequestContract request;

  bool isComplete() const;
  // Lottery parameters dropped, the method (GET when none) upper-cased, no form; nothing unless complete.
  static std::optional<AccountCapturedRealtimeContract> captured(AccountRealtimeReadEndpoint endpoint,
                                                                 std::string path,
                                                                 std::optional<std::string> method,
                                                                 const StringMap& queryParameters);
  static AccountCapturedRealtimeContract platformDefault(AccountRealtimeReadEndpoint endpoint);

  friend bool operator==(const AccountCapturedRealtimeContract&, const AccountCapturedRealtimeContract&) = default;
};

kit::json::Value toJson(const AccountCapturedRealtimeContract& contract);
AccountCapturedRealtimeContract fromJson(const kit::json::Value& value, kit::json::Tag<AccountCapturedRealtimeContract>);

enum class AccountRealtimeReadReasonCode {
  ok,
  notHTTPS,
  crossOrigin,
  invalidEndpoint,
  httpError,
  timeout,
  transportFailed,
  aborted,
  scriptFailed,
  notJSON,
  stateRejected,
  fieldMissing,
  evaluationFailed,
};

struct AccountRealtimeReadReasonCodes {
  static std::string_view rawValue(AccountRealtimeReadReasonCode code);
  static std::optional<AccountRealtimeReadReasonCode> make(std::string_view rawValue);
  static std::string_view explanation(AccountRealtimeReadReasonCode code);
};

struct AccountRealtimeReadDiagnosis {
  AccountRealtimeReadReasonCode accountReason;
  AccountRealtimeReadReasonCode currentReason;
  std::set<AccountRealtimeReadEndpoint> capturedContractEndpoints;

  bool isFullyReadable() const;
  std::optional<std::string> failureNote() const;

  friend bool operator==(const AccountRealtimeReadDiagnosis&, const AccountRealtimeReadDiagnosis&) = default;
};

}  // namespace orv::capture
