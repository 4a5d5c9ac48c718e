#pragma once

// Turns the payload of one capture observation message into the replayable contracts it carries.
// Trusts nothing in the message: every text of a request is at most 512 bytes, every parameter value
// must be text, and every contract returned has passed its own completeness rules. Never throws.

#include <optional>
#include <string_view>

#include "capture/AccountCapturedInformation.h"
#include "capture/AccountCapturedOddsContract.h"
#include "capture/AccountCapturedRealtimeContract.h"
#include "capture/AccountCapturedSubmissionContract.h"
#include "kit/Json.h"

namespace orv::capture {

struct AccountCapturedContractDecoder {
  static constexpr std::size_t maximumTextBytes = 512;
  // Largest message text read, and its deepest nesting.
  static constexpr std::size_t maximumMessageBytes = 262144;
  static constexpr std::size_t maximumMessageDepth = 64;

  static std::optional<AccountCapturedRealtimeContract> realtimeContract(const kit::json::Value& payload);
  static std::optional<AccountCapturedOddsContract> oddsContract(const kit::json::Value& payload);
  static std::optional<AccountCapturedInformationContract> informationContract(const kit::json::Value& payload,
                                                                               kit::Instant observedAt);
  static std::optional<AccountCapturedSubmissionContract> submissionContract(const kit::json::Value& payload);
  static std::optional<AccountCapturedUnsettledContract> unsettledContract(const kit::json::Value& payload);

  // The `payload` object of a bridge message given as JSON text: nothing for text over the size or
  // depth limit, text that is not JSON, a message that is not an object or a payload that is not one.
  static std::optional<kit::json::Value> payloadOfMessage(std::string_view messageJson);

  static std::optional<std::string> string(const kit::json::Value* value);
  static std::optional<StringMap> stringDictionary(const kit::json::Value* value);
  static std::optional<AccountCapturedRequestContract> requestContract(const kit::json::Value& shape,
                                                                       const kit::json::Value& payload);
  static std::optional<AccountCapturedSubmissionResponseEvidence> submissionResponseEvidence(
      const kit::json::Value& payload);
};

}  // namespace orv::capture
