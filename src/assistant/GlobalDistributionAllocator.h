#pragma once

// The split of a plan item's real total over the participants of a global distribution (equal, equal
// within capacities, or the seeded balance swing), and the freezing of a whole batch with the
// fingerprint of everything its split depended on.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "assistant/GlobalDistributionRecords.h"
#include "foundation/ActualShare.h"

namespace orv::assistant {

struct GlobalDistributionAllocator {
  using Capacities = std::map<foundation::AccountInstanceID, kit::Decimal>;

  // The leftover of an item's split that still counts as placed: 0.0000001.
  static const kit::Decimal& allocationResidueTolerance();

  // Splits one item's total. Throws GlobalDistributionError (invalidAmount, invalidNumericInput) or the
  // share errors (CoreBettingError). For every result, the allocations and the unallocated amount add up
  // to the total exactly, and no allocation exceeds its account's capacity when capacities are given.
  static GlobalDistributionResult allocate(
      const kit::Decimal& total, std::string_view period, std::string_view itemKey,
      const std::vector<GlobalDistributionParticipant>& participants,
      const GlobalDistributionConfiguration& configuration, const std::optional<Capacities>& realCapacityByAccount,
      foundation::ActualShare::RoundingUnit rounding = foundation::ActualShare::RoundingUnit::ceilPlusOne);

  // Splits every item of a batch without further bounds and freezes it with its fingerprint.
  static FrozenGlobalDistributionBatch freezeBatch(std::string_view batchID, std::string_view period,
                                                   std::uint64_t planRevision,
                                                   const std::vector<GlobalDistributionBatchItem>& items,
                                                   const std::vector<GlobalDistributionParticipant>& participants,
                                                   const GlobalDistributionConfigurationSnapshot& configuration);

  // Splits every item within each account's play limit and the balance the earlier items left it;
  // throws GlobalDistributionError playLimitShortfall with every short item, in item order.
  static FrozenGlobalDistributionBatch freezeBatchWithPlayLimits(
      std::string_view batchID, std::string_view period, std::uint64_t planRevision,
      const std::vector<GlobalDistributionBatchItem>& items,
      const std::vector<GlobalDistributionParticipant>& participants,
      const GlobalDistributionConfigurationSnapshot& configuration, const std::vector<DistributionPlayLimit>& playLimits,
      foundation::ActualShare::RoundingUnit rounding);

  // FNV-1a 32 over the first UTF-16 unit of every user-perceived character.
  static std::uint32_t hash32(std::string_view text);
  // hash32 ÷ (2^32 − 1).
  static double seededUnit(std::string_view text);
};

}  // namespace orv::assistant
