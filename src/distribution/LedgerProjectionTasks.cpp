#include "distribution/LedgerProjectionTasks.h"

#include "kit/Text.h"

namespace orv::distribution {

LedgerUnresolvedAssistanceProjectionTask::LedgerUnresolvedAssistanceProjectionTask(
    foundation::ActionID attemptID, foundation::AccountID accountID, DistributionCycleID cycleID,
    foundation::PeriodID targetPeriod, std::uint64_t sessionGeneration, foundation::SessionInstanceID sessionInstanceID,
    std::string_view reasonCode)
    : attemptID(attemptID),
      accountID(accountID),
      cycleID(cycleID),
      targetPeriod(std::move(targetPeriod)),
      sessionGeneration(sessionGeneration),
      sessionInstanceID(sessionInstanceID),
      reasonCode(kit::text::graphemePrefix(reasonCode, 64)) {}

}  // namespace orv::distribution
