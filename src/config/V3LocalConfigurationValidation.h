#pragma once

#include "config/V3LocalConfigurationSnapshot.h"

namespace orv::config {

// The invariants of a whole configuration document: unique identifiers and credential references,
// records that name their user, proxies bound only while active and by their own user's accounts,
// pending work that names what it cleans up. Returns when every rule holds; throws corruptStorage at
// the first broken one, without saying which. Pure: no input or output, no change to the snapshot.
void validateConfiguration(const V3LocalConfigurationSnapshot& snapshot);

}  // namespace orv::config
