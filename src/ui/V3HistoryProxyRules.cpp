#include "ui/V3HistoryProxyRules.h"

#include <limits>

#include "ui/V3ProxyFormRules.h"

namespace orv::ui {

std::string historyProxyStatusText(const V3HistoryProxyTestOutcome& outcome) {
  if (const auto* connected = std::get_if<V3HistoryProxyTestOutcome::Connected>(&outcome.value())) {
    return std::to_string(connected->milliseconds) + "ms";
  }
  return std::get<V3HistoryProxyTestOutcome::Failed>(outcome.value()).reason;
}

std::optional<std::int64_t> historyProxyLatencyMilliseconds(std::string_view text) {
  if (text.size() < 2 || text.substr(text.size() - 2) != "ms") return std::nullopt;
  std::string_view number = text.substr(0, text.size() - 2);
  bool negative = false;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  if (number.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

HistoryProxyStatusTone historyProxyStatusTone(std::string_view text) {
  if (auto milliseconds = historyProxyLatencyMilliseconds(text)) {
    return *milliseconds <= 300 ? HistoryProxyStatusTone::good : HistoryProxyStatusTone::bad;
  }
  if (text == kHistoryProxyUntested || text == kHistoryProxyTesting) return HistoryProxyStatusTone::neutral;
  return HistoryProxyStatusTone::bad;
}

std::string historyProxyAddress(const V3HistoryProxyNodeSnapshot& node) { return node.host + ":" + node.port; }

std::optional<std::string> historyProxyUpdatePassword(bool hasCredential, const std::string& typed) {
  if (hasCredential && typed == kSavedPasswordMask) return std::nullopt;
  return typed;
}

}  // namespace orv::ui
