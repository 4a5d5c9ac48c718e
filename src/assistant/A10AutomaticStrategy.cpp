#include "assistant/A10AutomaticStrategy.h"

#include <charconv>
#include <limits>

#include "assistant/AuthoritativeDistribution.h"
#include "kit/Text.h"

namespace orv::assistant {

namespace {

constexpr std::uint64_t kLargestCount = std::numeric_limits<std::uint64_t>::max();

// One or more ASCII digits read as an unsigned 64-bit value; nothing when out of range.
std::optional<std::uint64_t> a10DigitsValue(std::string_view text) {
  if (!kit::text::isAsciiDigits(text)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool a10IsBusinessDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  return kit::text::isAsciiDigits(text.substr(0, 4)) && kit::text::isAsciiDigits(text.substr(5, 2)) &&
         kit::text::isAsciiDigits(text.substr(8, 2));
}

bool a10ValidOptionalPeriod(std::string_view text) { return text.empty() || isValidPeriod(text); }

bool a10IsExtreme(std::int64_t total, const A10StrategyDefinition& d) {
  return total <= d.extremeSmallMaximum || total >= d.extremeBigMinimum;
}

}  // namespace

A10RunStatus restoringA10RunStatus(const std::optional<std::string>& saved) {
  if (saved) {
    if (const auto status = foundation::parseRawValue<A10RunStatus>(*saved)) return *status;
  }
  return A10RunStatus::stopped;
}

void A10StrategyDefinition::validate() const {
  bool valid = normalSideAmounts.size() == 10 && repeatSideAmount > 0 && extremeSmallMaximum < extremeBigMinimum;
  for (const std::int64_t amount : normalSideAmounts) valid = valid && amount > 0;
  if (!valid) throw A10StrategyError(a10_error::InvalidDefinition{});
}

const A10StrategyDefinition& A10StrategyDefinition::electronFrozen() {
  static const A10StrategyDefinition definition{{57, 65, 73, 82, 93, 134, 194, 283, 417, 616}, 50, 5, 22};
  return definition;
}

void A10StrategyRuntime::validate() const {
  const bool valid = normalLevel >= 1 && normalLevel <= 10 && (state == A10RuntimeState::normal || normalLevel == 1) &&
                     a10ValidOptionalPeriod(lastProcessedPeriod) && a10ValidOptionalPeriod(readyTargetPeriod) &&
                     (businessDay.empty() || a10IsBusinessDay(businessDay));
  if (!valid) throw A10StrategyError(a10_error::InvalidRuntime{});
}

A10DrawFact::A10DrawFact(std::string period, std::int64_t total, std::string businessDay)
    : period_(std::move(period)), total_(total), businessDay_(std::move(businessDay)) {
  if (!isValidPeriod(period_) || !a10IsBusinessDay(businessDay_)) throw A10StrategyError(a10_error::InvalidDraw{});
}

A10DrawFact A10DrawFact::unchecked(std::string period, std::int64_t total, std::string businessDay) {
  return A10DrawFact(Unchecked{}, std::move(period), total, std::move(businessDay));
}

A10StrategyRuntime A10AutomaticStrategy::prepareForBusinessDay(const A10StrategyRuntime& runtime,
                                                               std::string_view businessDay) {
  A10StrategyRuntime prepared = runtime;
  if (a10IsBusinessDay(businessDay)) prepared.businessDay = std::string(businessDay);
  return prepared;
}

std::string A10AutomaticStrategy::nextPeriod(std::string_view period) {
  const auto value = a10DigitsValue(period);
  if (!value || *value == kLargestCount) return {};
  return std::to_string(*value + 1);
}

bool A10AutomaticStrategy::periodGreater(std::string_view a, std::string_view b) {
  const auto left = a10DigitsValue(a);
  if (!left) return false;
  const auto right = a10DigitsValue(b);
  return !right || *left > *right;
}

std::string A10AutomaticStrategy::following(std::string_view period) {
  // The standard reading: one optional sign, then ASCII digits. "-0" reads as zero.
  std::string_view digits = period;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const auto value = a10DigitsValue(digits);
  if (!value || (negative && *value != 0) || *value == kLargestCount)
    throw A10StrategyError(a10_error::PeriodOverflow{});
  return std::to_string(*value + 1);
}

A10Transition A10AutomaticStrategy::activate(const A10StrategyRuntime& runtime, const A10DrawFact& baseline) {
  runtime.validate();
  A10StrategyRuntime prepared = prepareForBusinessDay(runtime, baseline.businessDay());
  if (prepared.activated) {
    return A10Transition{A10TransitionKind::ignoredDuplicate, prepared.state, prepared.normalLevel, prepared,
                         prepared.readyTargetPeriod};
  }
  const A10RuntimeState state = prepared.state;
  const std::int64_t level = prepared.normalLevel;
  prepared.activated = true;
  prepared.lastProcessedPeriod = baseline.period();
  prepared.readyTargetPeriod.clear();
  return A10Transition{A10TransitionKind::activated, state, level, std::move(prepared), std::string()};
}

A10Transition A10AutomaticStrategy::advance(const A10StrategyRuntime& runtime, const A10DrawFact& draw,
                                            const A10StrategyDefinition& definition) {
  definition.validate();
  runtime.validate();
  const A10StrategyRuntime prepared = prepareForBusinessDay(runtime, draw.businessDay());
  const std::string expected = nextPeriod(prepared.lastProcessedPeriod);
  if (!prepared.activated || !periodGreater(draw.period(), prepared.lastProcessedPeriod)) {
    return A10Transition{A10TransitionKind::ignoredDuplicate, prepared.state, prepared.normalLevel, prepared, expected};
  }
  const bool isExpected = prepared.lastProcessedPeriod.empty() || expected.empty() || draw.period() == expected;
  if (!isExpected) {
    return A10Transition{A10TransitionKind::waitingGap, prepared.state, prepared.normalLevel, prepared, expected};
  }
  // The count cannot grow past its largest value: such a runtime cannot take another draw.
  if (prepared.transitionCount == kLargestCount) throw A10StrategyError(a10_error::InvalidRuntime{});

  A10StrategyRuntime next = prepared;
  const bool extreme = a10IsExtreme(draw.total(), definition);
  switch (prepared.state) {
    case A10RuntimeState::normal:
      if (extreme) {
        next.state = A10RuntimeState::repeatOnce;
        next.normalLevel = 1;
      } else if (prepared.normalLevel >= 10) {
        next.state = A10RuntimeState::wait;
        next.normalLevel = 1;
      } else {
        next.normalLevel = prepared.normalLevel + 1;
      }
      break;
    case A10RuntimeState::repeatOnce:
      next.state = A10RuntimeState::normal;
      next.normalLevel = 1;
      break;
    case A10RuntimeState::wait:
      next.state = extreme ? A10RuntimeState::repeatOnce : A10RuntimeState::wait;
      next.normalLevel = 1;
      break;
  }
  next.lastProcessedPeriod = draw.period();
  next.readyTargetPeriod = nextPeriod(draw.period());
  next.transitionCount = prepared.transitionCount + 1;
  std::string expectedNext = next.readyTargetPeriod;
  return A10Transition{A10TransitionKind::advanced, prepared.state, prepared.normalLevel, std::move(next),
                       std::move(expectedNext)};
}

std::int64_t A10AutomaticStrategy::sideAmount(const A10StrategyRuntime& runtime,
                                              const A10StrategyDefinition& definition) {
  runtime.validate();
  definition.validate();
  switch (runtime.state) {
    case A10RuntimeState::normal:
      return definition.normalSideAmounts[static_cast<std::size_t>(runtime.normalLevel - 1)];
    case A10RuntimeState::repeatOnce:
      return definition.repeatSideAmount;
    case A10RuntimeState::wait:
      return 0;
  }
  return 0;
}

// ---- JSON ---------------------------------------------------------------------------------------

kit::json::Value toJson(const A10StrategyDefinition& value) {
  return kit::json::ObjectWriter()
      .field("normalSideAmounts", value.normalSideAmounts)
      .field("repeatSideAmount", value.repeatSideAmount)
      .field("extremeSmallMaximum", value.extremeSmallMaximum)
      .field("extremeBigMinimum", value.extremeBigMinimum)
      .take();
}

A10StrategyDefinition fromJson(const kit::json::Value& value, kit::json::Tag<A10StrategyDefinition>) {
  const kit::json::ObjectReader r(value);
  return A10StrategyDefinition{r.required<std::vector<std::int64_t>>("normalSideAmounts"),
                               r.required<std::int64_t>("repeatSideAmount"),
                               r.required<std::int64_t>("extremeSmallMaximum"),
                               r.required<std::int64_t>("extremeBigMinimum")};
}

kit::json::Value toJson(const A10StrategyRuntime& value) {
  return kit::json::ObjectWriter()
      .field("state", foundation::toJson(value.state))
      .field("normalLevel", value.normalLevel)
      .field("activated", value.activated)
      .field("lastProcessedPeriod", value.lastProcessedPeriod)
      .field("readyTargetPeriod", value.readyTargetPeriod)
      .field("businessDay", value.businessDay)
      .field("transitionCount", value.transitionCount)
      .take();
}

A10StrategyRuntime fromJson(const kit::json::Value& value, kit::json::Tag<A10StrategyRuntime>) {
  const kit::json::ObjectReader r(value);
  A10StrategyRuntime runtime;
  runtime.state = r.required<A10RuntimeState>("state");
  runtime.normalLevel = r.required<std::int64_t>("normalLevel");
  runtime.activated = r.required<bool>("activated");
  runtime.lastProcessedPeriod = r.required<std::string>("lastProcessedPeriod");
  runtime.readyTargetPeriod = r.required<std::string>("readyTargetPeriod");
  runtime.businessDay = r.required<std::string>("businessDay");
  runtime.transitionCount = r.required<std::uint64_t>("transitionCount");
  return runtime;
}

kit::json::Value toJson(const A10DrawFact& value) {
  return kit::json::ObjectWriter()
      .field("period", value.period())
      .field("total", value.total())
      .field("businessDay", value.businessDay())
      .take();
}

A10DrawFact fromJson(const kit::json::Value& value, kit::json::Tag<A10DrawFact>) {
  const kit::json::ObjectReader r(value);
  return A10DrawFact::unchecked(r.required<std::string>("period"), r.required<std::int64_t>("total"),
                                r.required<std::string>("businessDay"));
}

kit::json::Value toJson(const A10Transition& value) {
  return kit::json::ObjectWriter()
      .field("kind", foundation::toJson(value.kind))
      .field("previousState", foundation::toJson(value.previousState))
      .field("previousLevel", value.previousLevel)
      .field("runtime", toJson(value.runtime))
      .field("expectedPeriod", value.expectedPeriod)
      .take();
}

A10Transition fromJson(const kit::json::Value& value, kit::json::Tag<A10Transition>) {
  const kit::json::ObjectReader r(value);
  A10Transition transition;
  transition.kind = r.required<A10TransitionKind>("kind");
  transition.previousState = r.required<A10RuntimeState>("previousState");
  transition.previousLevel = r.required<std::int64_t>("previousLevel");
  transition.runtime = r.required<A10StrategyRuntime>("runtime");
  // Present but null is no text: refused like any other value of the wrong type.
  if (const kit::json::Value* expected = r.find("expectedPeriod")) {
    try {
      transition.expectedPeriod = expected->asString();
    } catch (const kit::json::Error& e) {
      throw e.inKey("expectedPeriod");
    }
  }
  return transition;
}

}  // namespace orv::assistant
