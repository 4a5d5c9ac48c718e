#include "executor/ManagementPresentation.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <numeric>

#include "distribution/DistributionLedgerStore.h"
#include "executor/DistributionPeriodReport.h"
#include "executor/ManagementAccountRows.h"

namespace orv::executor {

namespace {

std::string managementJoined(const std::vector<const DistributionManagementAccountSnapshot*>& group,
                             std::string DistributionManagementAccountSnapshot::*field) {
  std::string out;
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (i > 0) out += " / ";
    out += group[i]->*field;
  }
  return out;
}

// The user's locale's collation with digit runs compared by value; UTF-8 byte order without ICU data.
class ManagementNameOrder {
 public:
  ManagementNameOrder() {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(uloc_getDefault(), &status);
    if (U_FAILURE(status)) {
      if (collator_ != nullptr) ucol_close(collator_);
      collator_ = nullptr;
      return;
    }
    ucol_setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  }
  ~ManagementNameOrder() {
    if (collator_ != nullptr) ucol_close(collator_);
  }
  ManagementNameOrder(const ManagementNameOrder&) = delete;
  ManagementNameOrder& operator=(const ManagementNameOrder&) = delete;

  int compare(const std::string& a, const std::string& b) const {
    if (collator_ == nullptr) return naturalCompare(a, b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                     static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status)) return naturalCompare(a, b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
  }

 private:
  UCollator* collator_ = nullptr;
};

}  // namespace

kit::Decimal managementAmountSum(const std::vector<std::string_view>& texts) {
  kit::Decimal sum = kit::Decimal::zero();
  for (const auto text : texts) {
    const auto value = kit::Decimal::parse(text);
    if (!value) continue;
    if (const auto next = kit::Decimal::tryAdd(sum, *value)) sum = *next;
  }
  return sum;
}

std::vector<DistributionManagementAccountSnapshot> mergeManagementSections(
    const std::vector<DistributionManagementAccountSnapshot>& sections) {
  std::vector<foundation::AccountID> order;
  std::map<foundation::AccountID, std::vector<const DistributionManagementAccountSnapshot*>> groups;
  for (const auto& section : sections) {
    auto& group = groups[section.id];
    if (group.empty()) order.push_back(section.id);
    group.push_back(&section);
  }
  std::vector<DistributionManagementAccountSnapshot> merged;
  for (const auto& id : order) {
    const auto& group = groups[id];
    DistributionManagementAccountSnapshot out = *group.front();
    out.rows.clear();
    out.selectedActionIDs.clear();
    out.verificationInFlight = out.actionInFlight = out.requiresManualAssistance = out.canAbandon = false;
    std::vector<std::string_view> reals, virtuals;
    for (const auto* section : group) {
      out.verificationInFlight |= section->verificationInFlight;
      out.actionInFlight |= section->actionInFlight;
      out.requiresManualAssistance |= section->requiresManualAssistance;
      out.canAbandon |= section->canAbandon;
      out.selectedActionIDs.insert(out.selectedActionIDs.end(), section->selectedActionIDs.begin(),
                                   section->selectedActionIDs.end());
      out.rows.insert(out.rows.end(), section->rows.begin(), section->rows.end());
    }
    for (const auto& row : out.rows) {
      reals.push_back(row.actualAmountText);
      virtuals.push_back(row.virtualAmountText);
    }
    out.actualTotalText = V3DistributionReportWriter::money(managementAmountSum(reals));
    out.virtualTotalText = V3DistributionReportWriter::money(managementAmountSum(virtuals));
    out.submissionStatusText = managementJoined(group, &DistributionManagementAccountSnapshot::submissionStatusText);
    out.verificationStatusText = managementJoined(group, &DistributionManagementAccountSnapshot::verificationStatusText);
    merged.push_back(std::move(out));
  }
  const ManagementNameOrder names;
  std::vector<std::size_t> index(merged.size());
  std::iota(index.begin(), index.end(), 0);
  std::sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
    const int c = names.compare(merged[a].accountName, merged[b].accountName);
    return c != 0 ? c < 0 : a < b;
  });
  std::vector<DistributionManagementAccountSnapshot> sorted;
  sorted.reserve(merged.size());
  for (const auto i : index) sorted.push_back(std::move(merged[i]));
  return sorted;
}

asio::awaitable<std::vector<DistributionManagementAccountSnapshot>> managementAccountsOfCycle(
    std::shared_ptr<distribution::DistributionLedgerStore> ledger, ManagementAccountNames names,
    distribution::DistributionCycleID cycleID) {
  const auto facts = co_await readManagementCycleFacts(*ledger, cycleID);
  if (!facts) co_return std::vector<DistributionManagementAccountSnapshot>{};
  const auto accountNames = co_await names();
  co_return managementAccountSections(*facts, accountNames);
}

asio::awaitable<ManagementPresentation> managementPresentation(
    std::shared_ptr<distribution::DistributionLedgerStore> ledger, ManagementAccountNames names,
    std::optional<distribution::DistributionCycleID> current, std::optional<ManagementPlanTotal> frozenPlanTotal,
    std::function<bool()> assignedPlansOnly) {
  ManagementPresentation presentation;
  if (!current) co_return presentation;
  auto sections = co_await managementAccountsOfCycle(ledger, names, *current);
  if (assignedPlansOnly() && !sections.empty()) {
    std::optional<std::vector<distribution::DistributionCycleID>> cycles;
    try {
      cycles = co_await ledger->managementCycleIDs(sections.front().targetPeriod);
    } catch (const std::exception&) {
      cycles.reset();
    }
    if (cycles) {
      std::vector<DistributionManagementAccountSnapshot> collected;
      for (const auto& cycle : *cycles) {
        auto more = co_await managementAccountsOfCycle(ledger, names, cycle);
        collected.insert(collected.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
      }
      sections = mergeManagementSections(collected);
    }
  }
  if (sections.empty()) co_return presentation;
  std::vector<std::string_view> all, completedReal, completedVirtual;
  for (const auto& section : sections) {
    for (const auto& row : section.rows) {
      all.push_back(row.actualAmountText);
      if (row.isConfirmedComplete) {
        completedReal.push_back(row.actualAmountText);
        completedVirtual.push_back(row.virtualAmountText);
      }
    }
  }
  std::optional<kit::Decimal> plan;
  if (assignedPlansOnly()) {
    plan = managementAmountSum(all);
  } else if (frozenPlanTotal && frozenPlanTotal->cycleID == *current) {
    plan = frozenPlanTotal->amount;
  }
  presentation.totals = DistributionManagementTotalsSnapshot{sections.front().targetPeriod, plan,
                                                             managementAmountSum(completedReal),
                                                             managementAmountSum(completedVirtual)};
  presentation.accounts = std::move(sections);
  co_return presentation;
}

asio::awaitable<std::optional<kit::Decimal>> originalPlanTotal(std::shared_ptr<distribution::DistributionLedgerStore> ledger,
                                                               distribution::DistributionCycleID cycleID) {
  std::optional<distribution::DistributionCycleID> known;
  try {
    known = (co_await ledger->cycleFact(cycleID)).context.cycleID;
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  try {
    co_return co_await ledger->frozenPlanTotal(*known);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

asio::awaitable<ManagementRestoreRead> readManagementRestore(std::shared_ptr<distribution::DistributionLedgerStore> ledger,
                                                             std::optional<foundation::PeriodID> period) {
  ManagementRestoreRead read;
  try {
    const auto cycle = co_await ledger->latestManagementCycle(std::move(period));
    if (cycle) read.cycleID = cycle->context.cycleID;
  } catch (const std::exception& e) {
    read.error = e.what();
  }
  co_return read;
}

}  // namespace orv::executor
