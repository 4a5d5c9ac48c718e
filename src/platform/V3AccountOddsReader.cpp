#include "platform/V3AccountOddsReader.h"

#include <algorithm>

#include "browser/HumanVerifiedCaptureBrowser.h"
#include "capture/AccountCapturedAPIConfigurationStore.h"
#include "foundation/AccountInstanceID.h"
#include "kit/Decimal.h"
#include "kit/Text.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::platform::resources {
extern const std::string_view kOddsPageScript;
}

namespace orv::platform {

namespace {

using json = kit::json::Value;

std::optional<int> smallInteger(std::string_view text) {
  if (text.empty() || text.size() > 4 || !kit::text::isAsciiDigits(text)) return std::nullopt;
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

// Letters followed by digits; B1QH5; B2LM_DA; LHH_HE (upper case).
bool looksLikePlatformCode(std::string_view upper) {
  std::size_t letters = 0;
  while (letters < upper.size() && kit::text::isAsciiLetter(static_cast<unsigned char>(upper[letters]))) ++letters;
  if (letters > 0 && letters < upper.size() && kit::text::isAsciiDigits(upper.substr(letters))) return true;
  const bool ball = upper.size() >= 2 && upper[0] == 'B' && upper[1] >= '1' && upper[1] <= '3';
  if (ball && upper.size() == 5 && upper.substr(2, 2) == "QH" && kit::text::isAsciiDigit(static_cast<unsigned char>(upper[4]))) {
    return true;
  }
  if (ball && upper.substr(2).starts_with("LM_")) {
    const auto side = upper.substr(5);
    if (side == "DA" || side == "X" || side == "D" || side == "S") return true;
  }
  return upper == "LHH_L" || upper == "LHH_H" || upper == "LHH_HE";
}

std::optional<kit::Decimal> positiveNumber(std::string_view text) {
  const auto value = kit::Decimal::parse(kit::text::trim(text));
  if (!value || value->isNaN() || value->isNegative() || value->isZero()) return std::nullopt;
  return value;
}

// A value as the page's script would write it as text.
std::optional<std::string> scalarAsText(const json& value) {
  if (value.isString()) return value.asString();
  if (value.isNumber()) return value.numberText();
  if (value.isBool()) return value.asBool() ? "true" : "false";
  return std::nullopt;
}

const json* firstMemberNamed(const kit::json::Object& object, std::initializer_list<std::string_view> names) {
  for (const auto& member : object) {
    const auto lower = kit::text::asciiLower(member.first);
    for (const auto name : names) {
      if (lower == name) return &member.second;
    }
  }
  return nullptr;
}

class OddsWalk {
 public:
  std::map<std::string, std::string> entries;

  void walk(const json& value, int depth) {
    if (depth > V3AccountOddsReader::kMaximumWalkDepth || count_ >= V3AccountOddsReader::kMaximumWalkEntries ||
        value.isNull()) {
      return;
    }
    if (value.isString()) {
      const auto trimmed = kit::text::trim(value.asString());
      if (!trimmed.starts_with('[') && !trimmed.starts_with('{')) return;
      try {
        walk(kit::json::parse(value.asString(), kit::json::ParseOptions{.maxDepth = 256}), depth + 1);
      } catch (const std::exception&) {
      }
      return;
    }
    if (value.isArray()) {
      for (const auto& element : value.asArray()) walk(element, depth + 1);
      return;
    }
    if (!value.isObject()) return;
    const auto& object = value.asObject();
    const json* odds = firstMemberNamed(object, {"odds", "odd", "rate", "oddsvalue"});
    const json* code = firstMemberNamed(object, {"keycode", "key_code", "betcode", "itemcode", "code"});
    if (odds != nullptr && code != nullptr && !odds->isNull() && !code->isNull()) {
      if (auto text = scalarAsText(*odds)) {
        std::string plain;
        for (const char c : *text) {
          if (c != ',') plain += c;
        }
        plain = kit::text::trim(plain);
        auto codeText = codeValueText(*code);
        if (positiveNumber(plain) && !codeText.empty()) add(V3AccountOddsReader::canonicalCode(codeText), plain);
      }
    }
    for (const auto& [key, member] : object) {
      if (!looksLikePlatformCode(kit::text::asciiUpper(key))) continue;
      if (!member.isString() && !member.isNumber()) continue;
      const auto text = *scalarAsText(member);
      if (positiveNumber(text)) add(V3AccountOddsReader::canonicalCode(key), text);
    }
    for (const auto& member : object) walk(member.second, depth + 1);
  }

 private:
  static std::string codeValueText(const json& value) {
    if (value.isBool() && !value.asBool()) return {};
    if (value.isNumber()) {
      const auto number = kit::Decimal::parse(value.numberText());
      if (number && number->isZero()) return {};
    }
    return scalarAsText(value).value_or(value.isObject() ? "[object Object]" : "");
  }

  void add(std::string code, std::string odds) {
    if (count_ >= V3AccountOddsReader::kMaximumWalkEntries) return;
    entries.insert_or_assign(std::move(code), std::move(odds));
    ++count_;
  }

  std::size_t count_ = 0;
};

std::string lotteryTypeOf(const foundation::ProductID& product) {
  return product.rawValue() == "orvane20" ? "AFN282" : "AFN28WEB";
}

kit::json::Value stringObject(const capture::StringMap& map) {
  auto object = kit::json::Value::object();
  for (const auto& [name, value] : map) object.set(name, kit::json::Value(value));
  return object;
}

asio::awaitable<capture::AccountCapturedOddsContract> oddsContract(const foundation::AccountInstanceID& id,
                                                                   std::filesystem::path directory,
                                                                   capture::AccountRealtimeOddsEndpoint endpoint,
                                                                   const kit::Clock& clock) {
  capture::AccountCapturedAPIConfigurationStore store(co_await asio::this_coro::executor, std::move(directory), clock);
  const auto contracts = co_await store.oddsRequestContracts(id);
  const auto it = contracts.find(std::string(capture::AccountRealtimeOddsEndpoints::rawValue(endpoint)));
  if (it != contracts.end() && it->second.endpoint == endpoint && it->second.isComplete()) co_return it->second;
  co_return capture::AccountCapturedOddsContract::platformDefault(endpoint);
}

}  // namespace

V3AccountOddsReadError::V3AccountOddsReadError(V3AccountOddsReadErrorCase errorCase, std::string reason)
    : kit::Error(errorCase == V3AccountOddsReadErrorCase::rejected          ? "odds rejected: " + reason
                 : errorCase == V3AccountOddsReadErrorCase::invalidResponse ? std::string("odds: invalid response")
                 : errorCase == V3AccountOddsReadErrorCase::missingMarket   ? std::string("odds: missing market")
                                                                            : std::string("odds: invalid contract")),
      case_(errorCase),
      reason_(std::move(reason)) {}

namespace V3AccountOddsReader {

std::optional<std::string> code(std::string_view itemKey, Board board) {
  const std::string key = strategy::StrategyPlayCatalog::canonicalOddsKey(itemKey);
  if (board == Board::single) {
    if (key == "龙") return "LH01";
    if (key == "虎") return "LH02";
    if (key == "和") return "LH03";
    if (!key.starts_with("ball")) return std::nullopt;
    std::string_view rest = std::string_view(key).substr(4);
    while (rest.starts_with('_')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    const auto bar = rest.find('_');
    if (bar == std::string_view::npos) return std::nullopt;
    const auto first = rest.substr(0, bar);
    const auto second = rest.substr(bar + 1);
    if (second.empty()) return std::nullopt;
    const auto ball = smallInteger(first);
    if (!ball || *ball < 1 || *ball > 3) return std::nullopt;
    return "Q" + std::to_string(*ball) + std::string(second);
  }
  if (key.starts_with("sum_")) {
    const auto n = smallInteger(std::string_view(key).substr(4));
    if (n && *n <= 27) return "HZ" + std::to_string(*n + 1);
    return std::nullopt;
  }
  static const std::map<std::string, std::string, std::less<>> named{
      {"大", "DX1"}, {"小", "DX2"}, {"单", "DS1"}, {"双", "DS2"}, {"极大", "JDX1"}, {"极小", "JDX2"},
      {"大单", "ZH1"}, {"大双", "ZH2"}, {"小单", "ZH3"}, {"小双", "ZH4"}, {"红波", "SB1"}, {"绿波", "SB2"},
      {"蓝波", "SB3"}, {"豹子", "BZ1"}};
  if (auto it = named.find(key); it != named.end()) return it->second;
  return std::nullopt;
}

std::string canonicalCode(std::string_view platformCode) {
  std::string upper = kit::text::asciiUpper(kit::text::trim(platformCode));
  if (upper == "LH01" || upper == "LH02" || upper == "LH03") return upper;
  std::size_t letters = 0;
  while (letters < upper.size() && kit::text::isAsciiLetter(static_cast<unsigned char>(upper[letters]))) ++letters;
  if (letters > 0 && letters + 1 < upper.size() && upper[letters] == '0' &&
      kit::text::isAsciiDigits(std::string_view(upper).substr(letters))) {
    std::size_t zeros = letters;
    while (zeros + 1 < upper.size() && upper[zeros] == '0') ++zeros;
    upper = upper.substr(0, letters) + upper.substr(zeros);
  }
  static const std::map<std::string, std::string, std::less<>> aliases{
      {"DS3", "DS1"}, {"DS4", "DS2"},   {"JDX5", "JDX1"}, {"JDX6", "JDX2"}, {"ZH7", "ZH1"},
      {"ZH8", "ZH2"}, {"ZH9", "ZH3"},   {"ZH10", "ZH4"},  {"BZ4", "BZ1"},   {"LHH_L", "LH01"},
      {"LHH_H", "LH02"}, {"LHH_HE", "LH03"}};
  if (auto it = aliases.find(upper); it != aliases.end()) return it->second;
  const bool ball = upper.size() >= 2 && upper[0] == 'B' && upper[1] >= '1' && upper[1] <= '3';
  if (ball && upper.size() == 5 && upper.substr(2, 2) == "QH" && kit::text::isAsciiDigit(static_cast<unsigned char>(upper[4]))) {
    return std::string("Q") + upper[1] + upper[4];
  }
  if (ball && upper.substr(2).starts_with("LM_")) {
    const auto side = upper.substr(5);
    const char* name = side == "DA" ? "大" : side == "X" ? "小" : side == "D" ? "单" : side == "S" ? "双" : nullptr;
    if (name != nullptr) return std::string("Q") + upper[1] + name;
  }
  return upper;
}

std::map<std::string, std::string> collectOdds(const kit::json::Value& body) {
  OddsWalk walk;
  walk.walk(body, 0);
  return std::move(walk.entries);
}

V3AccountOddsAnswer judgeAnswerBody(std::string_view body, bool allowEmpty) {
  kit::json::Value root;
  try {
    root = kit::json::parse(body, kit::json::ParseOptions{.maxDepth = 256});
  } catch (const std::exception&) {
    return {"not_json", {}};
  }
  if (root.isObject()) {
    const json* state = root.find("State");
    if (state == nullptr || state->isNull()) state = root.find("state");
    if (state != nullptr && !state->isNull()) {
      bool open = false;
      if (state->isString()) open = state->asString() == "1";
      if (state->isNumber()) {
        const auto number = kit::Decimal::parse(state->numberText());
        open = number && *number == kit::Decimal(1);
      }
      if (!open) return {"market_closed", {}};
    }
  }
  auto entries = collectOdds(root);
  if (entries.empty() && !allowEmpty) return {"odds_empty", {}};
  return {std::nullopt, std::move(entries)};
}

std::map<std::string, std::string> keptEntries(const kit::json::Value& entries) {
  std::map<std::string, std::string> kept;
  if (!entries.isObject()) return kept;
  for (const auto& [code, value] : entries.asObject()) {
    if (value.isString() && kit::text::codePointCount(value.asString()) <= kMaximumOddsLength) {
      kept[code] = value.asString();
    } else if (value.isNumber()) {
      kept[code] = value.numberText();
    }
  }
  return kept;
}

std::string_view script() { return resources::kOddsPageScript; }

asio::awaitable<V3AccountOddsAnswer> requestOdds(browser::HumanVerifiedCaptureBrowser& browser,
                                                 const capture::AccountCapturedRequestContract& request,
                                                 std::string lotteryType, std::string period, std::string market,
                                                 bool allowEmpty) {
  auto spec = kit::json::Value::object();
  spec.set("path", kit::json::Value(request.path));
  spec.set("query", stringObject(request.queryParameters));
  spec.set("form", stringObject(request.formParameters));
  auto arguments = kit::json::Value::object();
  arguments.set("requestSpec", std::move(spec));
  arguments.set("lotteryType", kit::json::Value(std::move(lotteryType)));
  arguments.set("period", kit::json::Value(std::move(period)));
  arguments.set("market", kit::json::Value(std::move(market)));
  if (allowEmpty) arguments.set("allowEmpty", kit::json::Value(true));
  auto value = co_await browser.callTrustedMainDocumentReadOnlyJavaScript(std::string(script()), std::move(arguments));
  if (!value || !value->isObject()) co_return V3AccountOddsAnswer{"no_result", {}};
  const json* ok = value->find("ok");
  const json* body = value->find("body");
  if (ok == nullptr || !ok->isBool() || !ok->asBool() || body == nullptr || !body->isString()) {
    const json* reason = value->find("reason");
    co_return V3AccountOddsAnswer{reason != nullptr && reason->isString() ? reason->asString() : "rejected", {}};
  }
  auto answer = judgeAnswerBody(body->asString(), allowEmpty);
  if (answer.reason) co_return answer;
  // What travels on is what the entries filter keeps.
  auto object = kit::json::Value::object();
  for (auto& [code, odds] : answer.entries) object.set(code, kit::json::Value(odds));
  answer.entries = keptEntries(object);
  co_return answer;
}

asio::awaitable<std::map<std::string, std::string>> readForExecution(
    const kit::Uuid& accountID, browser::HumanVerifiedCaptureBrowser& browser, std::filesystem::path directory,
    foundation::ProductID product, Board board, std::string market, std::string period,
    std::vector<std::string> itemKeys, const kit::Clock& clock) {
  if (period.empty() || kit::text::codePointCount(period) > 64) {
    throw V3AccountOddsReadError(V3AccountOddsReadErrorCase::invalidResponse);
  }
  std::sort(itemKeys.begin(), itemKeys.end());
  itemKeys.erase(std::unique(itemKeys.begin(), itemKeys.end()), itemKeys.end());
  if (itemKeys.empty()) throw V3AccountOddsReadError(V3AccountOddsReadErrorCase::invalidResponse);
  if (market != "A" && market != "B" && market != "C" && market != "D") {
    throw V3AccountOddsReadError(V3AccountOddsReadErrorCase::missingMarket);
  }
  const auto id = foundation::AccountInstanceID::make(accountID.upperString());
  if (!id) throw V3AccountOddsReadError(V3AccountOddsReadErrorCase::invalidContract);
  const auto endpoint = board == Board::main ? capture::AccountRealtimeOddsEndpoint::mainOdds
                                             : capture::AccountRealtimeOddsEndpoint::singleOdds;
  const auto contract = co_await oddsContract(*id, std::move(directory), endpoint, clock);
  const auto type = lotteryTypeOf(product);

  auto load = co_await requestOdds(browser, contract.request, type, period, market, false);
  if (load.reason) {
    if (*load.reason == "no_result") throw V3AccountOddsReadError(V3AccountOddsReadErrorCase::rejected, "no_result");
    throw V3AccountOddsReadError(V3AccountOddsReadErrorCase::rejected, *load.reason);
  }
  if (load.entries.empty()) throw V3AccountOddsReadError(V3AccountOddsReadErrorCase::invalidResponse);

  capture::AccountCapturedRequestContract refresh = contract.request;
  refresh.path = "/PlaceBet/RefreshOdds";
  refresh.formParameters["qf"] = "0";
  auto refreshed = co_await requestOdds(browser, refresh, type, period, market, true);
  if (refreshed.reason) throw V3AccountOddsReadError(V3AccountOddsReadErrorCase::rejected, "refresh_odds_rejected");
  for (auto& [code, odds] : refreshed.entries) load.entries.insert_or_assign(code, std::move(odds));

  std::map<std::string, std::string> result;
  for (const auto& key : itemKeys) {
    const auto codeOfKey = code(key, board);
    if (!codeOfKey) continue;
    if (auto it = load.entries.find(*codeOfKey); it != load.entries.end()) result[key] = it->second;
  }
  if (result.size() < itemKeys.size()) throw V3AccountOddsReadError(V3AccountOddsReadErrorCase::invalidResponse);
  co_return result;
}

}  // namespace V3AccountOddsReader

std::string_view toString(V3AccountVisibleOddsReadError error) {
  switch (error) {
    case V3AccountVisibleOddsReadError::invalidContract:
      return "invalidContract";
    case V3AccountVisibleOddsReadError::rejected:
      return "rejected";
    case V3AccountVisibleOddsReadError::invalidResponse:
      return "invalidResponse";
  }
  return "invalidResponse";
}

V3AccountVisibleOddsException::V3AccountVisibleOddsException(V3AccountVisibleOddsReadError error)
    : kit::Error("visible odds: " + std::string(toString(error))), error_(error) {}

V3AccountVisibleOddsRoute V3AccountVisibleOddsRoute::resolve(V3AccountOddsProduct product, V3AccountOddsBoard board) {
  return {product == V3AccountOddsProduct::orvane20 ? "AFN282" : "AFN28WEB",
          board == V3AccountOddsBoard::main ? "mainOdds" : "singleOdds"};
}

namespace V3AccountOddsCompletenessPolicy {

const std::set<std::string>& requiredCodes(V3AccountOddsBoard board) {
  static const std::set<std::string> main = [] {
    std::set<std::string> codes;
    for (int sum = 0; sum <= 27; ++sum) codes.insert("HZ" + std::to_string(sum + 1));
    for (const char* c : {"SB1", "SB2", "SB3", "BZ1", "DX1", "DS1", "JDX1", "ZH1", "ZH2", "DX2", "DS2", "JDX2", "ZH3", "ZH4"}) {
      codes.insert(c);
    }
    return codes;
  }();
  static const std::set<std::string> single = [] {
    std::set<std::string> codes{"LH01", "LH02", "LH03"};
    for (int ball = 1; ball <= 3; ++ball) {
      for (int digit = 0; digit <= 9; ++digit) codes.insert("Q" + std::to_string(ball) + std::to_string(digit));
      for (const char* side : {"大", "小", "单", "双"}) codes.insert("Q" + std::to_string(ball) + side);
    }
    return codes;
  }();
  return board == V3AccountOddsBoard::main ? main : single;
}

bool isComplete(const std::map<std::string, std::string>& odds, V3AccountOddsBoard board) {
  if (odds.empty()) return false;
  for (const auto& [code, value] : odds) {
    const auto number = kit::Decimal::parse(value);
    if (!number || number->isNaN() || number->isNegative() || number->isZero()) return false;
  }
  const auto& required = requiredCodes(board);
  return std::all_of(required.begin(), required.end(), [&odds](const std::string& code) { return odds.contains(code); });
}

}  // namespace V3AccountOddsCompletenessPolicy

namespace V3AccountVisibleOddsVerifier {

asio::awaitable<int> verify(const kit::Uuid& accountID, V3AccountOddsProduct product, V3AccountOddsBoard board,
                            std::string period, std::string market, std::filesystem::path directory,
                            browser::HumanVerifiedCaptureBrowser& browser, const kit::Clock& clock) {
  using E = V3AccountVisibleOddsReadError;
  if (period.empty() || period == "--") throw V3AccountVisibleOddsException(E::invalidContract);
  if (market != "A" && market != "B" && market != "C" && market != "D") {
    throw V3AccountVisibleOddsException(E::invalidContract);
  }
  const auto id = foundation::AccountInstanceID::make(accountID.upperString());
  if (!id) throw V3AccountVisibleOddsException(E::invalidContract);
  const auto route = V3AccountVisibleOddsRoute::resolve(product, board);
  const auto endpoint = capture::AccountRealtimeOddsEndpoints::make(route.endpoint);
  if (!endpoint) throw V3AccountVisibleOddsException(E::invalidContract);
  const auto contract = co_await oddsContract(*id, std::move(directory), *endpoint, clock);
  auto answer =
      co_await V3AccountOddsReader::requestOdds(browser, contract.request, route.lotteryType, period, market, false);
  if (answer.reason) throw V3AccountVisibleOddsException(E::rejected);
  if (!V3AccountOddsCompletenessPolicy::isComplete(answer.entries, board)) {
    throw V3AccountVisibleOddsException(E::invalidResponse);
  }
  co_return static_cast<int>(answer.entries.size());
}

}  // namespace V3AccountVisibleOddsVerifier

}  // namespace orv::platform
