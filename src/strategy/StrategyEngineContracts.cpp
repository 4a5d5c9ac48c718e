#include "strategy/StrategyEngineContracts.h"

#include <algorithm>
#include <set>
#include <utility>

#include "kit/Base64.h"
#include "kit/Text.h"

namespace orv::strategy {

namespace {

using ContractCase = StrategyEngineContractErrorCase;

constexpr std::size_t kMaxHeaderDocumentDepth = 64;

kit::json::Value contractDecimalJson(const kit::Decimal& d) { return kit::json::Value(d.normalized()); }

}  // namespace

// ---- Header and registry ------------------------------------------------------------------------

StrategyDefinitionHeader StrategyDefinitionHeader::decode(std::string_view document) {
  StrategyDefinitionHeader header;
  try {
    const auto json = kit::json::parse(document, kit::json::ParseOptions{kMaxHeaderDocumentDepth});
    const kit::json::ObjectReader r(json);
    header.schemaVersion = r.required<std::int64_t>("schema_version");
    header.strategyID = r.required<std::string>("strategy_id");
    header.strategyName = r.required<std::string>("strategy_name");
    header.engine = r.required<std::string>("engine");
    header.display = r.optional<StrategyDisplayPanelDefinition>("display");
  } catch (const kit::json::Error& e) {
    throw StrategyEngineContractError(ContractCase::invalidDefinitionHeader, {}, e.path() + ": " + e.detail());
  }
  if (header.schemaVersion < 1) throw StrategyEngineContractError(ContractCase::invalidDefinitionHeader, {}, "schema_version below 1");
  if (kit::text::isBlank(header.strategyID) || kit::text::isBlank(header.strategyName) ||
      kit::text::isBlank(header.engine)) {
    throw StrategyEngineContractError(ContractCase::invalidDefinitionHeader, {}, "blank strategy_id, strategy_name or engine");
  }
  return header;
}

kit::json::Value toJson(const StrategyDefinitionHeader& header) {
  return kit::json::ObjectWriter()
      .field("schema_version", header.schemaVersion)
      .field("strategy_id", header.strategyID)
      .field("strategy_name", header.strategyName)
      .field("engine", header.engine)
      .field("display", header.display)
      .take();
}

void StrategyEngineRegistry::add(std::string engineName, std::int64_t runtimeStateVersion,
                                 std::function<void(std::string_view)> validate) {
  std::string name = kit::text::trim(engineName);
  if (name.empty() || runtimeStateVersion < 1) {
    throw StrategyEngineContractError(ContractCase::invalidDefinitionHeader, {}, "blank engine name or runtime state version below 1");
  }
  for (const auto& [existing, registration] : registrations_) {
    if (kit::text::canonicallyEquivalent(existing, name)) throw StrategyEngineContractError(ContractCase::duplicateEngine, name);
  }
  registrations_.emplace(std::move(name), Registration{runtimeStateVersion, std::move(validate)});
}

std::vector<std::string> StrategyEngineRegistry::engineNames() const {
  std::vector<std::pair<std::string, std::string>> keyed;
  for (const auto& [name, registration] : registrations_) keyed.emplace_back(kit::text::toNfc(name), name);
  std::sort(keyed.begin(), keyed.end());  // UTF-8 byte order is code point order
  std::vector<std::string> names;
  names.reserve(keyed.size());
  for (auto& [key, name] : keyed) names.push_back(std::move(name));
  return names;
}

ImportedStrategyEnvelope StrategyEngineRegistry::importDefinition(std::string_view document) const {
  StrategyDefinitionHeader header = StrategyDefinitionHeader::decode(document);
  const Registration* registration = nullptr;
  for (const auto& [name, r] : registrations_) {
    if (kit::text::canonicallyEquivalent(name, header.engine)) registration = &r;
  }
  if (registration == nullptr) throw StrategyEngineContractError(ContractCase::unsupportedEngine, header.engine);
  registration->validate(document);
  return ImportedStrategyEnvelope{std::move(header), std::string(document), registration->runtimeStateVersion};
}

// ---- Plan projection ----------------------------------------------------------------------------

std::string_view toString(StrategyPlanGameplay gameplay) noexcept {
  return gameplay == StrategyPlanGameplay::single ? "single" : "main";
}

std::optional<StrategyPlanGameplay> parseStrategyPlanGameplay(std::string_view text) noexcept {
  if (text == "main") return StrategyPlanGameplay::main;
  if (text == "single") return StrategyPlanGameplay::single;
  return std::nullopt;
}

kit::json::Value toJson(StrategyPlanGameplay gameplay) { return kit::json::Value(toString(gameplay)); }

StrategyPlanGameplay fromJson(const kit::json::Value& json, kit::json::Tag<StrategyPlanGameplay>) {
  const std::string& text = json.asString();
  if (auto g = parseStrategyPlanGameplay(text)) return *g;
  throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, {}, "unknown gameplay \"" + text + "\"");
}

kit::json::Value toJson(const StrategyPlanItemProjection& item) {
  return kit::json::ObjectWriter()
      .field("itemKey", item.itemKey)
      .field("displayName", item.displayName)
      .field("odds", contractDecimalJson(item.odds))
      .field("actualAmount", contractDecimalJson(item.actualAmount))
      .take();
}

StrategyPlanItemProjection fromJson(const kit::json::Value& json, kit::json::Tag<StrategyPlanItemProjection>) {
  const kit::json::ObjectReader r(json);
  return StrategyPlanItemProjection{r.required<std::string>("itemKey"), r.required<std::string>("displayName"),
                                    r.required<kit::Decimal>("odds"), r.required<kit::Decimal>("actualAmount")};
}

StrategyPlanProjection StrategyPlanProjection::make(std::string idempotencyKey, std::string strategyID,
                                                    std::string strategyInstanceID, std::string engine,
                                                    std::string product, std::optional<StrategyPlanGameplay> gameplay,
                                                    std::string targetPeriod, std::string calculationMode,
                                                    std::vector<StrategyPlanItemProjection> items) {
  const auto refuse = [](std::string rule) {
    throw StrategyEngineContractError(ContractCase::invalidProjection, {}, std::move(rule));
  };
  if (idempotencyKey.empty() || strategyID.empty() || strategyInstanceID.empty() || engine.empty() ||
      product.empty() || targetPeriod.empty()) {
    refuse("an identifying text is empty");
  }
  // ASCII digits only: a period in other numerals passes no later 64-bit reading.
  if (!kit::text::isAsciiDigits(targetPeriod)) refuse("target period \"" + targetPeriod + "\" is not decimal digits");
  if (calculationMode.empty()) refuse("no calculation mode");
  if (items.empty()) refuse("no items");
  std::set<std::string> keys;
  for (const auto& item : items) keys.insert(kit::text::toNfc(kit::text::trim(item.itemKey)));
  if (keys.size() != items.size()) refuse("item keys repeat");
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    if (kit::text::isBlank(item.itemKey) || kit::text::isBlank(item.displayName) || !(item.odds > kit::Decimal()) ||
        !(item.actualAmount > kit::Decimal())) {
      refuse("items[" + std::to_string(i) + "]: blank key or name, or odds or amount not above 0");
    }
  }
  return StrategyPlanProjection{std::move(idempotencyKey), std::move(strategyID), std::move(strategyInstanceID),
                                std::move(engine),         std::move(product),    gameplay,
                                std::move(targetPeriod),   std::move(calculationMode), std::move(items)};
}

bool operator==(const StrategyPlanProjection& a, const StrategyPlanProjection& b) {
  const auto same = [](const std::string& x, const std::string& y) {
    return x == y || kit::text::canonicallyEquivalent(x, y);
  };
  if (!(same(a.idempotencyKey, b.idempotencyKey) && same(a.strategyID, b.strategyID) &&
        same(a.strategyInstanceID, b.strategyInstanceID) && same(a.engine, b.engine) && same(a.product, b.product) &&
        a.gameplay == b.gameplay && same(a.targetPeriod, b.targetPeriod) &&
        same(a.calculationMode, b.calculationMode) && a.items.size() == b.items.size())) {
    return false;
  }
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    const auto& x = a.items[i];
    const auto& y = b.items[i];
    if (!(same(x.itemKey, y.itemKey) && same(x.displayName, y.displayName) && x.odds == y.odds &&
          x.actualAmount == y.actualAmount)) {
      return false;
    }
  }
  return true;
}

kit::json::Value toJson(const StrategyPlanProjection& plan) {
  return kit::json::ObjectWriter()
      .field("idempotencyKey", plan.idempotencyKey)
      .field("strategyID", plan.strategyID)
      .field("strategyInstanceID", plan.strategyInstanceID)
      .field("engine", plan.engine)
      .field("product", plan.product)
      .field("gameplay", plan.gameplay)
      .field("targetPeriod", plan.targetPeriod)
      .field("calculationMode", plan.calculationMode)
      .field("items", plan.items)
      .take();
}

StrategyPlanProjection fromJson(const kit::json::Value& json, kit::json::Tag<StrategyPlanProjection>) {
  const kit::json::ObjectReader r(json);
  StrategyPlanProjection plan;
  plan.idempotencyKey = r.required<std::string>("idempotencyKey");
  plan.strategyID = r.required<std::string>("strategyID");
  plan.strategyInstanceID = r.required<std::string>("strategyInstanceID");
  plan.engine = r.required<std::string>("engine");
  plan.product = r.required<std::string>("product");
  plan.gameplay = r.optional<StrategyPlanGameplay>("gameplay");
  plan.targetPeriod = r.required<std::string>("targetPeriod");
  plan.calculationMode = r.required<std::string>("calculationMode");
  plan.items = r.required<std::vector<StrategyPlanItemProjection>>("items");
  return plan;
}

// ---- Runtime envelope ---------------------------------------------------------------------------

StrategyRuntimeEnvelope StrategyRuntimeEnvelope::make(std::int64_t schemaVersion, std::string engine,
                                                      std::int64_t runtimeStateVersion, std::string strategyID,
                                                      std::string strategyInstanceID, std::string stateJSON) {
  if (schemaVersion != 1 || engine.empty() || runtimeStateVersion < 1 || strategyID.empty() ||
      strategyInstanceID.empty() || stateJSON.empty()) {
    throw StrategyEngineContractError(ContractCase::invalidRuntimeEnvelope);
  }
  return StrategyRuntimeEnvelope{schemaVersion,         std::move(engine),          runtimeStateVersion,
                                 std::move(strategyID), std::move(strategyInstanceID), std::move(stateJSON)};
}

kit::json::Value toJson(const StrategyRuntimeEnvelope& envelope) {
  return kit::json::ObjectWriter()
      .field("schemaVersion", envelope.schemaVersion)
      .field("engine", envelope.engine)
      .field("runtimeStateVersion", envelope.runtimeStateVersion)
      .field("strategyID", envelope.strategyID)
      .field("strategyInstanceID", envelope.strategyInstanceID)
      .field("stateJSON", kit::base64::encode(envelope.stateJSON))
      .take();
}

StrategyRuntimeEnvelope fromJson(const kit::json::Value& json, kit::json::Tag<StrategyRuntimeEnvelope>) {
  const kit::json::ObjectReader r(json);
  StrategyRuntimeEnvelope envelope;
  envelope.schemaVersion = r.required<std::int64_t>("schemaVersion");
  envelope.engine = r.required<std::string>("engine");
  envelope.runtimeStateVersion = r.required<std::int64_t>("runtimeStateVersion");
  envelope.strategyID = r.required<std::string>("strategyID");
  envelope.strategyInstanceID = r.required<std::string>("strategyInstanceID");
  const auto text = r.required<std::string>("stateJSON");
  const auto bytes = kit::base64::decode(text);
  if (!bytes) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "stateJSON", "not base64");
  envelope.stateJSON.assign(bytes->begin(), bytes->end());
  return envelope;
}

}  // namespace orv::strategy
