#pragma once

// The redacted diagnostics of the capture stages: one event per outcome, scoped to the page session,
// carrying codes and a sequence number only, never page data.

#include <cstdint>
#include <optional>

#include "capture/AccountCaptureObservation.h"
#include "foundation/DiagnosticEvent.h"
#include "kit/Asio.h"

namespace orv::capture {

struct BrowserRedactedDiagnostics {
  // Builds the event (occurrence count 1) and hands it to the sink's `record` in a task of its own on
  // `executor`, without waiting. An event or measurement that cannot be built is dropped silently.
  // Never throws.
  static void enqueue(asio::any_io_executor executor, std::shared_ptr<foundation::RedactedDiagnosticSink> sink,
                      const foundation::AccountFeatureRoute& route, foundation::DiagnosticEventKind kind,
                      std::optional<foundation::DiagnosticReasonCode> reason,
                      kit::DiagnosticSeverity severity = kit::DiagnosticSeverity::informational,
                      foundation::DiagnosticOutcome outcome = foundation::DiagnosticOutcome::succeeded,
                      std::optional<std::uint64_t> sourceSequence = std::nullopt,
                      std::optional<kit::Instant> observedAt = std::nullopt) noexcept;

  // The same event, awaited until the sink has taken it; returns at once when none could be built.
  // Never throws.
  static asio::awaitable<void> record(std::shared_ptr<foundation::RedactedDiagnosticSink> sink,
                                      foundation::AccountFeatureRoute route, foundation::DiagnosticEventKind kind,
                                      std::optional<foundation::DiagnosticReasonCode> reason,
                                      kit::DiagnosticSeverity severity = kit::DiagnosticSeverity::informational,
                                      foundation::DiagnosticOutcome outcome = foundation::DiagnosticOutcome::succeeded,
                                      std::optional<std::uint64_t> sourceSequence = std::nullopt,
                                      std::optional<kit::Instant> observedAt = std::nullopt);

  static foundation::DiagnosticReasonCode reason(foundation::AccountAPICaptureError error) noexcept;
  static foundation::DiagnosticReasonCode reason(AccountCaptureRejectionReason rejection) noexcept;
};

}  // namespace orv::capture
