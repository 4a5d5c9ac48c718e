#pragma once

#include <cstdint>

#include "foundation/CaseError.h"
#include "foundation/DiagnosticVocabulary.h"

namespace orv::foundation {

namespace feature_case {

struct InvalidDiagnosticScope {
  static constexpr std::string_view kCode = "invalidDiagnosticScope";
  DiagnosticModule module;
  DiagnosticScope scope;
  friend bool operator==(const InvalidDiagnosticScope&, const InvalidDiagnosticScope&) = default;
};

}  // namespace feature_case

// The failures of the feature routes and the redacted diagnostic records.
class AccountFeatureContractError
    : public CaseError<error_case::Value<"invalidBrowserGeneration", std::uint64_t>,
                       error_case::Value<"invalidDiagnosticOccurrenceCount", std::int64_t>,
                       error_case::Value<"invalidDiagnosticItemCount", std::int64_t>,
                       error_case::Value<"invalidDiagnosticDurationMilliseconds", std::uint64_t>,
                       error_case::Value<"invalidDiagnosticSourceSequence", std::uint64_t>,
                       feature_case::InvalidDiagnosticScope,
                       error_case::Value<"missingDiagnosticReason", DiagnosticOutcome>,
                       error_case::Value<"unexpectedDiagnosticReason", DiagnosticOutcome>,
                       error_case::Plain<"invalidDiagnosticObservedAt">> {
 public:
  using InvalidBrowserGeneration = error_case::Value<"invalidBrowserGeneration", std::uint64_t>;
  using InvalidDiagnosticOccurrenceCount =
      error_case::Value<"invalidDiagnosticOccurrenceCount", std::int64_t>;
  using InvalidDiagnosticItemCount = error_case::Value<"invalidDiagnosticItemCount", std::int64_t>;
  using InvalidDiagnosticDurationMilliseconds =
      error_case::Value<"invalidDiagnosticDurationMilliseconds", std::uint64_t>;
  using InvalidDiagnosticSourceSequence = error_case::Value<"invalidDiagnosticSourceSequence", std::uint64_t>;
  using InvalidDiagnosticScope = feature_case::InvalidDiagnosticScope;
  using MissingDiagnosticReason = error_case::Value<"missingDiagnosticReason", DiagnosticOutcome>;
  using UnexpectedDiagnosticReason = error_case::Value<"unexpectedDiagnosticReason", DiagnosticOutcome>;
  using InvalidDiagnosticObservedAt = error_case::Plain<"invalidDiagnosticObservedAt">;

  using CaseError::CaseError;
};

}  // namespace orv::foundation
