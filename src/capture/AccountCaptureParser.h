#pragma once

// Reads one recorded capture (a fixture envelope, JSON) into an observation: bounded, refusing
// credential-like keys anywhere, checking schema version, sequence, time and status, reducing the
// address to origin and path and recognising the endpoint. Reports one redacted diagnostic event
// per call.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "capture/AccountCaptureObservation.h"
#include "foundation/DiagnosticEvent.h"
#include "kit/Asio.h"
#include "kit/Json.h"

namespace orv::capture {

class BrowserDiagnosticHandOff;

class AccountCaptureParser {
 public:
  static constexpr std::size_t defaultMaximumPayloadBytes = 65536;
  static constexpr std::size_t maximumOddsQuotes = 100;

  // A bound below 1 becomes 1. Diagnostics go to `sink` in tasks on `executor`.
  AccountCaptureParser(std::ptrdiff_t maximumPayloadBytes, std::shared_ptr<foundation::RedactedDiagnosticSink> sink,
                       asio::any_io_executor executor);

  std::size_t maximumPayloadBytes() const noexcept { return maximumPayloadBytes_; }

  // Throws AccountAPICaptureFailure.
  AccountCaptureObservation parseFixture(std::string_view bytes, const foundation::AccountFeatureRoute& route) const;

  static bool isSensitiveKey(std::string_view key);
  static bool containsSensitiveKey(const kit::json::Value& root);
  // Internet date-time with fractional seconds ("2026-01-02T03:04:05.678Z", "…+08:00").
  static std::optional<kit::Instant> parseTimestamp(std::string_view text);
  // Throws AccountAPICaptureFailure(parserRejected).
  static AccountCaptureSanitizedURL sanitizeURL(std::string_view text);
  static std::optional<AccountCaptureEndpoint> matchEndpoint(AccountCaptureSourceKind sourceKind, std::string_view path);

 private:
  AccountCaptureObservation parseValidated(std::string_view bytes, const foundation::AccountFeatureRoute& route) const;

  std::size_t maximumPayloadBytes_;
  std::shared_ptr<foundation::RedactedDiagnosticSink> sink_;
  // Shared by copies; the last one to go cancels the hand-overs still in flight.
  std::shared_ptr<BrowserDiagnosticHandOff> diagnostics_;
};

}  // namespace orv::capture
