#include "foundation/StrictAccountPlatformSubmissionDecoder.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/ExactJSONKeyValidator.h"
#include "kit/Decimal.h"
#include "kit/Json.h"

namespace orv::foundation {

namespace {

using Decoder = StrictAccountPlatformSubmissionDecoder;

constexpr std::array<std::string_view, 3> kStatusKeys = {"succeed", "Status", "status"};
constexpr std::array<std::string_view, 5> kOrderNumberKeys = {"OddNo", "oddno", "OrderNo", "order_no",
                                                              "orderNo"};
constexpr std::array<std::string_view, 2> kOddsKeys = {"Odds", "odds"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

bool allAsciiDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), asciiDigit); }

// "^\d{1,18}$" with ASCII digits only.
bool isPeriodText(std::string_view text) {
  return !text.empty() && text.size() <= 18 && allAsciiDigits(text);
}

// "^N\d{1,40}$".
bool isOrderNumberText(std::string_view text) {
  return text.size() >= 2 && text.size() <= 41 && text.front() == 'N' && allAsciiDigits(text.substr(1));
}

// "^(?:0|[1-9]\d*)(?:\.\d{1,12})?$".
bool isOddsText(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  if (whole.empty() || !allAsciiDigits(whole) || (whole.size() > 1 && whole.front() == '0')) return false;
  if (point == std::string_view::npos) return true;
  const std::string_view fraction = text.substr(point + 1);
  return !fraction.empty() && fraction.size() <= 12 && allAsciiDigits(fraction);
}

// A boolean, the string "1" or "0", or a number written exactly 1 or 0.
std::optional<bool> exactFlag(const kit::json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->isBool()) return value->asBool();
  if (value->isString() || value->isNumber()) {
    const std::string& text = value->isString() ? value->asString() : value->numberText();
    if (text == "1") return true;
    if (text == "0") return false;
  }
  return std::nullopt;
}

const std::string* exactString(const kit::json::Value* value) {
  if (value == nullptr || !value->isString()) return nullptr;
  return &value->asString();
}

std::optional<PeriodID> exactPeriod(const kit::json::Value* value) {
  const std::string* text = exactString(value);
  if (text == nullptr || !isPeriodText(*text)) return std::nullopt;
  return PeriodID::make(*text);
}

// The receipt line of one "betList" element, or no value when the element is not exactly an order.
std::optional<AccountSubmissionReceiptItem> decodeOrder(const AccountSubmissionItem& item,
                                                        const kit::json::Value& element,
                                                        std::unordered_set<std::string>& orderNumbersSeen) {
  if (!element.isObject()) return std::nullopt;
  const kit::json::Object& members = element.asObject();
  if (members.empty()) return std::nullopt;
  const kit::json::Value* orderNumber = nullptr;
  const kit::json::Value* odds = nullptr;
  int orderNumberKeys = 0;
  int oddsKeys = 0;
  for (const auto& [key, member] : members) {
    if (contains(kOrderNumberKeys, key)) {
      ++orderNumberKeys;
      orderNumber = &member;
    } else if (contains(kOddsKeys, key)) {
      ++oddsKeys;
      odds = &member;
    } else {
      return std::nullopt;
    }
  }
  if (orderNumberKeys != 1 || oddsKeys != 1) return std::nullopt;

  const std::string* oddNo = exactString(orderNumber);
  if (oddNo == nullptr || !isOrderNumberText(*oddNo)) return std::nullopt;
  if (!orderNumbersSeen.insert(*oddNo).second) return std::nullopt;

  const std::string* oddsText = exactString(odds);
  if (oddsText == nullptr || !isOddsText(*oddsText)) return std::nullopt;
  const std::optional<kit::Decimal> value = kit::Decimal::parse(*oddsText);
  if (!value || value->isNaN()) return std::nullopt;
  if (!(*value > kit::Decimal::zero()) || *value > kit::Decimal(1000000)) return std::nullopt;
  return AccountSubmissionReceiptItem{item.itemID, *oddNo, DecimalAmount(*value)};
}

AccountPlatformWriteResult unknown(const AccountSubmissionCommand& command, std::string_view reason) {
  return AccountPlatformWriteResult::OutcomeUnknown{command.identity, std::string(reason)};
}

AccountPlatformWriteResult decodeChecked(const AccountPlatformRawResponse& raw,
                                         const AccountSubmissionCommand& command) {
  if (raw.statusCode < 100 || raw.statusCode > 599 || raw.body.empty() ||
      raw.body.size() > Decoder::kMaximumBytes) {
    return unknown(command, "response_size_or_status_invalid");
  }
  kit::json::Value root;
  try {
    root = ExactJSONKeyValidator::validatedValue(raw.body);
  } catch (const std::exception&) {
    return unknown(command, "response_malformed");
  }
  // The reader takes only an object or an array at the top.
  if (!root.isObject() && !root.isArray()) return unknown(command, "response_malformed");
  if (!root.isObject() || root.asObject().empty()) return unknown(command, "response_schema_invalid");
  for (const auto& [key, member] : root.asObject()) {
    (void)member;
    if (!contains(Decoder::kRootAllowed, key)) return unknown(command, "response_schema_invalid");
  }

  const kit::json::Value* flagValue = nullptr;
  int flagKeys = 0;
  for (const std::string_view key : kStatusKeys) {
    if (const kit::json::Value* member = root.find(key)) {
      ++flagKeys;
      flagValue = member;
    }
  }
  if (flagKeys != 1) return unknown(command, "response_status_unknown");
  const std::optional<bool> accepted = exactFlag(flagValue);
  if (!accepted) return unknown(command, "response_status_unknown");

  if (!*accepted) {
    return AccountPlatformWriteResult::platformResponse(command.identity, false,
                                                        exactPeriod(root.find("installment")), {});
  }

  if (raw.statusCode < 200 || raw.statusCode > 299) return unknown(command, "accepted_response_incomplete");
  std::optional<PeriodID> period = exactPeriod(root.find("installment"));
  if (!period) return unknown(command, "accepted_response_incomplete");
  const kit::json::Value* betList = root.find("betList");
  if (betList == nullptr || !betList->isArray()) return unknown(command, "accepted_response_incomplete");
  const kit::json::Array& orders = betList->asArray();
  if (orders.size() != command.items.size()) return unknown(command, "accepted_response_incomplete");

  std::vector<AccountSubmissionReceiptItem> items;
  items.reserve(orders.size());
  std::unordered_set<std::string> orderNumbersSeen;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    auto line = decodeOrder(command.items[i], orders[i], orderNumbersSeen);
    if (!line) return unknown(command, "response_malformed");
    items.push_back(std::move(*line));
  }
  return AccountPlatformWriteResult::platformResponse(command.identity, true, std::move(period),
                                                      std::move(items));
}

}  // namespace

AccountPlatformWriteResult StrictAccountPlatformSubmissionDecoder::decode(
    const AccountPlatformRawResponse& raw, const AccountSubmissionCommand& command) noexcept {
  try {
    return decodeChecked(raw, command);
  } catch (const std::exception&) {
    // Nothing above throws for any body; should memory run out, the answer is still not readable.
    return unknown(command, "response_malformed");
  }
}

}  // namespace orv::foundation
