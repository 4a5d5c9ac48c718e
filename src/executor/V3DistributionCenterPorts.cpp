#include "executor/V3DistributionCenterPorts.h"

namespace orv::executor {

namespace {
constexpr const char* kHubCode = "accountFactsHubDisconnected";
constexpr const char* kHubMessage = "账号信息服务未连接";
constexpr const char* kPortCode = "distributionPortDisconnected";
constexpr const char* kPortMessage = "分销服务未连接";

template <class T>
asio::awaitable<T> centerPortsValue(T value) {
  co_return value;
}
asio::awaitable<void> centerPortsNothing() { co_return; }
}  // namespace

V3AccountFactsHubPort V3AccountFactsHubPort::disconnected(std::shared_ptr<distribution::AccountStateSnapshotStore> store) {
  V3AccountFactsHubPort port;
  port.store = std::move(store);
  port.onlineIdentities = kit::disconnected<decltype(port.onlineIdentities)>(kHubCode, kHubMessage);
  port.participatingIdentities = kit::disconnected<decltype(port.participatingIdentities)>(kHubCode, kHubMessage);
  port.refreshExecutionFacts = kit::disconnected<decltype(port.refreshExecutionFacts)>(kHubCode, kHubMessage);
  port.refreshDisplayFacts = kit::disconnected<decltype(port.refreshDisplayFacts)>(kHubCode, kHubMessage);
  port.refreshClosingDisplay = kit::disconnected<decltype(port.refreshClosingDisplay)>(kHubCode, kHubMessage);
  port.setDistributionRunState = kit::disconnected<decltype(port.setDistributionRunState)>(kHubCode, kHubMessage);
  port.canRefreshIdleDisplay = kit::disconnected<decltype(port.canRefreshIdleDisplay)>(kHubCode, kHubMessage);
  port.idleDisplayGeneration = kit::disconnected<decltype(port.idleDisplayGeneration)>(kHubCode, kHubMessage);
  port.refreshIdleDisplay = kit::disconnected<decltype(port.refreshIdleDisplay)>(kHubCode, kHubMessage);
  return port;
}

V3DistributionCenterPorts V3DistributionCenterPorts::disconnected() {
  V3DistributionCenterPorts ports;
  ports.accountsProvider = [] { return centerPortsValue(std::vector<V3AccountInfoSnapshot>{}); };
  ports.sessionReader = [](foundation::AccountID) -> V3AccountFactsReader {
    return kit::disconnected<V3AccountFactsReader>(kPortCode, kPortMessage);
  };
  ports.sealInfo = [] { return centerPortsValue(V3SealInfo{std::nullopt, 0, "正常"}); };
  ports.currentMarketPeriod = [] { return centerPortsValue(std::optional<std::string>{}); };
  ports.phaseAt = [](kit::Instant) { return centerPortsValue(std::string("正常")); };
  ports.submissionDelay = [] { return centerPortsValue(std::int64_t{0}); };
  ports.minimumActualQuota = [] { return centerPortsValue(kit::Decimal()); };
  ports.oddsReader = kit::disconnected<decltype(ports.oddsReader)>(kPortCode, kPortMessage);
  ports.platformSubmitter = kit::disconnected<decltype(ports.platformSubmitter)>(kPortCode, kPortMessage);
  ports.lowQuotaNotice = [](std::vector<browser::V3LowQuotaNotice>) { return centerPortsNothing(); };
  ports.onCycleChanged = [] { return centerPortsNothing(); };
  return ports;
}

}  // namespace orv::executor
