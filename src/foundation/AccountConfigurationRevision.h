#pragma once

#include <cstdint>

#include "foundation/AccountInstanceID.h"
#include "foundation/CaseError.h"
#include "foundation/PositiveNumber.h"

namespace orv::foundation {

// The failures of the account configuration rules. `revisionOverflow` and `identityChangeNotAllowed`
// are offered to repositories; the rules of this library raise the others.
class AccountConfigurationDomainError
    : public CaseError<error_case::Value<"invalidRevision", std::uint64_t>,
                       error_case::Value<"revisionOverflow", AccountInstanceID>,
                       error_case::Value<"duplicateAccountInstance", AccountInstanceID>,
                       error_case::Value<"duplicateRuntimeSnapshot", AccountInstanceID>,
                       error_case::Value<"unknownRuntimeAccount", AccountInstanceID>,
                       error_case::Value<"runtimeRevisionAhead", AccountInstanceID>,
                       error_case::Plain<"invalidName">,
                       error_case::Plain<"incoherentDistributionDisabledSource">,
                       error_case::Plain<"identityChangeNotAllowed">> {
 public:
  using InvalidRevision = error_case::Value<"invalidRevision", std::uint64_t>;
  using RevisionOverflow = error_case::Value<"revisionOverflow", AccountInstanceID>;
  using DuplicateAccountInstance = error_case::Value<"duplicateAccountInstance", AccountInstanceID>;
  using DuplicateRuntimeSnapshot = error_case::Value<"duplicateRuntimeSnapshot", AccountInstanceID>;
  using UnknownRuntimeAccount = error_case::Value<"unknownRuntimeAccount", AccountInstanceID>;
  using RuntimeRevisionAhead = error_case::Value<"runtimeRevisionAhead", AccountInstanceID>;
  using InvalidName = error_case::Plain<"invalidName">;
  using IncoherentDistributionDisabledSource = error_case::Plain<"incoherentDistributionDisabledSource">;
  using IdentityChangeNotAllowed = error_case::Plain<"identityChangeNotAllowed">;

  using CaseError::CaseError;
};

struct AccountConfigurationRevisionKind {
  static constexpr std::string_view kZeroMessage = "账号配置版本必须大于零";
  // AccountConfigurationDomainError (invalidRevision carrying 0).
  [[noreturn]] static void throwZero();
};

// The revision of a stored account configuration: a number above zero that grows with every change.
// Live observations and page sessions name the revision they were made under. JSON: a bare unsigned
// integer; 0 is dataCorrupted "账号配置版本必须大于零".
using AccountConfigurationRevision = PositiveNumber<AccountConfigurationRevisionKind>;

}  // namespace orv::foundation
