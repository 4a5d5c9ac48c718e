#include "foundation/DiagnosticEvent.h"

#include <cmath>

#include "foundation/AccountFeatureContractError.h"

namespace orv::foundation {

namespace {

std::string scopeText(const DiagnosticScope& scope) {
  std::string text(scope.caseWord());
  std::visit(
      detail::Overloaded{
          [&](const DiagnosticScope::Account& s) { text += "(" + s.accountInstanceID.rawValue() + ")"; },
          [&](const DiagnosticScope::Configuration& s) {
            text += "(" + s.accountInstanceID.rawValue() + ", revision " +
                    std::to_string(s.configurationRevision.rawValue()) + ")";
          },
          [&](const DiagnosticScope::Session& s) {
            text += "(" + s.route.accountInstanceID.rawValue() + ", revision " +
                    std::to_string(s.route.configurationRevision.rawValue()) + ", generation " +
                    std::to_string(s.route.browserGeneration.rawValue()) + ")";
          },
          [](const DiagnosticScope::Application&) {},
      },
      scope.value);
  return text;
}

}  // namespace

RedactedDiagnosticMeasurements RedactedDiagnosticMeasurements::make(
    std::int64_t occurrenceCount, std::optional<std::int64_t> itemCount,
    std::optional<std::uint64_t> durationMilliseconds, std::optional<std::uint64_t> sourceSequence) {
  using E = AccountFeatureContractError;
  if (occurrenceCount < 1 || occurrenceCount > maximumOccurrenceCount) {
    throw E(E::InvalidDiagnosticOccurrenceCount{occurrenceCount});
  }
  if (itemCount && (*itemCount < 0 || *itemCount > maximumItemCount))
    throw E(E::InvalidDiagnosticItemCount{*itemCount});
  if (durationMilliseconds && *durationMilliseconds > maximumDurationMilliseconds) {
    throw E(E::InvalidDiagnosticDurationMilliseconds{*durationMilliseconds});
  }
  if (sourceSequence && *sourceSequence == 0) throw E(E::InvalidDiagnosticSourceSequence{*sourceSequence});
  RedactedDiagnosticMeasurements measurements;
  measurements.occurrenceCount_ = occurrenceCount;
  measurements.itemCount_ = itemCount;
  measurements.durationMilliseconds_ = durationMilliseconds;
  measurements.sourceSequence_ = sourceSequence;
  return measurements;
}

DiagnosticEvent DiagnosticEvent::make(DiagnosticScope scope, DiagnosticEventKind kind,
                                      std::optional<DiagnosticReasonCode> reason,
                                      kit::DiagnosticSeverity severity, DiagnosticOutcome outcome,
                                      RedactedDiagnosticMeasurements measurements, kit::Instant observedAt) {
  using E = AccountFeatureContractError;
  if (!kind.accepts(scope)) throw E(E::InvalidDiagnosticScope{kind.module(), std::move(scope)});
  if (requiresReason(outcome) && !reason) throw E(E::MissingDiagnosticReason{outcome});
  if (!requiresReason(outcome) && reason) throw E(E::UnexpectedDiagnosticReason{outcome});
  if (!std::isfinite(observedAt.secondsSince1970)) throw E(E::InvalidDiagnosticObservedAt{});
  return DiagnosticEvent(std::move(scope), kind, reason, severity, outcome, measurements, observedAt);
}

std::string logText(const DiagnosticEvent& event) {
  std::string text = std::string(toString(event.module())) + "." + std::string(event.kind().codeWord()) +
                     " " + std::string(toString(event.outcome()));
  if (event.reason()) text += " reason=" + std::string(toString(*event.reason()));
  text += " scope=" + scopeText(event.scope());
  const auto& m = event.measurements();
  text += " occurrences=" + std::to_string(m.occurrenceCount());
  if (m.itemCount()) text += " items=" + std::to_string(*m.itemCount());
  if (m.durationMilliseconds()) text += " durationMs=" + std::to_string(*m.durationMilliseconds());
  if (m.sourceSequence()) text += " sourceSequence=" + std::to_string(*m.sourceSequence());
  return text;
}

asio::awaitable<void> NoopRedactedDiagnosticSink::record(DiagnosticEvent) { co_return; }

asio::awaitable<void> LogRedactedDiagnosticSink::record(DiagnosticEvent event) {
  kit::writeLog(event.severity(), kTag, logText(event));
  co_return;
}

}  // namespace orv::foundation
