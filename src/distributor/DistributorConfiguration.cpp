#include "distributor/DistributorConfiguration.h"

#include <algorithm>
#include <utility>

#include "distributor/DistributorJsonMap.h"
#include "distributor/DistributorWireError.h"
#include "foundation/RawValueEnum.h"
#include "kit/Decimal.h"

namespace orv::distributor {

namespace {

// "^[0-9]+(?:\.[0-9]+)?$", then an exact reading.
std::optional<kit::Decimal> configurationDecimal(std::string_view text) {
  std::size_t before = 0;
  std::size_t after = 0;
  bool point = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      ++(point ? after : before);
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (before == 0 || (point && after == 0)) return std::nullopt;
  return kit::Decimal::parse(text);
}

kit::json::Value configurationUuidJson(const kit::Uuid& id) { return kit::json::Value(id.upperString()); }

kit::Uuid configurationUuidOf(const kit::json::Value& json) {
  const std::string& text = json.asString();
  const auto id = kit::Uuid::parse(text);
  if (!id) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "not a UUID");
  return *id;
}

kit::Uuid configurationRequiredUuid(const kit::json::ObjectReader& reader, std::string_view key) {
  const kit::json::Value member = reader.required<kit::json::Value>(key);
  try {
    return configurationUuidOf(member);
  } catch (const kit::json::Error& e) {
    throw e.inKey(key);
  }
}

template <foundation::HasRawValues E>
E configurationRequiredWord(const kit::json::ObjectReader& reader, std::string_view key) {
  const kit::json::Value member = reader.required<kit::json::Value>(key);
  try {
    return foundation::RawValues<E>::table.decode(member);
  } catch (const kit::json::Error& e) {
    throw e.inKey(key);
  }
}

}  // namespace

DistributorProxy::DistributorProxy() : id(kit::Uuid::random()) {}

history::V3HistoryProxyEndpoint DistributorProxy::endpoint() const {
  history::V3HistoryProxyEndpoint endpoint;
  endpoint.id = id;
  endpoint.displayName = name;
  endpoint.kind = socks5 ? history::V3HistoryProxyKind::socks5 : history::V3HistoryProxyKind::httpConnect;
  endpoint.host = host;
  endpoint.port = port;
  if (!username.empty() || !password.empty()) endpoint.credentialReference = id.upperString();
  endpoint.isHistoryDedicated = true;
  return endpoint;
}

DistributorConfiguration::DistributorConfiguration()
    : identity(kit::Uuid::random()), presets(DistributorPresets::factory()) {}

void DistributorConfiguration::validate() const {
  if (host.empty() || port == 0 || group.empty() || node.empty() || sealSeconds < 1 || sealSeconds > 209 ||
      (preparation != "new_period" && preparation != "seal_prepare")) {
    throw DistributorWireError::invalid("连接或分销设置");
  }
  for (const DistributorProxy& proxy : proxies) {
    if (proxy.name.empty() || proxy.host.empty() || proxy.port == 0 ||
        proxy.host.find_first_of("@/") != std::string::npos) {
      throw DistributorWireError::invalid("采集代理");
    }
  }
  const kit::Decimal highestOdds(1'000'000);
  for (const auto& [product, boards] : presets.odds) {
    for (const auto& [board, items] : boards) {
      for (const auto& [key, text] : items) {
        const auto value = configurationDecimal(text);
        if (!value || !(*value > kit::Decimal::zero()) || *value > highestOdds) {
          throw DistributorWireError::invalid("预设赔率");
        }
      }
    }
  }
  const kit::Decimal highestRebate(100);
  for (const auto& [product, rows] : presets.rebates) {
    for (const auto& [row, texts] : rows) {
      for (std::string text : texts) {
        text.erase(std::remove(text.begin(), text.end(), '%'), text.end());
        const auto value = configurationDecimal(text);
        if (!value || *value > highestRebate) throw DistributorWireError::invalid("预设退水");
      }
    }
  }
}

DistributorAllocationOptions DistributorConfiguration::allocationOptions() const {
  DistributorAllocationOptions options(presets.executionValues(markets));
  options.inputAmountMode = inputMode;
  options.rounding = rounding;
  options.weighting = weighting;
  options.allowsFallback = allowsFallback;
  return options;
}

bool DistributorConfiguration::advanceCursor(std::optional<std::int64_t> messageID) {
  if (!messageID) return false;
  const auto found = cursors.find(group);
  const std::int64_t current = found == cursors.end() ? 0 : found->second;
  if (found != cursors.end() && *messageID <= current) return false;
  cursors[group] = std::max(current, *messageID);
  return true;
}

kit::json::Value toJson(const DistributorProxy& proxy) {
  return kit::json::ObjectWriter()
      .field("id", configurationUuidJson(proxy.id))
      .field("name", proxy.name)
      .field("socks5", proxy.socks5)
      .field("host", proxy.host)
      .field("port", proxy.port)
      .field("username", proxy.username)
      .field("password", proxy.password)
      .take();
}

DistributorProxy fromJson(const kit::json::Value& json, kit::json::Tag<DistributorProxy>) {
  const kit::json::ObjectReader reader(json);
  DistributorProxy proxy{DistributorProxy::Undefaulted{}};
  proxy.id = configurationRequiredUuid(reader, "id");
  proxy.name = reader.required<std::string>("name");
  proxy.socks5 = reader.required<bool>("socks5");
  proxy.host = reader.required<std::string>("host");
  proxy.port = reader.required<std::uint16_t>("port");
  proxy.username = reader.required<std::string>("username");
  proxy.password = reader.required<std::string>("password");
  return proxy;
}

kit::json::Value toJson(const DistributorConfiguration& c) {
  return kit::json::ObjectWriter()
      .optionalField("oddsCheck", c.oddsCheck)
      .field("identity", configurationUuidJson(c.identity))
      .field("host", c.host)
      .field("port", c.port)
      .field("group", c.group)
      .field("node", c.node)
      .field("token", c.token)
      .field("weighting", kit::json::Value(foundation::toString(c.weighting)))
      .field("inputMode", kit::json::Value(foundation::toString(c.inputMode)))
      .field("rounding", kit::json::Value(foundation::toString(c.rounding)))
      .field("preparation", c.preparation)
      .field("allowsFallback", c.allowsFallback)
      .field("markets", jsonmap::encode(c.markets))
      .field("sealSeconds", c.sealSeconds)
      .field("proxies", c.proxies)
      .field("useProxy", c.useProxy)
      .field("presets", c.presets)
      .field("cursors", jsonmap::encode(c.cursors))
      .take();
}

DistributorConfiguration fromJson(const kit::json::Value& json, kit::json::Tag<DistributorConfiguration>) {
  const kit::json::ObjectReader reader(json);
  DistributorConfiguration c{DistributorConfiguration::Undefaulted{}};
  c.oddsCheck = reader.optional<std::string>("oddsCheck");
  c.identity = configurationRequiredUuid(reader, "identity");
  c.host = reader.required<std::string>("host");
  c.port = reader.required<std::uint16_t>("port");
  c.group = reader.required<std::string>("group");
  c.node = reader.required<std::string>("node");
  c.token = reader.required<std::string>("token");
  c.weighting = configurationRequiredWord<distribution::DistributionWeightingMethod>(reader, "weighting");
  c.inputMode = configurationRequiredWord<distribution::DistributionInputAmountMode>(reader, "inputMode");
  c.rounding = configurationRequiredWord<distribution::DistributionVirtualRoundingRule>(reader, "rounding");
  c.preparation = reader.required<std::string>("preparation");
  c.allowsFallback = reader.required<bool>("allowsFallback");
  c.markets = jsonmap::required<std::map<std::string, std::string>>(reader, "markets");
  c.sealSeconds = reader.required<std::int64_t>("sealSeconds");
  c.proxies = reader.required<std::vector<DistributorProxy>>("proxies");
  c.useProxy = reader.required<bool>("useProxy");
  c.presets = reader.required<DistributorPresets>("presets");
  c.cursors = jsonmap::required<std::map<std::string, std::int64_t>>(reader, "cursors");
  return c;
}

}  // namespace orv::distributor
