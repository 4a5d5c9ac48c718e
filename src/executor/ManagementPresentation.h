#pragma once

// What the plan management centre shows of the cycle in management: its account sections (in the
// assigned-plans mode, every frozen cycle of its period merged per account) and the period totals;
// and the reads that restore the cycle in management from the ledger after a restart. The cycle in
// management and its plan total are the distribution center's state: these functions take copies and
// hand back what the center is to set. They hold the ledger by shared_ptr across their awaits.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "distribution/DistributionLedgerModels.h"
#include "executor/HomepageDisplaySnapshot.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/Decimal.h"

namespace orv::distribution {
class DistributionLedgerStore;
}

namespace orv::executor {

// The current account names (account → display name); cannot fail.
using ManagementAccountNames = std::function<asio::awaitable<std::map<foundation::AccountID, std::string>>()>;

// The plan total recorded for a named cycle.
struct ManagementPlanTotal {
  distribution::DistributionCycleID cycleID;
  kit::Decimal amount;
};

struct ManagementPresentation {
  std::vector<DistributionManagementAccountSnapshot> accounts;
  std::optional<DistributionManagementTotalsSnapshot> totals;
};

// The sections of one cycle; empty when its commands cannot be read or it has none (the names are then
// not asked for).
asio::awaitable<std::vector<DistributionManagementAccountSnapshot>> managementAccountsOfCycle(
    std::shared_ptr<distribution::DistributionLedgerStore> ledger, ManagementAccountNames names,
    distribution::DistributionCycleID cycleID);

// The presentation of the cycle in management (`current`, none: empty) with the copy of the plan total
// taken at the same moment. `assignedPlansOnly` is read before the merge and again for the plan amount.
asio::awaitable<ManagementPresentation> managementPresentation(
    std::shared_ptr<distribution::DistributionLedgerStore> ledger, ManagementAccountNames names,
    std::optional<distribution::DistributionCycleID> current, std::optional<ManagementPlanTotal> frozenPlanTotal,
    std::function<bool()> assignedPlansOnly);

// One section per account from sections collected in cycle order (merged as the management centre
// shows several cycles of one period), sorted by name with the user's locale's numeric collation.
std::vector<DistributionManagementAccountSnapshot> mergeManagementSections(
    const std::vector<DistributionManagementAccountSnapshot>& sections);

// The exact sum of the texts; a text that is not a decimal counts as zero.
kit::Decimal managementAmountSum(const std::vector<std::string_view>& texts);

// The plan total recorded when the cycle was frozen; none when the cycle or its total cannot be read.
asio::awaitable<std::optional<kit::Decimal>> originalPlanTotal(std::shared_ptr<distribution::DistributionLedgerStore> ledger,
                                                               distribution::DistributionCycleID cycleID);

// The first read of a restore: the newest frozen cycle still in management (of `period` when given).
// `error` holds the failure's description when the read failed ("处理中记录恢复失败：" is logged with it
// by the caller, which then changes nothing).
struct ManagementRestoreRead {
  std::optional<distribution::DistributionCycleID> cycleID;
  std::optional<std::string> error;
};
asio::awaitable<ManagementRestoreRead> readManagementRestore(std::shared_ptr<distribution::DistributionLedgerStore> ledger,
                                                             std::optional<foundation::PeriodID> period);

}  // namespace orv::executor
