#include "browser/CapturePayloadReaders.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "kit/Text.h"

namespace orv::browser {
namespace {

std::string withoutCommas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != ',') out.push_back(c);
  }
  return out;
}

const kit::json::Value* member(const kit::json::Value& object, std::string_view key) {
  return object.isObject() ? object.find(key) : nullptr;
}

bool isText(const kit::json::Value* value, std::string_view text) {
  return value && value->isString() && value->asString() == text;
}

bool isTrue(const kit::json::Value* value) { return value && value->isBool() && value->asBool(); }

std::optional<capture::AccountCapturedInformation::LimitRow> limitRow(const kit::json::Value& row) {
  if (!row.isObject()) return std::nullopt;
  const auto play = CapturePayloadReaders::boundedString(row.find("play"));
  const auto& plays = capture::AccountCapturedInformationValidation::expectedPlays();
  if (!play || std::find(plays.begin(), plays.end(), *play) == plays.end()) return std::nullopt;
  const auto rebate = CapturePayloadReaders::boundedString(row.find("rebate"));
  if (!rebate || !rebate->ends_with('%') ||
      !CapturePayloadReaders::numericValue(std::string_view(*rebate).substr(0, rebate->size() - 1))) {
    return std::nullopt;
  }
  const auto single = CapturePayloadReaders::boundedString(row.find("singleLimit"));
  const auto period = CapturePayloadReaders::boundedString(row.find("periodLimit"));
  if (!single || !period || !CapturePayloadReaders::integerValue(*single) ||
      !CapturePayloadReaders::integerValue(*period)) {
    return std::nullopt;
  }
  return capture::AccountCapturedInformation::LimitRow{*play, *rebate, *single, *period};
}

}  // namespace

std::optional<std::string> CapturePayloadReaders::boundedString(const kit::json::Value* value) {
  if (!value || !value->isString()) return std::nullopt;
  auto trimmed = kit::text::trim(value->asString());
  if (trimmed.empty() || kit::text::graphemeCount(trimmed) > boundedCharacters) return std::nullopt;
  return trimmed;
}

std::optional<kit::Decimal> CapturePayloadReaders::numericValue(std::string_view text) {
  const auto plain = withoutCommas(text);
  std::size_t i = 0;
  std::string number;
  if (i < plain.size() && (plain[i] == '+' || plain[i] == '-')) number.push_back(plain[i++]);
  std::string whole;
  while (i < plain.size() && kit::text::isAsciiDigit(static_cast<unsigned char>(plain[i]))) whole.push_back(plain[i++]);
  std::string fraction;
  if (i < plain.size() && plain[i] == '.') {
    std::size_t j = i + 1;
    while (j < plain.size() && kit::text::isAsciiDigit(static_cast<unsigned char>(plain[j]))) fraction.push_back(plain[j++]);
    i = j;
  }
  if (whole.empty() && fraction.empty()) return std::nullopt;
  number += whole.empty() ? "0" : whole;
  if (!fraction.empty()) number += "." + fraction;
  if (i < plain.size() && (plain[i] == 'e' || plain[i] == 'E')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < plain.size() && (plain[j] == '+' || plain[j] == '-')) exponent.push_back(plain[j++]);
    std::size_t digits = 0;
    while (j < plain.size() && kit::text::isAsciiDigit(static_cast<unsigned char>(plain[j]))) {
      exponent.push_back(plain[j++]);
      ++digits;
    }
    if (digits > 0) number += exponent;
  }
  return kit::Decimal::parse(number);
}

std::optional<std::int64_t> CapturePayloadReaders::integerValue(std::string_view text) {
  auto plain = withoutCommas(text);
  std::string_view digits = plain;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || (digits.front() == '-' && digits.size() == 1)) return std::nullopt;
  const auto unsigned_ = digits.front() == '-' ? digits.substr(1) : digits;
  if (!kit::text::isAsciiDigits(unsigned_)) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> CapturePayloadReaders::integerNumber(const kit::json::Value* value) {
  if (!value || !value->isNumber()) return std::nullopt;
  try {
    const auto decimal = value->asDecimal();
    const auto text = decimal.normalized().toString();
    return integerValue(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool CapturePayloadReaders::isSuccessfulNetworkResponse(const kit::json::Value& payload) {
  if (!isText(member(payload, "sourceKind"), "network_response")) return false;
  const auto status = integerNumber(member(payload, "statusCode"));
  return status && *status >= 200 && *status <= 299;
}

std::optional<capture::AccountCapturedInformation> CapturePayloadReaders::capturedAccountInformation(
    const kit::json::Value& payload) {
  if (!isText(member(payload, "endpoint"), "accountInformation")) return std::nullopt;
  const auto* information = member(payload, "accountInformation");
  if (!information || !information->isObject()) return std::nullopt;
  const auto* basic = information->find("basic");
  if (!basic || !basic->isObject()) return std::nullopt;
  auto account = boundedString(basic->find("account"));
  auto creditType = boundedString(basic->find("creditType"));
  auto cashCredit = boundedString(basic->find("cashCredit"));
  auto market = boundedString(basic->find("market"));
  if (!account || !creditType || !cashCredit || !market || !numericValue(*cashCredit)) return std::nullopt;

  const auto* products = information->find("products");
  if (!products || !products->isArray() || products->asArray().size() != 1) return std::nullopt;
  const auto& product = products->asArray().front();
  if (!product.isObject()) return std::nullopt;
  auto key = boundedString(product.find("product"));
  if (!key || (*key != "orvane20" && *key != "orvane_disk")) return std::nullopt;
  const auto* rows = product.find("rows");
  const auto& plays = capture::AccountCapturedInformationValidation::expectedPlays();
  if (!rows || !rows->isArray() || rows->asArray().size() != plays.size()) return std::nullopt;

  std::vector<capture::AccountCapturedInformation::LimitRow> kept;
  std::set<std::string> names;
  for (const auto& row : rows->asArray()) {
    auto read = limitRow(row);
    if (!read) return std::nullopt;
    names.insert(read->play);
    kept.push_back(std::move(*read));
  }
  if (names != std::set<std::string>(plays.begin(), plays.end())) return std::nullopt;
  capture::AccountCapturedInformation out;
  out.basic = {std::move(*account), std::move(*creditType), std::move(*cashCredit), std::move(*market)};
  out.products.push_back({std::move(*key), std::move(kept)});
  return out;
}

std::vector<std::string> CapturePayloadReaders::targetKeys(
    const kit::json::Value& payload, std::string_view endpoint,
    const std::optional<capture::AccountCapturedInformationContract>& information,
    const std::optional<capture::AccountCapturedRealtimeContract>& realtime,
    const std::optional<capture::AccountCapturedOddsContract>& odds,
    const std::optional<capture::AccountCapturedSubmissionContract>& submission,
    const std::optional<capture::AccountCapturedUnsettledContract>& unsettled) {
  std::set<std::string> keys;
  const std::string product = isText(member(payload, "lotteryProduct"), "orvane_disk") ? "orvane_disk" : "orvane20";
  if (const auto* fields = member(payload, "fields"); fields && fields->isObject()) {
    static constexpr std::pair<std::string_view, std::string_view> kFieldKeys[] = {
        {"memberAccount", "shared:member_account"},
        {"marketType", "shared:pan_type"},
        {"balance", "shared:credit"},
        {"unsettledAmount", "shared:unsettled"}};
    for (const auto& [field, key] : kFieldKeys) {
      if (fields->find(field)) keys.emplace(key);
    }
  }
  const bool readValid = isTrue(member(payload, "readResponseValid"));
  const bool pageSeen =
      isText(member(payload, "sourceKind"), "page_navigation") || isSuccessfulNetworkResponse(payload);
  const bool realtimeRead = realtime && realtime->isComplete() && readValid;
  if (endpoint == "uncheckBetList") {
    if (unsettled && unsettled->isComplete() && readValid) keys.emplace("shared:uncheck_list");
  } else if (endpoint == "uncheckPage") {
    if (pageSeen) keys.emplace("shared:uncheck_page");
  } else if (endpoint == "todaySettled") {
    if (pageSeen) keys.emplace("shared:today_settled");
  } else if (endpoint == "reportQuery") {
    if (pageSeen) keys.emplace("shared:report_query");
  } else if (endpoint == "currentInstall") {
    if (realtimeRead) keys.emplace("shared:current_install");
  } else if (endpoint == "queryResult") {
    if (realtimeRead) keys.emplace("shared:queryresult");
  } else if (endpoint == "historyResult") {
    if (isSuccessfulNetworkResponse(payload)) keys.emplace("shared:history_result");
  } else if (endpoint == "logout") {
    keys.emplace("shared:logout");
  } else if (endpoint == "accountInformation") {
    if (information && information->isComplete()) keys.emplace(information->product + ":account_information_request");
  } else if (endpoint == "loadData" || endpoint == "refreshOdds") {
    if (odds && odds->isComplete() && isTrue(member(payload, "oddsResponseValid"))) {
      const std::string board = isText(member(payload, "playGroup"), "single") ? "single" : "main";
      keys.emplace(product + ":" + board + "_" + (endpoint == "loadData" ? "loaddata" : "refreshodds"));
    }
  } else if (endpoint == "confirmBet") {
    if (submission && submission->isComplete()) keys.emplace(submission->targetKey);
  }
  return {keys.begin(), keys.end()};
}

std::map<std::string, std::string> CapturePayloadReaders::publicAccountValues(const kit::json::Value& payload) {
  std::map<std::string, std::string> out;
  const auto* fields = member(payload, "fields");
  if (!fields || !fields->isObject()) return out;
  static constexpr std::pair<std::string_view, std::string_view> kPublic[] = {{"memberAccount", "member_account"},
                                                                              {"marketType", "pan_type"},
                                                                              {"balance", "credit"},
                                                                              {"unsettledAmount", "unsettled"},
                                                                              {"todayProfit", "today_profit"}};
  for (const auto& [field, key] : kPublic) {
    const auto* value = fields->find(field);
    if (value && value->isString() && !value->asString().empty()) {
      out.emplace(key, kit::text::graphemePrefix(value->asString(), boundedCharacters));
    }
  }
  return out;
}

}  // namespace orv::browser
