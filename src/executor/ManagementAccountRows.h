#pragma once

// The management centre's account sections of one frozen cycle, built from the ledger's facts: one
// section per account holding commands, with its order lines, status words and flags. Reads never
// fail: a failed ledger read counts as the absence of its facts.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distribution/DistributionLedgerModels.h"
#include "executor/HomepageDisplaySnapshot.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"

namespace orv::distribution {
class DistributionLedgerStore;
}

namespace orv::executor {

// Everything the sections of one cycle are built from.
struct ManagementCycleFacts {
  std::vector<distribution::LedgerCommandFact> commands;  // ledger order
  std::vector<distribution::LedgerAttemptFact> attempts;  // creation order
  // The commands each attempt carried; an attempt whose read failed is absent.
  std::map<foundation::ActionID, std::vector<distribution::DistributionCommandID>> attemptCommands;
  std::map<foundation::ActionID, distribution::LedgerPlatformResponseFact> responses;
  // The receipt items of each attempt; an attempt whose read failed is absent.
  std::map<foundation::ActionID, std::vector<distribution::LedgerReceiptFact>> receipts;
  bool manualWindowExpired = false;
};

// Reads the cycle's facts in the fixed order (commands; attempts; responses; each attempt's commands;
// the manual window; each attempt's receipts). No value when the command read fails or finds none.
asio::awaitable<std::optional<ManagementCycleFacts>> readManagementCycleFacts(
    distribution::DistributionLedgerStore& ledger, distribution::DistributionCycleID cycleID);

// The sections, accounts ordered by name (an unnamed account as the empty name, so first), rows by
// descending order number, rows without a receipt last.
std::vector<DistributionManagementAccountSnapshot> managementAccountSections(
    const ManagementCycleFacts& facts, const std::map<foundation::AccountID, std::string>& accountNames);

// The play's display title: the catalogue's name, or the play identifier's text.
std::string playTitle(const foundation::PlayID& playID);
// "已冻结·待提交", "提交中", "已提交", "提交失败", "待人工处理" (twice), "本期放弃".
std::string_view managementStateText(distribution::LedgerCommandState state) noexcept;
// "<head>｜期号 <period>｜订单 <oddNo>｜赔率 <odds>", "—" for each missing value.
std::string managementReceiptText(const distribution::LedgerReceiptFact* receipt,
                                  const distribution::LedgerPlatformResponseFact* response,
                                  std::optional<distribution::LedgerAttemptState> state);
// Natural order of texts: runs of ASCII digits by their value, other characters by code point.
// Negative, zero or positive as a < b, a == b, a > b.
int naturalCompare(std::string_view a, std::string_view b) noexcept;
// The exact sum of the texts that parse as decimals, in plain notation without trailing zeros.
std::string managementTotalText(const std::vector<std::string_view>& amounts);

}  // namespace orv::executor
