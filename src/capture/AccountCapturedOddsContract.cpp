#include "capture/AccountCapturedOddsContract.h"

#include <cmath>
#include <cstdlib>

#include "kit/Decimal.h"
#include "kit/Text.h"

namespace orv::capture {

using capture_text::lowerAscii;

std::string_view AccountRealtimeOddsEndpoints::rawValue(AccountRealtimeOddsEndpoint endpoint) {
  return endpoint == AccountRealtimeOddsEndpoint::mainOdds ? "mainOdds" : "singleOdds";
}

std::optional<AccountRealtimeOddsEndpoint> AccountRealtimeOddsEndpoints::make(std::string_view rawValue) {
  if (rawValue == "mainOdds") return AccountRealtimeOddsEndpoint::mainOdds;
  if (rawValue == "singleOdds") return AccountRealtimeOddsEndpoint::singleOdds;
  return std::nullopt;
}

std::string_view AccountRealtimeOddsEndpoints::platformPath(AccountRealtimeOddsEndpoint) { return "/PlaceBet/Loaddata"; }

StringMap AccountRealtimeOddsEndpoints::platformFormParameters(AccountRealtimeOddsEndpoint endpoint) {
  if (endpoint == AccountRealtimeOddsEndpoint::mainOdds) {
    return {{"itype", "-1"}, {"midCode", "HZ,DX,DS,ZH,SB,TMBS,JDX,BZ"}};
  }
  return {{"itype", "-1"}, {"settingCode", "QH13,QHLM,LHH"}};
}

std::string_view AccountRealtimeOddsEndpoints::displayName(AccountRealtimeOddsEndpoint endpoint) {
  return endpoint == AccountRealtimeOddsEndpoint::mainOdds ? "主势盘" : "单球1～3";
}

namespace {

bool freeOfLottery(const StringMap& parameters) {
  for (const auto& [key, value] : parameters) {
    if (AccountRealtimeLotteryTypes::isLotteryParameterName(key) || AccountRealtimeLotteryTypes::isLotteryCode(value)) {
      return false;
    }
  }
  return true;
}

bool hasKeyIgnoringCase(const StringMap& parameters, std::string_view lowered) {
  for (const auto& entry : parameters) {
    if (lowerAscii(entry.first) == lowered) return true;
  }
  return false;
}

}  // namespace

bool AccountCapturedOddsContract::isComplete() const {
  if (!request.isValid()) return false;
  if (request.formParameters.empty() && request.queryParameters.empty()) return false;
  if (!freeOfLottery(request.queryParameters) || !freeOfLottery(request.formParameters)) return false;
  return AccountRealtimeReadOnlyGate::isOddsReadOnly(request.path, request.method);
}

std::optional<AccountCapturedOddsContract> AccountCapturedOddsContract::captured(
    AccountCaptureEndpoint captureEndpoint, std::string path, std::optional<std::string> method,
    const StringMap& queryParameters, const StringMap& formParameters, const std::optional<std::string>& playGroup) {
  if (captureEndpoint != AccountCaptureEndpoint::loadData && captureEndpoint != AccountCaptureEndpoint::refreshOdds) {
    return std::nullopt;
  }
  std::optional<AccountRealtimeOddsEndpoint> board;
  if (playGroup == "single") {
    board = AccountRealtimeOddsEndpoint::singleOdds;
  } else if (playGroup == "main") {
    board = AccountRealtimeOddsEndpoint::mainOdds;
  } else if (hasKeyIgnoringCase(formParameters, "settingcode") || hasKeyIgnoringCase(queryParameters, "settingcode")) {
    board = AccountRealtimeOddsEndpoint::singleOdds;
  } else if (hasKeyIgnoringCase(formParameters, "midcode") || hasKeyIgnoringCase(queryParameters, "midcode")) {
    board = AccountRealtimeOddsEndpoint::mainOdds;
  } else {
    return std::nullopt;
  }
  StringMap query;
  for (const auto& [key, value] : queryParameters) {
    if (!AccountRealtimeLotteryTypes::isLotteryParameterName(key)) query.emplace(key, value);
  }
  StringMap form;
  for (const auto& [key, value] : formParameters) {
    const std::string lowered = lowerAscii(key);
    if (AccountRealtimeLotteryTypes::isLotteryParameterName(key) || lowered == "install" || lowered == "oddstype" ||
        lowered == "qf") {
      continue;
    }
    form.emplace(key, value);
  }
  AccountCapturedOddsContract contract{
      *board, AccountCapturedRequestContract{method.value_or("POST"), std::move(path), std::move(query), std::move(form)}};
  if (!contract.isComplete()) return std::nullopt;
  return contract;
}

AccountCapturedOddsContract AccountCapturedOddsContract::platformDefault(AccountRealtimeOddsEndpoint endpoint) {
  return {endpoint,
          AccountCapturedRequestContract{"POST", std::string(AccountRealtimeOddsEndpoints::platformPath(endpoint)), {},
                                         AccountRealtimeOddsEndpoints::platformFormParameters(endpoint)}};
}

kit::json::Value toJson(const AccountCapturedOddsContract& contract) {
  return kit::json::ObjectWriter()
      .field("endpoint", AccountRealtimeOddsEndpoints::rawValue(contract.endpoint))
      .field("request", contract.request)
      .take();
}

AccountCapturedOddsContract fromJson(const kit::json::Value& value, kit::json::Tag<AccountCapturedOddsContract>) {
  const kit::json::ObjectReader reader(value);
  const auto raw = reader.required<std::string>("endpoint");
  const auto endpoint = AccountRealtimeOddsEndpoints::make(raw);
  if (!endpoint) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "endpoint", "unknown odds endpoint");
  return {*endpoint, reader.required<AccountCapturedRequestContract>("request")};
}

std::string AccountRealtimeOddsSnapshot::normalizeCode(std::string_view code) {
  const std::string upper = kit::text::toUpper(kit::text::trim(code));
  if (upper == "LH01" || upper == "LH02" || upper == "LH03") return upper;
  std::size_t letters = 0;
  while (letters < upper.size() && upper[letters] >= 'A' && upper[letters] <= 'Z') ++letters;
  std::size_t zeros = letters;
  while (zeros < upper.size() && upper[zeros] == '0') ++zeros;
  if (letters == 0 || zeros == letters) return upper;
  if (zeros == upper.size()) {
    // Only zeros after the letters: all but the last one go ("HZ00" → "HZ0").
    return zeros - letters >= 2 ? upper.substr(0, letters) + "0" : upper;
  }
  for (std::size_t i = zeros; i < upper.size(); ++i) {
    if (upper[i] < '0' || upper[i] > '9') return upper;
  }
  // The regular expression takes as many zeros as it can while leaving one digit.
  return upper.substr(0, letters) + upper.substr(zeros);
}

namespace {

// Whether the text reads as a floating-point number above zero ("1.98", "2e1"; not "abc", not "0").
bool readsAsPositiveNumber(const std::string& text) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end != begin + text.size()) return false;
  return std::isfinite(value) && value > 0;
}

}  // namespace

StringMap AccountRealtimeOddsSnapshot::oddsByCode() const {
  StringMap out;
  for (const AccountRealtimeOddsEntry& entry : entries) {
    const std::string code = normalizeCode(entry.keyCode);
    const std::string odds = kit::text::trim(entry.odds);
    if (code.empty() || !readsAsPositiveNumber(odds)) continue;
    out.insert_or_assign(code, odds);
  }
  return out;
}

const std::vector<std::string>& AccountRealtimeOddsCatalog::expectedMainOdds() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> out;
    for (int i = 1; i <= 28; ++i) out.push_back("HZ" + std::to_string(i));
    for (const char* code : {"DX1", "DX2", "DS1", "DS2", "JDX1", "JDX2", "ZH1", "ZH2", "ZH3", "ZH4", "SB1", "SB2", "SB3", "BZ1"}) {
      out.emplace_back(code);
    }
    return out;
  }();
  return codes;
}

const std::vector<std::string>& AccountRealtimeOddsCatalog::expectedSingleOdds() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> out;
    for (int ball = 1; ball <= 3; ++ball) {
      const std::string prefix = "Q" + std::to_string(ball);
      for (int digit = 0; digit <= 9; ++digit) out.push_back(prefix + std::to_string(digit));
      for (const char* side : {"大", "小", "单", "双"}) out.push_back(prefix + side);
    }
    out.emplace_back("LH01");
    out.emplace_back("LH02");
    out.emplace_back("LH03");
    return out;
  }();
  return codes;
}

}  // namespace orv::capture
