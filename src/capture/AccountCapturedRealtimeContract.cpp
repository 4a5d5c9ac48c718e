#include "capture/AccountCapturedRealtimeContract.h"

#include <utility>

namespace orv::capture {

using capture_text::contains;
using capture_text::lowerAscii;
using capture_text::upperAscii;

std::string_view AccountRealtimeLotteryTypes::rawValue(AccountRealtimeLotteryType type) {
  return type == AccountRealtimeLotteryType::orvane20 ? "AFN282" : "AFN28WEB";
}

std::optional<AccountRealtimeLotteryType> AccountRealtimeLotteryTypes::make(std::string_view rawValue) {
  if (rawValue == "AFN282") return AccountRealtimeLotteryType::orvane20;
  if (rawValue == "AFN28WEB") return AccountRealtimeLotteryType::orvaneDisk;
  return std::nullopt;
}

bool AccountRealtimeLotteryTypes::isLotteryParameterName(std::string_view key) {
  const std::string lowered = lowerAscii(key);
  return lowered == "lotterytype" || lowered == "lottery_type";
}

bool AccountRealtimeLotteryTypes::isLotteryCode(std::string_view value) {
  const std::string upper = upperAscii(value);
  return upper == "AFN282" || upper == "AFN28WEB";
}

std::string_view AccountRealtimeReadEndpoints::rawValue(AccountRealtimeReadEndpoint endpoint) {
  return endpoint == AccountRealtimeReadEndpoint::queryResult ? "queryResult" : "currentInstall";
}

std::optional<AccountRealtimeReadEndpoint> AccountRealtimeReadEndpoints::make(std::string_view rawValue) {
  if (rawValue == "queryResult") return AccountRealtimeReadEndpoint::queryResult;
  if (rawValue == "currentInstall") return AccountRealtimeReadEndpoint::currentInstall;
  return std::nullopt;
}

std::optional<AccountRealtimeReadEndpoint> AccountRealtimeReadEndpoints::make(AccountCaptureEndpoint endpoint) {
  if (endpoint == AccountCaptureEndpoint::queryResult) return AccountRealtimeReadEndpoint::queryResult;
  if (endpoint == AccountCaptureEndpoint::currentInstall) return AccountRealtimeReadEndpoint::currentInstall;
  return std::nullopt;
}

std::string_view AccountRealtimeReadEndpoints::platformPath(AccountRealtimeReadEndpoint endpoint) {
  return endpoint == AccountRealtimeReadEndpoint::queryResult ? "/PlaceBet/QueryResult" : "/PlaceBet/GetCurrentInstall";
}

std::string_view AccountRealtimeReadEndpoints::displayName(AccountRealtimeReadEndpoint endpoint) {
  return endpoint == AccountRealtimeReadEndpoint::queryResult ? "账号查询接口" : "当前期号接口";
}

namespace {

bool holdsForbiddenFragment(const std::string& loweredPath) {
  for (const std::string_view fragment : AccountRealtimeReadOnlyGate::forbiddenPathFragments) {
    if (contains(loweredPath, fragment)) return true;
  }
  return false;
}

bool withoutLotteryEntries(const StringMap& parameters) {
  for (const auto& [key, value] : parameters) {
    if (AccountRealtimeLotteryTypes::isLotteryParameterName(key) || AccountRealtimeLotteryTypes::isLotteryCode(value)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool AccountRealtimeReadOnlyGate::isReadOnly(std::string_view path, std::string_view method) {
  const std::string upper = upperAscii(method);
  if (upper != "GET" && upper != "POST") return false;
  const std::string lowered = lowerAscii(path);
  if (!contains(lowered, "/placebet/queryresult") && !contains(lowered, "/placebet/getcurrentinstall")) return false;
  return !holdsForbiddenFragment(lowered);
}

bool AccountRealtimeReadOnlyGate::isOddsReadOnly(std::string_view path, std::string_view method) {
  const std::string upper = upperAscii(method);
  if (upper != "GET" && upper != "POST") return false;
  const std::string lowered = lowerAscii(path);
  if (!contains(lowered, "loaddata") && !contains(lowered, "refreshodds")) return false;
  return !holdsForbiddenFragment(lowered);
}

bool AccountCapturedRealtimeContract::isComplete() const {
  return request.isValid() && request.formParameters.empty() &&
         request.queryParameters.size() <= maximumQueryParameterCount && withoutLotteryEntries(request.queryParameters) &&
         AccountRealtimeReadOnlyGate::isReadOnly(request.path, request.method);
}

std::optional<AccountCapturedRealtimeContract> AccountCapturedRealtimeContract::captured(
    AccountRealtimeReadEndpoint endpoint, std::string path, std::optional<std::string> method,
    const StringMap& queryParameters) {
  StringMap query;
  for (const auto& [key, value] : queryParameters) {
    if (!AccountRealtimeLotteryTypes::isLotteryParameterName(key)) query.emplace(key, value);
  }
  AccountCapturedRealtimeContract contract{
      endpoint, AccountCapturedRequestContract{upperAscii(method.value_or("GET")), std::move(path), std::move(query), {}}};
  if (!contract.isComplete()) return std::nullopt;
  return contract;
}

AccountCapturedRealtimeContract AccountCapturedRealtimeContract::platformDefault(AccountRealtimeReadEndpoint endpoint) {
  return {endpoint,
          AccountCapturedRequestContract{"GET", std::string(AccountRealtimeReadEndpoints::platformPath(endpoint)), {}, {}}};
}

kit::json::Value toJson(const AccountCapturedRealtimeContract& contract) {
  return kit::json::ObjectWriter()
      .field("endpoint", AccountRealtimeReadEndpoints::rawValue(contract.endpoint))
      .field("request", contract.request)
      .take();
}

AccountCapturedRealtimeContract fromJson(const kit::json::Value& value, kit::json::Tag<AccountCapturedRealtimeContract>) {
  const kit::json::ObjectReader reader(value);
  const auto raw = reader.required<std::string>("endpoint");
  const auto endpoint = AccountRealtimeReadEndpoints::make(raw);
  if (!endpoint) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "endpoint", "unknown realtime read endpoint");
  }
  return {*endpoint, reader.required<AccountCapturedRequestContract>("request")};
}

namespace {

struct ReasonRow {
  AccountRealtimeReadReasonCode code;
  std::string_view rawValue;
  std::string_view explanation;
};

constexpr std::array<ReasonRow, 13> kReasonRows = {{
    {AccountRealtimeReadReasonCode::ok, "ok", "读到了"},
    {AccountRealtimeReadReasonCode::notHTTPS, "not_https", "当前页面不是安全连接，程序拒绝去读"},
    {AccountRealtimeReadReasonCode::crossOrigin, "cross_origin", "接口地址跟当前页面不是同一个站，程序拒绝去读"},
    {AccountRealtimeReadReasonCode::invalidEndpoint, "invalid_endpoint", "接口地址不认识"},
    {AccountRealtimeReadReasonCode::httpError, "http_error", "平台没有正常返回（多半是登录已经掉了）"},
    {AccountRealtimeReadReasonCode::timeout, "timeout", "等平台回话超时"},
    {AccountRealtimeReadReasonCode::transportFailed, "transport_failed", "请求没发出去（网络或代理不通）"},
    {AccountRealtimeReadReasonCode::aborted, "aborted", "请求中途被打断"},
    {AccountRealtimeReadReasonCode::scriptFailed, "script_failed", "读取没能启动"},
    {AccountRealtimeReadReasonCode::notJSON, "not_json", "平台返回的不是数据，多半是被顶回了登录页"},
    {AccountRealtimeReadReasonCode::stateRejected, "state_rejected", "平台自己说这次查询没成功"},
    {AccountRealtimeReadReasonCode::fieldMissing, "field_missing", "平台返回了，但里面没有这一项"},
    {AccountRealtimeReadReasonCode::evaluationFailed, "evaluation_failed", "读取没跑起来，或者返回的形状不认识"},
}};

const ReasonRow& rowOf(AccountRealtimeReadReasonCode code) {
  for (const ReasonRow& row : kReasonRows) {
    if (row.code == code) return row;
  }
  return kReasonRows[0];
}

}  // namespace

std::string_view AccountRealtimeReadReasonCodes::rawValue(AccountRealtimeReadReasonCode code) {
  return rowOf(code).rawValue;
}

std::optional<AccountRealtimeReadReasonCode> AccountRealtimeReadReasonCodes::make(std::string_view rawValue) {
  for (const ReasonRow& row : kReasonRows) {
    if (row.rawValue == rawValue) return row.code;
  }
  return std::nullopt;
}

std::string_view AccountRealtimeReadReasonCodes::explanation(AccountRealtimeReadReasonCode code) {
  return rowOf(code).explanation;
}

bool AccountRealtimeReadDiagnosis::isFullyReadable() const {
  return accountReason == AccountRealtimeReadReasonCode::ok && currentReason == AccountRealtimeReadReasonCode::ok;
}

std::optional<std::string> AccountRealtimeReadDiagnosis::failureNote() const {
  std::vector<std::string> sentences;
  const auto sentence = [](std::string_view lead, AccountRealtimeReadReasonCode code) {
    return std::string(lead) + std::string(AccountRealtimeReadReasonCodes::explanation(code)) + "（" +
           std::string(AccountRealtimeReadReasonCodes::rawValue(code)) + "）";
  };
  if (accountReason != AccountRealtimeReadReasonCode::ok) sentences.push_back(sentence("盈亏/额度/未结：", accountReason));
  if (currentReason != AccountRealtimeReadReasonCode::ok) sentences.push_back(sentence("期号：", currentReason));
  if (sentences.empty()) return std::nullopt;
  std::string missing;
  for (const AccountRealtimeReadEndpoint endpoint : AccountRealtimeReadEndpoints::allCases) {
    if (capturedContractEndpoints.contains(endpoint)) continue;
    if (!missing.empty()) missing += "、";
    missing += AccountRealtimeReadEndpoints::displayName(endpoint);
  }
  if (!missing.empty()) {
    sentences.push_back("另外这些接口只采到了地址、还没采到可复现的请求：" + missing + "，目前用平台固定地址兜底。");
  }
  std::string note;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    if (i > 0) note += "；";
    note += sentences[i];
  }
  return note;
}

}  // namespace orv::capture
