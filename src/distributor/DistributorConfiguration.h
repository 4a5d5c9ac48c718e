#pragma once

// The distributor node's settings: its hub connection, the allocation settings, the quota preparation
// and seal lead, the draw-history collection proxies and the preset odds and rebates. Stored as
// "configuration.json" (see DistributorConfigurationFile).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "distribution/DistributionAllocatorModels.h"
#include "distribution/DistributionInputAmountMode.h"
#include "distributor/DistributorAllocationOptions.h"
#include "distributor/DistributorPresets.h"
#include "history/V3HistoryProxyNode.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::distributor {

// One draw-history collection proxy.
struct DistributorProxy {
  DistributorProxy();  // a new random id and the defaults

  kit::Uuid id;  // also the credential reference
  std::string name = "采集节点";
  bool socks5 = true;  // false: HTTP CONNECT
  std::string host;
  std::uint16_t port = 1080;
  std::string username;
  std::string password;

  // The proxy as a draw-history proxy node; the credential reference is the id's upper-case text
  // unless user name and password are both empty.
  history::V3HistoryProxyEndpoint endpoint() const;

  friend bool operator==(const DistributorProxy&, const DistributorProxy&) = default;

 private:
  friend DistributorProxy fromJson(const kit::json::Value& json, kit::json::Tag<DistributorProxy>);
  struct Undefaulted {};
  explicit DistributorProxy(Undefaulted) {}
};

struct DistributorConfiguration {
  // Every default: a new random identity and the factory presets (whose error is thrown unchanged).
  DistributorConfiguration();

  std::optional<std::string> oddsCheck;  // "提交前核对", "提交后核对" or "不进行核对"
  kit::Uuid identity;
  std::string host = "127.0.0.1";
  std::uint16_t port = 28280;
  std::string group = "主体A";
  std::string node = "分销";
  std::string token;
  distribution::DistributionWeightingMethod weighting = distribution::DistributionWeightingMethod::random;
  distribution::DistributionInputAmountMode inputMode = distribution::DistributionInputAmountMode::actual;
  distribution::DistributionVirtualRoundingRule rounding =
      distribution::DistributionVirtualRoundingRule::roundUp;
  std::string preparation = "seal_prepare";  // or "new_period"
  bool allowsFallback = false;
  std::map<std::string, std::string> markets{{"orvane20", "A"}, {"orvane_disk", "A"}};
  std::int64_t sealSeconds = 36;
  std::vector<DistributorProxy> proxies;
  bool useProxy = false;
  DistributorPresets presets;
  std::map<std::string, std::int64_t> cursors;  // hub group → highest message id handled

  // Whether the configuration may be stored; throws DistributorWireError::invalid with
  // "连接或分销设置", "采集代理", "预设赔率" or "预设退水" for the first failing rule.
  void validate() const;

  // The options of one allocation: the presets' execution values for `markets`, with the input mode,
  // rounding, weighting and fallback of this configuration; the market stays "A".
  DistributorAllocationOptions allocationOptions() const;

  // Takes a handled hub message id of this configuration's group: the group's cursor becomes the
  // larger of the two. True when it changed (the document is then due to be saved).
  bool advanceCursor(std::optional<std::int64_t> messageID);

  friend bool operator==(const DistributorConfiguration&, const DistributorConfiguration&) = default;

 private:
  friend DistributorConfiguration fromJson(const kit::json::Value& json,
                                           kit::json::Tag<DistributorConfiguration>);
  struct Undefaulted {};
  explicit DistributorConfiguration(Undefaulted) {}
};

// Every key written except an absent "oddsCheck"; every key but "oddsCheck" required when read,
// unknown keys ignored.
kit::json::Value toJson(const DistributorProxy& proxy);
DistributorProxy fromJson(const kit::json::Value& json, kit::json::Tag<DistributorProxy>);
kit::json::Value toJson(const DistributorConfiguration& configuration);
DistributorConfiguration fromJson(const kit::json::Value& json, kit::json::Tag<DistributorConfiguration>);

}  // namespace orv::distributor
