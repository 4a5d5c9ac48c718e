// Which ways to the public keno results work now, and the transports handed to the engine.

#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "history/Orvane2BCLCHealthProbe.h"
#include "history/V3HistoryRuntime.h"

namespace orv::history {

namespace {

[[noreturn]] void throwRouteFailure(V3HistoryRuntimeFailure failure) { throw V3HistoryRuntimeException(failure); }

// One probe's answer, written by its own task.
struct RouteProbeOutcome {
  kit::Uuid id;
  bool healthy = false;
};

asio::awaitable<void> probeRoute(std::shared_ptr<RouteProbeOutcome> outcome, std::shared_ptr<BCLCTransport> transport,
                               std::function<asio::awaitable<bool>(kit::Uuid)> hook, kit::Clock& clock) {
  if (hook) {
    try {
      outcome->healthy = co_await hook(outcome->id);
    } catch (const std::exception&) {
      if (isCancellation(std::current_exception())) throw;
      outcome->healthy = false;  // a probe that fails says the node is not healthy
    }
  } else {
    outcome->healthy = (co_await Orvane2BCLCHealthProbe::run(std::move(transport), clock)).isHealthy;
  }
}

}  // namespace

std::shared_ptr<URLSessionBCLCTransport> V3HistoryRuntime::makeTransport(const V3HistoryProxyEndpoint& node,
                                                                         const V3HistoryProxyCredential& credential,
                                                                         double timeout) const {
  URLSessionBCLCTransport::Proxy proxy;
  proxy.kind = node.kind == V3HistoryProxyKind::socks5 ? URLSessionBCLCTransport::Proxy::Kind::socks5
                                                       : URLSessionBCLCTransport::Proxy::Kind::http;
  proxy.host = node.host;
  proxy.port = static_cast<int>(node.port);
  proxy.user = credential.username;
  proxy.password = credential.password;
  return std::make_shared<URLSessionBCLCTransport>(kenoEndpoints_, std::move(proxy), timeout, clock_);
}

std::shared_ptr<URLSessionBCLCTransport> V3HistoryRuntime::makeDirectTransport(double timeout) const {
  return std::make_shared<URLSessionBCLCTransport>(kenoEndpoints_, std::nullopt, timeout, clock_);
}

asio::awaitable<V3HistoryRuntime::Transports> V3HistoryRuntime::healthyTransports(V3HistoryNetworkSelection selection,
                                                                                  kit::Uuid userID,
                                                                                  std::uint64_t generation) {
  const auto& hooks = dependencies_.validationHooks;
  const auto mode = selection.mode();

  if (hooks && !hooks->proxyHealthProbe) {
    auto healthy = co_await hooks->healthyProxyNodeIDs(selection, availableProxyNodes_);
    ensureCurrent(userID, generation);
    if (mode == V3HistoryCollectionNetworkMode::softwareProxy) {
      const std::unordered_set<kit::Uuid> passed(healthy.begin(), healthy.end());
      std::vector<kit::Uuid> active;
      for (const auto& id : selection.softwareProxyNodeIDs()) {
        if (passed.contains(id)) active.push_back(id);
      }
      if (active.empty()) throwRouteFailure(V3HistoryRuntimeFailure::noHealthyRoute);
      activeProxyNodeIDs_ = std::move(active);
    } else {
      activeProxyNodeIDs_.clear();
    }
    publish();
    co_return Transports{};
  }

  switch (mode) {
    case V3HistoryCollectionNetworkMode::serverPush:
      throwRouteFailure(V3HistoryRuntimeFailure::noHealthyRoute);
    case V3HistoryCollectionNetworkMode::followSystem: {
      const auto probe = co_await Orvane2BCLCHealthProbe::run(makeDirectTransport(probeTimeout), clock_);
      ensureCurrent(userID, generation);
      if (!probe.isHealthy) throwRouteFailure(V3HistoryRuntimeFailure::noHealthyRoute);
      activeProxyNodeIDs_.clear();
      publish();
      co_return Transports{makeDirectTransport(collectionTimeout)};
    }
    case V3HistoryCollectionNetworkMode::softwareProxy:
      break;
  }

  const auto& chosen = selection.softwareProxyNodeIDs();
  if (chosen.empty()) throwRouteFailure(V3HistoryRuntimeFailure::noSoftwareProxySelected);

  // A catalogue that repeats an identifier: the first node with it counts.
  std::unordered_map<kit::Uuid, V3HistoryProxyEndpoint> byID;
  for (const auto& node : availableProxyNodes_) byID.emplace(node.id, node);

  // Credentials one at a time, in the order of the choice, before any probe starts.
  std::vector<std::pair<kit::Uuid, std::shared_ptr<URLSessionBCLCTransport>>> candidates;
  std::unordered_map<kit::Uuid, std::shared_ptr<URLSessionBCLCTransport>> collection;
  for (const auto& id : chosen) {
    const auto found = byID.find(id);
    if (found == byID.end() || !found->second.isHistoryDedicated) continue;
    const auto node = found->second;
    std::optional<V3HistoryProxyCredential> credential;
    try {
      credential = co_await dependencies_.proxyCredential(userID, node);
    } catch (const std::exception&) {
      // a node without its credential is left out, without a message of its own
    }
    ensureCurrent(userID, generation);
    if (!credential) continue;
    candidates.emplace_back(id, makeTransport(node, *credential, probeTimeout));
    collection.insert_or_assign(id, makeTransport(node, *credential, collectionTimeout));
  }
  if (candidates.empty()) throwRouteFailure(V3HistoryRuntimeFailure::noHealthyRoute);

  // Every probe at once; each ends by its own time-out.
  std::function<asio::awaitable<bool>(kit::Uuid)> hook;
  if (hooks) hook = hooks->proxyHealthProbe;
  std::vector<std::shared_ptr<RouteProbeOutcome>> outcomes;
  std::vector<kit::Task> probes;
  for (auto& [id, transport] : candidates) {
    auto outcome = std::make_shared<RouteProbeOutcome>(RouteProbeOutcome{id, false});
    outcomes.push_back(outcome);
    probes.push_back(kit::Task::start(strand().get_inner_executor(), probeRoute(outcome, transport, hook, clock_),
                                      "history.probe"));
  }
  for (const auto& probe : probes) co_await probe.join();
  ensureCurrent(userID, generation);

  std::unordered_set<kit::Uuid> healthy;
  for (const auto& outcome : outcomes) {
    if (outcome->healthy) healthy.insert(outcome->id);
  }
  std::vector<kit::Uuid> active;
  for (const auto& id : chosen) {
    if (healthy.contains(id)) active.push_back(id);
  }
  activeProxyNodeIDs_ = active;
  publish();
  if (active.empty()) throwRouteFailure(V3HistoryRuntimeFailure::noHealthyRoute);
  Transports transports;
  for (const auto& id : active) transports.push_back(collection.at(id));
  co_return transports;
}

}  // namespace orv::history
