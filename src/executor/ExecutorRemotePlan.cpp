#include "executor/ExecutorRemotePlan.h"

#include <charconv>
#include <optional>
#include <set>
#include <string_view>

#include "distribution/DistributionStableIdentity.h"
#include "distributor/DistributorWireError.h"
#include "foundation/PeriodNumber.h"
#include "hub/HubMessage.h"
#include "kit/Decimal.h"
#include "kit/Uuid.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::executor {
namespace {

using distributor::DistributorWireError;
using hub::JSONValue;

constexpr std::string_view kDefaultName = "中转站计划";
constexpr std::size_t kMaximumAmountLength = 80;
// A JSON number arrives as a double: beyond this many significant digits its text is not the one sent.
constexpr int kExactNumberDigits = 15;

[[noreturn]] void refuse(const char* field) { throw DistributorWireError::invalid(field); }

std::optional<std::string> textOf(const JSONValue::Object& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return it->second.string();
}

// Optional sign and ASCII digits only, within 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Digits [. digits], nothing else.
bool isPlainDecimal(std::string_view text) {
  const auto point = text.find('.');
  const auto integral = text.substr(0, point);
  if (integral.empty()) return false;
  for (char c : integral)
    if (c < '0' || c > '9') return false;
  if (point == std::string_view::npos) return true;
  const auto fraction = text.substr(point + 1);
  if (fraction.empty()) return false;
  for (char c : fraction)
    if (c < '0' || c > '9') return false;
  return true;
}

int significantDigits(std::string_view text) {
  int count = 0;
  bool leading = true;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++count;
  }
  return count;
}

// A number the hub sent as a JSON number whose text may already have lost digits on the way.
bool isInexactNumber(const JSONValue& value, const std::string& text) {
  return value.kind() == JSONValue::Kind::number && significantDigits(text) > kExactNumberDigits;
}

foundation::DecimalAmount amountOf(const JSONValue::Object& item) {
  const auto it = item.find("amount");
  if (it == item.end()) refuse("items");
  const auto text = it->second.string();
  if (!text || text->size() > kMaximumAmountLength || !isPlainDecimal(*text)) refuse("items");
  if (isInexactNumber(it->second, *text)) refuse("items");
  const auto value = kit::Decimal::parse(*text);
  if (!value || !(*value > kit::Decimal())) refuse("items");
  return foundation::DecimalAmount(*value);
}

strategy::StrategyPlanEntry entryOf(const JSONValue& element, const foundation::ProductID& product, bool assigned,
                                    std::set<std::string, std::less<>>& seenKeys) {
  const auto* item = element.object();
  if (!item) refuse("items");
  const auto key = textOf(*item, "item_key");
  if (!key) refuse("items");
  if (!seenKeys.insert(*key).second) refuse("items");
  const auto playText = textOf(*item, "play_id");
  const auto play = playText ? foundation::PlayID::make(*playText) : std::nullopt;
  if (!play) refuse("items");
  const auto catalogEntry = strategy::StrategyPlayCatalog::entryByOddsKey(*key);
  if (!catalogEntry || !(catalogEntry->playID == *play)) refuse("items");
  auto amount = amountOf(*item);
  std::map<std::string, std::string> evidence;
  if (assigned) {
    std::string odds;
    if (const auto it = item->find("odds"); it != item->end()) {
      if (auto text = it->second.string()) {
        if (isInexactNumber(it->second, *text)) refuse("items");
        odds = std::move(*text);
      }
    }
    evidence.emplace("hub_odds", std::move(odds));
  }
  return strategy::StrategyPlanEntry{*key, product, *play, std::move(amount), std::move(evidence)};
}

}  // namespace

ExecutorRemotePlan ExecutorRemotePlan::decode(const hub::HubMessage& message, bool assigned) {
  const auto& data = message.data;
  if (assigned) {
    if (message.role != "hub" || message.node != "hub") refuse("plan");
    if (textOf(data, "source") != "hub_aggregate") refuse("plan");
    if (!kit::Uuid::parse(textOf(data, "account_id").value_or(""))) refuse("plan");
  } else if (message.role != "strategy") {
    refuse("plan");
  }
  if (message.type != "plan") refuse("plan");
  if (!message.group) refuse("plan");
  // The target period is a period number exactly as the draw clock writes it: "+101" or "0101" names
  // no period the clock ever reaches.
  if (!message.period) refuse("plan");
  const auto targetPeriod = foundation::PeriodID::make(*message.period);
  if (!targetPeriod || !foundation::isCanonicalPeriodNumber(*targetPeriod) ||
      targetPeriod->rawValue() != *message.period) {
    refuse("plan");
  }
  const auto period = decimalInteger(*message.period);
  if (!period || *period <= 0) refuse("plan");
  const auto planID = textOf(data, "plan_id");
  if (!planID || planID->empty()) refuse("plan");
  const auto strategyID = textOf(data, "strategy_id");
  if (!strategyID || strategyID->empty()) refuse("plan");
  const auto productText = textOf(data, "product");
  if (productText != "orvane20" && productText != "orvane_disk") refuse("plan");
  const auto product = foundation::ProductID::make(*productText);
  if (!product) refuse("plan");
  const auto itemsValue = data.find("items");
  const auto* items = itemsValue == data.end() ? nullptr : itemsValue->second.array();
  if (!items || items->empty()) refuse("plan");

  std::int64_t drawPeriod = *period - 1;
  if (const auto it = data.find("draw_period"); it != data.end()) {
    const auto text = it->second.string();
    const auto given = text ? decimalInteger(*text) : std::nullopt;
    if (!given || *given != drawPeriod) refuse("draw_period");
  }

  std::set<std::string, std::less<>> seenKeys;
  std::vector<strategy::StrategyPlanEntry> entries;
  entries.reserve(items->size());
  for (const auto& element : *items) entries.push_back(entryOf(element, *product, assigned, seenKeys));

  namespace identity = distribution::DistributionStableIdentity;
  strategy::StrategyPlan plan{foundation::StrategyID(identity::uuid(*strategyID)),
                              foundation::StrategyInstanceID(identity::uuid(*message.group + "|" + *planID)),
                              *targetPeriod, std::move(entries)};
  auto name = textOf(data, "strategy_name").value_or(std::string(kDefaultName));
  return ExecutorRemotePlan(std::move(plan), drawPeriod, std::move(name));
}

}  // namespace orv::executor
