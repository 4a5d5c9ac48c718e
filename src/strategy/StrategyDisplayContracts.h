#pragma once

// Display panels of strategy definitions: which live values a status panel shows, how numbers are
// printed and how rows are coloured; and the resolver that turns a panel and the current values into
// rows. Nothing in the running program calls the resolver yet: script strategies turn their panel into
// the asset's status display instead.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/Decimal.h"
#include "kit/Json.h"

namespace orv::strategy {

enum class StrategyDisplayItemKind : std::uint8_t { field, list };                               // "FIELD", "LIST"
enum class StrategyDisplayNumberFormat : std::uint8_t { text, integer, decimal2, money2, padded2 };  // "TEXT", …
enum class StrategyDisplayColorRule : std::uint8_t { normal, information, warning, danger, signedValue };
enum class StrategyDisplayResolvedColor : std::uint8_t { normal, information, warning, danger, positive, negative };

std::string_view toString(StrategyDisplayItemKind v) noexcept;        // "FIELD", "LIST"
std::string_view toString(StrategyDisplayNumberFormat v) noexcept;    // "TEXT", "INTEGER", "DECIMAL_2", "MONEY_2", "PADDED_2"
std::string_view toString(StrategyDisplayColorRule v) noexcept;       // "NORMAL", …, "SIGNED"
std::string_view toString(StrategyDisplayResolvedColor v) noexcept;   // "NORMAL", …, "POSITIVE", "NEGATIVE"

// One row of a panel. JSON: all eight keys required ("kind", "label", "source", "format", "color",
// "prefix", "suffix", "hide_when_missing"); an unknown enumeration text fails the read.
struct StrategyDisplayItemDefinition {
  StrategyDisplayItemKind kind = StrategyDisplayItemKind::field;
  std::string label;
  std::string source;
  StrategyDisplayNumberFormat format = StrategyDisplayNumberFormat::text;
  StrategyDisplayColorRule color = StrategyDisplayColorRule::normal;
  std::string prefix;
  std::string suffix;
  bool hideWhenMissing = false;

  // Label at most 24 characters, source matching "^[a-z][a-z0-9_.-]{0,79}$" as a whole, prefix and
  // suffix at most 12 characters each. Throws StrategyEngineContractError invalidProjection.
  void validate() const;

  friend bool operator==(const StrategyDisplayItemDefinition&, const StrategyDisplayItemDefinition&) = default;
};

// JSON: {"items": [item, …]}.
struct StrategyDisplayPanelDefinition {
  std::vector<StrategyDisplayItemDefinition> items;

  // 1 to 32 items, each valid. Throws StrategyEngineContractError invalidProjection.
  void validate() const;

  friend bool operator==(const StrategyDisplayPanelDefinition&, const StrategyDisplayPanelDefinition&) = default;
};

kit::json::Value toJson(const StrategyDisplayItemDefinition& item);
StrategyDisplayItemDefinition fromJson(const kit::json::Value& json, kit::json::Tag<StrategyDisplayItemDefinition>);
kit::json::Value toJson(const StrategyDisplayPanelDefinition& panel);
StrategyDisplayPanelDefinition fromJson(const kit::json::Value& json, kit::json::Tag<StrategyDisplayPanelDefinition>);

// The current value behind a source key: text shown unchanged, a number printed by the item's format,
// or lines for list items. A key absent from the value map is a missing value.
class StrategyDisplayValue {
 public:
  static StrategyDisplayValue text(std::string v) { return StrategyDisplayValue(Data(std::move(v))); }
  static StrategyDisplayValue number(kit::Decimal v) { return StrategyDisplayValue(Data(v)); }
  static StrategyDisplayValue lines(std::vector<std::string> v) { return StrategyDisplayValue(Data(std::move(v))); }

  const std::string* textIf() const noexcept { return std::get_if<std::string>(&data_); }
  const kit::Decimal* numberIf() const noexcept { return std::get_if<kit::Decimal>(&data_); }
  const std::vector<std::string>* linesIf() const noexcept { return std::get_if<std::vector<std::string>>(&data_); }

  friend bool operator==(const StrategyDisplayValue&, const StrategyDisplayValue&) = default;

 private:
  using Data = std::variant<std::string, kit::Decimal, std::vector<std::string>>;
  explicit StrategyDisplayValue(Data data) : data_(std::move(data)) {}
  Data data_;
};

struct StrategyDisplayResolvedItem {
  StrategyDisplayItemKind kind = StrategyDisplayItemKind::field;
  std::string label;
  std::string value;
  std::vector<std::string> lines;
  StrategyDisplayResolvedColor color = StrategyDisplayResolvedColor::normal;

  friend bool operator==(const StrategyDisplayResolvedItem&, const StrategyDisplayResolvedItem&) = default;
};

// Not called by the running program: presentation code may resolve a panel with it.
struct StrategyDisplayResolver {
  StrategyDisplayResolver() = delete;

  // Validates the panel, then builds the rows in panel order (hidden missing values left out). A
  // missing value shows "—"; a `lines` value on a field item throws invalidProjection and nothing is
  // returned.
  static std::vector<StrategyDisplayResolvedItem> resolve(
      const StrategyDisplayPanelDefinition& definition,
      const std::map<std::string, StrategyDisplayValue, std::less<>>& values);

  // A number printed by a format: TEXT the plain digits ("12.5"); INTEGER and DECIMAL_2 rounded half
  // away from zero to 0 or 2 fraction digits; MONEY_2 "¥" then the DECIMAL_2 text; PADDED_2 the integer
  // part (cut toward zero) with at least two characters, zero-padded, the sign counted ("07", "-3",
  // "123"), printed from the decimal's digits at any size.
  static std::string format(const kit::Decimal& value, StrategyDisplayNumberFormat format);
  // Rounded half away from zero to `scale` fraction digits and printed with exactly that many; "0" for
  // a value that cannot be printed.
  static std::string rounded(const kit::Decimal& value, int scale);
  static StrategyDisplayResolvedColor resolveColor(StrategyDisplayColorRule rule,
                                                   const std::optional<kit::Decimal>& number);
};

}  // namespace orv::strategy
