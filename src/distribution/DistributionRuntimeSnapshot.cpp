#include "distribution/DistributionRuntimeSnapshot.h"

#include <array>

namespace orv::distribution {

std::string_view toString(DistributionRuntimeState state) noexcept {
  switch (state) {
    case DistributionRuntimeState::stopped: return "stopped";
    case DistributionRuntimeState::running: return "running";
    case DistributionRuntimeState::paused: return "paused";
    case DistributionRuntimeState::needsAttention: return "needsAttention";
  }
  return "stopped";
}

std::optional<DistributionRuntimeState> parseDistributionRuntimeState(std::string_view text) noexcept {
  constexpr std::array all{DistributionRuntimeState::stopped, DistributionRuntimeState::running,
                           DistributionRuntimeState::paused, DistributionRuntimeState::needsAttention};
  for (const DistributionRuntimeState state : all) {
    if (toString(state) == text) return state;
  }
  return std::nullopt;
}

}  // namespace orv::distribution
