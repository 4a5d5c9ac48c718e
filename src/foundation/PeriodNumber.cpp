#include "foundation/PeriodNumber.h"

namespace orv::foundation {

std::optional<PeriodNumber> PeriodNumber::parse(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaximumDigits) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return PeriodNumber(value);
}

std::optional<PeriodNumber> PeriodNumber::fromPeriodID(const PeriodID& period) {
  return parse(period.rawValue());
}

std::optional<PeriodNumber> PeriodNumber::fromValue(std::uint64_t value) {
  if (value > kMaximum) return std::nullopt;
  return PeriodNumber(value);
}

std::string PeriodNumber::text() const { return std::to_string(value_); }

PeriodID PeriodNumber::periodID() const { return *PeriodID::make(text()); }

bool isCanonicalPeriodNumber(const PeriodID& period) {
  const auto number = PeriodNumber::fromPeriodID(period);
  return number && number->text() == period.rawValue();
}

}  // namespace orv::foundation
