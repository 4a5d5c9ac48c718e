#pragma once

// A scripted proxy port for tests: answers from its fields, records every call (by the operation's
// name: "listProxies", "createProxy", "updateProxy", "updateProxyReplacing", "deleteProxy",
// "testConnectivity"), fails or holds operations through `script`.

#include <map>
#include <string>
#include <vector>

#include "executor/V3ProxySettingsBackend.h"
#include "support/FakePortScript.h"

namespace orv::test {

class FakeProxySettingsBackend : public ::orv::executor::V3ProxySettingsBackend {
 public:
  FakePortScript script;
  std::vector<::orv::executor::V3ProxyNodeSnapshot> proxies;  // the answer of listProxies()
  std::map<kit::Uuid, ::orv::executor::V3ProxyConnectivityDisplayOutcome> outcomes;  // per node; `failed` otherwise
  // When set, the nine-argument update runs the port's own default instead of recording itself.
  bool useDefaultReplacingUpdate = false;

  asio::awaitable<std::vector<::orv::executor::V3ProxyNodeSnapshot>> listProxies() override {
    co_await script.enter({"listProxies", {}, {}, {}});
    co_return proxies;
  }
  asio::awaitable<void> createProxy(std::string name, std::string kind, std::string host, std::string port,
                                    std::string username, std::string password, bool historyDedicated) override {
    co_await script.enter({"createProxy", {}, {name, kind, host, port, username, password}, {historyDedicated}});
  }
  asio::awaitable<void> updateProxy(kit::Uuid id, std::string name, std::string kind, std::string host,
                                    std::string port, std::string username, std::string password,
                                    bool historyDedicated) override {
    co_await script.enter({"updateProxy", id, {name, kind, host, port, username, password}, {historyDedicated}});
  }
  asio::awaitable<void> updateProxy(kit::Uuid id, std::string name, std::string kind, std::string host,
                                    std::string port, std::string username, std::string password,
                                    bool historyDedicated, bool replacingMissingCredential) override {
    if (useDefaultReplacingUpdate) {
      co_await ::orv::executor::V3ProxySettingsBackend::updateProxy(id, std::move(name), std::move(kind), std::move(host),
                                                             std::move(port), std::move(username),
                                                             std::move(password), historyDedicated,
                                                             replacingMissingCredential);
      co_return;
    }
    co_await script.enter({"updateProxyReplacing", id, {name, kind, host, port, username, password},
                           {historyDedicated, replacingMissingCredential}});
  }
  asio::awaitable<void> deleteProxy(kit::Uuid id) override { co_await script.enter({"deleteProxy", id, {}, {}}); }
  asio::awaitable<::orv::executor::V3ProxyConnectivityDisplayOutcome> testConnectivity(kit::Uuid id) override {
    co_await script.enter({"testConnectivity", id, {}, {}});
    auto it = outcomes.find(id);
    co_return it == outcomes.end() ? ::orv::executor::V3ProxyConnectivityDisplayOutcome::failed() : it->second;
  }
};

}  // namespace orv::test
