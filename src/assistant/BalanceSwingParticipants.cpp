#include "assistant/BalanceSwingParticipants.h"

#include <charconv>
#include <cmath>

#include "foundation/ActualShare.h"
#include "kit/Text.h"

namespace orv::assistant {

namespace {

constexpr double kHashRange = 4294967295.0;  // 2^32 − 1

double swingDouble(const kit::Decimal& value) {
  const std::string text = value.toString();
  double out = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end != text.data() + text.size()) return std::nan("");
  return out;
}

}  // namespace

const kit::Decimal& BalanceSwingParticipants::legacyMinimumRealAmountPerItem() {
  static const kit::Decimal value(5);
  return value;
}

std::optional<kit::Decimal> BalanceSwingParticipants::numberValue(std::optional<std::string_view> text) {
  std::string withoutCommas;
  for (const char c : text.value_or(std::string_view())) {
    if (c != ',') withoutCommas.push_back(c);
  }
  const std::string trimmed = kit::text::trim(withoutCommas);
  if (trimmed.empty()) return std::nullopt;
  // Plain decimals only: an optional sign, digits and at most one point.
  std::string_view digits = trimmed;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  const std::size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if ((!whole.empty() && !kit::text::isAsciiDigits(whole)) ||
      (point != std::string_view::npos && !fraction.empty() && !kit::text::isAsciiDigits(fraction))) {
    return std::nullopt;
  }
  std::string normal(trimmed.front() == '-' ? "-" : "");
  normal += whole.empty() ? "0" : std::string(whole);
  if (!fraction.empty()) normal += "." + std::string(fraction);
  const auto value = kit::Decimal::parse(normal);
  if (!value || !std::isfinite(swingDouble(*value)) || value->isNegative()) return std::nullopt;
  return value;
}

LegacyActualShare BalanceSwingParticipants::legacyActualShare(std::optional<std::string_view> text) {
  const std::string trimmed = kit::text::trim(text.value_or(std::string_view()));
  if (trimmed.empty()) return LegacyActualShare::missing();
  return LegacyActualShare{foundation::ActualShareRule::ratio(trimmed).value_or(kit::Decimal())};
}

std::optional<kit::Decimal> BalanceSwingParticipants::highFrequencyBalance(
    const std::optional<BalanceSwingAccountSnapshot>& snapshot) {
  if (!snapshot) return std::nullopt;
  for (const auto* text : {&snapshot->balance, &snapshot->credit, &snapshot->quota, &snapshot->lotteryBalance,
                           &snapshot->highFrequencyBalance}) {
    if (!*text) continue;
    if (auto value = numberValue(**text)) return value;
  }
  return std::nullopt;
}

std::uint32_t BalanceSwingParticipants::hash32(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (const char32_t scalar : kit::text::codePoints(text)) {
    const std::uint32_t unit =
        scalar <= 0xFFFF ? static_cast<std::uint32_t>(scalar) : 0xD800u + ((static_cast<std::uint32_t>(scalar) - 0x10000u) >> 10);
    h = (h ^ unit) * 16777619u;
  }
  return h;
}

double BalanceSwingParticipants::swingFactor(std::string_view period, std::string_view accountName) {
  std::string key(period);
  key += '|';
  key += accountName;
  key += "|actual-balance-swing";
  return static_cast<double>(hash32(key)) / kHashRange * 2.0;
}

double BalanceSwingParticipants::swingSelectionScore(std::string_view period, std::string_view itemKey,
                                                     const BalanceSwingParticipant& participant) {
  std::string key(period);
  key += '|';
  key += itemKey;
  key += '|';
  key += participant.name;
  key += "|minimum-amount-swing";
  const double u = static_cast<double>(hash32(key)) / kHashRange;
  const double base = participant.weight > 0 ? participant.weight : swingDouble(participant.actualBalance);
  return base * (0.5 + u);
}

std::vector<BalanceSwingParticipant> BalanceSwingParticipants::resolve(
    std::string_view period, const std::vector<BalanceSwingAccountInput>& accounts) {
  std::vector<BalanceSwingParticipant> participants;
  for (const auto& input : accounts) {
    std::string name = kit::text::trim(input.name);
    // A snapshot's share counts when present and not empty (a text of blanks is present).
    const std::string_view shareText = input.snapshot && input.snapshot->actualShare && !input.snapshot->actualShare->empty()
                                           ? std::string_view(*input.snapshot->actualShare)
                                           : std::string_view(input.accountActualShare);
    const auto legacy = legacyActualShare(shareText);
    if (legacy.isMissing()) throw BalanceSwingParticipantsError(MissingActualShare{name});
    const kit::Decimal ratio = *legacy.ratio;
    const auto hf = highFrequencyBalance(input.snapshot);
    const kit::Decimal wholeHf = hf ? hf->rounded(0, kit::RoundingMode::towardZero) : kit::Decimal();
    const auto parsed = input.snapshot && input.snapshot->actualBalance ? numberValue(*input.snapshot->actualBalance)
                                                                        : std::nullopt;
    BalanceSwingParticipant participant{input.accountID, std::move(name), input.order, ratio, wholeHf, {},
                                        ActualBalanceSource::accountPanel, 0, 0};
    if (parsed) {
      participant.actualBalance = *parsed;
    } else {
      // Unrounded; a product beyond 38 digits is rounded once rather than refused.
      participant.actualBalance = kit::Decimal::roundingMultiply(wholeHf, ratio).value_or(kit::Decimal());
      participant.actualBalanceSource = ActualBalanceSource::shareFallback;
    }
    participant.swingFactor = swingFactor(period, participant.name);
    participant.weight = swingDouble(participant.actualBalance) * participant.swingFactor;
    if (participant.name.empty() || !(kit::Decimal() < ratio) || !(kit::Decimal() < participant.actualBalance)) {
      continue;
    }
    participants.push_back(std::move(participant));
  }
  return participants;
}

std::optional<std::int64_t> BalanceSwingParticipants::virtualAmount(const kit::Decimal& realAmount,
                                                                     const kit::Decimal& share) {
  if (!(realAmount > kit::Decimal()) || !(share > kit::Decimal())) return std::nullopt;
  const auto quotient = kit::Decimal::tryDivide(realAmount, share);
  const auto rounded = quotient ? quotient->tryRounded(0, kit::RoundingMode::awayFromZero) : std::nullopt;
  const auto whole = rounded ? rounded->toInt64() : std::nullopt;
  if (!whole || *whole < 1) return std::nullopt;
  return whole;
}

}  // namespace orv::assistant
