#include "foundation/AccountFactsRequest.h"

namespace orv::foundation {

const PeriodID* AccountFactsRequestKind::executionPeriod() const noexcept {
  const auto* execution = std::get_if<Execution>(&value);
  return execution ? &execution->period : nullptr;
}

bool AccountFactsRequest::isStructurallyValid() const noexcept {
  return kind.isExecution() == executionRequirements.has_value();
}

}  // namespace orv::foundation
