#include "executor/V3EditableSettings.h"

#include "distributor/DistributorJsonMap.h"
#include "strategy/V3EditableSettingsError.h"
#include "strategy/V3OddsDefaults.h"

namespace orv::executor {

namespace {
using strategy::V3EditableSettingsError;

template <class T>
asio::awaitable<T> failSettingsUnavailable() {
  (void)co_await asio::this_coro::executor;
  throw V3EditableSettingsError(V3EditableSettingsError::Kind::unavailable);
}
}  // namespace

V3OddsSettingsSnapshot V3OddsSettingsSnapshot::defaults() {
  V3OddsSettingsSnapshot snapshot;
  for (const std::string& product : strategy::V3OddsDefaults::products()) {
    snapshot.odds[product] = {{std::string(strategy::V3OddsDefaults::mainBoard), strategy::V3OddsDefaults::main(product)},
                              {std::string(strategy::V3OddsDefaults::singleBoard),
                               strategy::V3OddsDefaults::single(product)}};
    snapshot.rebates[product] = strategy::V3OddsDefaults::rebates(product);
  }
  return snapshot;
}

kit::json::Value toJson(const V3OddsSettingsSnapshot& snapshot) {
  kit::json::Value object = kit::json::Value::object();
  object.set("odds", distributor::jsonmap::encode(snapshot.odds));
  object.set("rebates", distributor::jsonmap::encode(snapshot.rebates));
  return object;
}

V3OddsSettingsSnapshot fromJson(const kit::json::Value& json, kit::json::Tag<V3OddsSettingsSnapshot>) {
  const kit::json::ObjectReader reader(json);
  V3OddsSettingsSnapshot snapshot;
  snapshot.odds = distributor::jsonmap::required<strategy::V3OddsTable>(reader, "odds");
  snapshot.rebates = distributor::jsonmap::required<std::map<std::string, strategy::V3Rebates>>(reader, "rebates");
  return snapshot;
}

const V3OddsSettingsConnection& V3OddsSettingsConnection::disconnected() {
  static const V3OddsSettingsConnection port{
      false,
      [] { return failSettingsUnavailable<V3OddsSettingsSnapshot>(); },
      [](std::string, std::string, strategy::V3OddsBoard) { return failSettingsUnavailable<void>(); },
      [](std::string, strategy::V3Rebates) { return failSettingsUnavailable<void>(); },
  };
  return port;
}

const V3SleepSettingsConnection& V3SleepSettingsConnection::disconnected() {
  static const V3SleepSettingsConnection port{
      false,
      [] { return failSettingsUnavailable<V3SleepSettingsSnapshot>(); },
      [](bool) { return failSettingsUnavailable<void>(); },
  };
  return port;
}

}  // namespace orv::executor
