#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

#include "foundation/AccountInstanceID.h"
#include "foundation/CaseError.h"
#include "kit/Json.h"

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

// The revision of a stored account configuration: a number above zero that grows with every change.
// Live observations and page sessions name the revision they were made under.
class AccountConfigurationRevision {
 public:
  static std::optional<AccountConfigurationRevision> make(std::uint64_t rawValue);
  // Throws AccountConfigurationDomainError (invalidRevision carrying the value) for 0.
  static AccountConfigurationRevision validating(std::uint64_t rawValue);

  std::uint64_t rawValue() const noexcept { return rawValue_; }

  friend bool operator==(const AccountConfigurationRevision&, const AccountConfigurationRevision&) = default;
  friend std::strong_ordering operator<=>(const AccountConfigurationRevision&,
                                          const AccountConfigurationRevision&) = default;

 private:
  explicit AccountConfigurationRevision(std::uint64_t rawValue) : rawValue_(rawValue) {}
  std::uint64_t rawValue_;
};

// JSON: a bare unsigned integer; 0 is dataCorrupted "账号配置版本必须大于零".
kit::json::Value toJson(const AccountConfigurationRevision& revision);
AccountConfigurationRevision fromJson(const kit::json::Value& value,
                                      kit::json::Tag<AccountConfigurationRevision>);

}  // namespace orv::foundation

template <>
struct std::hash<orv::foundation::AccountConfigurationRevision> {
  std::size_t operator()(const orv::foundation::AccountConfigurationRevision& r) const noexcept {
    return std::hash<std::uint64_t>{}(r.rawValue());
  }
};
