#include "distributor/DistributorWireSteps.h"

#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "distributor/DistributorWireError.h"
#include "kit/Decimal.h"
#include "kit/Text.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::distributor::wire_steps {

namespace {

using foundation::DecimalAmount;
using hub::JSONValue;

constexpr std::string_view kWireFirstProduct = "orvane20";
constexpr std::string_view kWireSecondProduct = "orvane_disk";
constexpr double kWireEvaluationWindowSeconds = 300;

bool isWireProduct(std::string_view text) { return text == kWireFirstProduct || text == kWireSecondProduct; }

bool isWireMarket(std::string_view text) { return text == "A" || text == "B" || text == "C" || text == "D"; }

// One to eighteen ASCII digits and nothing else.
bool isWirePeriodText(std::string_view text) {
  return !text.empty() && text.size() <= 18 && kit::text::isAsciiDigits(text);
}

// The member `key` of an object value; none when missing or when the value is not an object.
const JSONValue* wireMember(const JSONValue* value, std::string_view key) {
  if (value == nullptr) return nullptr;
  const JSONValue::Object* members = value->object();
  if (members == nullptr) return nullptr;
  const auto found = members->find(key);
  return found == members->end() ? nullptr : &found->second;
}

const JSONValue* wireMember(const hub::JSONObject& data, std::string_view key) {
  const auto found = data.find(key);
  return found == data.end() ? nullptr : &found->second;
}

// A JSON string that is not blank, used as received (untrimmed); anything else refuses `key`.
std::string wireText(const JSONValue* value, std::string_view key) {
  if (value == nullptr || value->kind() != JSONValue::Kind::string) {
    throw DistributorWireError::invalid(std::string(key));
  }
  std::string text = *value->string();
  if (kit::text::isBlank(text)) throw DistributorWireError::invalid(std::string(key));
  return text;
}

// Digits, optionally a point and more digits, and nothing else: no sign, exponent, grouping,
// blank or lone point.
bool isPlainDecimalText(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && kit::text::isAsciiDigit(static_cast<unsigned char>(text[i]))) ++i;
    return i > start;
  };
  if (!digits()) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  ++i;
  return digits() && i == text.size();
}

// A decimal in plain text (never blank): the plain pattern over the whole text, exact (at most 38
// significant digits), never negative, above zero when `positive`.
DecimalAmount wireDecimalText(std::string_view text, std::string_view key, bool positive) {
  if (!isPlainDecimalText(text)) throw DistributorWireError::invalid(std::string(key));
  const std::optional<kit::Decimal> value = kit::Decimal::parse(text);
  if (!value || value->isNaN() || value->isNegative() || (positive && value->isZero())) {
    throw DistributorWireError::invalid(std::string(key));
  }
  return DecimalAmount(*value);
}

// The text-field rule and the decimal rule refuse with the same text, and a text of the plain
// pattern is never blank: the pattern alone decides.
DecimalAmount wireAmount(const JSONValue* value, std::string_view key, bool positive = false) {
  if (value == nullptr || value->kind() != JSONValue::Kind::string) {
    throw DistributorWireError::invalid(std::string(key));
  }
  return wireDecimalText(*value->string(), key, positive);
}

// Text compared through its scalar text form: a string, a number's or a boolean's text; an absent
// member, an array, an object or null never matches.
bool wireComparisonMatches(const JSONValue* value, std::string_view expected) {
  if (value == nullptr) return false;
  const std::optional<std::string> text = value->string();
  return text && *text == expected;
}

bool wireEquals(const std::optional<std::string>& field, std::string_view expected) {
  return field && *field == expected;
}

void checkSources(const hub::HubMessage& plan, const hub::HubMessage& quota, const std::string& group,
                  const std::string& period, const std::string& strategyNode,
                  const std::string& schedulerNode, const DistributorQuotaRequest& request) {
  const bool belongs = plan.type == "plan" && wireEquals(plan.group, group) &&
                       wireEquals(plan.role, "strategy") && wireEquals(plan.node, strategyNode) &&
                       quota.type == "quota_report" && wireEquals(quota.group, group) &&
                       wireEquals(quota.role, "scheduler") && wireEquals(quota.node, schedulerNode) &&
                       wireEquals(plan.period, period) && wireEquals(quota.period, request.sourcePeriod()) &&
                       request.targetPeriod() == period &&
                       wireComparisonMatches(wireMember(quota.data, "request_id"), request.id()) &&
                       wireComparisonMatches(wireMember(quota.data, "target_period"), period);
  if (!belongs) throw DistributorWireError::wrongSource();
}

void checkWindow(const DistributorQuotaRequest& request, kit::Instant receivedAt, kit::Instant evaluatedAt) {
  const double requestedAt = request.requestedAt().secondsSince1970;
  const double deadline = requestedAt + static_cast<double>(request.deadlineMilliseconds()) / 1000.0;
  const double received = receivedAt.secondsSince1970;
  const double evaluated = evaluatedAt.secondsSince1970;
  // Written so that a NaN time fails every comparison and is refused.
  const bool inTime = received >= requestedAt && received <= deadline && evaluated >= received &&
                      evaluated <= received + kWireEvaluationWindowSeconds;
  if (!inTime) throw DistributorWireError::expired();
}

void readPlan(const hub::HubMessage& plan, WirePairReading& out) {
  out.planID = wireText(wireMember(plan.data, "plan_id"), "plan_id");
  out.strategyID = wireText(wireMember(plan.data, "strategy_id"), "strategy_id");
  const std::string product = wireText(wireMember(plan.data, "product"), "product");
  if (!isWireProduct(product)) throw DistributorWireError::invalid("items/product");
  out.primaryProduct = *foundation::ProductID::make(product);
  out.fallbackProduct =
      *foundation::ProductID::make(product == kWireFirstProduct ? kWireSecondProduct : kWireFirstProduct);
  const JSONValue* items = wireMember(plan.data, "items");
  const JSONValue::Array* elements = items != nullptr ? items->array() : nullptr;
  if (elements == nullptr || elements->empty()) throw DistributorWireError::invalid("items/product");

  std::set<std::string, std::less<>> seenKeys;
  out.entries.reserve(elements->size());
  for (const JSONValue& item : *elements) {
    std::string itemKey = wireText(wireMember(&item, "item_key"), "item_key");
    if (!seenKeys.insert(itemKey).second) throw DistributorWireError::invalid("duplicate item/play");
    const auto playID = foundation::PlayID::make(wireText(wireMember(&item, "play_id"), "play_id"));
    if (!playID) throw DistributorWireError::invalid("duplicate item/play");
    const auto entry = strategy::StrategyPlayCatalog::entryByOddsKey(itemKey);
    if (!entry || !(entry->playID == *playID)) throw DistributorWireError::invalid("duplicate item/play");
    DecimalAmount amount = wireAmount(wireMember(&item, "amount"), "amount", true);
    out.entries.push_back(
        strategy::StrategyPlanEntry{std::move(itemKey), out.primaryProduct, *playID, std::move(amount), {}});
  }
}

// What the accounts of one report share: play keys repeat from account to account, and the
// execution values are the same for all. Results are kept only once they were made without error,
// so every refusal is met in reading order as without them.
struct WireReadingMemo {
  std::map<std::string, std::optional<foundation::PlayID>, std::less<>> playIDs;
  std::map<const DistributorExecutionValue*, std::pair<DecimalAmount, DecimalAmount>> executionValues;

  std::optional<foundation::PlayID> playID(const std::string& key) {
    auto found = playIDs.find(key);
    if (found == playIDs.end()) found = playIDs.emplace(key, foundation::PlayID::make(key)).first;
    return found->second;
  }

  const std::pair<DecimalAmount, DecimalAmount>& odds(const DistributorExecutionValue& value) {
    auto found = executionValues.find(&value);
    if (found == executionValues.end()) {
      DecimalAmount odds = wireDecimalText(value.odds, "odds", true);
      DecimalAmount rebate = wireDecimalText(value.rebate, "rebate", false);
      found = executionValues.emplace(&value, std::pair(std::move(odds), std::move(rebate))).first;
    }
    return found->second;
  }
};

// The plays of one product, in ascending order of their keys' bytes (the object's own order).
foundation::AccountProductFacts readProduct(const std::string& productKey, const JSONValue& value,
                                            const DistributorAllocationOptions& options,
                                            WireReadingMemo& memo) {
  if (!isWireProduct(productKey)) throw DistributorWireError::invalid("products/plays");
  const auto productID = foundation::ProductID::make(productKey);
  const JSONValue* plays = wireMember(&value, "plays");
  const JSONValue::Object* members = plays != nullptr ? plays->object() : nullptr;
  if (!productID || members == nullptr || members->empty())
    throw DistributorWireError::invalid("products/plays");

  const auto configured = options.executionValues.find(productKey);
  foundation::AccountProductFacts facts{*productID, std::nullopt, {}};
  facts.plays.reserve(members->size());
  for (const auto& [playKey, play] : *members) {
    const auto playID = memo.playID(playKey);
    if (!playID) throw DistributorWireError::invalid("play");
    const DistributorExecutionValue* execution = nullptr;
    if (configured != options.executionValues.end()) {
      const auto found = configured->second.find(playKey);
      if (found != configured->second.end()) execution = &found->second;
    }
    DecimalAmount single = wireAmount(wireMember(&play, "single_limit"), "single_limit");
    DecimalAmount periodLimit = wireAmount(wireMember(&play, "period_limit"), "period_limit");
    std::optional<DecimalAmount> odds;
    std::optional<DecimalAmount> rebate;
    if (execution != nullptr) {
      const auto& converted = memo.odds(*execution);
      odds = converted.first;
      rebate = converted.second;
    }
    facts.plays.push_back(foundation::AccountPlayFacts{*playID, std::move(single), std::move(periodLimit),
                                                       std::move(odds), std::move(rebate)});
  }
  facts.totalPeriodLimit = wireAmount(wireMember(&value, "total_period_limit"), "total_period_limit");
  return facts;
}

void readReport(const hub::HubMessage& quota, const DistributorAllocationOptions& options,
                WirePairReading& out) {
  const JSONValue* accounts = wireMember(quota.data, "accounts");
  const JSONValue::Array* elements = accounts != nullptr ? accounts->array() : nullptr;
  if (elements == nullptr) throw DistributorWireError::invalid("accounts");

  static const kit::Decimal lowestShare = kit::Decimal::fromText("0.5");
  static const kit::Decimal highestShare = kit::Decimal(10);
  std::set<kit::Uuid> seenAccounts;
  WireReadingMemo memo;
  out.accounts.reserve(elements->size());
  for (const JSONValue& element : *elements) {
    const std::string accountText = wireText(wireMember(&element, "account_id"), "account_id");
    const std::optional<kit::Uuid> accountID = kit::Uuid::parse(accountText);
    if (!accountID || !seenAccounts.insert(*accountID).second) {
      throw DistributorWireError::invalid("duplicate account_id");
    }
    const JSONValue* online = wireMember(&element, "online");
    const JSONValue* enabled = wireMember(&element, "enabled");
    const std::optional<bool> isOnline = online != nullptr ? online->boolean() : std::nullopt;
    const std::optional<bool> isEnabled = enabled != nullptr ? enabled->boolean() : std::nullopt;
    if (!isOnline || !isEnabled) throw DistributorWireError::invalid("online/enabled");
    if (!*isOnline || !*isEnabled) continue;

    DecimalAmount share = wireAmount(wireMember(&element, "share"), "share", true);
    if (share.value() < lowestShare || share.value() > highestShare)
      throw DistributorWireError::invalid("share");
    std::string market = wireText(wireMember(&element, "market"), "market");
    if (!isWireMarket(market)) throw DistributorWireError::invalid("market/products");
    const JSONValue* products = wireMember(&element, "products");
    const JSONValue::Object* productMembers = products != nullptr ? products->object() : nullptr;
    if (productMembers == nullptr || productMembers->empty())
      throw DistributorWireError::invalid("market/products");

    std::map<foundation::ProductID, foundation::AccountProductFacts> productFacts;
    for (const auto& [productKey, product] : *productMembers) {
      foundation::AccountProductFacts facts = readProduct(productKey, product, options, memo);
      auto key = facts.productID;
      productFacts.emplace(std::move(key), std::move(facts));
    }
    std::string name = wireText(wireMember(&element, "name"), "name");
    DecimalAmount platformQuota = wireAmount(wireMember(&element, "platform_quota"), "platform_quota");
    out.accounts.push_back(WireReportedAccount{*accountID, std::move(share), std::move(market),
                                               std::move(name), std::move(platformQuota),
                                               std::move(productFacts)});
  }
}

}  // namespace

WirePairReading read(const hub::HubMessage& plan, const hub::HubMessage& quota, const std::string& group,
                     const std::string& period, const std::string& strategyNode,
                     const std::string& schedulerNode, const std::string& cycleID,
                     const DistributorQuotaRequest& request, kit::Instant receivedAt,
                     kit::Instant evaluatedAt, const DistributorAllocationOptions& options) {
  checkSources(plan, quota, group, period, strategyNode, schedulerNode, request);
  checkWindow(request, receivedAt, evaluatedAt);
  const auto periodID = foundation::PeriodID::make(period);
  if (cycleID.empty() || !isWireMarket(options.market) || !periodID || !isWirePeriodText(period)) {
    throw DistributorWireError::invalid("period/cycle");
  }
  WirePairReading out{{},
                      {},
                      *foundation::ProductID::make(kWireFirstProduct),
                      *foundation::ProductID::make(kWireSecondProduct),
                      *periodID,
                      {},
                      {}};
  readPlan(plan, out);
  readReport(quota, options, out);
  return out;
}

}  // namespace orv::distributor::wire_steps
