#include "ui/V3ProxyFormRules.h"

#include <string>

#include "kit/Text.h"

namespace orv::ui {

bool proxyFormPortIsValid(std::string_view port) {
  const std::string text = kit::text::trimSpacesAndTabs(port);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > 65535) return false;  // no overflow however long the text
  }
  if (negative) value = -value;
  return value >= 1 && value <= 65535;
}

bool proxyFormIsComplete(std::string_view name, std::string_view host, std::string_view port) {
  return !kit::text::trimSpacesAndTabs(name).empty() && !kit::text::trimSpacesAndTabs(host).empty() &&
         proxyFormPortIsValid(port);
}

}  // namespace orv::ui
