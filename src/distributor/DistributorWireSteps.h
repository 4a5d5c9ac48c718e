#pragma once

// The two halves of the wire allocation (see DistributorWireAllocation.h), apart so that tests can
// look at the allocator request between them: the reading (the checks of a plan and a quota report
// against the node's group, paired nodes, period, quota request and time window, and the strict
// reading of every field the allocation uses), then the allocator request built from what was read.

#include <map>
#include <string>
#include <vector>

#include "distribution/DistributionAllocatorModels.h"
#include "distributor/DistributorAllocationOptions.h"
#include "distributor/DistributorQuotaRequest.h"
#include "foundation/AccountPlatformFacts.h"
#include "foundation/DecimalAmount.h"
#include "foundation/TextIdentifier.h"
#include "hub/HubMessage.h"
#include "kit/Instant.h"
#include "kit/Uuid.h"
#include "strategy/StrategyPlan.h"

namespace orv::distributor::wire_steps {

// One account of the report that is online and enabled, as read.
struct WireReportedAccount {
  kit::Uuid accountID;
  foundation::DecimalAmount share;
  std::string market;
  std::string name;
  foundation::DecimalAmount platformQuota;
  // Each product's plays in ascending order of their key's bytes.
  std::map<foundation::ProductID, foundation::AccountProductFacts> products;
};

// Everything the building half needs, read from the pair.
struct WirePairReading {
  std::string planID;
  std::string strategyID;
  foundation::ProductID primaryProduct;
  foundation::ProductID fallbackProduct;
  foundation::PeriodID period;
  std::vector<strategy::StrategyPlanEntry> entries;  // one per item, in item order
  std::vector<WireReportedAccount> accounts;         // in report order
};

// The checks and reading in their fixed order; the first failure throws DistributorWireError
// (`wrongSource`, `expired` or `invalid` with the field's name).
WirePairReading read(const hub::HubMessage& plan, const hub::HubMessage& quota, const std::string& group,
                     const std::string& period, const std::string& strategyNode,
                     const std::string& schedulerNode, const std::string& cycleID,
                     const DistributorQuotaRequest& request, kit::Instant receivedAt,
                     kit::Instant evaluatedAt, const DistributorAllocationOptions& options);

// The allocator request made from a reading: identities derived from the texts alone, one
// snapshot and one setting per account, a routing per planned play, the seed group + "|" + cycleID.
distribution::DistributionAllocatorRequest allocatorRequest(WirePairReading reading, const std::string& group,
                                                            const std::string& schedulerNode,
                                                            const std::string& cycleID,
                                                            const DistributorQuotaRequest& request,
                                                            kit::Instant receivedAt, kit::Instant evaluatedAt,
                                                            const DistributorAllocationOptions& options);

}  // namespace orv::distributor::wire_steps
