#pragma once

// The closure ports of two per-user settings services: the preset odds and rebates, and the
// sleep-prevention switch. Each port is a plain value whose callbacks may be called from any task.

#include <functional>
#include <map>
#include <string>

#include "kit/Asio.h"
#include "kit/Json.h"
#include "strategy/V3FactoryOddsStandard.h"

namespace orv::executor {

// The preset odds of every product and board, and per product the rebate texts of the markets A-D.
// JSON form {"odds": {product: {board: {item: text}}}, "rebates": {product: {play: [texts]}}}: both
// keys required, other keys ignored.
struct V3OddsSettingsSnapshot {
  strategy::V3OddsTable odds;
  std::map<std::string, strategy::V3Rebates> rebates;

  // The factory values of both products.
  static V3OddsSettingsSnapshot defaults();

  friend bool operator==(const V3OddsSettingsSnapshot&, const V3OddsSettingsSnapshot&) = default;
};

kit::json::Value toJson(const V3OddsSettingsSnapshot& snapshot);
V3OddsSettingsSnapshot fromJson(const kit::json::Value& json, kit::json::Tag<V3OddsSettingsSnapshot>);

// The port of a user's odds and rebate settings. A live port validates before it stores (the same
// rules the settings section applies) and throws strategy::V3EditableSettingsError.
struct V3OddsSettingsConnection {
  using Snapshot = std::function<asio::awaitable<V3OddsSettingsSnapshot>()>;
  using SaveOdds =
      std::function<asio::awaitable<void>(std::string product, std::string board, strategy::V3OddsBoard values)>;
  using SaveRebates = std::function<asio::awaitable<void>(std::string product, strategy::V3Rebates values)>;

  bool isConnected = true;
  Snapshot snapshot;
  SaveOdds saveOdds;
  SaveRebates saveRebates;

  // Never connected; every call throws V3EditableSettingsError(unavailable) at once. Built once.
  static const V3OddsSettingsConnection& disconnected();
};

// Whether the user switched sleep prevention on, and whether the system is held awake now.
struct V3SleepSettingsSnapshot {
  bool isEnabled = false;
  bool isActive = false;

  friend bool operator==(const V3SleepSettingsSnapshot&, const V3SleepSettingsSnapshot&) = default;
};

// The port of a user's sleep-prevention setting.
struct V3SleepSettingsConnection {
  using Snapshot = std::function<asio::awaitable<V3SleepSettingsSnapshot>()>;
  using SetEnabled = std::function<asio::awaitable<void>(bool enabled)>;

  bool isConnected = true;
  Snapshot snapshot;
  SetEnabled setEnabled;

  // Never connected; every call throws V3EditableSettingsError(unavailable) at once. Built once.
  static const V3SleepSettingsConnection& disconnected();
};

}  // namespace orv::executor
