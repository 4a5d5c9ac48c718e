#pragma once

// The site's draw-history request as a replayable contract, with strict safety rules on every name
// and value, and the built-in template of the platform's history interface.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/AccountCapturedRealtimeContract.h"
#include "kit/Instant.h"

namespace orv::capture {

struct AccountHistoryRequestContract {
  static constexpr std::string_view defaultPageParameter = "start";
  static constexpr std::string_view defaultPageSizeParameter = "rows";
  static constexpr std::int64_t defaultPageSize = 1000;
  static constexpr std::int64_t maximumPageSize = 5000;
  static constexpr std::size_t maximumParameterCount = 32;
  static constexpr std::string_view platformResultPath = "/ResultHistory/Lotteryresult";
  static constexpr std::string_view platformLotteryParameterName = "lotterytype";

  std::string apiMethod;
  std::string resultPath;
  StringMap queryParameters;
  StringMap formParameters;
  std::string dateParameter;
  std::string pageParameter;
  std::string pageSizeParameter;
  std::int64_t pageSize = 0;
  std::vector<std::string> recordsPath;
  std::string fieldPeriod;
  std::string fieldTime;
  std::string fieldResult;
  std::string fieldResultSeparator;
  std::string fieldStatus;
  std::string openStatusValue;
  std::optional<kit::Instant> observedRequestAt;
  std::optional<kit::Instant> observedResponseAt;

  std::vector<std::string> missingFields() const;
  bool isComplete() const { return missingFields().empty(); }
  AccountHistoryRequestContract sanitized() const;

  static StringMap platformFormParameters();
  static AccountHistoryRequestContract platformTemplate(
      AccountRealtimeLotteryType lotteryType = AccountRealtimeLotteryType::orvane20);

  static bool isSupportedMethod(std::string_view method);
  static bool isSafePath(std::string_view path);
  static bool isSensitiveKey(std::string_view key);
  static bool isSafeParameterKey(std::string_view key);
  static bool isSafeParameterValue(std::string_view value);
  static bool isSafeFieldName(std::string_view name);
  static StringMap sanitizeParameters(const StringMap& parameters);

  friend bool operator==(const AccountHistoryRequestContract&, const AccountHistoryRequestContract&) = default;
};

kit::json::Value toJson(const AccountHistoryRequestContract& contract);
void fromJson(const kit::json::Value& value, AccountHistoryRequestContract& contract);

}  // namespace orv::capture
