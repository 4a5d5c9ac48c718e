#pragma once

// Turns one capture observation into validated values: the account facts as a realtime observation
// with exact amounts, and the odds by play code. Refuses any malformed value; reports one redacted
// diagnostic event per call.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "capture/AccountCaptureObservation.h"
#include "foundation/DiagnosticEvent.h"
#include "kit/Asio.h"
#include "kit/Decimal.h"

namespace orv::capture {

class BrowserDiagnosticHandOff;

struct AccountCaptureNormalizedObservation {
  foundation::AccountFeatureRoute route;
  foundation::AccountRealtimeSequence sequence;
  AccountCaptureEndpoint endpoint;
  AccountCaptureSourceKind sourceKind;
  kit::Instant observedAt;
  std::optional<foundation::AccountRealtimeObservation> realtimeObservation;
  std::map<std::string, kit::Decimal> odds;

  friend bool operator==(const AccountCaptureNormalizedObservation&, const AccountCaptureNormalizedObservation&) = default;
};

class AccountCaptureNormalizer {
 public:
  AccountCaptureNormalizer(std::shared_ptr<foundation::RedactedDiagnosticSink> sink, asio::any_io_executor executor);

  // Throws AccountAPICaptureFailure(parserRejected).
  AccountCaptureNormalizedObservation normalize(const AccountCaptureObservation& observation) const;

  // Trimmed; a blank text, one over the limit or one with a control or format character is refused.
  static std::optional<std::string> normalizedText(const std::optional<std::string>& text, std::size_t maximumLength,
                                                   bool uppercase = false);
  static std::optional<kit::Decimal> decimal(const std::optional<std::string>& text, bool allowsNegative);
  static std::optional<std::int64_t> countdown(const std::optional<std::int64_t>& value);
  static std::string normalizedPlayCode(std::string_view code);

 private:
  AccountCaptureNormalizedObservation convert(const AccountCaptureObservation& observation) const;

  std::shared_ptr<foundation::RedactedDiagnosticSink> sink_;
  // Shared by copies; the last one to go cancels the hand-overs still in flight.
  std::shared_ptr<BrowserDiagnosticHandOff> diagnostics_;
};

}  // namespace orv::capture
