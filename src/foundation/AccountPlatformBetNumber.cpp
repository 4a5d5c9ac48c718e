#include "foundation/AccountPlatformBetNumber.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/Error.h"

namespace orv::foundation {

std::string AccountPlatformBetNumber::make(std::int64_t epochMilliseconds) {
  return "10" + std::to_string(std::max<std::int64_t>(epochMilliseconds, 0));
}

AccountPlatformBetNumberIssuer::AccountPlatformBetNumberIssuer(const kit::Clock& clock,
                                                               BetNumberLedger* ledger)
    : clock_(clock), ledger_(ledger) {}

std::string AccountPlatformBetNumberIssuer::next() { return AccountPlatformBetNumber::make(nextNumber()); }

std::int64_t AccountPlatformBetNumberIssuer::nextNumber() {
  const std::lock_guard guard(lock_);
  if (ledger_ != nullptr && !loaded_) {
    last_ = ledger_->loadLastNumber();
    loaded_ = true;
  }
  // A clock before 1970 or beyond what milliseconds hold counts as 0: the texts of all negative
  // numbers would be the same "100".
  std::int64_t number = 0;
  const kit::Instant at = clock_.now();
  if (std::isfinite(at.secondsSince1970) && at.secondsSince1970 > 0) {
    try {
      number = at.unixMilliseconds();
    } catch (const kit::Error&) {
      number = 0;
    }
  }
  if (last_) {
    if (*last_ == std::numeric_limits<std::int64_t>::max()) throw kit::Error("betNumberExhausted");
    number = std::max(number, *last_ + 1);
  }
  if (ledger_ != nullptr) ledger_->storeLastNumber(number);
  last_ = number;
  return number;
}

}  // namespace orv::foundation
