#include "platform/V3AccountPlatformFacts.h"

#include "config/V3LocalConfigurationError.h"
#include "kit/Text.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::platform {

namespace {

bool isBlankCharacter(char32_t c) {
  return c == U' ' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string trimBlanks(std::string_view text) {
  auto points = kit::text::decodeUtf8(text);
  if (!points) return std::string(text);
  std::size_t begin = 0;
  std::size_t end = points->size();
  while (begin < end && isBlankCharacter((*points)[begin])) ++begin;
  while (end > begin && isBlankCharacter((*points)[end - 1])) --end;
  return kit::text::encodeUtf8(std::u32string_view(*points).substr(begin, end - begin));
}

std::string without(std::string_view text, char removed) {
  std::string out;
  for (const char c : text) {
    if (c != removed) out += c;
  }
  return out;
}

// A plain decimal of ASCII digits: an optional sign, digits, and a point with digits. No exponent
// ("1e3"), no other digits ("١٢"), nothing after the number.
std::optional<kit::Decimal> plainDecimal(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  const auto value = kit::Decimal::parse(text);
  if (!value || value->isNaN()) return std::nullopt;
  return value;
}

}  // namespace

namespace V3PlatformTextRules {

std::optional<kit::Decimal> money(std::string_view text) {
  return plainDecimal(trimBlanks(without(text, ',')));
}

foundation::DecimalAmount moneyAmount(std::string_view text) {
  const auto value = money(text);
  if (!value) throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::invalidValue);
  return foundation::DecimalAmount(*value);
}

std::optional<foundation::DecimalAmount> rebate(std::string_view text) {
  const bool percent = text.find('%') != std::string_view::npos;
  const auto value = plainDecimal(trimBlanks(without(text, '%')));
  if (!value) return std::nullopt;
  if (!percent) return foundation::DecimalAmount(*value);
  const auto divided = kit::Decimal::tryDivide(*value, kit::Decimal(100));
  if (!divided) return std::nullopt;
  return foundation::DecimalAmount(*divided);
}

std::optional<std::string> scalarText(const kit::json::Value* value, std::size_t limit, TextLimitUnit unit) {
  if (value == nullptr) return std::nullopt;
  std::string text;
  if (value->isString()) {
    text = kit::text::trim(value->asString());
  } else if (value->isNumber()) {
    text = value->numberText();
  } else {
    return std::nullopt;
  }
  const std::size_t length = unit == TextLimitUnit::bytes ? text.size() : kit::text::codePointCount(text);
  if (text.empty() || length > limit) return std::nullopt;
  return text;
}

std::string marketLetter(std::string_view code) {
  if (code == "0") return "A";
  if (code == "1") return "B";
  if (code == "2") return "C";
  if (code == "3") return "D";
  return std::string(code);
}

}  // namespace V3PlatformTextRules

V3AccountRealtimeInformationReadError::V3AccountRealtimeInformationReadError(
    V3AccountRealtimeInformationReadErrorCase errorCase, std::string reason)
    : kit::Error("realtime information: " + (errorCase == V3AccountRealtimeInformationReadErrorCase::rejected
                                                 ? reason
                                                 : std::string(errorCase == V3AccountRealtimeInformationReadErrorCase::missingAccount
                                                                   ? "missing_account"
                                                                   : errorCase == V3AccountRealtimeInformationReadErrorCase::invalidContract
                                                                         ? "invalid_contract"
                                                                         : "invalid_response"))),
      case_(errorCase),
      reason_(std::move(reason)) {}

std::string V3AccountRealtimeInformationReadError::logCode() const {
  switch (case_) {
    case V3AccountRealtimeInformationReadErrorCase::rejected:
      return reason_;
    case V3AccountRealtimeInformationReadErrorCase::missingAccount:
      return "missing_account";
    case V3AccountRealtimeInformationReadErrorCase::invalidContract:
      return "invalid_contract";
    case V3AccountRealtimeInformationReadErrorCase::invalidResponse:
      return "invalid_response";
  }
  return "invalid_response";
}

namespace V3AccountRealtimeReadingParser {

V3AccountRealtimeInformationReading parse(const kit::json::Value& reading) {
  if (!reading.isObject()) {
    throw V3AccountRealtimeInformationReadError(V3AccountRealtimeInformationReadErrorCase::invalidResponse);
  }
  V3AccountRealtimeInformationReading out{V3PlatformTextRules::scalarText(reading.find("todayProfit"), 64, V3PlatformTextRules::TextLimitUnit::bytes),
                                          V3PlatformTextRules::scalarText(reading.find("unsettledAmount"), 64, V3PlatformTextRules::TextLimitUnit::bytes),
                                          V3PlatformTextRules::scalarText(reading.find("balance"), 64, V3PlatformTextRules::TextLimitUnit::bytes), V3PlatformTextRules::scalarText(reading.find("marketCode"), 64, V3PlatformTextRules::TextLimitUnit::bytes)};
  if (!out.todayProfit) {
    throw V3AccountRealtimeInformationReadError(V3AccountRealtimeInformationReadErrorCase::invalidResponse);
  }
  return out;
}

}  // namespace V3AccountRealtimeReadingParser

foundation::AccountPlatformFacts platformFacts(std::string_view loginAccount,
                                               const V3AccountRealtimeInformationReading& realtime,
                                               std::string_view balanceText,
                                               const capture::AccountCapturedInformation& information,
                                               kit::Instant observedAt) {
  std::map<foundation::ProductID, foundation::AccountProductFacts> products;
  const foundation::DecimalAmount zero(kit::Decimal::zero());
  for (const auto& product : information.products) {
    const auto productID = foundation::ProductID::make(product.product);
    if (!productID) continue;
    std::vector<foundation::AccountPlayFacts> plays;
    kit::Decimal total = kit::Decimal::zero();
    for (const auto& entry : strategy::StrategyPlayCatalog::all()) {
      const capture::AccountCapturedInformation::LimitRow* row = nullptr;
      for (const auto& candidate : product.rows) {
        if (candidate.play == entry.rebateRow) {
          row = &candidate;
          break;
        }
      }
      foundation::AccountPlayFacts play{entry.playID, zero, zero, std::nullopt, std::nullopt};
      if (row != nullptr) {
        play.singleLimit = V3PlatformTextRules::moneyAmount(row->singleLimit);
        play.periodLimit = V3PlatformTextRules::moneyAmount(row->periodLimit);
        play.rebate = V3PlatformTextRules::rebate(row->rebate);
      }
      const auto sum = kit::Decimal::tryAdd(total, play.periodLimit.value());
      if (!sum) throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::invalidValue);
      total = *sum;
      plays.push_back(std::move(play));
    }
    products.insert_or_assign(*productID,
                              foundation::AccountProductFacts{*productID, foundation::DecimalAmount(total), std::move(plays)});
  }
  foundation::AccountPlatformFacts facts{std::string(loginAccount),
                                         information.basic.creditType,
                                         V3PlatformTextRules::moneyAmount(balanceText),
                                         V3PlatformTextRules::moneyAmount(realtime.unsettledAmount.value_or("0")),
                                         std::move(products),
                                         observedAt,
                                         std::nullopt,
                                         std::nullopt};
  if (realtime.todayProfit) {
    if (auto profit = V3PlatformTextRules::money(*realtime.todayProfit)) facts.todayProfit = foundation::DecimalAmount(*profit);
  }
  if (realtime.marketCode) facts.marketCode = V3PlatformTextRules::marketLetter(*realtime.marketCode);
  return facts;
}

}  // namespace orv::platform
