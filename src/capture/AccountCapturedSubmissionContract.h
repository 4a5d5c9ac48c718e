#pragma once

// The order-submission and unsettled-list requests, kept as shapes: method, path and parameter names
// only, and for a submission the findings on the site's answer.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/AccountCapturedRequestContract.h"

namespace orv::capture {

struct AccountCapturedSubmissionResponseEvidence {
  bool statusOK = false;
  bool recognizedJSON = false;
  bool accepted = false;
  bool hasInstallment = false;
  std::int64_t itemCount = 0;
  bool matchesRequestItemCount = false;
  bool allItemsHaveOddNo = false;
  bool allItemsHaveOdds = false;
  bool oddNosAreUnique = false;

  bool isComplete() const;
  friend bool operator==(const AccountCapturedSubmissionResponseEvidence&,
                         const AccountCapturedSubmissionResponseEvidence&) = default;
};

kit::json::Value toJson(const AccountCapturedSubmissionResponseEvidence& evidence);
void fromJson(const kit::json::Value& value, AccountCapturedSubmissionResponseEvidence& evidence);

struct AccountCapturedSubmissionContract {
  std::string targetKey;
  std::string product;
  std::string gameplay;
  std::string method;
  std::string path;
  std::vector<std::string> queryParameterNames;
  std::vector<std::string> formParameterNames;
  std::optional<AccountCapturedSubmissionResponseEvidence> responseEvidence;

  static const std::set<std::string>& requiredTargetKeys();
  // "<product>:<gameplay>_confirmbet".
  static std::string targetKeyFor(std::string_view product, std::string_view gameplay);

  bool isComplete() const;
  static std::optional<AccountCapturedSubmissionContract> captured(
      std::string product, std::string gameplay, const AccountCapturedRequestContract& request,
      std::optional<AccountCapturedSubmissionResponseEvidence> responseEvidence);
  // For each of the seven required fields, the name under which this request sent it (the first row's).
  std::optional<StringMap> stableFormFieldTemplates() const;

  // Lower-cased, every bracketed run of digits replaced by "[]".
  static std::string normalizedIndexedField(std::string_view name);
  static bool safeFieldName(std::string_view name);
  static bool safeWritePath(std::string_view path);

  friend bool operator==(const AccountCapturedSubmissionContract&, const AccountCapturedSubmissionContract&) = default;
};

kit::json::Value toJson(const AccountCapturedSubmissionContract& contract);
void fromJson(const kit::json::Value& value, AccountCapturedSubmissionContract& contract);

struct AccountCapturedUnsettledContract {
  std::string method;
  std::string path;
  std::vector<std::string> queryParameterNames;
  std::vector<std::string> formParameterNames;

  bool isComplete() const;
  static std::optional<AccountCapturedUnsettledContract> captured(const AccountCapturedRequestContract& request);

  friend bool operator==(const AccountCapturedUnsettledContract&, const AccountCapturedUnsettledContract&) = default;
};

kit::json::Value toJson(const AccountCapturedUnsettledContract& contract);
void fromJson(const kit::json::Value& value, AccountCapturedUnsettledContract& contract);

}  // namespace orv::capture
