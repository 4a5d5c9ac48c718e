#include "distributor/DistributorConfiguration.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "distributor/DistributorWireError.h"

namespace orv::distributor {
namespace {

// The detail of the DistributorWireError that `call` throws, or no value when it returns.
std::optional<std::string> configurationRefusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const DistributorWireError& error) {
    EXPECT_EQ(error.kind(), DistributorWireError::Kind::invalid);
    return error.detail();
  }
  return std::nullopt;
}

DistributorProxy configurationProxy(std::string host, std::uint16_t port = 1080) {
  DistributorProxy proxy;
  proxy.host = std::move(host);
  proxy.port = port;
  return proxy;
}

TEST(DistributorConfiguration, DefaultsValidateAndGiveEveryPlayAnExecutionValue) {
  const DistributorConfiguration a;
  const DistributorConfiguration b;
  EXPECT_NE(a.identity, b.identity);
  EXPECT_EQ(a.host, "127.0.0.1");
  EXPECT_EQ(a.port, 28280);
  EXPECT_EQ(a.group, "主体A");
  EXPECT_EQ(a.node, "分销");
  EXPECT_EQ(a.sealSeconds, 36);
  EXPECT_EQ(a.preparation, "seal_prepare");
  EXPECT_EQ(a.markets, (std::map<std::string, std::string>{{"orvane20", "A"}, {"orvane_disk", "A"}}));
  EXPECT_EQ(a.presets, DistributorPresets::factory());
  EXPECT_NO_THROW(a.validate());
  const DistributorAllocationOptions options = a.allocationOptions();
  EXPECT_EQ(options.executionValues.at("orvane20").size(), 87u);
  EXPECT_EQ(options.executionValues.at("orvane_disk").size(), 87u);
}

TEST(DistributorConfiguration, ValidateRefusesWithTheFirstFailingRule) {
  using Change = std::function<void(DistributorConfiguration&)>;
  struct Row {
    std::string name;
    Change change;
    std::optional<std::string> refusal;
  };
  const auto odds = [](std::string text) -> Change {
    return [text](DistributorConfiguration& c) { c.presets.odds["orvane20"]["main"]["大"] = text; };
  };
  const auto rebate = [](std::string text) -> Change {
    return [text](DistributorConfiguration& c) { c.presets.rebates["orvane_disk"]["豹子"][3] = text; };
  };
  const std::string connection = "连接或分销设置";
  const std::string proxy = "采集代理";
  const std::string presetOdds = "预设赔率";
  const std::string presetRebate = "预设退水";
  const std::vector<Row> rows{
      {"seal 1", [](auto& c) { c.sealSeconds = 1; }, std::nullopt},
      {"seal 209", [](auto& c) { c.sealSeconds = 209; }, std::nullopt},
      {"seal 0", [](auto& c) { c.sealSeconds = 0; }, connection},
      {"seal 210", [](auto& c) { c.sealSeconds = 210; }, connection},
      {"seal negative", [](auto& c) { c.sealSeconds = -5; }, connection},
      {"empty host", [](auto& c) { c.host = ""; }, connection},
      {"blank host", [](auto& c) { c.host = "  "; }, std::nullopt},
      {"port 0", [](auto& c) { c.port = 0; }, connection},
      {"empty group", [](auto& c) { c.group = ""; }, connection},
      {"empty node", [](auto& c) { c.node = ""; }, connection},
      {"new_period", [](auto& c) { c.preparation = "new_period"; }, std::nullopt},
      {"preparation in capitals", [](auto& c) { c.preparation = "SEAL_PREPARE"; }, connection},
      {"empty host and a bad proxy",
       [](auto& c) {
         c.host = "";
         c.proxies.push_back(configurationProxy("a@b"));
       },
       connection},
      {"proxy host with @", [](auto& c) { c.proxies.push_back(configurationProxy("user@host")); }, proxy},
      {"proxy host with /", [](auto& c) { c.proxies.push_back(configurationProxy("host/x")); }, proxy},
      {"proxy port 0", [](auto& c) { c.proxies.push_back(configurationProxy("host", 0)); }, proxy},
      {"proxy empty host", [](auto& c) { c.proxies.push_back(configurationProxy("")); }, proxy},
      {"proxy empty name",
       [](auto& c) {
         c.proxies.push_back(configurationProxy("host"));
         c.proxies.back().name = "";
       },
       proxy},
      {"good proxy, any credential",
       [](auto& c) {
         c.proxies.push_back(configurationProxy("proxy.example"));
         c.proxies.back().username = "@/";
       },
       std::nullopt},
      {"no proxies with useProxy", [](auto& c) { c.useProxy = true; }, std::nullopt},
      {"odds 0", odds("0"), presetOdds},
      {"odds 0.0", odds("0.0"), presetOdds},
      {"odds 1000000", odds("1000000"), std::nullopt},
      {"odds 1000000.00", odds("1000000.00"), std::nullopt},
      {"odds 1000000.01", odds("1000000.01"), presetOdds},
      {"odds 1.5", odds("1.5"), std::nullopt},
      {"odds 01.50", odds("01.50"), std::nullopt},
      {"odds negative", odds("-1.5"), presetOdds},
      {"odds exponent", odds("1e2"), presetOdds},
      {"odds leading blank", odds(" 1.5"), presetOdds},
      {"odds trailing blank", odds("1.5 "), presetOdds},
      {"odds leading point", odds(".5"), presetOdds},
      {"odds trailing point", odds("5."), presetOdds},
      {"odds empty", odds(""), presetOdds},
      {"odds 39 digits", odds(std::string(39, '1')), presetOdds},
      {"rebate 0", rebate("0"), std::nullopt},
      {"rebate 100", rebate("100"), std::nullopt},
      {"rebate 100%", rebate("100%"), std::nullopt},
      {"rebate %5%", rebate("%5%"), std::nullopt},
      {"rebate 100.5%", rebate("100.5%"), presetRebate},
      {"rebate letters", rebate("abc"), presetRebate},
      {"rebate %", rebate("%"), presetRebate},
      {"bad odds before a bad rebate",
       [&](auto& c) {
         odds("0")(c);
         rebate("x")(c);
       },
       presetOdds},
  };
  for (const Row& row : rows) {
    DistributorConfiguration configuration;
    row.change(configuration);
    EXPECT_EQ(configurationRefusal([&] { configuration.validate(); }), row.refusal) << row.name;
  }
  DistributorConfiguration refused;
  refused.port = 0;
  try {
    refused.validate();
  } catch (const DistributorWireError& error) {
    EXPECT_EQ(error.errorDescription(), "消息字段无效：连接或分销设置");
  }
}

TEST(DistributorConfiguration, AllocationOptionsTakeTheSettingsAndKeepMarketA) {
  DistributorConfiguration configuration;
  configuration.markets = {{"orvane20", "B"}, {"orvane_disk", "A"}};
  configuration.presets.rebates["orvane20"]["大小"] = {"0.5%", "0.9%", "1%", "2%"};
  configuration.inputMode = distribution::DistributionInputAmountMode::halfUp;
  configuration.rounding = distribution::DistributionVirtualRoundingRule::truncate;
  configuration.weighting = distribution::DistributionWeightingMethod::equal;
  configuration.allowsFallback = true;
  const DistributorAllocationOptions options = configuration.allocationOptions();
  EXPECT_EQ(options.market, "A");
  EXPECT_EQ(options.inputAmountMode, distribution::DistributionInputAmountMode::halfUp);
  EXPECT_EQ(options.rounding, distribution::DistributionVirtualRoundingRule::truncate);
  EXPECT_EQ(options.weighting, distribution::DistributionWeightingMethod::equal);
  EXPECT_TRUE(options.allowsFallback);
  EXPECT_EQ(options.executionValues.at("orvane20").at("big").rebate, "0.9");
  EXPECT_EQ(options.executionValues.at("orvane_disk").at("big").rebate, "0.62");
}

TEST(DistributorConfiguration, DocumentRoundTripsAndRequiresEveryKeyButOddsCheck) {
  DistributorConfiguration configuration;
  configuration.proxies.push_back(configurationProxy("proxy.example", 8080));
  configuration.cursors["主体A"] = 41;
  configuration.weighting = distribution::DistributionWeightingMethod::equal;
  const std::string text = kit::json::encodeText(configuration);
  EXPECT_EQ(text.find("oddsCheck"), std::string::npos);
  EXPECT_NE(text.find("\"identity\":\"" + configuration.identity.upperString() + "\""), std::string::npos);
  EXPECT_NE(text.find("\"inputMode\":\"actual\""), std::string::npos);
  EXPECT_NE(text.find("\"rounding\":\"round_up\""), std::string::npos);
  EXPECT_EQ(kit::json::decodeText<DistributorConfiguration>(text), configuration);

  configuration.oddsCheck = "不进行核对";
  const std::string withMode = kit::json::encodeText(configuration);
  EXPECT_EQ(kit::json::decodeText<DistributorConfiguration>(withMode).oddsCheck, "不进行核对");

  const kit::json::Value document = kit::json::parse(text);
  for (const auto& [key, value] : document.asObject()) {
    kit::json::Value without = document;
    without.erase(key);
    EXPECT_THROW(kit::json::decode<DistributorConfiguration>(without), kit::json::Error) << key;
  }
  const auto changed = [&](const std::function<void(kit::json::Value&)>& change) {
    kit::json::Value copy = document;
    change(copy);
    return copy;
  };
  const std::vector<std::pair<std::string, kit::json::Value>> bad{
      {"proxy without password", changed([](auto& d) { d.find("proxies")->asArray()[0].erase("password"); })},
      {"weighting other", changed([](auto& d) { d.set("weighting", "weighted"); })},
      {"inputMode camel case", changed([](auto& d) { d.set("inputMode", "halfUp"); })},
      {"port 65536", changed([](auto& d) { d.set("port", kit::json::Value::number("65536")); })},
      {"port -1", changed([](auto& d) { d.set("port", kit::json::Value::number("-1")); })},
      {"port as text", changed([](auto& d) { d.set("port", "28280"); })},
      {"identity not a UUID", changed([](auto& d) { d.set("identity", "nope"); })},
      {"presets without rebates", changed([](auto& d) { d.find("presets")->erase("rebates"); })},
      {"cursor as text", changed([](auto& d) { d.find("cursors")->set("主体A", "41"); })},
  };
  for (const auto& [name, value] : bad) {
    EXPECT_THROW(kit::json::decode<DistributorConfiguration>(value), kit::json::Error) << name;
  }
  const auto lower = changed([&](auto& d) { d.set("identity", configuration.identity.lowerString()); });
  EXPECT_EQ(kit::json::decode<DistributorConfiguration>(lower).identity, configuration.identity);
  const auto extra = changed([](auto& d) { d.set("unknown", 1); });
  EXPECT_NO_THROW(kit::json::decode<DistributorConfiguration>(extra));
}

TEST(DistributorConfiguration, ProxyEndpointCarriesACredentialReferenceOnlyWithCredentials) {
  DistributorProxy proxy = configurationProxy("10.0.0.2", 1081);
  proxy.name = "节点1";
  history::V3HistoryProxyEndpoint endpoint = proxy.endpoint();
  EXPECT_EQ(endpoint.id, proxy.id);
  EXPECT_EQ(endpoint.displayName, "节点1");
  EXPECT_EQ(endpoint.kind, history::V3HistoryProxyKind::socks5);
  EXPECT_EQ(endpoint.host, "10.0.0.2");
  EXPECT_EQ(endpoint.port, 1081);
  EXPECT_EQ(endpoint.credentialReference, std::nullopt);
  EXPECT_TRUE(endpoint.isHistoryDedicated);
  proxy.password = "secret";
  proxy.socks5 = false;
  endpoint = proxy.endpoint();
  EXPECT_EQ(endpoint.credentialReference, proxy.id.upperString());
  EXPECT_EQ(endpoint.kind, history::V3HistoryProxyKind::httpConnect);
  proxy.password = "";
  proxy.username = "user";
  EXPECT_EQ(proxy.endpoint().credentialReference, proxy.id.upperString());
}

TEST(DistributorConfiguration, CursorKeepsTheHighestMessageIdOfItsGroup) {
  DistributorConfiguration configuration;
  EXPECT_TRUE(configuration.advanceCursor(1));
  configuration.cursors[configuration.group] = 41;
  EXPECT_FALSE(configuration.advanceCursor(40));
  EXPECT_EQ(configuration.cursors.at(configuration.group), 41);
  EXPECT_FALSE(configuration.advanceCursor(std::nullopt));
  EXPECT_TRUE(configuration.advanceCursor(57));
  EXPECT_EQ(configuration.cursors.at(configuration.group), 57);
  EXPECT_EQ(configuration.cursors.size(), 1u);
}

}  // namespace
}  // namespace orv::distributor
