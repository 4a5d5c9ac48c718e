#pragma once

// The redacted diagnostics of the capture stages: one event per outcome, scoped to the page session,
// carrying codes and a sequence number only, never page data.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/AccountCaptureObservation.h"
#include "foundation/DiagnosticEvent.h"
#include "kit/Asio.h"
#include "kit/Task.h"

namespace orv::capture {

// The tasks that hand events to their sinks, owned by the stage that reports. Finished tasks are let go
// on the next hand-over; destroying the set cancels the ones still waiting on a sink (their events
// are then lost, never half-recorded). Safe to use from any thread.
class BrowserDiagnosticHandOff {
 public:
  explicit BrowserDiagnosticHandOff(asio::any_io_executor executor) : executor_(std::move(executor)) {}
  BrowserDiagnosticHandOff(const BrowserDiagnosticHandOff&) = delete;
  BrowserDiagnosticHandOff& operator=(const BrowserDiagnosticHandOff&) = delete;
  ~BrowserDiagnosticHandOff();

  const asio::any_io_executor& executor() const noexcept { return executor_; }
  void start(asio::awaitable<void> body);
  // Tasks not yet seen to end.
  std::size_t pending() const;

 private:
  asio::any_io_executor executor_;
  mutable std::mutex mutex_;
  std::vector<kit::Task> tasks_;
};

struct BrowserRedactedDiagnostics {
  // Builds the event (occurrence count 1) and hands it to the sink's `record` in a task of its own in
  // `tasks`, without waiting. An event or measurement that cannot be built is dropped silently.
  // Never throws.
  static void enqueue(BrowserDiagnosticHandOff& tasks, std::shared_ptr<foundation::RedactedDiagnosticSink> sink,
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
