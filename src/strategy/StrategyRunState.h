#pragma once

#include <optional>
#include <string_view>

#include "kit/Json.h"

namespace orv::strategy {

// The run state of a strategy machine.
enum class StrategyRunState {
  stopped,
  running,
  paused,
  needsAttention,
};

// "stopped", "running", "paused", "needsAttention".
std::string_view toString(StrategyRunState state) noexcept;
// The state whose stored word is exactly `text` (case-sensitive, not trimmed).
std::optional<StrategyRunState> parseStrategyRunState(std::string_view text) noexcept;

// JSON form: the stored word as a string; any other text is corrupt data.
kit::json::Value toJson(StrategyRunState state);
StrategyRunState fromJson(const kit::json::Value& json, kit::json::Tag<StrategyRunState>);

}  // namespace orv::strategy
