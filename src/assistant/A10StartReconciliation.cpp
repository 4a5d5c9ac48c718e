#include <algorithm>
#include <charconv>

#include "assistant/A10AutomaticStrategy.h"
#include "kit/Text.h"

namespace orv::assistant {

namespace {

std::optional<std::uint64_t> startDigitsValue(std::string_view text) {
  if (!kit::text::isAsciiDigits(text)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string numericOrEmpty(std::string_view text) {
  return kit::text::isAsciiDigits(text) ? std::string(text) : std::string();
}

std::string businessDayOrEmpty(std::string_view text) {
  // The runtime's stamp accepts exactly the well-formed days, so stamping tells the shape.
  A10StrategyRuntime probe;
  return A10AutomaticStrategy::prepareForBusinessDay(probe, text).businessDay;
}

bool isLegacyStart(const A10StrategyRuntime& runtime) {
  return runtime.activated && runtime.transitionCount == 0 && !runtime.lastProcessedPeriod.empty() &&
         runtime.lastProcessedPeriod == runtime.readyTargetPeriod;
}

}  // namespace

std::string A10AutomaticStrategy::previousPeriod(std::string_view period) {
  const auto value = startDigitsValue(period);
  if (!value || *value == 0) return {};
  return std::to_string(*value - 1);
}

std::vector<A10DrawFact> A10AutomaticStrategy::orderedValidDraws(std::vector<A10DrawFact> draws) {
  // Readable periods first, by value; the others after them, by their bytes; ties keep their input
  // order. Unlike a rule that mixes numeric and text comparison pair by pair, this key is a strict weak
  // order, as sorting requires.
  struct Key {
    bool unreadable;
    std::uint64_t value;
    std::string_view text;
    std::size_t position;
    auto operator<=>(const Key&) const = default;
  };
  std::vector<Key> keys;
  keys.reserve(draws.size());
  for (std::size_t i = 0; i < draws.size(); ++i) {
    const auto value = startDigitsValue(draws[i].period());
    keys.push_back(value ? Key{false, *value, {}, i} : Key{true, 0, draws[i].period(), i});
  }
  std::sort(keys.begin(), keys.end());
  std::vector<A10DrawFact> ordered;
  ordered.reserve(draws.size());
  for (const Key& key : keys) ordered.push_back(draws[key.position]);
  return ordered;
}

A10AdvanceResult A10AutomaticStrategy::advanceMany(const A10StrategyRuntime& runtime,
                                                   const std::vector<A10DrawFact>& draws,
                                                   const A10StrategyDefinition& definition) {
  runtime.validate();
  A10AdvanceResult result{runtime, {}};
  for (const A10DrawFact& draw : orderedValidDraws(draws)) {
    A10Transition transition = advance(result.runtime, draw, definition);
    result.runtime = transition.runtime;
    if (transition.kind == A10TransitionKind::advanced) result.transitions.push_back(std::move(transition));
  }
  return result;
}

bool A10AutomaticStrategy::isLegacyStartPoison(const A10StrategyRuntime& runtime) {
  runtime.validate();
  return isLegacyStart(runtime);
}

std::string A10AutomaticStrategy::historyAfterPeriodForStart(const A10StrategyRuntime& runtime, bool restart) {
  runtime.validate();
  if (restart || !runtime.activated || isLegacyStart(runtime)) return {};
  return runtime.lastProcessedPeriod;
}

A10StartReconciliation A10AutomaticStrategy::reconcileStart(const A10StartRequest& request) {
  request.definition.validate();
  request.saved.validate();
  const std::string current = numericOrEmpty(request.currentPeriod);
  const std::string target = numericOrEmpty(request.targetPeriod);
  const std::string day = businessDayOrEmpty(request.businessDay);

  const std::vector<A10DrawFact> ordered = orderedValidDraws(request.draws);
  const A10DrawFact* latest = ordered.empty() ? nullptr : &ordered.back();
  A10StartReconciliation result;
  result.latestHistoryPeriod = latest ? latest->period() : std::string();

  const bool legacy = !request.restart && isLegacyStartPoison(request.saved);
  A10StrategyRuntime candidate = request.saved;
  std::optional<A10StartReason> reason;

  if (request.restart || !request.saved.activated) {
    candidate = A10StrategyRuntime{};
    if (!latest) {
      reason = A10StartReason::historyEmpty;
    } else {
      const A10DrawFact baseline =
          day.empty() ? *latest : A10DrawFact(latest->period(), latest->total(), day);
      candidate = activate(candidate, baseline).runtime;
    }
  } else if (legacy) {
    const std::string previous = previousPeriod(request.saved.lastProcessedPeriod);
    const bool found = !previous.empty() && std::any_of(ordered.begin(), ordered.end(), [&](const A10DrawFact& d) {
      return d.period() == previous;
    });
    if (found) {
      A10StrategyRuntime seed = request.saved;
      seed.lastProcessedPeriod = previous;
      seed.readyTargetPeriod.clear();
      A10AdvanceResult replay = advanceMany(seed, ordered, request.definition);
      candidate = std::move(replay.runtime);
      result.transitions = std::move(replay.transitions);
      result.legacyRecovered = true;
    } else {
      reason = ordered.empty() ? A10StartReason::historyEmpty : A10StartReason::legacyBaselineMissing;
    }
  } else {
    A10AdvanceResult replay = advanceMany(request.saved, ordered, request.definition);
    candidate = std::move(replay.runtime);
    result.transitions = std::move(replay.transitions);
  }

  candidate = prepareForBusinessDay(candidate, !day.empty() ? std::string_view(day)
                                                            : (latest ? std::string_view(latest->businessDay())
                                                                      : std::string_view()));

  const std::string successor = nextPeriod(candidate.lastProcessedPeriod);
  const bool currentFollowsOn = candidate.activated && !current.empty() && current == successor;
  const bool targetFollowsOn = candidate.activated && !target.empty() && target == successor;
  const bool currentAccepted = !reason && request.allowCurrentPeriod && currentFollowsOn;
  const bool targetAccepted = !reason && !currentAccepted && request.allowTargetPeriod && targetFollowsOn;
  candidate.readyTargetPeriod = currentAccepted ? current : targetAccepted ? target : std::string();
  candidate.validate();

  if (!reason) {
    if (!candidate.activated || candidate.lastProcessedPeriod.empty()) {
      reason = A10StartReason::baselineMissing;
    } else if (currentAccepted) {
      reason = A10StartReason::readyCurrentPeriod;
    } else if (targetAccepted) {
      reason = A10StartReason::readyTargetPeriod;
    } else if (request.allowTargetPeriod && !target.empty() && !targetFollowsOn) {
      reason = A10StartReason::targetPeriodNotContiguous;
    } else if (current.empty()) {
      reason = A10StartReason::currentPeriodInvalid;
    } else if (!request.allowCurrentPeriod) {
      reason = A10StartReason::currentPeriodNotAllowed;
    } else {
      reason = A10StartReason::currentPeriodNotContiguous;
    }
  }
  result.runtime = std::move(candidate);
  result.reason = *reason;
  result.currentEligible = currentAccepted;
  result.targetEligible = targetAccepted;
  return result;
}

}  // namespace orv::assistant
