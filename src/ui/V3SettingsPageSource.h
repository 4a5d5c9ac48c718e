#pragma once

// What the in-window settings page reads of the homepage display model when it builds a page. No GTK.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "executor/V3EditableSettings.h"
#include "kit/Asio.h"
#include "kit/Uuid.h"

namespace orv::ui {

// One collection proxy node as the page lists it.
struct V3HistoryProxyNodeSnapshot {
  kit::Uuid id;
  std::string name;
};

// The page's share of the collection proxy store: the node list.
struct V3HistoryProxyBackend {
  std::function<asio::awaitable<std::vector<V3HistoryProxyNodeSnapshot>>()> listNodes;
};

struct V3SettingsPageSource {
  executor::V3OddsSettingsConnection oddsSettingsConnection = executor::V3OddsSettingsConnection::disconnected();
  executor::V3SleepSettingsConnection sleepSettingsConnection = executor::V3SleepSettingsConnection::disconnected();
  bool sealLocked = false;
  std::string sealTipText;
  std::optional<V3HistoryProxyBackend> historyProxyBackend;
};

}  // namespace orv::ui
