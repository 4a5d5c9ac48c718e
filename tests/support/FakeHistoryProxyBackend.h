#pragma once

// A scripted collection proxy store for tests: answers from its fields, records every call (by the
// operation's name: "listNodes", "createNode", "updateNode", "deleteNode", "testNode"; an update's
// absent password is recorded as the flag `false` with an empty text), fails or holds operations
// through `script`.

#include <map>
#include <string>
#include <vector>

#include "support/FakePortScript.h"
#include "ui/V3HistoryProxyBackend.h"

namespace orv::test {

class FakeHistoryProxyBackend : public ::orv::ui::V3HistoryProxyBackend {
 public:
  FakePortScript script;
  std::vector<::orv::ui::V3HistoryProxyNodeSnapshot> nodes;  // the answer of listNodes()
  std::map<kit::Uuid, ::orv::ui::V3HistoryProxyTestOutcome> outcomes;  // per node; failed("连接失败") otherwise

  asio::awaitable<std::vector<::orv::ui::V3HistoryProxyNodeSnapshot>> listNodes() override {
    co_await script.enter({"listNodes", {}, {}, {}});
    co_return nodes;
  }
  asio::awaitable<void> createNode(std::string name, std::string kind, std::string host, std::string port,
                                   std::string username, std::string password) override {
    co_await script.enter({"createNode", {}, {name, kind, host, port, username, password}, {}});
  }
  asio::awaitable<void> updateNode(kit::Uuid id, std::string name, std::string kind, std::string host,
                                   std::string port, std::string username,
                                   std::optional<std::string> password) override {
    co_await script.enter(
        {"updateNode", id, {name, kind, host, port, username, password.value_or("")}, {password.has_value()}});
  }
  asio::awaitable<void> deleteNode(kit::Uuid id) override { co_await script.enter({"deleteNode", id, {}, {}}); }
  asio::awaitable<::orv::ui::V3HistoryProxyTestOutcome> testNode(kit::Uuid id) override {
    co_await script.enter({"testNode", id, {}, {}});
    auto it = outcomes.find(id);
    co_return it == outcomes.end() ? ::orv::ui::V3HistoryProxyTestOutcome::failed("连接失败") : it->second;
  }
};

}  // namespace orv::test
