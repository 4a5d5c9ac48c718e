#pragma once

#include <optional>

#include "distribution/AccountDistributionSnapshot.h"
#include "kit/Instant.h"

namespace orv::distribution {

// A manual-assistance pause cut off from its session by a newer login, kept until a person
// resolves it. Its key everywhere is the pause's action identifier.
struct DetachedManualAssistanceCase {
  ManualAssistancePause pause;
  kit::Instant detachedAt;
  std::optional<kit::Instant> resolvedAt;  // absent while unresolved

  const foundation::ActionID& actionID() const noexcept { return pause.identity.actionID; }

  friend bool operator==(const DetachedManualAssistanceCase&, const DetachedManualAssistanceCase&) = default;
};

}  // namespace orv::distribution
