#pragma once

// The captured API configuration document of one account instance, schema "orvane28.account-api.v1",
// and the small values its queries return.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/AccountCapturedInformation.h"
#include "capture/AccountCapturedOddsContract.h"
#include "capture/AccountCapturedRealtimeContract.h"
#include "capture/AccountCapturedSubmissionContract.h"
#include "foundation/AccountInstanceID.h"

namespace orv::capture {

using EndpointPaths = std::map<std::string, std::vector<std::string>>;

struct AccountCapturedAPIConfigurationSnapshot {
  static constexpr std::string_view schemaValue = "orvane28.account-api.v1";

  std::string schema;
  std::string accountInstanceID;
  std::optional<std::string> platformAccountFingerprint;
  std::string approvedOrigin;
  EndpointPaths endpointPaths;
  std::optional<AccountCapturedInformation> accountInformation;
  std::optional<std::uint64_t> informationRevision;
  std::optional<kit::Instant> informationUpdatedAt;
  std::optional<bool> informationAutoRefreshOnLogin;
  std::optional<kit::Instant> informationRefreshFailedAt;
  std::optional<std::int64_t> informationParserVersion;
  std::optional<std::map<std::string, AccountCapturedInformationContract>> informationRequestContracts;
  std::optional<std::map<std::string, AccountCapturedRealtimeContract>> realtimeRequestContracts;
  std::optional<std::map<std::string, AccountCapturedOddsContract>> oddsRequestContracts;
  std::optional<std::map<std::string, AccountCapturedSubmissionContract>> submissionRequestContracts;
  std::optional<AccountCapturedUnsettledContract> unsettledRequestContract;
  kit::Instant updatedAt;

  friend bool operator==(const AccountCapturedAPIConfigurationSnapshot&,
                         const AccountCapturedAPIConfigurationSnapshot&) = default;
};

kit::json::Value toJson(const AccountCapturedAPIConfigurationSnapshot& snapshot);
void fromJson(const kit::json::Value& value, AccountCapturedAPIConfigurationSnapshot& snapshot);

namespace document {
// Pretty-printed, keys sorted at every level, dates with whole seconds.
std::string encode(const AccountCapturedAPIConfigurationSnapshot& snapshot);
// The strict reader; throws kit::json::Error.
AccountCapturedAPIConfigurationSnapshot decode(std::string_view text);
}  // namespace document

struct AccountInformationRuntimeSnapshot {
  foundation::AccountInstanceID accountID;
  std::uint64_t revision = 0;
  kit::Instant updatedAt;
  AccountCapturedInformation information;
  friend bool operator==(const AccountInformationRuntimeSnapshot&, const AccountInformationRuntimeSnapshot&) = default;
};

// No complete member information with a revision and a time. No message text.
class AccountInformationRuntimeSnapshotError : public kit::Error {
 public:
  AccountInformationRuntimeSnapshotError() : kit::Error("missingOrIncomplete") {}
};

struct AccountHistoryRequestContractReadiness {
  std::optional<std::string> resultPath;
  std::vector<std::string> missingFields;
  bool isComplete() const { return missingFields.empty(); }
  friend bool operator==(const AccountHistoryRequestContractReadiness&,
                         const AccountHistoryRequestContractReadiness&) = default;
};

// The fixed field names of the site's own order and unsettled-list requests.
struct AccountNativeExecutionRequestShape {
  static constexpr std::string_view method = "POST";
  static constexpr std::string_view lotteryType = "lotteryType";
  static constexpr std::string_view betNumber = "betNum";
  static constexpr std::string_view prompt = "prompt";
  static constexpr std::string_view market = "gt";
  static constexpr std::string_view unsettledInstall = "installNo";
  static constexpr std::string_view unsettledRows = "rows";
  static constexpr std::string_view unsettledStartIndex = "startIndex";
  static constexpr std::string_view unsettledSort = "sort";

  enum class BetField { amount, keyCode, odds };
  // "Amount", "KeyCode", "Odds".
  static std::string_view rawValue(BetField field);
  static std::optional<BetField> makeBetField(std::string_view rawValue);
  // "betdata[<index>][<field>]".
  static std::string betField(std::int64_t index, BetField field);
};

}  // namespace orv::capture
