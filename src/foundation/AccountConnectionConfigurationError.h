#pragma once

#include <cstdint>

#include "foundation/CaseError.h"

namespace orv::foundation {

// The refusals of the connection records of an account: home address, proxy endpoint, display value,
// keychain references and the proxy and connection configurations built from them.
class AccountConnectionConfigurationError
    : public CaseError<error_case::Value<"invalidProxyPort", std::int64_t>,
                       error_case::Plain<"invalidHomeURL">,
                       error_case::Plain<"invalidPlatformAccountDisplayValue">,
                       error_case::Plain<"invalidPlatformPasswordKeychainReference">,
                       error_case::Plain<"invalidProxyCredentialsKeychainReference">,
                       error_case::Plain<"invalidProxyHost">, error_case::Plain<"incoherentDirectProxy">,
                       error_case::Plain<"incompleteProxy">, error_case::Plain<"incompleteConnection">> {
 public:
  using InvalidProxyPort = error_case::Value<"invalidProxyPort", std::int64_t>;  // the refused number
  using InvalidHomeURL = error_case::Plain<"invalidHomeURL">;
  using InvalidPlatformAccountDisplayValue = error_case::Plain<"invalidPlatformAccountDisplayValue">;
  using InvalidPlatformPasswordKeychainReference =
      error_case::Plain<"invalidPlatformPasswordKeychainReference">;
  using InvalidProxyCredentialsKeychainReference =
      error_case::Plain<"invalidProxyCredentialsKeychainReference">;
  using InvalidProxyHost = error_case::Plain<"invalidProxyHost">;
  using IncoherentDirectProxy = error_case::Plain<"incoherentDirectProxy">;
  using IncompleteProxy = error_case::Plain<"incompleteProxy">;
  using IncompleteConnection = error_case::Plain<"incompleteConnection">;

  using CaseError::CaseError;
};

}  // namespace orv::foundation
