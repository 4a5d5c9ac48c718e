#include "capture/AccountHistoryRequestContract.h"

#include <algorithm>
#include <array>
#include <unicode/uchar.h>

#include "kit/Text.h"

namespace orv::capture {

using capture_text::contains;
using capture_text::startsWith;

namespace {

constexpr std::array<std::string_view, 20> kSensitiveFragments = {
    "cookie", "authorization", "password", "passwd", "pwd",     "token",   "csrf",       "xsrf",
    "session", "secret",       "sign",     "apikey", "api_key", "api-key", "access_key", "auth",
    "captcha", "验证码",       "otp",      "credential"};

bool allAscii(std::string_view text, std::string_view extra) {
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

}  // namespace

bool AccountHistoryRequestContract::isSupportedMethod(std::string_view method) {
  const std::string upper = kit::text::toUpper(method);
  return upper == "GET" || upper == "POST";
}

bool AccountHistoryRequestContract::isSafePath(std::string_view path) {
  if (!startsWith(path, "/") || startsWith(path, "//")) return false;
  if (kit::text::graphemeCount(path) > 512) return false;
  for (const std::string_view part : {"?", "#", "@", ".."}) {
    if (contains(path, part)) return false;
  }
  return true;
}

bool AccountHistoryRequestContract::isSensitiveKey(std::string_view key) {
  const std::string lowered = kit::text::toLower(key);
  return std::any_of(kSensitiveFragments.begin(), kSensitiveFragments.end(),
                     [&](std::string_view fragment) { return contains(lowered, fragment); });
}

bool AccountHistoryRequestContract::isSafeParameterKey(std::string_view key) {
  return !key.empty() && key.size() <= 40 && !isSensitiveKey(key) && allAscii(key, "_-.[]");
}

bool AccountHistoryRequestContract::isSafeParameterValue(std::string_view value) {
  return value.size() <= 64 && allAscii(value, "_-.:+ ");
}

bool AccountHistoryRequestContract::isSafeFieldName(std::string_view name) {
  const auto points = kit::text::decodeUtf8(name);
  if (!points || points->empty() || kit::text::graphemeCount(name) > 64 || isSensitiveKey(name)) return false;
  return std::all_of(points->begin(), points->end(), [](char32_t c) {
    return c == U'_' || c == U'.' || u_isalpha(static_cast<UChar32>(c)) ||
           (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
  });
}

StringMap AccountHistoryRequestContract::sanitizeParameters(const StringMap& parameters) {
  StringMap out;
  if (parameters.size() > maximumParameterCount) return out;
  for (const auto& [key, value] : parameters) {
    if (isSafeParameterKey(key) && isSafeParameterValue(value)) out.emplace(key, value);
  }
  return out;
}

std::vector<std::string> AccountHistoryRequestContract::missingFields() const {
  std::vector<std::string> missing;
  if (!isSupportedMethod(apiMethod)) missing.emplace_back("api_method");
  if (!isSafePath(resultPath)) missing.emplace_back("result_path");
  if (queryParameters.empty() && formParameters.empty()) missing.emplace_back("request_parameters");
  if (!isSafeParameterKey(dateParameter)) missing.emplace_back("date_param");
  if (recordsPath.empty() || !std::all_of(recordsPath.begin(), recordsPath.end(),
                                          [](const std::string& name) { return isSafeFieldName(name); })) {
    missing.emplace_back("records_path");
  }
  if (!isSafeFieldName(fieldPeriod)) missing.emplace_back("field_period");
  if (!isSafeFieldName(fieldTime)) missing.emplace_back("field_time");
  if (!isSafeFieldName(fieldResult)) missing.emplace_back("field_result");
  return missing;
}

AccountHistoryRequestContract AccountHistoryRequestContract::sanitized() const {
  AccountHistoryRequestContract copy = *this;
  copy.apiMethod = isSupportedMethod(apiMethod) ? kit::text::toUpper(apiMethod) : "";
  copy.resultPath = isSafePath(resultPath) ? resultPath : "";
  copy.queryParameters = sanitizeParameters(queryParameters);
  copy.formParameters = sanitizeParameters(formParameters);
  copy.dateParameter = isSafeParameterKey(dateParameter) ? dateParameter : "";
  copy.pageParameter = isSafeParameterKey(pageParameter) ? pageParameter : std::string(defaultPageParameter);
  copy.pageSizeParameter =
      isSafeParameterKey(pageSizeParameter) ? pageSizeParameter : std::string(defaultPageSizeParameter);
  copy.pageSize = pageSize >= 1 && pageSize <= maximumPageSize ? pageSize : defaultPageSize;
  const bool recordsSafe = recordsPath.size() <= 8 && std::all_of(recordsPath.begin(), recordsPath.end(),
                                                                   [](const std::string& n) { return isSafeFieldName(n); });
  if (!recordsSafe) copy.recordsPath.clear();
  for (std::string* field : {&copy.fieldPeriod, &copy.fieldTime, &copy.fieldResult, &copy.fieldStatus}) {
    if (!isSafeFieldName(*field)) field->clear();
  }
  copy.fieldResultSeparator = kit::text::graphemeCount(fieldResultSeparator) == 1 ? fieldResultSeparator : ",";
  copy.openStatusValue = isSafeParameterValue(openStatusValue) ? openStatusValue : "";
  return copy;
}

StringMap AccountHistoryRequestContract::platformFormParameters() {
  return {{"start", "1"}, {"rows", "1000"}, {"query", ""}};
}

AccountHistoryRequestContract AccountHistoryRequestContract::platformTemplate(AccountRealtimeLotteryType lotteryType) {
  AccountHistoryRequestContract contract;
  contract.apiMethod = "POST";
  contract.resultPath = std::string(platformResultPath);
  contract.queryParameters = {
      {std::string(platformLotteryParameterName), std::string(AccountRealtimeLotteryTypes::rawValue(lotteryType))}};
  contract.formParameters = platformFormParameters();
  contract.dateParameter = "lotteryTime";
  contract.pageParameter = "start";
  contract.pageSizeParameter = "rows";
  contract.pageSize = 1000;
  contract.recordsPath = {"data", "Records"};
  contract.fieldPeriod = "Installments";
  contract.fieldTime = "LotteryTime";
  contract.fieldResult = "OpenResult";
  contract.fieldResultSeparator = ",";
  contract.fieldStatus = "Status";
  contract.openStatusValue = "1";
  return contract;
}

kit::json::Value toJson(const AccountHistoryRequestContract& c) {
  kit::json::ObjectWriter writer;
  writer.field("apiMethod", c.apiMethod)
      .field("resultPath", c.resultPath)
      .field("queryParameters", codec::toJson(c.queryParameters))
      .field("formParameters", codec::toJson(c.formParameters))
      .field("dateParameter", c.dateParameter)
      .field("pageParameter", c.pageParameter)
      .field("pageSizeParameter", c.pageSizeParameter)
      .field("pageSize", c.pageSize)
      .field("recordsPath", c.recordsPath)
      .field("fieldPeriod", c.fieldPeriod)
      .field("fieldTime", c.fieldTime)
      .field("fieldResult", c.fieldResult)
      .field("fieldResultSeparator", c.fieldResultSeparator)
      .field("fieldStatus", c.fieldStatus)
      .field("openStatusValue", c.openStatusValue);
  if (c.observedRequestAt) writer.field("observedRequestAt", DocumentDate{*c.observedRequestAt});
  if (c.observedResponseAt) writer.field("observedResponseAt", DocumentDate{*c.observedResponseAt});
  return writer.take();
}

void fromJson(const kit::json::Value& value, AccountHistoryRequestContract& c) {
  const kit::json::ObjectReader r(value);
  c.apiMethod = r.required<std::string>("apiMethod");
  c.resultPath = r.required<std::string>("resultPath");
  c.queryParameters = codec::requiredStringMap(r, "queryParameters");
  c.formParameters = codec::requiredStringMap(r, "formParameters");
  c.dateParameter = r.required<std::string>("dateParameter");
  c.pageParameter = r.required<std::string>("pageParameter");
  c.pageSizeParameter = r.required<std::string>("pageSizeParameter");
  c.pageSize = r.required<std::int64_t>("pageSize");
  c.recordsPath = r.required<std::vector<std::string>>("recordsPath");
  c.fieldPeriod = r.required<std::string>("fieldPeriod");
  c.fieldTime = r.required<std::string>("fieldTime");
  c.fieldResult = r.required<std::string>("fieldResult");
  c.fieldResultSeparator = r.required<std::string>("fieldResultSeparator");
  c.fieldStatus = r.required<std::string>("fieldStatus");
  c.openStatusValue = r.required<std::string>("openStatusValue");
  if (const auto at = r.optional<DocumentDate>("observedRequestAt")) c.observedRequestAt = at->instant;
  if (const auto at = r.optional<DocumentDate>("observedResponseAt")) c.observedResponseAt = at->instant;
}

}  // namespace orv::capture
