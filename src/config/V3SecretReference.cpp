#include "config/V3SecretReference.h"

#include "foundation/KeychainReference.h"

namespace orv::config {

std::optional<V3SecretReference> V3SecretReference::make(std::string_view rawValue) {
  // The platform prefix is tried first; the two prefixes cannot both match.
  for (const auto prefix : {kPlatformPasswordPrefix, kProxyCredentialsPrefix}) {
    if (rawValue.starts_with(prefix)) {
      if (!foundation::detail::isCanonicalReference(rawValue, prefix)) return std::nullopt;
      return V3SecretReference(std::string(rawValue));
    }
  }
  return std::nullopt;
}

V3SecretReference V3SecretReference::random(Kind kind) {
  const auto prefix = kind == Kind::platformPassword ? kPlatformPasswordPrefix : kProxyCredentialsPrefix;
  return V3SecretReference(foundation::detail::randomReference(prefix));
}

V3SecretReference::Kind V3SecretReference::kind() const noexcept {
  return rawValue_.starts_with(kPlatformPasswordPrefix) ? Kind::platformPassword : Kind::proxyCredentials;
}

kit::json::Value toJson(const V3SecretReference& reference) { return kit::json::Value(reference.rawValue()); }

V3SecretReference fromJson(const kit::json::Value& value, kit::json::Tag<V3SecretReference>) {
  auto reference = V3SecretReference::make(value.asString());
  if (!reference) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "invalid secret reference");
  return std::move(*reference);
}

}  // namespace orv::config
