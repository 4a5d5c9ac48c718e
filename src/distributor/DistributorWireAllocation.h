#pragma once

// The wire allocation of the distributor's classic path: a strategy plan and a scheduler's quota
// report, both hub messages, checked and read under strict text and decimal rules, split over the
// reported accounts by the shared allocator and turned into one "commands" message. Pure: no
// state, no file, no clock, nothing sent. In assigned-plan mode (the scheduler machine as built)
// the hub hands plans over whole and none of this runs.

#include <string_view>
#include <vector>

#include "distribution/DistributionAllocatorModels.h"
#include "hub/HubMessage.h"

namespace orv::distributor {

// What one allocation produces: the "commands" message for the scheduler end and the allocator's
// whole output (with the cells it could not place).
struct DistributorAllocationResult {
  hub::HubMessage message;
  distribution::DistributionAllocatorOutput output;
};

namespace DistributorWireAllocation {

// The three ends are online: connected, and the roster holds exactly one "strategy", one
// "scheduler" and one "distributor" peer, that one being `ownNode`. Roles compare as exact texts;
// other roles are ignored.
bool canStart(bool connected, const std::vector<hub::HubPeer>& roster, std::string_view ownNode);

}  // namespace DistributorWireAllocation

}  // namespace orv::distributor
