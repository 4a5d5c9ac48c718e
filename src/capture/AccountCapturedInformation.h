#pragma once

// The member information of one betting-site account as its member-information page shows it, the
// trust rules every captured or re-read value must pass, and the replayable request of that page.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "capture/AccountCapturedRequestContract.h"
#include "capture/CaptureCodec.h"
#include "kit/Decimal.h"
#include "kit/Error.h"
#include "kit/Instant.h"

namespace orv::capture {

struct AccountCapturedInformation {
  struct Basic {
    std::string account;
    std::string creditType;
    std::string cashCredit;
    std::string market;
    friend bool operator==(const Basic&, const Basic&) = default;
  };
  struct LimitRow {
    std::string play;
    std::string rebate;
    std::string singleLimit;
    std::string periodLimit;
    friend bool operator==(const LimitRow&, const LimitRow&) = default;
  };
  struct Product {
    std::string product;
    std::vector<LimitRow> rows;
    friend bool operator==(const Product&, const Product&) = default;
  };

  Basic basic;
  std::vector<Product> products;

  // Products sorted by key (code-point order).
  static AccountCapturedInformation make(Basic basic, std::vector<Product> products);

  // Exactly the two product keys, each with 26 rows.
  bool isComplete() const;
  // The newer capture folded into this one, or nothing when they belong to different member accounts.
  std::optional<AccountCapturedInformation> merging(const AccountCapturedInformation& newer) const;

  friend bool operator==(const AccountCapturedInformation&, const AccountCapturedInformation&) = default;
};

kit::json::Value toJson(const AccountCapturedInformation::Basic& basic);
void fromJson(const kit::json::Value& value, AccountCapturedInformation::Basic& basic);
kit::json::Value toJson(const AccountCapturedInformation::LimitRow& row);
void fromJson(const kit::json::Value& value, AccountCapturedInformation::LimitRow& row);
kit::json::Value toJson(const AccountCapturedInformation::Product& product);
void fromJson(const kit::json::Value& value, AccountCapturedInformation::Product& product);
// Reading keeps the stored product order.
kit::json::Value toJson(const AccountCapturedInformation& information);
void fromJson(const kit::json::Value& value, AccountCapturedInformation& information);

struct AccountCapturedInformationContract {
  static constexpr std::array<std::string_view, 2> supportedProducts = {"orvane20", "orvane_disk"};

  std::string product;
  AccountCapturedRequestContract request;
  kit::Instant observedAt;

  bool isComplete() const;
  friend bool operator==(const AccountCapturedInformationContract&, const AccountCapturedInformationContract&) = default;
};

kit::json::Value toJson(const AccountCapturedInformationContract& contract);
void fromJson(const kit::json::Value& value, AccountCapturedInformationContract& contract);

struct AccountCapturedInformationValidation {
  static constexpr std::int64_t parserVersion = 2;
  static const std::vector<std::string>& expectedPlays();

  static bool isTrustworthy(const AccountCapturedInformation& information);
  static bool isTrustworthy(const AccountCapturedInformation::Basic& basic);
  static bool isTrustworthy(const AccountCapturedInformation::LimitRow& row);

  // "," removed, then an exact POSIX decimal; nothing for anything else.
  static std::optional<kit::Decimal> decimal(std::string_view text);
  // "," removed, then [+-]digits within 64 bits.
  static std::optional<std::int64_t> integer(std::string_view text);
};

enum class AccountInformationRefreshContractField {
  approvedOrigin,
  queryResultPath,
  memberInformationPath,
  memberInformationMethod,
  orvane20RequestParameters,
  orvaneDiskRequestParameters,
  memberInformationResponseMapping,
};

std::string_view toString(AccountInformationRefreshContractField field);
std::optional<AccountInformationRefreshContractField> parseAccountInformationRefreshContractField(std::string_view text);

// Re-reading member information after login failed. No message text.
class AccountInformationLoginRefreshError : public kit::Error {
 public:
  struct SavedRequestContractIncomplete {
    std::vector<AccountInformationRefreshContractField> fields;
    friend bool operator==(const SavedRequestContractIncomplete&, const SavedRequestContractIncomplete&) = default;
  };
  struct AdapterUnavailable {
    friend bool operator==(const AdapterUnavailable&, const AdapterUnavailable&) = default;
  };
  struct SavedConfigurationMissing {
    friend bool operator==(const SavedConfigurationMissing&, const SavedConfigurationMissing&) = default;
  };
  struct IncompleteInformation {
    friend bool operator==(const IncompleteInformation&, const IncompleteInformation&) = default;
  };
  using Case = std::variant<SavedRequestContractIncomplete, AdapterUnavailable, SavedConfigurationMissing,
                            IncompleteInformation>;

  explicit AccountInformationLoginRefreshError(Case value);
  const Case& value() const noexcept { return value_; }
  // The fields of the first case; both product fields for every other case.
  std::vector<AccountInformationRefreshContractField> missingFields() const;

  friend bool operator==(const AccountInformationLoginRefreshError& a, const AccountInformationLoginRefreshError& b) {
    return a.value_ == b.value_;
  }

 private:
  Case value_;
};

}  // namespace orv::capture
