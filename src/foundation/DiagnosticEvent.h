#pragma once

// Redacted diagnostic events: every part of an event is a word of a closed vocabulary, a bounded
// number, an instant or an identifier. There is no free-text field, so no page text, address,
// credential, account name, request body, error message or amount can be recorded in one.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/DiagnosticVocabulary.h"
#include "kit/Asio.h"
#include "kit/DiagnosticLog.h"
#include "kit/Instant.h"

namespace orv::foundation {

// Bounded counts of an event.
class RedactedDiagnosticMeasurements {
 public:
  static constexpr std::int64_t maximumOccurrenceCount = 1000;
  static constexpr std::int64_t maximumItemCount = 100000;
  static constexpr std::uint64_t maximumDurationMilliseconds = 600000;  // ten minutes

  // Throws AccountFeatureContractError, first failure wins: occurrence count outside 1...1000, item
  // count outside 0...100000, duration above 600000 ms, source sequence 0.
  static RedactedDiagnosticMeasurements make(std::int64_t occurrenceCount = 1,
                                             std::optional<std::int64_t> itemCount = std::nullopt,
                                             std::optional<std::uint64_t> durationMilliseconds = std::nullopt,
                                             std::optional<std::uint64_t> sourceSequence = std::nullopt);

  std::int64_t occurrenceCount() const noexcept { return occurrenceCount_; }
  std::optional<std::int64_t> itemCount() const noexcept { return itemCount_; }
  std::optional<std::uint64_t> durationMilliseconds() const noexcept { return durationMilliseconds_; }
  std::optional<std::uint64_t> sourceSequence() const noexcept { return sourceSequence_; }

  friend bool operator==(const RedactedDiagnosticMeasurements&,
                         const RedactedDiagnosticMeasurements&) = default;

 private:
  RedactedDiagnosticMeasurements() = default;

  std::int64_t occurrenceCount_ = 1;
  std::optional<std::int64_t> itemCount_;
  std::optional<std::uint64_t> durationMilliseconds_;
  std::optional<std::uint64_t> sourceSequence_;
};

// Something that happened in the account machinery, where, how it ended and why.
class DiagnosticEvent {
 public:
  // Throws AccountFeatureContractError, first failure wins: invalidDiagnosticScope when the kind does
  // not accept the scope; missingDiagnosticReason / unexpectedDiagnosticReason when a reason is absent
  // for rejected, failed or cancelled, or present for started or succeeded; invalidDiagnosticObservedAt
  // when the instant is not finite.
  static DiagnosticEvent make(DiagnosticScope scope, DiagnosticEventKind kind,
                              std::optional<DiagnosticReasonCode> reason, kit::DiagnosticSeverity severity,
                              DiagnosticOutcome outcome, RedactedDiagnosticMeasurements measurements,
                              kit::Instant observedAt);

  const DiagnosticScope& scope() const noexcept { return scope_; }
  const DiagnosticEventKind& kind() const noexcept { return kind_; }
  std::optional<DiagnosticReasonCode> reason() const noexcept { return reason_; }
  kit::DiagnosticSeverity severity() const noexcept { return severity_; }
  DiagnosticOutcome outcome() const noexcept { return outcome_; }
  const RedactedDiagnosticMeasurements& measurements() const noexcept { return measurements_; }
  kit::Instant observedAt() const noexcept { return observedAt_; }
  DiagnosticModule module() const { return kind_.module(); }

  friend bool operator==(const DiagnosticEvent&, const DiagnosticEvent&) = default;

 private:
  DiagnosticEvent(DiagnosticScope scope, DiagnosticEventKind kind, std::optional<DiagnosticReasonCode> reason,
                  kit::DiagnosticSeverity severity, DiagnosticOutcome outcome,
                  RedactedDiagnosticMeasurements measurements, kit::Instant observedAt)
      : scope_(std::move(scope)),
        kind_(kind),
        reason_(reason),
        severity_(severity),
        outcome_(outcome),
        measurements_(measurements),
        observedAt_(observedAt) {}

  DiagnosticScope scope_;
  DiagnosticEventKind kind_;
  std::optional<DiagnosticReasonCode> reason_;
  kit::DiagnosticSeverity severity_;
  DiagnosticOutcome outcome_;
  RedactedDiagnosticMeasurements measurements_;
  kit::Instant observedAt_;
};

// The event as one log text, built from its words, identifiers and numbers only:
// "account.created succeeded scope=configuration(<id>, revision 3) occurrences=1".
std::string logText(const DiagnosticEvent& event);

// Where events go. `record` never fails; callers need not wait for it. A sink that keeps state guards
// it itself.
class RedactedDiagnosticSink {
 public:
  virtual ~RedactedDiagnosticSink() = default;
  virtual asio::awaitable<void> record(DiagnosticEvent event) = 0;
};

// Discards every event.
class NoopRedactedDiagnosticSink final : public RedactedDiagnosticSink {
 public:
  asio::awaitable<void> record(DiagnosticEvent event) override;
};

// Writes each event as a diagnostic log line tagged "account-diagnostic", at the event's severity.
class LogRedactedDiagnosticSink final : public RedactedDiagnosticSink {
 public:
  static constexpr std::string_view kTag = "account-diagnostic";
  asio::awaitable<void> record(DiagnosticEvent event) override;
};

}  // namespace orv::foundation
