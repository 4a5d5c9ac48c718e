#pragma once

#include <string_view>

#include "foundation/RawValueEnum.h"
#include "kit/Error.h"

namespace orv::config {

// The one error of the local configuration. Every layer passes it on unchanged and shows its message.
enum class V3LocalConfigurationError {
  invalidValue,
  duplicateIdentity,
  userNotFound,
  accountNotFound,
  proxyNotFound,
  userScopeMismatch,
  credentialUnavailable,
  authenticationFailed,
  revisionConflict,
  accountRevoking,
  corruptStorage,
  unsupportedSchema,
  persistenceFailed,
  persistenceUncertain,
  sessionSuperseded,
  sessionUnavailable,
  proxyBindingRequiresReconfiguration,
};

// The Chinese text shown to the user for the case.
std::string_view message(V3LocalConfigurationError error) noexcept;

// The exception that carries a case: code() is the snake_case code, message() the Chinese text.
// It is the only exception the configuration library throws.
class V3LocalConfigurationException : public kit::Error {
 public:
  explicit V3LocalConfigurationException(V3LocalConfigurationError error);

  V3LocalConfigurationError error() const noexcept { return error_; }

 private:
  V3LocalConfigurationError error_;
};

}  // namespace orv::config

// The codes; the JSON form is the code as a bare string, and any other string is a decoding error.
template <>
struct orv::foundation::RawValues<orv::config::V3LocalConfigurationError> {
  using E = orv::config::V3LocalConfigurationError;
  static constexpr RawValueTable<E, 17> table{{{
                                                  {E::invalidValue, "invalid_value"},
                                                  {E::duplicateIdentity, "duplicate_identity"},
                                                  {E::userNotFound, "user_not_found"},
                                                  {E::accountNotFound, "account_not_found"},
                                                  {E::proxyNotFound, "proxy_not_found"},
                                                  {E::userScopeMismatch, "user_scope_mismatch"},
                                                  {E::credentialUnavailable, "credential_unavailable"},
                                                  {E::authenticationFailed, "authentication_failed"},
                                                  {E::revisionConflict, "revision_conflict"},
                                                  {E::accountRevoking, "account_revoking"},
                                                  {E::corruptStorage, "corrupt_storage"},
                                                  {E::unsupportedSchema, "unsupported_schema"},
                                                  {E::persistenceFailed, "persistence_failed"},
                                                  {E::persistenceUncertain, "persistence_uncertain"},
                                                  {E::sessionSuperseded, "session_superseded"},
                                                  {E::sessionUnavailable, "session_unavailable"},
                                                  {E::proxyBindingRequiresReconfiguration,
                                                   "proxy_binding_requires_reconfiguration"},
                                              }},
                                              "V3LocalConfigurationError"};
};

#include "config/RawValueCoding.h"
