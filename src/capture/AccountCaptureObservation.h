#pragma once

// What one captured piece of a betting-site page says: its source, the endpoint it concerns, its
// sanitised address, the account facts and odds read from it, and the request shape seen with it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "capture/CaptureCodec.h"
#include "foundation/AccountFeatureRoute.h"
#include "foundation/AccountFeatureStatus.h"
#include "foundation/AccountRealtimeStore.h"
#include "foundation/LotteryProduct.h"
#include "foundation/RawValueEnum.h"
#include "kit/Error.h"
#include "kit/Instant.h"

namespace orv::capture {

enum class AccountCaptureSourceKind { networkRequest, networkResponse, accountFields, pageNavigation };

// The site's endpoints that capture knows, in their fixed order; the raw value is the case name.
enum class AccountCaptureEndpoint {
  accountFields,
  loadData,
  refreshOdds,
  currentInstall,
  queryResult,
  uncheckBetList,
  uncheckPage,
  todaySettled,
  reportQuery,
  accountInformation,
  historyResult,
  confirmBet,
  takeTicket,
  logout,
};

inline constexpr std::array<AccountCaptureEndpoint, 14> kAllCaptureEndpoints = {
    AccountCaptureEndpoint::accountFields,  AccountCaptureEndpoint::loadData,
    AccountCaptureEndpoint::refreshOdds,    AccountCaptureEndpoint::currentInstall,
    AccountCaptureEndpoint::queryResult,    AccountCaptureEndpoint::uncheckBetList,
    AccountCaptureEndpoint::uncheckPage,    AccountCaptureEndpoint::todaySettled,
    AccountCaptureEndpoint::reportQuery,    AccountCaptureEndpoint::accountInformation,
    AccountCaptureEndpoint::historyResult,  AccountCaptureEndpoint::confirmBet,
    AccountCaptureEndpoint::takeTicket,     AccountCaptureEndpoint::logout};

// The endpoints whose requests become replayable read contracts.
inline constexpr std::array<AccountCaptureEndpoint, 3> kReplayableContractEndpoints = {
    AccountCaptureEndpoint::historyResult, AccountCaptureEndpoint::queryResult,
    AccountCaptureEndpoint::currentInstall};

enum class AccountCaptureRejectionReason { staleRoute, sequenceRejected, expired, fromFuture, duplicate, normalizationRejected };

}  // namespace orv::capture

namespace orv::foundation {
template <>
struct RawValues<capture::AccountCaptureSourceKind> {
  using E = capture::AccountCaptureSourceKind;
  static constexpr RawValueTable<E, 4> table{{{{E::networkRequest, "network_request"},
                                                {E::networkResponse, "network_response"},
                                                {E::accountFields, "account_fields"},
                                                {E::pageNavigation, "page_navigation"}}},
                                              "AccountCaptureSourceKind"};
};
template <>
struct RawValues<capture::AccountCaptureEndpoint> {
  using E = capture::AccountCaptureEndpoint;
  static constexpr RawValueTable<E, 14> table{{{{E::accountFields, "accountFields"},
                                                 {E::loadData, "loadData"},
                                                 {E::refreshOdds, "refreshOdds"},
                                                 {E::currentInstall, "currentInstall"},
                                                 {E::queryResult, "queryResult"},
                                                 {E::uncheckBetList, "uncheckBetList"},
                                                 {E::uncheckPage, "uncheckPage"},
                                                 {E::todaySettled, "todaySettled"},
                                                 {E::reportQuery, "reportQuery"},
                                                 {E::accountInformation, "accountInformation"},
                                                 {E::historyResult, "historyResult"},
                                                 {E::confirmBet, "confirmBet"},
                                                 {E::takeTicket, "takeTicket"},
                                                 {E::logout, "logout"}}},
                                               "AccountCaptureEndpoint"};
};
template <>
struct RawValues<capture::AccountCaptureRejectionReason> {
  using E = capture::AccountCaptureRejectionReason;
  static constexpr RawValueTable<E, 6> table{{{{E::staleRoute, "staleRoute"},
                                                {E::sequenceRejected, "sequenceRejected"},
                                                {E::expired, "expired"},
                                                {E::fromFuture, "fromFuture"},
                                                {E::duplicate, "duplicate"},
                                                {E::normalizationRejected, "normalizationRejected"}}},
                                              "AccountCaptureRejectionReason"};
};
}  // namespace orv::foundation

namespace orv::capture {

using foundation::parseRawValue;
using foundation::toString;

// JSON: the raw value; another string is dataCorrupted.
inline kit::json::Value toJson(AccountCaptureSourceKind kind) { return foundation::toJson(kind); }
inline void fromJson(const kit::json::Value& value, AccountCaptureSourceKind& kind) {
  kind = foundation::RawValues<AccountCaptureSourceKind>::table.decode(value);
}
inline kit::json::Value toJson(AccountCaptureEndpoint endpoint) { return foundation::toJson(endpoint); }
inline void fromJson(const kit::json::Value& value, AccountCaptureEndpoint& endpoint) {
  endpoint = foundation::RawValues<AccountCaptureEndpoint>::table.decode(value);
}

// A capture stage's failure: one case of AccountAPICaptureError and no message text.
class AccountAPICaptureFailure : public kit::Error {
 public:
  explicit AccountAPICaptureFailure(foundation::AccountAPICaptureError error)
      : kit::Error(std::string(foundation::toString(error))), error_(error) {}
  foundation::AccountAPICaptureError error() const noexcept { return error_; }

 private:
  foundation::AccountAPICaptureError error_;
};

struct AccountCaptureSanitizedURL {
  std::string origin;
  std::string path;
  friend bool operator==(const AccountCaptureSanitizedURL&, const AccountCaptureSanitizedURL&) = default;
};

struct AccountCaptureFields {
  std::optional<std::string> memberAccount;
  std::optional<std::string> marketType;
  std::optional<std::string> balance;
  std::optional<std::string> currentPeriod;
  std::optional<std::string> unsettledAmount;
  std::optional<std::int64_t> closeCountdown;
  std::optional<std::string> todayProfit;
  std::optional<std::int64_t> drawCountdown;

  bool isEmpty() const noexcept {
    return !memberAccount && !marketType && !balance && !currentPeriod && !unsettledAmount && !closeCountdown &&
           !todayProfit && !drawCountdown;
  }
  friend bool operator==(const AccountCaptureFields&, const AccountCaptureFields&) = default;
};

struct AccountCaptureOddsQuote {
  std::string playCode;
  std::string value;
  friend bool operator==(const AccountCaptureOddsQuote&, const AccountCaptureOddsQuote&) = default;
};

// The shape of one observed request, as an observation carries it. Not coded as JSON.
struct AccountHistoryContractObservation {
  std::optional<std::string> method;
  StringMap queryParameters;
  StringMap formParameters;
  std::vector<std::string> recordsPath;
  std::vector<std::string> recordKeys;

  bool isEmpty() const noexcept {
    return !method && queryParameters.empty() && formParameters.empty() && recordsPath.empty() && recordKeys.empty();
  }
  friend bool operator==(const AccountHistoryContractObservation&, const AccountHistoryContractObservation&) = default;
};

struct AccountCaptureObservation {
  foundation::AccountFeatureRoute route;
  foundation::AccountRealtimeSequence sequence;
  kit::Instant observedAt;
  AccountCaptureSourceKind sourceKind;
  AccountCaptureEndpoint endpoint;
  AccountCaptureSanitizedURL url;
  std::optional<std::int64_t> statusCode;
  std::optional<foundation::LotteryProduct> lotteryProduct;
  AccountCaptureFields fields;
  std::vector<AccountCaptureOddsQuote> odds;
  std::optional<AccountHistoryContractObservation> historyContract;
  std::optional<std::string> playGroup;

  friend bool operator==(const AccountCaptureObservation&, const AccountCaptureObservation&) = default;
};

struct AccountCaptureSourceEvent {
  std::variant<AccountCaptureObservation, foundation::AccountAPICaptureError> value;
  friend bool operator==(const AccountCaptureSourceEvent&, const AccountCaptureSourceEvent&) = default;
};

struct AccountCaptureProcessingMetrics {
  std::int64_t acceptedCount = 0;
  std::int64_t duplicateCount = 0;
  std::int64_t rejectedCount = 0;
  std::optional<AccountCaptureRejectionReason> lastRejection;
  friend bool operator==(const AccountCaptureProcessingMetrics&, const AccountCaptureProcessingMetrics&) = default;
};

}  // namespace orv::capture
