#include "strategy/StrategyRunState.h"

#include <array>
#include <string>

namespace orv::strategy {

namespace {

constexpr std::array kAllStates{StrategyRunState::stopped, StrategyRunState::running, StrategyRunState::paused,
                                StrategyRunState::needsAttention};

}  // namespace

std::string_view toString(StrategyRunState state) noexcept {
  switch (state) {
    case StrategyRunState::stopped:
      return "stopped";
    case StrategyRunState::running:
      return "running";
    case StrategyRunState::paused:
      return "paused";
    case StrategyRunState::needsAttention:
      return "needsAttention";
  }
  return "stopped";
}

std::optional<StrategyRunState> parseStrategyRunState(std::string_view text) noexcept {
  for (const StrategyRunState state : kAllStates) {
    if (toString(state) == text) return state;
  }
  return std::nullopt;
}

kit::json::Value toJson(StrategyRunState state) { return kit::json::Value(toString(state)); }

StrategyRunState fromJson(const kit::json::Value& json, kit::json::Tag<StrategyRunState>) {
  const std::string& text = json.asString();
  const auto state = parseStrategyRunState(text);
  if (!state) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "no run state is called '" + text + "'");
  return *state;
}

}  // namespace orv::strategy
