#include "strategy/StrategyDisplayContracts.h"

#include <array>
#include <utility>

#include "kit/Regex.h"
#include "kit/Text.h"
#include "strategy/StrategyEngineContractError.h"

namespace orv::strategy {

namespace {

template <class E, std::size_t N>
E enumFromText(const kit::json::Value& json, const std::array<std::pair<E, std::string_view>, N>& table) {
  const std::string& text = json.asString();
  for (const auto& [value, name] : table) {
    if (name == text) return value;
  }
  throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, {}, "unknown value \"" + text + "\"");
}

template <class E, std::size_t N>
std::string_view enumText(E v, const std::array<std::pair<E, std::string_view>, N>& table) {
  for (const auto& [value, name] : table) {
    if (value == v) return name;
  }
  return table[0].second;
}

constexpr std::array<std::pair<StrategyDisplayItemKind, std::string_view>, 2> kKinds{{
    {StrategyDisplayItemKind::field, "FIELD"},
    {StrategyDisplayItemKind::list, "LIST"},
}};
constexpr std::array<std::pair<StrategyDisplayNumberFormat, std::string_view>, 5> kFormats{{
    {StrategyDisplayNumberFormat::text, "TEXT"},
    {StrategyDisplayNumberFormat::integer, "INTEGER"},
    {StrategyDisplayNumberFormat::decimal2, "DECIMAL_2"},
    {StrategyDisplayNumberFormat::money2, "MONEY_2"},
    {StrategyDisplayNumberFormat::padded2, "PADDED_2"},
}};
constexpr std::array<std::pair<StrategyDisplayColorRule, std::string_view>, 5> kRules{{
    {StrategyDisplayColorRule::normal, "NORMAL"},
    {StrategyDisplayColorRule::information, "INFORMATION"},
    {StrategyDisplayColorRule::warning, "WARNING"},
    {StrategyDisplayColorRule::danger, "DANGER"},
    {StrategyDisplayColorRule::signedValue, "SIGNED"},
}};
constexpr std::array<std::pair<StrategyDisplayResolvedColor, std::string_view>, 6> kColors{{
    {StrategyDisplayResolvedColor::normal, "NORMAL"},
    {StrategyDisplayResolvedColor::information, "INFORMATION"},
    {StrategyDisplayResolvedColor::warning, "WARNING"},
    {StrategyDisplayResolvedColor::danger, "DANGER"},
    {StrategyDisplayResolvedColor::positive, "POSITIVE"},
    {StrategyDisplayResolvedColor::negative, "NEGATIVE"},
}};

[[noreturn]] void refuse(std::string rule) {
  throw StrategyEngineContractError(StrategyEngineContractErrorCase::invalidProjection, {}, std::move(rule));
}

const kit::Regex& sourcePattern() {
  static const kit::Regex pattern = kit::Regex::compile("^[a-z][a-z0-9_.-]{0,79}$");
  return pattern;
}

}  // namespace

std::string_view toString(StrategyDisplayItemKind v) noexcept { return enumText(v, kKinds); }
std::string_view toString(StrategyDisplayNumberFormat v) noexcept { return enumText(v, kFormats); }
std::string_view toString(StrategyDisplayColorRule v) noexcept { return enumText(v, kRules); }
std::string_view toString(StrategyDisplayResolvedColor v) noexcept { return enumText(v, kColors); }

void StrategyDisplayItemDefinition::validate() const {
  if (kit::text::graphemeCount(label) > 24) refuse("label longer than 24 characters");
  if (!sourcePattern().matchesWhole(source)) refuse("malformed source \"" + source + "\"");
  if (kit::text::graphemeCount(prefix) > 12) refuse("prefix longer than 12 characters");
  if (kit::text::graphemeCount(suffix) > 12) refuse("suffix longer than 12 characters");
}

void StrategyDisplayPanelDefinition::validate() const {
  if (items.empty() || items.size() > 32) refuse("a panel holds 1 to 32 items, not " + std::to_string(items.size()));
  for (std::size_t i = 0; i < items.size(); ++i) {
    try {
      items[i].validate();
    } catch (const StrategyEngineContractError& e) {
      throw StrategyEngineContractError(e.errorCase(), e.payload(), "items[" + std::to_string(i) + "]: " + e.rule());
    }
  }
}

kit::json::Value toJson(const StrategyDisplayItemDefinition& item) {
  return kit::json::ObjectWriter()
      .field("kind", toString(item.kind))
      .field("label", item.label)
      .field("source", item.source)
      .field("format", toString(item.format))
      .field("color", toString(item.color))
      .field("prefix", item.prefix)
      .field("suffix", item.suffix)
      .field("hide_when_missing", item.hideWhenMissing)
      .take();
}

StrategyDisplayItemDefinition fromJson(const kit::json::Value& json, kit::json::Tag<StrategyDisplayItemDefinition>) {
  const kit::json::ObjectReader r(json);
  const auto member = [&](std::string_view key, auto convert) {
    const auto value = r.required<kit::json::Value>(key);
    try {
      return convert(value);
    } catch (const kit::json::Error& e) {
      throw e.inKey(key);
    }
  };
  StrategyDisplayItemDefinition item;
  item.kind = member("kind", [](const kit::json::Value& v) { return enumFromText(v, kKinds); });
  item.label = r.required<std::string>("label");
  item.source = r.required<std::string>("source");
  item.format = member("format", [](const kit::json::Value& v) { return enumFromText(v, kFormats); });
  item.color = member("color", [](const kit::json::Value& v) { return enumFromText(v, kRules); });
  item.prefix = r.required<std::string>("prefix");
  item.suffix = r.required<std::string>("suffix");
  item.hideWhenMissing = r.required<bool>("hide_when_missing");
  return item;
}

kit::json::Value toJson(const StrategyDisplayPanelDefinition& panel) {
  return kit::json::ObjectWriter().field("items", panel.items).take();
}

StrategyDisplayPanelDefinition fromJson(const kit::json::Value& json, kit::json::Tag<StrategyDisplayPanelDefinition>) {
  const kit::json::ObjectReader r(json);
  return StrategyDisplayPanelDefinition{r.required<std::vector<StrategyDisplayItemDefinition>>("items")};
}

std::string StrategyDisplayResolver::rounded(const kit::Decimal& value, int scale) {
  const auto r = value.tryRounded(scale, kit::RoundingMode::halfAwayFromZero);
  if (!r) return "0";
  std::string text = r->normalized().toString();
  if (scale > 0) {
    const auto point = text.find('.');
    const std::size_t have = point == std::string::npos ? 0 : text.size() - point - 1;
    if (point == std::string::npos) text += '.';
    text.append(static_cast<std::size_t>(scale) - have, '0');
  }
  return text.empty() ? "0" : text;
}

std::string StrategyDisplayResolver::format(const kit::Decimal& value, StrategyDisplayNumberFormat format) {
  switch (format) {
    case StrategyDisplayNumberFormat::text:
      return value.isNaN() ? "0" : value.normalized().toString();
    case StrategyDisplayNumberFormat::integer:
      return rounded(value, 0);
    case StrategyDisplayNumberFormat::decimal2:
      return rounded(value, 2);
    case StrategyDisplayNumberFormat::money2:
      return "\u00a5" + rounded(value, 2);
    case StrategyDisplayNumberFormat::padded2: {
      // The integer part from the decimal's own digits: no 64-bit conversion to overflow.
      const auto whole = value.tryRounded(0, kit::RoundingMode::towardZero);
      if (!whole) return "00";
      std::string text = whole->normalized().toString();
      if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
      return text;
    }
  }
  return rounded(value, 0);
}

StrategyDisplayResolvedColor StrategyDisplayResolver::resolveColor(StrategyDisplayColorRule rule,
                                                                   const std::optional<kit::Decimal>& number) {
  switch (rule) {
    case StrategyDisplayColorRule::normal:
      return StrategyDisplayResolvedColor::normal;
    case StrategyDisplayColorRule::information:
      return StrategyDisplayResolvedColor::information;
    case StrategyDisplayColorRule::warning:
      return StrategyDisplayResolvedColor::warning;
    case StrategyDisplayColorRule::danger:
      return StrategyDisplayResolvedColor::danger;
    case StrategyDisplayColorRule::signedValue:
      if (!number) return StrategyDisplayResolvedColor::normal;
      if (*number > kit::Decimal()) return StrategyDisplayResolvedColor::positive;
      if (*number < kit::Decimal()) return StrategyDisplayResolvedColor::negative;
      return StrategyDisplayResolvedColor::normal;
  }
  return StrategyDisplayResolvedColor::normal;
}

std::vector<StrategyDisplayResolvedItem> StrategyDisplayResolver::resolve(
    const StrategyDisplayPanelDefinition& definition,
    const std::map<std::string, StrategyDisplayValue, std::less<>>& values) {
  definition.validate();
  std::vector<StrategyDisplayResolvedItem> rows;
  for (std::size_t i = 0; i < definition.items.size(); ++i) {
    const auto& item = definition.items[i];
    StrategyDisplayResolvedItem row{item.kind, item.label, {}, {}, StrategyDisplayResolvedColor::normal};
    const auto it = values.find(item.source);
    if (it == values.end()) {
      if (item.hideWhenMissing) continue;
      row.value = "\u2014";
      row.color = resolveColor(item.color, std::nullopt);
    } else if (const auto* text = it->second.textIf()) {
      row.value = item.prefix + *text + item.suffix;
      row.color = resolveColor(item.color, std::nullopt);
    } else if (const auto* number = it->second.numberIf()) {
      row.value = item.prefix + format(*number, item.format) + item.suffix;
      row.color = resolveColor(item.color, *number);
    } else {
      if (item.kind == StrategyDisplayItemKind::field) {
        refuse("items[" + std::to_string(i) + "]: lines for a field item");
      }
      for (const auto& line : *it->second.linesIf()) row.lines.push_back(item.prefix + line + item.suffix);
      row.color = resolveColor(item.color, std::nullopt);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace orv::strategy
