#include "foundation/Orvane28StartupPeriodVerificationGate.h"

#include <utility>

namespace orv::foundation {

Orvane28StartupPeriodVerificationGate::Orvane28StartupPeriodVerificationGate(asio::any_io_executor executor,
                                                                             const kit::Clock& clock,
                                                                             kit::Clock::Duration claimTimeout)
    : Actor(std::move(executor)), clock_(clock), claimTimeout_(claimTimeout) {}

asio::awaitable<bool> Orvane28StartupPeriodVerificationGate::claim(kit::Uuid accountID) {
  return onStrand(doClaim(accountID));
}

asio::awaitable<Orvane28StartupPeriodVerificationResult> Orvane28StartupPeriodVerificationGate::readingFailed(
    kit::Uuid accountID) {
  return onStrand(doReadingFailed(accountID));
}

asio::awaitable<Orvane28StartupPeriodVerificationResult> Orvane28StartupPeriodVerificationGate::finish(
    kit::Uuid accountID, std::string observedPeriod, std::optional<std::string> predictedPeriod) {
  return onStrand(doFinish(accountID, std::move(observedPeriod), std::move(predictedPeriod)));
}

asio::awaitable<bool> Orvane28StartupPeriodVerificationGate::permitsPeriodDependentWork() {
  const auto current = co_await state();
  co_return !std::holds_alternative<Orvane28StartupVerificationMismatch>(current);
}

asio::awaitable<Orvane28StartupPeriodVerificationState> Orvane28StartupPeriodVerificationGate::state() {
  return onStrand(doState());
}

void Orvane28StartupPeriodVerificationGate::releaseOverdueClaim() {
  if (std::holds_alternative<Orvane28StartupVerificationReading>(state_) && clock_.monotonicNow() >= claimDeadline_) {
    state_ = Orvane28StartupVerificationWaiting{};
  }
}

bool Orvane28StartupPeriodVerificationGate::holdsReading(const kit::Uuid& accountID) const {
  const auto* reading = std::get_if<Orvane28StartupVerificationReading>(&state_);
  return reading != nullptr && reading->accountID == accountID;
}

asio::awaitable<bool> Orvane28StartupPeriodVerificationGate::doClaim(kit::Uuid accountID) {
  releaseOverdueClaim();
  if (!std::holds_alternative<Orvane28StartupVerificationWaiting>(state_)) co_return false;
  state_ = Orvane28StartupVerificationReading{accountID};
  claimDeadline_ = clock_.monotonicNow() + claimTimeout_;
  co_return true;
}

asio::awaitable<Orvane28StartupPeriodVerificationResult> Orvane28StartupPeriodVerificationGate::doReadingFailed(
    kit::Uuid accountID) {
  releaseOverdueClaim();
  if (!holdsReading(accountID)) co_return Orvane28StartupVerificationResultNotClaimed{};
  state_ = Orvane28StartupVerificationWaiting{};
  co_return Orvane28StartupVerificationResultRetryWithNextAccount{};
}

asio::awaitable<Orvane28StartupPeriodVerificationResult> Orvane28StartupPeriodVerificationGate::doFinish(
    kit::Uuid accountID, std::string observedPeriod, std::optional<std::string> predictedPeriod) {
  releaseOverdueClaim();
  if (!holdsReading(accountID)) co_return Orvane28StartupVerificationResultNotClaimed{};
  if (predictedPeriod && !predictedPeriod->empty() && *predictedPeriod == observedPeriod) {
    state_ = Orvane28StartupVerificationVerified{observedPeriod, accountID};
    co_return Orvane28StartupVerificationResultVerified{};
  }
  auto predicted = predictedPeriod.value_or("");
  state_ = Orvane28StartupVerificationMismatch{predicted, observedPeriod, accountID};
  co_return Orvane28StartupVerificationResultMismatch{std::move(predicted), std::move(observedPeriod)};
}

asio::awaitable<Orvane28StartupPeriodVerificationState> Orvane28StartupPeriodVerificationGate::doState() {
  releaseOverdueClaim();
  co_return state_;
}

}  // namespace orv::foundation
