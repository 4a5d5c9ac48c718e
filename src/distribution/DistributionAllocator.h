#pragma once

#include "distribution/DistributionAllocatorModels.h"
#include "foundation/UuidIdentifier.h"

// The exact, reproducible split of a strategy plan over one user's accounts. Pure: no clock, no
// randomness and no stored state; the same request always gives the same output, the same command
// identifiers included.
namespace orv::distribution::DistributionAllocator {

// Splits every cell of the plan, in plan order, over all eligible accounts. Never fails: every problem
// becomes a failed outcome of the cells concerned.
DistributionAllocatorOutput allocate(const DistributionAllocatorRequest& request);

// The variant for a plan that one named account is to place: one command per cell, the plan amounts
// unchanged. Never fails.
DistributionAllocatorOutput prepareAssigned(const DistributionAllocatorRequest& request,
                                            const foundation::AccountID& accountID);

}  // namespace orv::distribution::DistributionAllocator
