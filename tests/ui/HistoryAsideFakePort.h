#pragma once

// A scripted draw history port for the collection panel and the manual draw panel: the records
// fake of the draw records tests plus the collection controls, each entering the script under its
// own name (texts: the route's raw name, the proxy list's upper-case identifiers, the address).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HistoryRecordsFakePort.h"

namespace orv::ui {

struct AsideFakePort : ModelFakePort {
  std::shared_ptr<std::optional<std::string>> storedAddress = std::make_shared<std::optional<std::string>>();
  std::shared_ptr<V3HistoryRuntimeSnapshot> current = std::make_shared<V3HistoryRuntimeSnapshot>();
  // The ticket beginManualDraw issues.
  std::shared_ptr<history::V3ManualDrawTicket> ticket = std::make_shared<history::V3ManualDrawTicket>();

  // Publishes the snapshot and makes it the runtime's current one.
  void show(const V3HistoryRuntimeSnapshot& s) {
    *current = s;
    publish(s);
  }

  static asio::awaitable<void> enterCall(std::shared_ptr<test::FakePortScript> script, std::string name,
                                         std::vector<std::string> texts) {
    co_await script->enter({std::move(name), std::nullopt, std::move(texts), {}});
  }

  history::V3HistoryRuntimeConnection asideConnection() {
    auto port = connection();
    auto script = this->script;
    auto address = storedAddress;
    auto now = current;
    *now = snapshot();
    port.currentSnapshot = [script, now]() -> asio::awaitable<V3HistoryRuntimeSnapshot> {
      co_await script->enter({"currentSnapshot", std::nullopt, {}, {}});
      co_return *now;
    };
    port.serverAddress = [script, address]() -> asio::awaitable<std::optional<std::string>> {
      co_await script->enter({"serverAddress", std::nullopt, {}, {}});
      co_return *address;
    };
    port.saveServerAddress = [script, address](std::string text) -> asio::awaitable<void> {
      co_await script->enter({"saveServerAddress", std::nullopt, {text}, {}});
      *address = "wss://" + text + ":28443";
    };
    port.selectNetworkMode = [script](history::V3HistoryCollectionNetworkMode mode) {
      return enterCall(script, "selectNetworkMode", {std::string(history::toString(mode))});
    };
    port.selectProxyNodes = [script](std::vector<kit::Uuid> ids) {
      std::vector<std::string> texts;
      for (const auto& id : ids) texts.push_back(id.upperString());
      return enterCall(script, "selectProxyNodes", texts);
    };
    ticket->id = kit::Uuid::random();
    ticket->userID = user;
    port.beginManualDraw = [script, issued = ticket]() -> asio::awaitable<history::V3ManualDrawTicket> {
      co_await script->enter({"beginManualDraw", std::nullopt, {}, {}});
      co_return *issued;
    };
    port.submitManualDraw = [script](history::V3ManualDrawTicket ticket, std::vector<std::int64_t> balls) {
      std::vector<std::string> texts{std::to_string(ticket.period)};
      for (auto ball : balls) texts.push_back(std::to_string(ball));
      return enterCall(script, "submitManualDraw", texts);
    };
    port.start = [script] { return enterCall(script, "start", {}); };
    port.resume = [script] { return enterCall(script, "resume", {}); };
    port.pause = [script] { return enterCall(script, "pause", {}); };
    port.stop = [script] { return enterCall(script, "stop", {}); };
    return port;
  }
};

}  // namespace orv::ui
