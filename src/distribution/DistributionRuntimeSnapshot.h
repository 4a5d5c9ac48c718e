#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/TextIdentifier.h"

namespace orv::distribution {

// The scheduler's run state as the facts side and the windows see it.
enum class DistributionRuntimeState { stopped, running, paused, needsAttention };
// "stopped", "running", "paused", "needsAttention".
std::string_view toString(DistributionRuntimeState state) noexcept;
// The state whose stored word is exactly `text`; any other text gives no value.
std::optional<DistributionRuntimeState> parseDistributionRuntimeState(std::string_view text) noexcept;

// The scheduler's status: its run state, a short status word ("collecting", "frozen", "paused",
// "stopped") and the period it is busy with.
struct DistributionRuntimeSnapshot {
  DistributionRuntimeState state = DistributionRuntimeState::stopped;
  std::string statusText;
  std::optional<foundation::PeriodID> targetPeriod;

  friend bool operator==(const DistributionRuntimeSnapshot&, const DistributionRuntimeSnapshot&) = default;
};

}  // namespace orv::distribution
