#pragma once

// What every strategy engine shares: the definition header, the engine registry, the plan projection
// of one period and the stored runtime envelope.

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Decimal.h"
#include "kit/Json.h"
#include "strategy/StrategyDisplayContracts.h"
#include "strategy/StrategyEngineContractError.h"

namespace orv::strategy {

// ---- Definition header and registry -------------------------------------------------------------

// The engine-neutral head of a definition document, read from its top level: "schema_version"
// (integer), "strategy_id", "strategy_name", "engine" (strings), optional "display" (a panel).
struct StrategyDefinitionHeader {
  std::int64_t schemaVersion = 0;
  std::string strategyID;
  std::string strategyName;
  std::string engine;
  std::optional<StrategyDisplayPanelDefinition> display;

  // Parses the whole document (nesting bounded) and checks a version of at least 1 and non-blank
  // identifier, name and engine. Any failure is invalidDefinitionHeader; the texts are kept as written
  // and the panel is not validated here.
  static StrategyDefinitionHeader decode(std::string_view document);

  friend bool operator==(const StrategyDefinitionHeader&, const StrategyDefinitionHeader&) = default;
};

kit::json::Value toJson(const StrategyDefinitionHeader& header);

// The result of importing a document: its header, the document bytes exactly as given, and the
// runtime state version of the engine that accepted it.
struct ImportedStrategyEnvelope {
  StrategyDefinitionHeader header;
  std::string definitionJSON;
  std::int64_t runtimeStateVersion = 0;

  friend bool operator==(const ImportedStrategyEnvelope&, const ImportedStrategyEnvelope&) = default;
};

// An engine type: static engineName, runtimeStateVersion and validateDefinition(document bytes), the
// last throwing the engine's own error for a document it does not accept.
template <class E>
concept StrategyEngineAdapter = requires(std::string_view document) {
  { E::engineName() } -> std::convertible_to<std::string_view>;
  { E::runtimeStateVersion() } -> std::convertible_to<std::int64_t>;
  E::validateDefinition(document);
};

// Engines by name. Not built by the running program: a caller that wants to import documents of
// several engines registers each engine once, then imports. A value; not synchronised.
class StrategyEngineRegistry {
 public:
  struct Registration {
    std::int64_t runtimeStateVersion = 0;
    std::function<void(std::string_view)> validate;
  };

  // Stores the engine under its trimmed name. Throws invalidDefinitionHeader for a blank name or a
  // version below 1, duplicateEngine (with the trimmed name) when the name is taken; the registry is
  // then unchanged.
  template <StrategyEngineAdapter E>
  void registerEngine() {
    add(std::string(E::engineName()), static_cast<std::int64_t>(E::runtimeStateVersion()),
        [](std::string_view document) { E::validateDefinition(document); });
  }
  void add(std::string engineName, std::int64_t runtimeStateVersion, std::function<void(std::string_view)> validate);

  // The registered names in ascending order of their NFC code points.
  std::vector<std::string> engineNames() const;

  // Decodes the header, finds the engine by the header's "engine" text exactly (untrimmed), runs its
  // validation on the whole document (its error passes through unchanged) and returns the envelope.
  // Throws invalidDefinitionHeader or unsupportedEngine (with the text as read).
  ImportedStrategyEnvelope importDefinition(std::string_view document) const;

 private:
  std::map<std::string, Registration> registrations_;
};

// ---- Plan projection and runtime envelope -------------------------------------------------------

enum class StrategyPlanGameplay : std::uint8_t { main, single };
std::string_view toString(StrategyPlanGameplay gameplay) noexcept;  // "main", "single"
std::optional<StrategyPlanGameplay> parseStrategyPlanGameplay(std::string_view text) noexcept;
kit::json::Value toJson(StrategyPlanGameplay gameplay);
StrategyPlanGameplay fromJson(const kit::json::Value& json, kit::json::Tag<StrategyPlanGameplay>);

// One staked item. Decimals compare numerically. JSON: "itemKey", "displayName", "odds",
// "actualAmount", all required; the decimals as JSON numbers of their plain digits.
struct StrategyPlanItemProjection {
  std::string itemKey;
  std::string displayName;
  kit::Decimal odds;
  kit::Decimal actualAmount;

  friend bool operator==(const StrategyPlanItemProjection&, const StrategyPlanItemProjection&) = default;
};

kit::json::Value toJson(const StrategyPlanItemProjection& item);
StrategyPlanItemProjection fromJson(const kit::json::Value& json, kit::json::Tag<StrategyPlanItemProjection>);

// One period's plan as an engine proposes it. `make` checks; decoding restores what was written.
struct StrategyPlanProjection {
  std::string idempotencyKey;
  std::string strategyID;
  std::string strategyInstanceID;
  std::string engine;
  std::string product;
  std::optional<StrategyPlanGameplay> gameplay;
  std::string targetPeriod;
  std::string calculationMode;
  std::vector<StrategyPlanItemProjection> items;

  // Checks, in order: the six identifying texts non-empty (not trimmed); the target period ASCII
  // digits only; a calculation mode; at least one item; item keys distinct once trimmed; every item
  // with a non-blank key and display name, odds and amount above 0. Throws invalidProjection.
  static StrategyPlanProjection make(std::string idempotencyKey, std::string strategyID,
                                     std::string strategyInstanceID, std::string engine, std::string product,
                                     std::optional<StrategyPlanGameplay> gameplay, std::string targetPeriod,
                                     std::string calculationMode, std::vector<StrategyPlanItemProjection> items);

  // Texts compare under canonical equivalence.
  friend bool operator==(const StrategyPlanProjection& a, const StrategyPlanProjection& b);
};

kit::json::Value toJson(const StrategyPlanProjection& plan);
StrategyPlanProjection fromJson(const kit::json::Value& json, kit::json::Tag<StrategyPlanProjection>);

// An engine's stored runtime state with the identity and versions to reload it. Not used by the
// running program yet. JSON: "schemaVersion", "engine", "runtimeStateVersion", "strategyID",
// "strategyInstanceID", "stateJSON" (standard base64 with padding), all required.
struct StrategyRuntimeEnvelope {
  std::int64_t schemaVersion = 1;
  std::string engine;
  std::int64_t runtimeStateVersion = 1;
  std::string strategyID;
  std::string strategyInstanceID;
  std::string stateJSON;  // bytes, opaque here

  // Schema version exactly 1, an engine, a runtime state version of at least 1, both identifiers and
  // at least one state byte. Throws invalidRuntimeEnvelope.
  static StrategyRuntimeEnvelope make(std::int64_t schemaVersion, std::string engine, std::int64_t runtimeStateVersion,
                                      std::string strategyID, std::string strategyInstanceID, std::string stateJSON);

  friend bool operator==(const StrategyRuntimeEnvelope&, const StrategyRuntimeEnvelope&) = default;
};

kit::json::Value toJson(const StrategyRuntimeEnvelope& envelope);
StrategyRuntimeEnvelope fromJson(const kit::json::Value& json, kit::json::Tag<StrategyRuntimeEnvelope>);

}  // namespace orv::strategy
