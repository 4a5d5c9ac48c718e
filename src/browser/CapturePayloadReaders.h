#pragma once

// The readers that turn the untrusted payload of one capture message into the checked parts of an
// observation: member information, satisfied capture targets and public account values. Pure
// functions; every reader answers with no value rather than failing.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/AccountCapturedInformation.h"
#include "capture/AccountCapturedOddsContract.h"
#include "capture/AccountCapturedRealtimeContract.h"
#include "capture/AccountCapturedSubmissionContract.h"
#include "kit/Decimal.h"
#include "kit/Json.h"

namespace orv::browser {

struct CapturePayloadReaders {
  static constexpr std::size_t boundedCharacters = 160;

  // Member information of one product, all or nothing.
  static std::optional<capture::AccountCapturedInformation> capturedAccountInformation(const kit::json::Value& payload);
  // The satisfied target keys, sorted, without duplicates.
  static std::vector<std::string> targetKeys(const kit::json::Value& payload, std::string_view endpoint,
                                             const std::optional<capture::AccountCapturedInformationContract>& information,
                                             const std::optional<capture::AccountCapturedRealtimeContract>& realtime,
                                             const std::optional<capture::AccountCapturedOddsContract>& odds,
                                             const std::optional<capture::AccountCapturedSubmissionContract>& submission,
                                             const std::optional<capture::AccountCapturedUnsettledContract>& unsettled);
  static std::map<std::string, std::string> publicAccountValues(const kit::json::Value& payload);

  // "sourceKind" "network_response" with an integer "statusCode" from 200 to 299.
  static bool isSuccessfulNetworkResponse(const kit::json::Value& payload);
  // A text, trimmed, of 1 to 160 characters.
  static std::optional<std::string> boundedString(const kit::json::Value* value);
  // "," removed, then the leading decimal number; what follows it is ignored.
  static std::optional<kit::Decimal> numericValue(std::string_view text);
  // "," removed, then exactly [+-]digits within 64 bits.
  static std::optional<std::int64_t> integerValue(std::string_view text);
  // An integral JSON number within 64 bits.
  static std::optional<std::int64_t> integerNumber(const kit::json::Value* value);
};

}  // namespace orv::browser
