#include "config/V3ProxySecret.h"

#include "config/RecordRules.h"
#include "config/V3LocalConfigurationError.h"
#include "kit/Text.h"

namespace orv::config {

namespace {

void requireProxySecretText(const std::string& text) {
  detail::requireUtf8(text);
  if (text.size() > V3ProxySecret::kMaximumBytes || kit::text::containsControlCharacter(text)) {
    throw V3LocalConfigurationException(V3LocalConfigurationError::invalidValue);
  }
}

}  // namespace

V3ProxySecret V3ProxySecret::make(std::string username, std::string password) {
  requireProxySecretText(username);
  requireProxySecretText(password);
  return V3ProxySecret(std::move(username), std::move(password));
}

}  // namespace orv::config
