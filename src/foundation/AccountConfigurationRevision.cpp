#include "foundation/AccountConfigurationRevision.h"

namespace orv::foundation {

std::optional<AccountConfigurationRevision> AccountConfigurationRevision::make(std::uint64_t rawValue) {
  if (rawValue == 0) return std::nullopt;
  return AccountConfigurationRevision(rawValue);
}

AccountConfigurationRevision AccountConfigurationRevision::validating(std::uint64_t rawValue) {
  if (rawValue == 0)
    throw AccountConfigurationDomainError(AccountConfigurationDomainError::InvalidRevision{rawValue});
  return AccountConfigurationRevision(rawValue);
}

kit::json::Value toJson(const AccountConfigurationRevision& revision) {
  return kit::json::Value(revision.rawValue());
}

AccountConfigurationRevision fromJson(const kit::json::Value& value,
                                      kit::json::Tag<AccountConfigurationRevision>) {
  const auto revision = AccountConfigurationRevision::make(value.asUint64());
  if (!revision) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "账号配置版本必须大于零");
  return *revision;
}

}  // namespace orv::foundation
