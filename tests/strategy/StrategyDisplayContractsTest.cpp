#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/Json.h"
#include "strategy/StrategyDisplayContracts.h"
#include "strategy/StrategyEngineContractError.h"

namespace orv::strategy {
namespace {

using Format = StrategyDisplayNumberFormat;
using Rule = StrategyDisplayColorRule;
using Color = StrategyDisplayResolvedColor;

kit::Decimal displayNum(std::string_view t) { return kit::Decimal::fromText(t); }

StrategyDisplayItemDefinition displayItem(std::string source, Format format = Format::text, Rule rule = Rule::normal,
                                   bool hide = false, StrategyDisplayItemKind kind = StrategyDisplayItemKind::field) {
  return StrategyDisplayItemDefinition{kind, "标签", std::move(source), format, rule, "", "", hide};
}

void expectPanelRefused(const StrategyDisplayPanelDefinition& panel, std::string_view what) {
  try {
    panel.validate();
    ADD_FAILURE() << what << " passed";
  } catch (const StrategyEngineContractError& e) {
    EXPECT_EQ(e, StrategyEngineContractError(StrategyEngineContractErrorCase::invalidProjection)) << what;
  }
}

TEST(StrategyDisplayContractsTest, ValidatesPanelsAndItemsByTheirLimits) {
  EXPECT_NO_THROW((StrategyDisplayPanelDefinition{std::vector(32, displayItem("a"))}.validate()));
  expectPanelRefused(StrategyDisplayPanelDefinition{}, "no items");
  expectPanelRefused(StrategyDisplayPanelDefinition{std::vector(33, displayItem("a"))}, "33 items");

  struct Case {
    std::string label, source, prefix, suffix;
    bool valid;
  };
  const std::string zh24 = [] { std::string s; for (int i = 0; i < 24; ++i) s += "策"; return s; }();
  const Case cases[] = {
      {zh24, "a", "", "", true},
      {zh24 + "略", "a", "", "", false},
      {"", "plan.state.base", "", "", true},
      {"", "ledger.net_profit", "", "", true},
      {"", "a" + std::string(79, 'b'), "", "", true},
      {"", "a" + std::string(80, 'b'), "", "", false},
      {"", "", "", "", false},
      {"", "A", "", "", false},
      {"", "1a", "", "", false},
      {"", "_a", "", "", false},
      {"", "a b", "", "", false},
      {"", "a", std::string(12, 'p'), std::string(12, 's'), true},
      {"", "a", std::string(13, 'p'), "", false},
      {"", "a", "", std::string(13, 's'), false},
  };
  for (const auto& c : cases) {
    StrategyDisplayItemDefinition i = displayItem(c.source);
    i.label = c.label;
    i.prefix = c.prefix;
    i.suffix = c.suffix;
    const StrategyDisplayPanelDefinition panel{{i}};
    if (c.valid) {
      EXPECT_NO_THROW(panel.validate()) << c.source;
    } else {
      expectPanelRefused(panel, c.source + "|" + c.label);
    }
  }
}

TEST(StrategyDisplayContractsTest, ReadsAndWritesTheEightKeys) {
  const std::string text =
      R"({"kind":"LIST","label":"计划","source":"plan.items","format":"MONEY_2","color":"SIGNED","prefix":"<","suffix":">","hide_when_missing":true})";
  const auto read = kit::json::decode<StrategyDisplayItemDefinition>(kit::json::parse(text));
  EXPECT_EQ(read, (StrategyDisplayItemDefinition{StrategyDisplayItemKind::list, "计划", "plan.items", Format::money2,
                                                 Rule::signedValue, "<", ">", true}));
  EXPECT_EQ(kit::json::write(kit::json::encode(read)), text);
  for (const auto* broken : {R"({"kind":"LIST","label":"","source":"a","format":"TEXT","color":"NORMAL","prefix":"","suffix":""})",
                             R"({"kind":"ROW","label":"","source":"a","format":"TEXT","color":"NORMAL","prefix":"","suffix":"","hide_when_missing":true})",
                             R"({"kind":"LIST","label":"","source":"a","format":"TEXT","color":"NORMAL","prefix":"","suffix":"","hide_when_missing":1})"}) {
    EXPECT_THROW(kit::json::decode<StrategyDisplayItemDefinition>(kit::json::parse(broken)), kit::json::Error) << broken;
  }
}

TEST(StrategyDisplayContractsTest, PrintsNumbersByFormat) {
  const std::tuple<std::string, Format, std::string> cases[] = {
      {"12.50", Format::text, "12.5"},
      {"-3", Format::text, "-3"},
      {"0.005", Format::text, "0.005"},
      {"2.5", Format::integer, "3"},
      {"-2.5", Format::integer, "-3"},
      {"3", Format::decimal2, "3.00"},
      {"1.005", Format::decimal2, "1.01"},
      {"-1.005", Format::decimal2, "-1.01"},
      {"1234.567", Format::decimal2, "1234.57"},
      {"0.001", Format::decimal2, "0.00"},
      {"12.345", Format::money2, "\u00a512.35"},
      {"-8", Format::money2, "\u00a5-8.00"},
      {"5", Format::padded2, "05"},
      {"7.9", Format::padded2, "07"},
      {"12.99", Format::padded2, "12"},
      {"123", Format::padded2, "123"},
      {"-3", Format::padded2, "-3"},
      // Beyond 64 bits the integer part still prints from the decimal's digits.
      {"123456789012345678901234567890.5", Format::padded2, "123456789012345678901234567890"},
  };
  for (const auto& [value, format, text] : cases) {
    EXPECT_EQ(StrategyDisplayResolver::format(displayNum(value), format), text) << value << " " << toString(format);
  }
}

TEST(StrategyDisplayContractsTest, ResolvesRowsWithColoursAndMissingValues) {
  StrategyDisplayItemDefinition wrapped = displayItem("plan.items", Format::text, Rule::normal, false, StrategyDisplayItemKind::list);
  wrapped.prefix = "[";
  wrapped.suffix = "]";
  StrategyDisplayItemDefinition missingShown = displayItem("state.absent", Format::text, Rule::signedValue);
  missingShown.prefix = "¥";
  const StrategyDisplayPanelDefinition panel{{
      displayItem("ledger.net_profit", Format::decimal2, Rule::signedValue),
      displayItem("ledger.net_profit", Format::text, Rule::warning),
      displayItem("state.zero", Format::integer, Rule::signedValue),
      displayItem("state.loss", Format::decimal2, Rule::signedValue),
      displayItem("state.text", Format::text, Rule::signedValue),
      displayItem("state.hidden", Format::text, Rule::normal, true),
      missingShown,
      wrapped,
  }};
  const std::map<std::string, StrategyDisplayValue, std::less<>> values = {
      {"ledger.net_profit", StrategyDisplayValue::number(displayNum("0.001"))},
      {"state.zero", StrategyDisplayValue::number(displayNum("0"))},
      {"state.loss", StrategyDisplayValue::number(displayNum("-0.5"))},
      {"state.text", StrategyDisplayValue::text("-5")},
      {"plan.items", StrategyDisplayValue::lines({"a", "b"})},
      {"unused", StrategyDisplayValue::text("x")},
  };
  const auto rows = StrategyDisplayResolver::resolve(panel, values);
  using K = StrategyDisplayItemKind;
  const std::vector<StrategyDisplayResolvedItem> expected = {
      {K::field, "标签", "0.00", {}, Color::positive},
      {K::field, "标签", "0.001", {}, Color::warning},
      {K::field, "标签", "0", {}, Color::normal},
      {K::field, "标签", "-0.50", {}, Color::negative},
      {K::field, "标签", "-5", {}, Color::normal},
      {K::field, "标签", "\u2014", {}, Color::normal},
      {K::list, "标签", "", {"[a]", "[b]"}, Color::normal},
  };
  EXPECT_EQ(rows, expected);

  // Lines on a field displayItem spoil the whole resolution.
  const StrategyDisplayPanelDefinition bad{{displayItem("ledger.net_profit"), displayItem("plan.items")}};
  EXPECT_THROW(StrategyDisplayResolver::resolve(bad, values), StrategyEngineContractError);
}

}  // namespace
}  // namespace orv::strategy
