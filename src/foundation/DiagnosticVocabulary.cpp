#include "foundation/DiagnosticVocabulary.h"

namespace orv::foundation {

namespace {

enum class ScopeCase { account, configuration, session, application };

ScopeCase caseOf(const DiagnosticScope& scope) { return static_cast<ScopeCase>(scope.value.index()); }

bool acceptsAccountCode(AccountDiagnosticCode code, ScopeCase scope) {
  switch (code) {
    case AccountDiagnosticCode::created:
    case AccountDiagnosticCode::updated:
    case AccountDiagnosticCode::deleted:
    case AccountDiagnosticCode::configurationLoaded:
    case AccountDiagnosticCode::configurationCreated:
    case AccountDiagnosticCode::configurationUpdated:
    case AccountDiagnosticCode::configurationDeleted:
      return scope == ScopeCase::configuration;
    case AccountDiagnosticCode::recovery:
    case AccountDiagnosticCode::secretCleanup:
    case AccountDiagnosticCode::configurationRejected:
    case AccountDiagnosticCode::secretCleanupRecovered:
    case AccountDiagnosticCode::secretCleanupPending:
      return scope == ScopeCase::account || scope == ScopeCase::configuration;
    case AccountDiagnosticCode::selectionChanged:
      return scope == ScopeCase::account;
  }
  return false;
}

}  // namespace

DiagnosticModule DiagnosticEventKind::module() const {
  // The alternatives are in the order of the modules.
  return static_cast<DiagnosticModule>(code.index());
}

std::string_view DiagnosticEventKind::codeWord() const {
  return std::visit([](auto value) { return toString(value); }, code);
}

bool DiagnosticEventKind::accepts(const DiagnosticScope& scope) const {
  const ScopeCase scopeCase = caseOf(scope);
  return std::visit(detail::Overloaded{
                        [&](ApplicationDiagnosticCode) { return scopeCase == ScopeCase::application; },
                        [&](AccountDiagnosticCode c) { return acceptsAccountCode(c, scopeCase); },
                        [&](ProxyDiagnosticCode) {
                          return scopeCase == ScopeCase::configuration || scopeCase == ScopeCase::session;
                        },
                        [&](auto) { return scopeCase == ScopeCase::session; },
                    },
                    code);
}

std::string_view DiagnosticScope::caseWord() const {
  static constexpr std::string_view kWords[] = {"account", "configuration", "session", "application"};
  return kWords[value.index()];
}

bool requiresReason(DiagnosticOutcome outcome) {
  return outcome == DiagnosticOutcome::rejected || outcome == DiagnosticOutcome::failed ||
         outcome == DiagnosticOutcome::cancelled;
}

}  // namespace orv::foundation
