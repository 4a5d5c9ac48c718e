#pragma once

// Stand-ins for the ports of a scheduler model that runs with no session probe, no hub connection of
// its own, no draw collection and no low-quota panel: what a root test, a driver or a benchmark needs
// when it exercises the root and the runtime, not those parts.

#include <memory>
#include <vector>

#include "browser/V3LowQuotaNotice.h"
#include "history/V3HistoryRuntimeConnection.h"
#include "scheduler/SchedulerModel.h"

namespace orv::test {

// The probe (every restore fails), the hub client (sends nothing), the history (connected, empty) and
// the low-quota notices (dropped).
inline void useQuietSchedulerPorts(scheduler::SchedulerModel::Options& options) {
  using namespace orv::scheduler;
  options.probe = [](config::V3LocalAccountRecord, auto, auto, auto)
      -> asio::awaitable<platform::SchedulerSessionRestore::Outcome> {
    co_return platform::SchedulerSessionRestore::Outcome{platform::SchedulerSessionRestore::Outcome::Kind::failed, {}};
  };
  options.makeHubClient = [](hub::HubClientConfiguration, std::int64_t) {
    SchedulerHubClient client;
    client.send = [](std::string, std::optional<std::string>, hub::JSONObject) -> asio::awaitable<void> { co_return; };
    client.stop = []() -> asio::awaitable<void> { co_return; };
    client.setHandlers = [](SchedulerHubClient::OnMessage, SchedulerHubClient::OnRoster,
                            SchedulerHubClient::OnState) -> asio::awaitable<void> { co_return; };
    client.start = []() -> asio::awaitable<void> { co_return; };
    return client;
  };
  options.makeHistory = [](auto, auto, auto) {
    auto port = std::make_shared<SchedulerHistory>();
    port->connection = history::V3HistoryRuntimeConnection::disconnected();
    port->connection.isConnected = [] { return true; };
    port->connection.currentSnapshot = []() -> asio::awaitable<history::V3HistoryRuntimeSnapshot> {
      co_return history::V3HistoryRuntimeSnapshot{};
    };
    port->connection.selectNetworkMode = [](history::V3HistoryCollectionNetworkMode) -> asio::awaitable<void> {
      co_return;
    };
    port->connection.selectProxyNodes = [](std::vector<kit::Uuid>) -> asio::awaitable<void> { co_return; };
    port->connection.start = []() -> asio::awaitable<void> { co_return; };
    port->activateUser = [](kit::Uuid) -> asio::awaitable<void> { co_return; };
    port->deactivateUser = []() -> asio::awaitable<void> { co_return; };
    port->proxyCatalogDidChange = []() -> asio::awaitable<void> { co_return; };
    return port;
  };
  options.presentLowQuotaNotices = [](const std::vector<browser::V3LowQuotaNotice>&) {};
}

}  // namespace orv::test
