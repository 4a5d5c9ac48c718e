#pragma once

// One readiness lamp of the split chain's three ends (strategy machine, distributor, scheduler
// machine), and the builders that turn the hub's readiness facts into lamps. A plain value, no GTK.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::ui {

struct V3ReadinessLamp {
  enum class Level { ok, partial, offline, unknown };

  // One scheduler machine behind the scheduler lamp.
  struct SchedulerDetail {
    std::string user;
    bool ok = false;
    std::string reason;
  };

  std::string name;
  Level level = Level::unknown;
  std::string reason;

  // The name alone for an empty reason, else name + "：" + reason (the lamp's tooltip).
  std::string line() const;

  // `ok` wins, then `online` gives partial, else offline.
  static V3ReadinessLamp part(std::string name, bool online, bool ok, std::string reason);
  // The scheduler machines' lamp: with `total` ≥ 2 the name "调度机 ready/total" and one detail line
  // per machine as reason ("\n" + lines joined by "\n"); otherwise "调度机" with `reason`.
  static V3ReadinessLamp scheduler(bool online, bool ok, std::string reason, std::optional<int> total,
                                   std::optional<int> ready, const std::vector<SchedulerDetail>& details);
  // "策略机", "分销机", "调度机".
  static const std::vector<std::string>& chainNames();
  // The lamps of a machine without a hub link: its own lamp offline with `reason`, the others
  // unknown with "本机未连上服务器，不知道".
  static std::vector<V3ReadinessLamp> disconnected(std::string_view self, const std::string& reason);

  friend bool operator==(const V3ReadinessLamp&, const V3ReadinessLamp&) = default;
};

}  // namespace orv::ui
