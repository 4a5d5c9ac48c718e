#include "capture/BrowserRedactedDiagnostics.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace orv::capture {

namespace {

asio::awaitable<void> recordDiagnostic(std::shared_ptr<foundation::RedactedDiagnosticSink> sink,
                                       foundation::DiagnosticEvent event) {
  try {
    co_await sink->record(std::move(event));
  } catch (...) {
    // A sink never fails the stage that reported to it.
  }
}

std::optional<foundation::DiagnosticEvent> makeEvent(const foundation::AccountFeatureRoute& route,
                                                    foundation::DiagnosticEventKind kind,
                                                    std::optional<foundation::DiagnosticReasonCode> reason,
                                                    kit::DiagnosticSeverity severity,
                                                    foundation::DiagnosticOutcome outcome,
                                                    std::optional<std::uint64_t> sourceSequence,
                                                    std::optional<kit::Instant> observedAt) noexcept {
  try {
    const kit::Instant when =
        observedAt ? *observedAt
                   : kit::Instant::fromSecondsSince1970(
                         std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    return foundation::DiagnosticEvent::make(
        foundation::DiagnosticScope::session(route), kind, reason, severity, outcome,
        foundation::RedactedDiagnosticMeasurements::make(1, std::nullopt, std::nullopt, sourceSequence), when);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

asio::awaitable<void> BrowserRedactedDiagnostics::record(std::shared_ptr<foundation::RedactedDiagnosticSink> sink,
                                                         foundation::AccountFeatureRoute route,
                                                         foundation::DiagnosticEventKind kind,
                                                         std::optional<foundation::DiagnosticReasonCode> reason,
                                                         kit::DiagnosticSeverity severity,
                                                         foundation::DiagnosticOutcome outcome,
                                                         std::optional<std::uint64_t> sourceSequence,
                                                         std::optional<kit::Instant> observedAt) {
  if (!sink) co_return;
  auto event = makeEvent(route, kind, reason, severity, outcome, sourceSequence, observedAt);
  if (!event) co_return;
  co_await recordDiagnostic(std::move(sink), std::move(*event));
}

BrowserDiagnosticHandOff::~BrowserDiagnosticHandOff() {
  std::lock_guard lock(mutex_);
  for (auto& task : tasks_) task.cancel();
}

void BrowserDiagnosticHandOff::start(asio::awaitable<void> body) {
  std::lock_guard lock(mutex_);
  std::erase_if(tasks_, [](const kit::Task& task) { return !task.isRunning(); });
  tasks_.push_back(kit::Task::start(executor_, std::move(body), "capture.diagnostic"));
}

std::size_t BrowserDiagnosticHandOff::pending() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(tasks_.begin(), tasks_.end(),
                                                [](const kit::Task& task) { return task.isRunning(); }));
}

void BrowserRedactedDiagnostics::enqueue(BrowserDiagnosticHandOff& tasks,
                                         std::shared_ptr<foundation::RedactedDiagnosticSink> sink,
                                         const foundation::AccountFeatureRoute& route,
                                         foundation::DiagnosticEventKind kind,
                                         std::optional<foundation::DiagnosticReasonCode> reason,
                                         kit::DiagnosticSeverity severity, foundation::DiagnosticOutcome outcome,
                                         std::optional<std::uint64_t> sourceSequence,
                                         std::optional<kit::Instant> observedAt) noexcept {
  try {
    if (!sink || !tasks.executor()) return;
    const kit::Instant when =
        observedAt ? *observedAt
                   : kit::Instant::fromSecondsSince1970(
                         std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    auto event = foundation::DiagnosticEvent::make(
        foundation::DiagnosticScope::session(route), kind, reason, severity, outcome,
        foundation::RedactedDiagnosticMeasurements::make(1, std::nullopt, std::nullopt, sourceSequence), when);
    tasks.start(recordDiagnostic(std::move(sink), std::move(event)));
  } catch (...) {
    // Dropped: the event or its measurements were refused.
  }
}

foundation::DiagnosticReasonCode BrowserRedactedDiagnostics::reason(foundation::AccountAPICaptureError error) noexcept {
  using E = foundation::AccountAPICaptureError;
  using R = foundation::DiagnosticReasonCode;
  switch (error) {
    case E::unsupportedPlatform:
      return R::unavailable;
    case E::sourceUnavailable:
      return R::sourceUnavailable;
    case E::staleRoute:
      return R::staleRoute;
    case E::invalidTransition:
      return R::invalidTransition;
    case E::envelopeMalformed:
      return R::envelopeMalformed;
    case E::payloadTooLarge:
      return R::payloadTooLarge;
    case E::schemaVersionUnsupported:
      return R::schemaVersionUnsupported;
    case E::sequenceRejected:
      return R::sequenceRejected;
    case E::parserRejected:
      return R::parserRejected;
    case E::cancelled:
      return R::cancelled;
  }
  return R::unavailable;
}

foundation::DiagnosticReasonCode BrowserRedactedDiagnostics::reason(AccountCaptureRejectionReason rejection) noexcept {
  using E = AccountCaptureRejectionReason;
  using R = foundation::DiagnosticReasonCode;
  switch (rejection) {
    case E::staleRoute:
      return R::staleRoute;
    case E::sequenceRejected:
      return R::sequenceRejected;
    case E::expired:
      return R::observationExpired;
    case E::fromFuture:
      return R::observationFromFuture;
    case E::duplicate:
      return R::duplicateObservation;
    case E::normalizationRejected:
      return R::normalizationRejected;
  }
  return R::normalizationRejected;
}

}  // namespace orv::capture
