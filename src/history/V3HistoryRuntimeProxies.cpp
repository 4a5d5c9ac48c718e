#include "history/V3HistoryRuntime.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace orv::history {

namespace {
bool namesNode(const V3HistoryNetworkSelection& selection, const kit::Uuid& nodeID) {
  const auto& ids = selection.softwareProxyNodeIDs();
  return std::find(ids.begin(), ids.end(), nodeID) != ids.end();
}
}  // namespace

asio::awaitable<bool> V3HistoryRuntime::refreshAvailableProxyNodes(kit::Uuid userID) {
  std::optional<std::vector<V3HistoryProxyEndpoint>> listed;
  try {
    listed = co_await dependencies_.proxyNodes(userID);
  } catch (const std::exception&) {
    // shown below while the user is still the active one; the list keeps its value
  }
  if (!listed) {
    if (activeUserID_ == userID) setDataError("history_proxy_catalog_refresh_failed", "历史采集代理列表无法刷新");
    co_return false;
  }
  std::vector<V3HistoryProxyEndpoint> dedicated;
  for (auto& node : *listed) {
    if (node.isHistoryDedicated) dedicated.push_back(std::move(node));
  }
  if (activeUserID_ != userID) co_return false;
  availableProxyNodes_ = std::move(dedicated);
  publish();
  co_return true;
}

asio::awaitable<void> V3HistoryRuntime::proxyCatalogDidChange() { return onStrand(doProxyCatalogDidChange()); }

asio::awaitable<void> V3HistoryRuntime::doProxyCatalogDidChange() {
  if (!activeUserID_) co_return;
  co_await refreshAvailableProxyNodes(*activeUserID_);
}

asio::awaitable<void> V3HistoryRuntime::proxyNodeWasRemoved(kit::Uuid nodeID) {
  return onStrand(doProxyNodeWasRemoved(nodeID));
}

asio::awaitable<void> V3HistoryRuntime::doProxyNodeWasRemoved(kit::Uuid nodeID) {
  if (!activeUserID_ || !networkSelection_) co_return;
  const auto userID = *activeUserID_;
  const auto selection = *networkSelection_;
  const bool chosen = namesNode(selection, nodeID);
  const bool inUse = chosen && selection.mode() == V3HistoryCollectionNetworkMode::softwareProxy;
  const auto generation = inUse ? co_await stopAs(V3HistoryRuntimePhase::Stopped{}) : generation_;
  const auto isCurrent = [&] { return activeUserID_ == userID && generation_ == generation; };

  std::vector<kit::Uuid> remaining;
  for (const auto& id : selection.softwareProxyNodeIDs()) {
    if (id != nodeID) remaining.push_back(id);
  }
  const V3HistoryNetworkSelection withoutNode(selection.mode(), std::move(remaining));
  if (chosen) {
    if (!isCurrent()) co_return;
    bool saved = false;
    try {
      co_await selections_->save(withoutNode, userID);
      saved = true;
    } catch (const std::exception&) {
      // the choice in memory and on disk still names the node
    }
    if (!saved) {
      if (isCurrent()) setDataError("history_proxy_selection_save_failed", "历史采集代理选择无法保存");
      co_return;
    }
    if (!isCurrent()) co_return;
    networkSelection_ = withoutNode;  // shown with the next snapshot
  }
  if (!co_await refreshAvailableProxyNodes(userID)) co_return;
  if (!inUse || generation_ != generation) co_return;
  if (withoutNode.softwareProxyNodeIDs().empty()) {
    setDataError("history_proxy_removed", "历史采集代理已删除，请重新选择");
    co_return;
  }
  phase_ = V3HistoryRuntimePhase::NotStarted{};
  publish();
  try {
    co_await start();
  } catch (const std::exception&) {
    // start shows its own failures
  }
}

asio::awaitable<void> V3HistoryRuntime::proxyNodeConfigurationChanged(kit::Uuid nodeID) {
  return onStrand(doProxyNodeConfigurationChanged(nodeID));
}

asio::awaitable<void> V3HistoryRuntime::doProxyNodeConfigurationChanged(kit::Uuid nodeID) {
  if (!activeUserID_) co_return;
  const auto userID = *activeUserID_;
  const bool inUse = networkSelection_ && networkSelection_->mode() == V3HistoryCollectionNetworkMode::softwareProxy &&
                     namesNode(*networkSelection_, nodeID);
  const auto generation = inUse ? co_await stopAs(V3HistoryRuntimePhase::Stopped{}) : generation_;
  if (!co_await refreshAvailableProxyNodes(userID)) co_return;
  if (activeUserID_ != userID || generation_ != generation) co_return;
  const bool stillUsable = std::any_of(availableProxyNodes_.begin(), availableProxyNodes_.end(),
                                       [&](const V3HistoryProxyEndpoint& node) { return node.id == nodeID; });
  if (stillUsable) {
    if (!inUse) co_return;
    try {
      co_await start();  // the phase stays `stopped` until start shows its own
    } catch (const std::exception&) {
      // start shows its own failures
    }
    co_return;
  }
  // Deleted meanwhile or no longer marked for draw collection: treated as removed.
  co_await doProxyNodeWasRemoved(nodeID);
}

}  // namespace orv::history
