#include "capture/AccountCapturedSubmissionContract.h"

#include <algorithm>
#include <array>

#include "kit/Text.h"

namespace orv::capture {

using capture_text::contains;
using capture_text::startsWith;

namespace {

constexpr std::array<std::string_view, 7> kRequiredSubmissionFields = {
    "betdata[][amount]", "betdata[][keycode]", "betdata[][odds]", "lotterytype", "betnum", "prompt", "gt"};

std::vector<std::string> sortedNames(const StringMap& parameters) {
  std::vector<std::string> names;
  for (const auto& entry : parameters) names.push_back(entry.first);
  // Code-point order equals the byte order of UTF-8.
  std::sort(names.begin(), names.end());
  return names;
}

std::set<std::string> requiredFieldSet() {
  return std::set<std::string>(kRequiredSubmissionFields.begin(), kRequiredSubmissionFields.end());
}

bool pathWithoutSeparators(std::string_view path) {
  for (const std::string_view part : {"?", "#", "@", ".."}) {
    if (contains(path, part)) return false;
  }
  return true;
}

}  // namespace

bool AccountCapturedSubmissionResponseEvidence::isComplete() const {
  return statusOK && recognizedJSON && accepted && hasInstallment && matchesRequestItemCount && allItemsHaveOddNo &&
         allItemsHaveOdds && oddNosAreUnique && itemCount >= 1 && itemCount <= 256;
}

kit::json::Value toJson(const AccountCapturedSubmissionResponseEvidence& e) {
  return kit::json::ObjectWriter()
      .field("statusOK", e.statusOK)
      .field("recognizedJSON", e.recognizedJSON)
      .field("accepted", e.accepted)
      .field("hasInstallment", e.hasInstallment)
      .field("itemCount", e.itemCount)
      .field("matchesRequestItemCount", e.matchesRequestItemCount)
      .field("allItemsHaveOddNo", e.allItemsHaveOddNo)
      .field("allItemsHaveOdds", e.allItemsHaveOdds)
      .field("oddNosAreUnique", e.oddNosAreUnique)
      .take();
}

void fromJson(const kit::json::Value& value, AccountCapturedSubmissionResponseEvidence& e) {
  const kit::json::ObjectReader r(value);
  e.statusOK = r.required<bool>("statusOK");
  e.recognizedJSON = r.required<bool>("recognizedJSON");
  e.accepted = r.required<bool>("accepted");
  e.hasInstallment = r.required<bool>("hasInstallment");
  e.itemCount = r.required<std::int64_t>("itemCount");
  e.matchesRequestItemCount = r.required<bool>("matchesRequestItemCount");
  e.allItemsHaveOddNo = r.required<bool>("allItemsHaveOddNo");
  e.allItemsHaveOdds = r.required<bool>("allItemsHaveOdds");
  e.oddNosAreUnique = r.required<bool>("oddNosAreUnique");
}

const std::set<std::string>& AccountCapturedSubmissionContract::requiredTargetKeys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> out;
    for (const char* product : {"orvane20", "orvane_disk"}) {
      for (const char* board : {"main", "single"}) out.insert(targetKeyFor(product, board));
    }
    return out;
  }();
  return keys;
}

std::string AccountCapturedSubmissionContract::targetKeyFor(std::string_view product, std::string_view gameplay) {
  return std::string(product) + ":" + std::string(gameplay) + "_confirmbet";
}

std::string AccountCapturedSubmissionContract::normalizedIndexedField(std::string_view name) {
  const std::string lowered = kit::text::toLower(name);
  std::string out;
  std::size_t i = 0;
  while (i < lowered.size()) {
    if (lowered[i] == '[') {
      std::size_t j = i + 1;
      while (j < lowered.size() && lowered[j] >= '0' && lowered[j] <= '9') ++j;
      if (j > i + 1 && j < lowered.size() && lowered[j] == ']') {
        out += "[]";
        i = j + 1;
        continue;
      }
    }
    out += lowered[i];
    ++i;
  }
  return out;
}

bool AccountCapturedSubmissionContract::safeFieldName(std::string_view name) {
  if (name.empty() || name.size() > 64 || AccountCapturedContractSecrecy::isDenied(name)) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '[' || c == ']' || c == '-';
  });
}

bool AccountCapturedSubmissionContract::safeWritePath(std::string_view path) {
  if (!startsWith(path, "/") || startsWith(path, "//")) return false;
  if (!pathWithoutSeparators(path)) return false;
  if (path.size() > 512) return false;
  return contains(kit::text::toLower(path), "/placebet/confirmbet");
}

bool AccountCapturedSubmissionContract::isComplete() const {
  if (product != "orvane20" && product != "orvane_disk") return false;
  if (gameplay != "main" && gameplay != "single") return false;
  if (targetKey != targetKeyFor(product, gameplay)) return false;
  if (method != "POST") return false;
  if (!safeWritePath(path)) return false;
  if (!queryParameterNames.empty()) return false;
  if (!responseEvidence || !responseEvidence->isComplete()) return false;
  std::set<std::string> normalized;
  for (const std::string& name : formParameterNames) normalized.insert(normalizedIndexedField(name));
  if (normalized != requiredFieldSet()) return false;
  for (const std::string& name : queryParameterNames) {
    if (!safeFieldName(name)) return false;
  }
  for (const std::string& name : formParameterNames) {
    if (!safeFieldName(name)) return false;
  }
  return true;
}

std::optional<AccountCapturedSubmissionContract> AccountCapturedSubmissionContract::captured(
    std::string product, std::string gameplay, const AccountCapturedRequestContract& request,
    std::optional<AccountCapturedSubmissionResponseEvidence> responseEvidence) {
  AccountCapturedSubmissionContract contract{targetKeyFor(product, gameplay),
                                             std::move(product),
                                             std::move(gameplay),
                                             kit::text::toUpper(request.method),
                                             request.path,
                                             sortedNames(request.queryParameters),
                                             sortedNames(request.formParameters),
                                             std::move(responseEvidence)};
  if (!contract.isComplete()) return std::nullopt;
  return contract;
}

std::optional<StringMap> AccountCapturedSubmissionContract::stableFormFieldTemplates() const {
  StringMap templates;
  for (const std::string& name : formParameterNames) {
    const std::string key = normalizedIndexedField(name);
    const auto found = templates.find(key);
    if (found == templates.end() || name < found->second) templates.insert_or_assign(key, name);
  }
  std::set<std::string> keys;
  for (const auto& entry : templates) keys.insert(entry.first);
  if (keys != requiredFieldSet()) return std::nullopt;
  return templates;
}

kit::json::Value toJson(const AccountCapturedSubmissionContract& c) {
  return kit::json::ObjectWriter()
      .field("targetKey", c.targetKey)
      .field("product", c.product)
      .field("gameplay", c.gameplay)
      .field("method", c.method)
      .field("path", c.path)
      .field("queryParameterNames", c.queryParameterNames)
      .field("formParameterNames", c.formParameterNames)
      .field("responseEvidence", c.responseEvidence)
      .take();
}

void fromJson(const kit::json::Value& value, AccountCapturedSubmissionContract& c) {
  const kit::json::ObjectReader r(value);
  c.targetKey = r.required<std::string>("targetKey");
  c.product = r.required<std::string>("product");
  c.gameplay = r.required<std::string>("gameplay");
  c.method = r.required<std::string>("method");
  c.path = r.required<std::string>("path");
  c.queryParameterNames = r.required<std::vector<std::string>>("queryParameterNames");
  c.formParameterNames = r.required<std::vector<std::string>>("formParameterNames");
  c.responseEvidence = r.optional<AccountCapturedSubmissionResponseEvidence>("responseEvidence");
}

bool AccountCapturedUnsettledContract::isComplete() const {
  if (method != "POST") return false;
  if (!startsWith(path, "/") || startsWith(path, "//")) return false;
  if (!pathWithoutSeparators(path)) return false;
  if (path.size() > 512) return false;
  if (!contains(kit::text::toLower(path), "getuncheckbetlist")) return false;
  std::set<std::string> query;
  for (const std::string& name : queryParameterNames) query.insert(kit::text::toLower(name));
  if (query != std::set<std::string>{"lotterytype"}) return false;
  std::set<std::string> form;
  for (const std::string& name : formParameterNames) form.insert(kit::text::toLower(name));
  if (form != std::set<std::string>{"installno", "rows", "startindex", "sort"}) return false;
  const auto safe = [](const std::string& name) {
    return !name.empty() && name.size() <= 64 && !AccountCapturedContractSecrecy::isDenied(name);
  };
  return std::all_of(queryParameterNames.begin(), queryParameterNames.end(), safe) &&
         std::all_of(formParameterNames.begin(), formParameterNames.end(), safe);
}

std::optional<AccountCapturedUnsettledContract> AccountCapturedUnsettledContract::captured(
    const AccountCapturedRequestContract& request) {
  AccountCapturedUnsettledContract contract{kit::text::toUpper(request.method), request.path,
                                            sortedNames(request.queryParameters), sortedNames(request.formParameters)};
  if (!contract.isComplete()) return std::nullopt;
  return contract;
}

kit::json::Value toJson(const AccountCapturedUnsettledContract& c) {
  return kit::json::ObjectWriter()
      .field("method", c.method)
      .field("path", c.path)
      .field("queryParameterNames", c.queryParameterNames)
      .field("formParameterNames", c.formParameterNames)
      .take();
}

void fromJson(const kit::json::Value& value, AccountCapturedUnsettledContract& c) {
  const kit::json::ObjectReader r(value);
  c.method = r.required<std::string>("method");
  c.path = r.required<std::string>("path");
  c.queryParameterNames = r.required<std::vector<std::string>>("queryParameterNames");
  c.formParameterNames = r.required<std::vector<std::string>>("formParameterNames");
}

}  // namespace orv::capture
