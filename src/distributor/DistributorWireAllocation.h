#pragma once

// The wire allocation of the distributor's classic path: a strategy plan and a scheduler's quota
// report, both hub messages, checked and read under strict text and decimal rules, split over the
// reported accounts by the shared allocator and turned into one "commands" message. Pure: no
// state, no file, no clock, nothing sent. In assigned-plan mode (the scheduler machine as built)
// the hub hands plans over whole and none of this runs.

#include <string>
#include <string_view>
#include <vector>

#include "distribution/DistributionAllocatorModels.h"
#include "distributor/DistributorAllocationOptions.h"
#include "distributor/DistributorQuotaRequest.h"
#include "hub/HubMessage.h"
#include "kit/Instant.h"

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

// Splits the strategy's `plan` for `period` over the accounts of the scheduler's `quota` report
// that answers `request`, and builds the "commands" message for `schedulerNode`.
//
// First every check, in a fixed order, the first failure thrown as DistributorWireError: the two
// messages' types, group, roles, paired nodes and periods, the report's "request_id" and
// "target_period" (`wrongSource`); the report received within the request's deadline and the
// allocation made at most 300 s after it (`expired`); a non-empty `cycleID`, a market letter A-D
// in `options` and a period of 1 to 18 digits (`invalid` "period/cycle"); then every field used,
// texts untrimmed, amounts as plain decimal text only (`invalid` naming the field). Accounts not
// both online and enabled are skipped; odds and rebates come from `options`, never from the report.
//
// Then, with identities derived only from these texts (the same in every process) and the replay
// seed group + "|" + cycleID, the allocator is called once; the cells it cannot place are left out
// of "commands" and stay in the result's output. Every amount of a command travels as plain
// decimal text.
DistributorAllocationResult allocate(const hub::HubMessage& plan, const hub::HubMessage& quota,
                                     const std::string& group, const std::string& period,
                                     const std::string& strategyNode, const std::string& schedulerNode,
                                     const std::string& cycleID, const DistributorQuotaRequest& request,
                                     kit::Instant receivedAt, kit::Instant evaluatedAt,
                                     const DistributorAllocationOptions& options);

// The plain text of a decimal: ASCII digits with a point before any fraction, no trailing zeros,
// no sign for zero, no exponent or grouping; equal values give equal texts.
std::string plain(const foundation::DecimalAmount& amount);

}  // namespace DistributorWireAllocation

}  // namespace orv::distributor
