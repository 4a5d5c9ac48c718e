#include "foundation/Orvane28DrawRaceGate.h"

#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "foundation/Orvane28DrawPeriodOrder.h"
#include "kit/Task.h"
#include "kit/Text.h"
#include "kit/Uncaught.h"

namespace orv::foundation {

namespace {

using RaceOfferOutcome = Orvane28DrawRaceGate::OfferOutcome;

constexpr std::size_t kEventPeriodDigits = 24;
constexpr std::size_t kAccountSuffixLength = 6;

std::optional<std::int64_t> ballOf(std::string_view piece) {
  const auto text = kit::text::trim(piece);
  if (!kit::text::isAsciiDigits(text)) return std::nullopt;
  const auto significant = text.find_first_not_of('0');
  if (significant == std::string::npos) return 0;
  if (text.size() - significant > 1) return std::nullopt;
  return text[significant] - '0';
}

std::int64_t latencyMilliseconds(kit::Instant openedAt, kit::Instant receivedAt) {
  const double milliseconds = receivedAt.secondsSince(openedAt) * 1000.0;
  if (!(milliseconds > 0)) return 0;  // negative, or not a number
  if (milliseconds >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(milliseconds);
}

}  // namespace

std::string drawAccountSuffix(const kit::Uuid& accountID) {
  const auto text = accountID.upperString();
  return text.substr(text.size() - kAccountSuffixLength);
}

Orvane28DrawRaceGate::Orvane28DrawRaceGate(asio::any_io_executor executor,
                                           std::shared_ptr<Orvane28SharedFactsStore> facts,
                                           Orvane28DrawRaceEventSink eventSink)
    : Actor(std::move(executor)), facts_(std::move(facts)), eventSink_(std::move(eventSink)) {}

std::optional<std::vector<std::int64_t>> Orvane28DrawRaceGate::parseBalls(std::string_view resultText) {
  std::vector<std::int64_t> balls;
  std::size_t start = 0;
  for (;;) {
    const auto comma = resultText.find(',', start);
    const auto ball = ballOf(resultText.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!ball || balls.size() == 3) return std::nullopt;
    balls.push_back(*ball);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (balls.size() != 3) return std::nullopt;
  return balls;
}

Orvane28DrawRaceEvent Orvane28DrawRaceGate::eventOf(OfferOutcome outcome, const std::optional<std::string>& period,
                                                    kit::Instant openedAt, kit::Instant receivedAt,
                                                    const kit::Uuid& accountID) {
  std::string digits;
  for (const char c : period.value_or("")) {
    if (digits.size() == kEventPeriodDigits) break;
    if (kit::text::isAsciiDigit(static_cast<unsigned char>(c))) digits.push_back(c);
  }
  return Orvane28DrawRaceEvent{receivedAt,
                               drawAccountSuffix(accountID),
                               std::move(digits),
                               std::string(toString(outcome)),
                               openedAt,
                               latencyMilliseconds(openedAt, receivedAt)};
}

asio::awaitable<void> Orvane28DrawRaceGate::updateAvailableAccounts(std::vector<kit::Uuid> accountIDs) {
  return onStrand(doUpdateAvailableAccounts(std::move(accountIDs)));
}

asio::awaitable<void> Orvane28DrawRaceGate::doUpdateAvailableAccounts(std::vector<kit::Uuid> accountIDs) {
  availableAccountIDs_ = std::set<kit::Uuid>(accountIDs.begin(), accountIDs.end());
  co_return;
}

asio::awaitable<RaceOfferOutcome> Orvane28DrawRaceGate::offer(std::optional<std::string> period,
                                                     std::optional<std::string> resultText, kit::Instant openedAt,
                                                     kit::Instant receivedAt, kit::Uuid from) {
  return onStrand(doOffer(std::move(period), std::move(resultText), openedAt, receivedAt, from));
}

asio::awaitable<RaceOfferOutcome> Orvane28DrawRaceGate::doOffer(std::optional<std::string> period,
                                                       std::optional<std::string> resultText, kit::Instant openedAt,
                                                       kit::Instant receivedAt, kit::Uuid from) {
  const auto outcome = co_await decide(period, std::move(resultText), openedAt, receivedAt, from);
  if (eventSink_) {
    std::exception_ptr failure;
    try {
      co_await eventSink_(eventOf(outcome, period, openedAt, receivedAt, from));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure && kit::isOperationAborted(failure)) std::rethrow_exception(failure);
    if (failure) kit::reportUncaught("draw race event sink", failure);
  }
  co_return outcome;
}

asio::awaitable<RaceOfferOutcome> Orvane28DrawRaceGate::decide(std::optional<std::string> period,
                                                      std::optional<std::string> resultText, kit::Instant openedAt,
                                                      kit::Instant receivedAt, kit::Uuid from) {
  if (availableAccountIDs_.empty()) co_return RaceOfferOutcome::rejectedNoAccountAvailable;
  if (!availableAccountIDs_.contains(from)) co_return RaceOfferOutcome::rejectedAccountUnavailable;
  const auto candidate = parseDrawPeriod(kit::text::trim(period.value_or("")));
  if (!candidate || !resultText) co_return RaceOfferOutcome::rejectedMalformed;
  auto balls = parseBalls(*resultText);
  if (!balls) co_return RaceOfferOutcome::rejectedMalformed;
  if (periodReached(*candidate)) co_return RaceOfferOutcome::rejectedPeriodAlreadyWon;

  // Reserve the period before the publication starts; while the store works, later reports of it lose.
  const auto reservation = publishing_.insert(*candidate);
  std::optional<Orvane28OfficialDrawPublishOutcome> published;
  std::exception_ptr failure;
  try {
    published = co_await facts_->publishOfficialDraw(
        Orvane28DrawResult{candidate->text(), openedAt, std::move(*balls)}, receivedAt);
  } catch (...) {
    failure = std::current_exception();
  }
  publishing_.erase(reservation);
  if (published == Orvane28OfficialDrawPublishOutcome::accepted) {
    if (!acceptedPeriod_ || *acceptedPeriod_ < *candidate) acceptedPeriod_ = candidate;
    co_return RaceOfferOutcome::accepted;
  }
  if (failure && kit::isOperationAborted(failure)) std::rethrow_exception(failure);
  co_return failure ? RaceOfferOutcome::rejectedPersistenceFailure : RaceOfferOutcome::rejectedPeriodAlreadyWon;
}

bool Orvane28DrawRaceGate::periodReached(const PeriodNumber& period) const {
  return (acceptedPeriod_ && *acceptedPeriod_ >= period) || (!publishing_.empty() && *publishing_.rbegin() >= period);
}

}  // namespace orv::foundation
