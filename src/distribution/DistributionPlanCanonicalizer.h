#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "distribution/DistributionPlanIdentity.h"
#include "strategy/StrategyPlan.h"

namespace orv::distribution {

// The canonical text of a strategy plan and of a replay seed, digested into the identities that every
// frozen cycle and command carries. Texts are compared after canonical composition (NFC); "plain
// text order" is the order of the UTF-8 bytes, which is the order of the Unicode scalar values.
namespace DistributionPlanCanonicalizer {

// The text in Normalization Form C; nothing else changes (no trimming, no case change).
std::string canonical(std::string_view text);

// canonical(text) when it has no white space or line break at either end, is not empty and has at
// most `maximum` user-perceived characters; otherwise none.
std::optional<std::string> canonicalRequired(std::string_view text, std::size_t maximum);

// None for a plan without entries, with an unusable key, product or play identifier, or with two
// entries whose keys are equal after canonical composition. The entries' order and the order of the
// evidence pairs do not matter.
std::optional<DistributionPlanIdentity> identity(const strategy::StrategyPlan& plan);

// None for a seed that is blank after canonical composition or longer than 512 UTF-8 bytes; the seed
// enters untrimmed.
std::optional<DistributionReplaySeedDigest> seedDigest(std::string_view seed);

}  // namespace DistributionPlanCanonicalizer

}  // namespace orv::distribution
