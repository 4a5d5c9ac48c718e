#include "foundation/CoreBettingError.h"

#include <utility>

#include "foundation/RedactedPlatformAccountDisplayValue.h"

namespace orv::foundation {

namespace {

// Account names reach log lines only masked ("northwind" → "n••••••d").
std::string masked(const std::string& accountName) {
  try {
    return RedactedPlatformAccountDisplayValue::redacting(accountName).rawValue();
  } catch (const kit::Error&) {
    return "•••";
  }
}

template <betting_case::Name N>
std::string payloadText(const betting_case::Plain<N>&) {
  return {};
}
template <betting_case::Name N>
std::string payloadText(const betting_case::Text<N>& c) {
  return c.text;
}
template <betting_case::Name N>
std::string payloadText(const betting_case::Account<N>& c) {
  return "account: " + masked(c.account);
}
template <betting_case::Name N>
std::string payloadText(const betting_case::AccountItem<N>& c) {
  return "account: " + masked(c.account) + ", itemKey: " + c.itemKey;
}
std::string payloadText(const CoreBettingError::InvalidActualShare& c) {
  return "account: " + masked(c.account) + ", value: " + c.value;
}
std::string payloadText(const CoreBettingError::IncompleteAccounts& c) {
  return "expected: " + std::to_string(c.expected) + ", covered: " + std::to_string(c.covered);
}

}  // namespace

CoreBettingError::CoreBettingError(Case errorCase)
    : kit::Error(std::string(codeOf(errorCase))), case_(std::move(errorCase)) {}

std::string_view CoreBettingError::codeOf(const Case& errorCase) {
  return std::visit([](const auto& c) { return std::decay_t<decltype(c)>::kCode; }, errorCase);
}

std::string CoreBettingError::logText() const {
  std::string text(codeOf(case_));
  const std::string payload = std::visit([](const auto& c) { return payloadText(c); }, case_);
  if (!payload.empty()) text += "(" + payload + ")";
  return text;
}

}  // namespace orv::foundation
