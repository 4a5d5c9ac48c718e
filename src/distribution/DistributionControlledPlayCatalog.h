#pragma once

#include <optional>
#include <string_view>

#include "distribution/DistributionAllocatorModels.h"

namespace orv::distribution {

// Which plays may put what the primary product cannot take on the fallback product. A play that the
// catalog does not know cannot be allocated at all.
namespace DistributionControlledPlayCatalog {

enum class FallbackPolicy {
  forbidden,         // never on the fallback product, whatever the routing asks
  callerControlled,  // the play's routing decides
};

// The policy of the play identifier, normalised to NFC and lower-cased (root locale), neither trimmed
// nor otherwise changed; none for an unknown play or catalog version.
std::optional<FallbackPolicy> policy(std::string_view playID, DistributionPlayCatalogVersion version);

}  // namespace DistributionControlledPlayCatalog

}  // namespace orv::distribution
