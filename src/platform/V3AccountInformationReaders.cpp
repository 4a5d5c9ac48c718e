#include "platform/V3AccountInformationReaders.h"

#include <cmath>
#include <set>

#include "browser/HumanVerifiedCaptureBrowser.h"
#include "capture/AccountCapturedAPIConfigurationStore.h"
#include "foundation/AccountInstanceID.h"
#include "kit/Decimal.h"
#include "kit/Text.h"

namespace orv::platform::resources {
extern const std::string_view kPageRequestScript;
extern const std::string_view kMemberInformationPageScript;
}

namespace orv::platform {

namespace {

using JsonValue = kit::json::Value;

JsonValue stringMapJson(const capture::StringMap& map) {
  auto object = JsonValue::object();
  for (const auto& [name, value] : map) object.set(name, JsonValue(value));
  return object;
}

// One read-only request of the page through the trusted main-document call.
asio::awaitable<V3PageResponse> pageRequest(browser::HumanVerifiedCaptureBrowser& browser,
                                            const capture::AccountCapturedRequestContract& request, bool withBody,
                                            bool gameFromPage, std::string accept, bool noCache) {
  auto spec = JsonValue::object();
  spec.set("method", JsonValue(withBody ? request.method : std::string("POST")));
  spec.set("path", JsonValue(request.path));
  spec.set("query", stringMapJson(request.queryParameters));
  if (withBody) spec.set("form", stringMapJson(request.formParameters));
  auto arguments = JsonValue::object();
  arguments.set("requestSpec", std::move(spec));
  arguments.set("gameFromPage", JsonValue(gameFromPage));
  arguments.set("accept", JsonValue(std::move(accept)));
  arguments.set("timeoutMs", JsonValue(5000));
  arguments.set("noCache", JsonValue(noCache));
  const auto answer = co_await browser.callTrustedMainDocumentReadOnlyJavaScript(
      std::string(resources::kPageRequestScript), std::move(arguments));
  V3PageResponse response;
  if (!answer || !answer->isObject()) {
    response.reason = "script_failed";
    co_return response;
  }
  const JsonValue* ok = answer->find("ok");
  if (ok == nullptr || !ok->isBool() || !ok->asBool()) {
    const JsonValue* reason = answer->find("reason");
    response.reason = reason != nullptr && reason->isString() ? reason->asString() : "script_failed";
    co_return response;
  }
  const JsonValue* status = answer->find("status");
  const JsonValue* body = answer->find("body");
  const JsonValue* header = answer->find("challengeHeader");
  if (status != nullptr && status->isNumber()) {
    if (auto value = kit::Decimal::parse(status->numberText())) {
      response.status = static_cast<long>(std::llround(std::stod(value->toString())));
    }
  }
  if (body != nullptr && body->isString()) response.body = body->asString();
  response.challengeHeader = header != nullptr && header->isString() && header->asString() == "challenge";
  co_return response;
}

bool containsIgnoringCase(std::string_view haystackLower, std::string_view needle) {
  const auto lower = kit::text::asciiLower(needle);
  return !lower.empty() && haystackLower.find(lower) != std::string_view::npos;
}

std::optional<JsonValue> parseBody(std::string_view body) {
  try {
    return kit::json::parse(body, kit::json::ParseOptions{.maxDepth = 256});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A value as the page language's Number() would read it, truncated toward zero; none when that is
// not a finite number (or no value at all).
std::optional<std::int64_t> wholeNumber(const JsonValue* value) {
  if (value == nullptr) return std::nullopt;
  std::optional<kit::Decimal> number;
  if (value->isNull()) return 0;
  if (value->isBool()) return value->asBool() ? 1 : 0;
  if (value->isNumber()) number = kit::Decimal::parse(value->numberText());
  if (value->isString()) {
    const auto trimmed = kit::text::trim(value->asString());
    if (trimmed.empty()) return 0;
    number = kit::Decimal::parse(trimmed);
  }
  if (!number || number->isNaN()) return std::nullopt;
  try {
    const auto whole = number->rounded(0, kit::RoundingMode::towardZero).toString();
    return std::stoll(whole);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

asio::awaitable<std::optional<capture::AccountCapturedRealtimeContract>> realtimeContract(
    const foundation::AccountInstanceID& id, std::filesystem::path directory, capture::AccountRealtimeReadEndpoint endpoint,
    const kit::Clock& clock) {
  capture::AccountCapturedAPIConfigurationStore store(co_await asio::this_coro::executor, std::move(directory), clock);
  const auto contracts = co_await store.realtimeRequestContracts(id);
  for (const auto& contract : contracts) {
    if (contract.endpoint == endpoint) {
      if (!contract.isComplete()) co_return std::nullopt;
      co_return contract;
    }
  }
  co_return std::nullopt;
}

capture::AccountInformationLoginRefreshError incompleteInformation() {
  return capture::AccountInformationLoginRefreshError(capture::AccountInformationLoginRefreshError::IncompleteInformation{});
}

}  // namespace

namespace V3AccountRealtimeInformationReader {

std::variant<V3AccountRealtimeInformationReading, std::string> judge(const V3PageResponse& response,
                                                                     const std::vector<std::string>& challengeHosts) {
  if (response.reason) return *response.reason;
  const std::string head = kit::text::asciiLower(std::string_view(response.body).substr(0, 32768));
  bool challenge = response.challengeHeader;
  for (const std::string_view word : {"cf-chl-", "challenge-platform", "正在进行安全验证", "verify you are human",
                                      "checking your browser"}) {
    challenge = challenge || containsIgnoringCase(head, word);
  }
  for (const auto& host : challengeHosts) challenge = challenge || containsIgnoringCase(head, host);
  if (challenge) return std::string("human_verification");
  if (response.status == 401) return std::string("session_expired");
  if (response.status < 200 || response.status > 299) return std::string("http_error");
  const auto body = parseBody(response.body);
  if (!body) return std::string("not_json");
  const JsonValue* data = body->find("data");
  const JsonValue& object = data != nullptr && data->isObject() ? *data : *body;
  V3AccountRealtimeInformationReading reading{V3PlatformTextRules::scalarText(object.find("Result")), V3PlatformTextRules::scalarText(object.find("UnResult")),
                                              V3PlatformTextRules::scalarText(object.find("accountLimit")), V3PlatformTextRules::scalarText(object.find("AccType"))};
  if (!reading.todayProfit) return std::string("field_missing");
  return reading;
}

asio::awaitable<V3AccountRealtimeInformationReading> read(const kit::Uuid& accountID,
                                                          browser::HumanVerifiedCaptureBrowser& browser,
                                                          std::filesystem::path directory, const kit::Clock& clock,
                                                          std::vector<std::string> challengeHosts) {
  using E = V3AccountRealtimeInformationReadErrorCase;
  const auto id = foundation::AccountInstanceID::make(accountID.upperString());
  if (!id) throw V3AccountRealtimeInformationReadError(E::missingAccount);
  const auto contract =
      co_await realtimeContract(*id, std::move(directory), capture::AccountRealtimeReadEndpoint::queryResult, clock);
  if (!contract) throw V3AccountRealtimeInformationReadError(E::invalidContract);
  const auto response = co_await pageRequest(browser, contract->request, false, true,
                                             "application/json, text/plain, */*", true);
  auto judged = judge(response, challengeHosts);
  if (auto* reason = std::get_if<std::string>(&judged)) throw V3AccountRealtimeInformationReadError(E::rejected, *reason);
  co_return std::get<V3AccountRealtimeInformationReading>(judged);
}

}  // namespace V3AccountRealtimeInformationReader

namespace V3AccountFullInformationReader {

std::string_view script() { return resources::kMemberInformationPageScript; }

std::optional<capture::AccountCapturedInformation> informationOfAnswer(const std::optional<kit::json::Value>& answer) {
  if (!answer || !answer->isObject()) return std::nullopt;
  const JsonValue* ok = answer->find("ok");
  if (ok == nullptr || !ok->isBool() || !ok->asBool()) return std::nullopt;
  auto text = [&answer](std::string_view name) -> std::optional<std::string> {
    const JsonValue* value = answer->find(name);
    if (value == nullptr || !value->isString()) return std::nullopt;
    return value->asString();
  };
  const auto account = text("account");
  const auto creditType = text("creditType");
  const auto cashCredit = text("cashCredit");
  const auto market = text("market");
  const JsonValue* productRows = answer->find("productRows");
  if (!account || !creditType || !cashCredit || !market || productRows == nullptr || !productRows->isArray() ||
      productRows->asArray().size() != 2) {
    return std::nullopt;
  }
  capture::AccountCapturedInformation information;
  information.basic = {*account, *creditType, *cashCredit, *market};
  for (std::size_t i = 0; i < 2; ++i) {
    const JsonValue& rows = productRows->asArray()[i];
    if (!rows.isArray() || rows.asArray().size() != 26) return std::nullopt;
    capture::AccountCapturedInformation::Product product{
        std::string(capture::AccountCapturedInformationContract::supportedProducts[i]), {}};
    for (const auto& row : rows.asArray()) {
      if (!row.isObject()) return std::nullopt;
      std::vector<std::string> cells;
      for (const std::string_view name : {"play", "rebate", "singleLimit", "periodLimit"}) {
        const JsonValue* cell = row.find(name);
        if (cell == nullptr || !cell->isString()) return std::nullopt;
        cells.push_back(cell->asString());
      }
      product.rows.push_back({cells[0], cells[1], cells[2], cells[3]});
    }
    information.products.push_back(std::move(product));
  }
  return information;
}

asio::awaitable<capture::AccountCapturedInformation> read(const kit::Uuid& accountID,
                                                         browser::HumanVerifiedCaptureBrowser& browser,
                                                         std::filesystem::path directory, const kit::Clock& clock) {
  using Refresh = capture::AccountInformationLoginRefreshError;
  const auto id = foundation::AccountInstanceID::make(accountID.upperString());
  if (!id) throw Refresh(Refresh::SavedConfigurationMissing{});
  capture::AccountInformationRequestContracts contracts;
  {
    capture::AccountCapturedAPIConfigurationStore store(co_await asio::this_coro::executor, std::move(directory), clock);
    contracts = co_await store.informationRequestContracts(*id);
  }
  std::set<std::string> seen;
  std::optional<capture::AccountCapturedInformation> accumulated;
  for (const auto& contract : contracts.contracts) {
    const auto& request = contract.request;
    std::string key = request.method + "|" + request.path;
    for (const auto& [name, value] : request.queryParameters) key += "|" + name + "=" + value;
    key += "|";
    for (const auto& [name, value] : request.formParameters) key += "|" + name + "=" + value;
    if (!seen.insert(key).second) continue;
    auto spec = JsonValue::object();
    spec.set("method", JsonValue(request.method));
    spec.set("path", JsonValue(request.path));
    spec.set("query", stringMapJson(request.queryParameters));
    spec.set("form", stringMapJson(request.formParameters));
    auto arguments = JsonValue::object();
    arguments.set("requestSpec", std::move(spec));
    const auto answer =
        co_await browser.callTrustedMainDocumentReadOnlyJavaScript(std::string(script()), std::move(arguments));
    auto information = informationOfAnswer(answer);
    if (!information) throw incompleteInformation();
    if (!accumulated) {
      accumulated = std::move(*information);
    } else if (auto merged = accumulated->merging(*information)) {
      accumulated = std::move(*merged);
    } else {
      accumulated = std::move(*information);
    }
  }
  if (!accumulated || !accumulated->isComplete() ||
      !capture::AccountCapturedInformationValidation::isTrustworthy(*accumulated)) {
    throw incompleteInformation();
  }
  co_return *accumulated;
}

}  // namespace V3AccountFullInformationReader

V3AccountCurrentPeriodReadError::V3AccountCurrentPeriodReadError(V3AccountCurrentPeriodReadErrorCase errorCase,
                                                                 std::string reason)
    : kit::Error("current period: " + (reason.empty() ? std::string("refused") : reason)),
      case_(errorCase),
      reason_(std::move(reason)) {}

namespace V3AccountCurrentPeriodReader {

std::variant<Timing, std::string> judge(const V3PageResponse& response) {
  if (response.reason) return *response.reason;
  if (response.status < 200 || response.status > 299) return std::string("http_error");
  const auto body = parseBody(response.body);
  if (!body) return std::string("not_json");
  const JsonValue* dataMember = body->isObject() ? body->find("data") : nullptr;
  // A null data member is the data object too, and then holds nothing.
  const bool dataIsObjectType = dataMember != nullptr && (dataMember->isObject() || dataMember->isNull());
  const JsonValue* data = dataIsObjectType ? (dataMember->isNull() ? nullptr : dataMember) : &*body;
  if (data == nullptr || !data->isObject()) return std::string("field_missing");
  const auto installments = V3PlatformTextRules::scalarText(data->find("Installments"));
  if (!installments || installments->size() > 18 || !kit::text::isAsciiDigits(*installments)) {
    return std::string("field_missing");
  }
  auto timing = [&](std::string_view name) -> std::optional<std::int64_t> {
    const JsonValue* inData = data->find(name);
    if (inData != nullptr && !inData->isNull()) return wholeNumber(inData);
    return body->isObject() ? wholeNumber(body->find(name)) : std::nullopt;
  };
  const auto close = timing("CloseTimeStamp");
  const auto open = timing("OpenTimeStamp");
  if (!close || !open) return std::string("timing_missing");
  return Timing{*installments, *close, *open};
}

asio::awaitable<Timing> readTiming(const kit::Uuid& accountID, browser::HumanVerifiedCaptureBrowser& browser,
                                   std::filesystem::path directory, const kit::Clock& clock) {
  using E = V3AccountCurrentPeriodReadErrorCase;
  const auto id = foundation::AccountInstanceID::make(accountID.upperString());
  if (!id) throw V3AccountCurrentPeriodReadError(E::missingAccount);
  const auto contract =
      co_await realtimeContract(*id, std::move(directory), capture::AccountRealtimeReadEndpoint::currentInstall, clock);
  if (!contract) throw V3AccountCurrentPeriodReadError(E::invalidContract);
  const auto response =
      co_await pageRequest(browser, contract->request, false, false, "application/json, text/plain, */*", false);
  auto judged = judge(response);
  if (auto* reason = std::get_if<std::string>(&judged)) throw V3AccountCurrentPeriodReadError(E::rejected, *reason);
  co_return std::get<Timing>(judged);
}

}  // namespace V3AccountCurrentPeriodReader

}  // namespace orv::platform
