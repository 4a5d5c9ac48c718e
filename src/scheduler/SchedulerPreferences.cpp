#include "scheduler/SchedulerPreferences.h"

#include <algorithm>

#include "scheduler/SchedulerDecimalText.h"
#include "scheduler/SchedulerError.h"
#include "strategy/StrategyPlayCatalog.h"
#include "strategy/V3OddsDefaults.h"

namespace orv::scheduler {

namespace {

template <class T, class Encode>
kit::json::Value objectOf(const std::map<std::string, T>& map, Encode encode) {
  kit::json::Value out = kit::json::Value::object();
  for (const auto& [key, value] : map) out.set(key, encode(value));
  return out;
}

template <class T, class Decode>
std::map<std::string, T> mapOf(const kit::json::Value& value, Decode decode) {
  std::map<std::string, T> out;
  for (const auto& [key, member] : value.asObject()) {
    try {
      out.emplace(key, decode(member));
    } catch (const kit::json::Error& e) {
      throw e.inKey(key);
    }
  }
  return out;
}

kit::json::Value oddsBoardJson(const strategy::V3OddsBoard& board) {
  return objectOf(board, [](const std::string& text) { return kit::json::Value(text); });
}
strategy::V3OddsBoard oddsBoardFrom(const kit::json::Value& value) {
  return mapOf<std::string>(value, [](const kit::json::Value& v) { return v.asString(); });
}
kit::json::Value rebateRowsJson(const strategy::V3Rebates& rows) {
  return objectOf(rows, [](const std::vector<std::string>& texts) { return kit::json::encode(texts); });
}
strategy::V3Rebates rebateRowsFrom(const kit::json::Value& value) {
  return mapOf<std::vector<std::string>>(
      value, [](const kit::json::Value& v) { return kit::json::decode<std::vector<std::string>>(v); });
}

[[noreturn]] void refusePresets() { throw SchedulerError(SchedulerError::Kind::invalidCommand); }

}  // namespace

// ---- Groups ------------------------------------------------------------------------------------

kit::json::Value toJson(const SchedulerGroup& g) {
  return kit::json::ObjectWriter()
      .field("id", g.id)
      .field("host", g.host)
      .field("port", g.port)
      .field("node", g.node)
      .field("token", std::string())
      .take();
}

void fromJson(const kit::json::Value& value, SchedulerGroup& g) {
  const kit::json::ObjectReader r(value);
  g.id = r.required<std::string>("id");
  g.host = r.required<std::string>("host");
  g.port = r.required<std::uint16_t>("port");
  g.node = r.required<std::string>("node");
  g.token = r.required<std::string>("token");
}

// ---- Assignments -------------------------------------------------------------------------------

const std::string& SchedulerAssignment::effectiveGroup(std::string_view period) const {
  if (changedDuringPeriod && *changedDuringPeriod == period) return previousGroup ? *previousGroup : group;
  return group;
}

void SchedulerAssignment::move(const std::string& target, bool enabled, const std::optional<std::string>& period) {
  if (enabled) throw SchedulerError(SchedulerError::Kind::accountMustBeDisabled);
  if (target == group) return;
  if (period) {
    std::string inForce = effectiveGroup(*period);
    previousGroup = std::move(inForce);
    changedDuringPeriod = *period;
  } else {
    previousGroup.reset();
    changedDuringPeriod.reset();
  }
  group = target;
}

kit::json::Value toJson(const SchedulerAssignment& a) {
  return kit::json::ObjectWriter()
      .field("group", a.group)
      .field("previousGroup", a.previousGroup)
      .field("changedDuringPeriod", a.changedDuringPeriod)
      .take();
}

void fromJson(const kit::json::Value& value, SchedulerAssignment& a) {
  const kit::json::ObjectReader r(value);
  a.group = r.required<std::string>("group");
  a.previousGroup = r.optional<std::string>("previousGroup");
  a.changedDuringPeriod = r.optional<std::string>("changedDuringPeriod");
}

// ---- Presets -----------------------------------------------------------------------------------

SchedulerPresets SchedulerPresets::factory() {
  using strategy::V3OddsDefaults;
  SchedulerPresets presets;
  for (const std::string& product : V3OddsDefaults::products()) {
    auto& boards = presets.odds[product];
    boards[std::string(V3OddsDefaults::mainBoard)] = V3OddsDefaults::main(product);
    boards[std::string(V3OddsDefaults::singleBoard)] = V3OddsDefaults::single(product);
    presets.rebates[product] = V3OddsDefaults::rebates(product);
  }
  return presets;
}

std::optional<std::string> SchedulerPresets::presetOdds(std::string_view product, std::string_view key) const {
  const auto entry = strategy::StrategyPlayCatalog::entryByOddsKey(key);
  if (!entry) return std::nullopt;
  const auto boards = odds.find(std::string(product));
  if (boards == odds.end()) return std::nullopt;
  const auto board = boards->second.find(std::string(strategy::StrategyPlayCatalog::presetBoardKey(entry->board)));
  if (board == boards->second.end()) return std::nullopt;
  const auto found = board->second.find(entry->oddsKey);
  if (found == board->second.end()) return std::nullopt;
  return found->second;
}

void SchedulerPresets::validate() const {
  for (const auto& [product, boards] : odds) {
    for (const auto& [board, values] : boards) {
      for (const auto& [key, text] : values) {
        const auto value = decimal(text);
        if (!value || !(*value > kit::Decimal::zero())) refusePresets();
      }
    }
  }
  for (const auto& [product, rows] : rebates) {
    for (const auto& [row, texts] : rows) {
      for (const auto& text : texts) {
        std::string bare = text;
        std::erase(bare, '%');
        if (!decimal(bare)) refusePresets();
      }
    }
  }
}

kit::json::Value toJson(const SchedulerPresets& p) {
  return kit::json::ObjectWriter()
      .field("odds", objectOf(p.odds,
                              [](const strategy::V3OddsProductBoards& boards) {
                                return objectOf(boards, oddsBoardJson);
                              }))
      .field("rebates", objectOf(p.rebates, rebateRowsJson))
      .take();
}

void fromJson(const kit::json::Value& value, SchedulerPresets& p) {
  const kit::json::ObjectReader r(value);
  const auto member = [&](std::string_view key, auto read) {
    const kit::json::Value* found = r.find(key);
    if (found == nullptr) (void)r.required<kit::json::Value>(key);  // throws keyNotFound
    try {
      return read(*found);
    } catch (const kit::json::Error& e) {
      throw e.inKey(key);
    }
  };
  p.odds = member("odds", [](const kit::json::Value& v) {
    return mapOf<strategy::V3OddsProductBoards>(
        v, [](const kit::json::Value& boards) { return mapOf<strategy::V3OddsBoard>(boards, oddsBoardFrom); });
  });
  p.rebates = member("rebates", [](const kit::json::Value& v) { return mapOf<strategy::V3Rebates>(v, rebateRowsFrom); });
}

// ---- Preferences -------------------------------------------------------------------------------

const SchedulerGroup* SchedulerPreferences::group(std::string_view id) const {
  const auto found = std::find_if(groups.begin(), groups.end(), [&](const SchedulerGroup& g) { return g.id == id; });
  return found == groups.end() ? nullptr : &*found;
}

kit::json::Value toJson(const SchedulerPreferences& p) {
  kit::json::Array loggedOut;
  for (const auto& id : p.manuallyLoggedOut) loggedOut.emplace_back(id);
  return kit::json::ObjectWriter()
      .field("groups", p.groups)
      .field("assignments", objectOf(p.assignments, [](const SchedulerAssignment& a) { return toJson(a); }))
      .field("manuallyLoggedOut", kit::json::Value::array(std::move(loggedOut)))
      .field("presets", p.presets)
      .field("cursors", objectOf(p.cursors, [](std::int64_t id) { return kit::json::Value(id); }))
      .take();
}

void fromJson(const kit::json::Value& value, SchedulerPreferences& p) {
  const kit::json::ObjectReader r(value);
  const auto member = [&](std::string_view key, auto read) {
    const kit::json::Value* found = r.find(key);
    if (found == nullptr) (void)r.required<kit::json::Value>(key);  // throws keyNotFound
    try {
      return read(*found);
    } catch (const kit::json::Error& e) {
      throw e.inKey(key);
    }
  };
  p.groups = r.required<std::vector<SchedulerGroup>>("groups");
  p.assignments = member("assignments", [](const kit::json::Value& v) {
    return mapOf<SchedulerAssignment>(v, [](const kit::json::Value& a) { return kit::json::decode<SchedulerAssignment>(a); });
  });
  const auto loggedOut = r.required<std::vector<std::string>>("manuallyLoggedOut");
  p.manuallyLoggedOut = std::set<std::string>(loggedOut.begin(), loggedOut.end());
  p.presets = r.optional<SchedulerPresets>("presets");
  p.cursors = member("cursors", [](const kit::json::Value& v) {
    return mapOf<std::int64_t>(v, [](const kit::json::Value& id) { return kit::json::decode<std::int64_t>(id); });
  });
}

}  // namespace orv::scheduler
