#pragma once

// What the in-window settings page reads of the homepage display model when it builds a page. No GTK.

#include <memory>
#include <string>

#include "executor/V3EditableSettings.h"
#include "ui/V3HistoryProxyBackend.h"

namespace orv::ui {

struct V3SettingsPageSource {
  executor::V3OddsSettingsConnection oddsSettingsConnection = executor::V3OddsSettingsConnection::disconnected();
  executor::V3SleepSettingsConnection sleepSettingsConnection = executor::V3SleepSettingsConnection::disconnected();
  bool sealLocked = false;
  std::string sealTipText;
  std::shared_ptr<V3HistoryProxyBackend> historyProxyBackend;  // none: not wired
};

}  // namespace orv::ui
