#include "ui/V3ReadinessLamp.h"

#include <utility>

namespace orv::ui {

namespace {
V3ReadinessLamp::Level readinessLevel(bool online, bool ok) {
  if (ok) return V3ReadinessLamp::Level::ok;
  return online ? V3ReadinessLamp::Level::partial : V3ReadinessLamp::Level::offline;
}
}  // namespace

std::string V3ReadinessLamp::line() const { return reason.empty() ? name : name + "：" + reason; }

V3ReadinessLamp V3ReadinessLamp::part(std::string name, bool online, bool ok, std::string reason) {
  return V3ReadinessLamp{std::move(name), readinessLevel(online, ok), std::move(reason)};
}

V3ReadinessLamp V3ReadinessLamp::scheduler(bool online, bool ok, std::string reason, std::optional<int> total,
                                           std::optional<int> ready, const std::vector<SchedulerDetail>& details) {
  const int count = total.value_or(0);
  if (count < 2) return V3ReadinessLamp{"调度机", readinessLevel(online, ok), std::move(reason)};
  std::string name = "调度机 " + std::to_string(ready.value_or(0)) + "/" + std::to_string(count);
  std::string lines = "\n";
  for (std::size_t i = 0; i < details.size(); ++i) {
    if (i > 0) lines += "\n";
    lines += details[i].ok ? "●" : "○";
    lines += " " + details[i].user + "：" + details[i].reason;
  }
  return V3ReadinessLamp{std::move(name), readinessLevel(online, ok), std::move(lines)};
}

const std::vector<std::string>& V3ReadinessLamp::chainNames() {
  static const std::vector<std::string> names = {"策略机", "分销机", "调度机"};
  return names;
}

std::vector<V3ReadinessLamp> V3ReadinessLamp::disconnected(std::string_view self, const std::string& reason) {
  std::vector<V3ReadinessLamp> lamps;
  for (const auto& name : chainNames()) {
    if (name == self) {
      lamps.push_back(V3ReadinessLamp{name, Level::offline, reason});
    } else {
      lamps.push_back(V3ReadinessLamp{name, Level::unknown, "本机未连上服务器，不知道"});
    }
  }
  return lamps;
}

}  // namespace orv::ui
