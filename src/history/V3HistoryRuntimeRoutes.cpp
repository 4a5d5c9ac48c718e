#include "history/V3HistoryRuntime.h"

#include <unordered_set>

namespace orv::history {

namespace {
[[noreturn]] void throwRouteCommandFailure(V3HistoryRuntimeFailure failure) { throw V3HistoryRuntimeException(failure); }
}  // namespace

asio::awaitable<void> V3HistoryRuntime::selectNetworkMode(V3HistoryCollectionNetworkMode mode) {
  return onStrand(doSelectNetworkMode(mode));
}

asio::awaitable<void> V3HistoryRuntime::doSelectNetworkMode(V3HistoryCollectionNetworkMode mode) {
  if (!activeUserID_ || !networkSelection_) throwRouteCommandFailure(V3HistoryRuntimeFailure::noActiveUser);
  const auto userID = *activeUserID_;
  const auto current = *networkSelection_;
  // The same mode changes nothing: a running collection keeps running, a stopped one stays stopped.
  if (current.mode() == mode) co_return;

  const auto generation = co_await stopAs(V3HistoryRuntimePhase::Stopped{});
  ensureCurrent(userID, generation);
  // The chosen nodes stay, whatever the mode: a later switch back to the proxy route uses them again.
  const V3HistoryNetworkSelection chosen(mode, current.softwareProxyNodeIDs());
  co_await selections_->save(chosen, userID);
  ensureCurrent(userID, generation);
  networkSelection_ = chosen;
  phase_ = V3HistoryRuntimePhase::NotStarted{};
  publish();
  co_await start();
}

asio::awaitable<void> V3HistoryRuntime::selectProxyNodes(std::vector<kit::Uuid> nodeIDs) {
  return onStrand(doSelectProxyNodes(std::move(nodeIDs)));
}

asio::awaitable<void> V3HistoryRuntime::doSelectProxyNodes(std::vector<kit::Uuid> nodeIDs) {
  if (!activeUserID_ || !networkSelection_) throwRouteCommandFailure(V3HistoryRuntimeFailure::noActiveUser);
  const auto userID = *activeUserID_;
  const auto current = *networkSelection_;
  // Every call stops, also with the current list and on another mode.
  const auto generation = co_await stopAs(V3HistoryRuntimePhase::Stopped{});
  ensureCurrent(userID, generation);

  std::unordered_set<kit::Uuid> available;
  for (const auto& node : availableProxyNodes_) available.insert(node.id);
  std::vector<kit::Uuid> kept;
  for (const auto& id : orderedUnique(nodeIDs)) {
    if (available.contains(id)) kept.push_back(id);  // unknown and undedicated nodes drop out silently
  }
  const bool noneLeft = kept.empty();
  const V3HistoryNetworkSelection chosen(current.mode(), std::move(kept));
  co_await selections_->save(chosen, userID);
  ensureCurrent(userID, generation);
  networkSelection_ = chosen;
  phase_ = V3HistoryRuntimePhase::NotStarted{};
  publish();
  if (noneLeft && chosen.mode() == V3HistoryCollectionNetworkMode::softwareProxy) {
    // Collection waits for a node to be chosen or the mode to change.
    setDataError("history_proxy_not_selected", "请先选择历史采集代理");
    co_return;
  }
  co_await start();
}

}  // namespace orv::history
