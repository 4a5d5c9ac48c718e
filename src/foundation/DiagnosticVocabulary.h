#pragma once

// The closed vocabulary of redacted diagnostic events: modules, the codes of each module, reasons and
// outcomes (each stored as its case name, JSON a bare string), the kind of an event and its scope.
// Nothing here holds free text.

#include <variant>

#include "foundation/AccountConfigurationRevision.h"
#include "foundation/AccountFeatureRoute.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/RawValueEnum.h"

namespace orv::foundation {

namespace detail {
// The visitor of lambdas for std::visit.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
}  // namespace detail

// The modules of the account machinery that report diagnostic events.
enum class DiagnosticModule {
  application,
  account,
  proxy,
  browserSession,
  apiCapture,
  parser,
  realtimeStore
};
template <>
struct RawValues<DiagnosticModule> {
  static constexpr RawValueTable<DiagnosticModule, 7> table{
      {{{DiagnosticModule::application, "application"},
        {DiagnosticModule::account, "account"},
        {DiagnosticModule::proxy, "proxy"},
        {DiagnosticModule::browserSession, "browserSession"},
        {DiagnosticModule::apiCapture, "apiCapture"},
        {DiagnosticModule::parser, "parser"},
        {DiagnosticModule::realtimeStore, "realtimeStore"}}},
      "DiagnosticModule"};
};

// What happened, one enumeration per module; each word is its case name.
enum class ApplicationDiagnosticCode { startup, shutdown };
template <>
struct RawValues<ApplicationDiagnosticCode> {
  static constexpr RawValueTable<ApplicationDiagnosticCode, 2> table{
      {{{ApplicationDiagnosticCode::startup, "startup"}, {ApplicationDiagnosticCode::shutdown, "shutdown"}}},
      "ApplicationDiagnosticCode"};
};

enum class AccountDiagnosticCode {
  recovery,
  created,
  updated,
  deleted,
  secretCleanup,
  configurationLoaded,
  configurationCreated,
  configurationUpdated,
  configurationDeleted,
  configurationRejected,
  secretCleanupRecovered,
  secretCleanupPending,
  selectionChanged
};
template <>
struct RawValues<AccountDiagnosticCode> {
  static constexpr RawValueTable<AccountDiagnosticCode, 13> table{
      {{{AccountDiagnosticCode::recovery, "recovery"},
        {AccountDiagnosticCode::created, "created"},
        {AccountDiagnosticCode::updated, "updated"},
        {AccountDiagnosticCode::deleted, "deleted"},
        {AccountDiagnosticCode::secretCleanup, "secretCleanup"},
        {AccountDiagnosticCode::configurationLoaded, "configurationLoaded"},
        {AccountDiagnosticCode::configurationCreated, "configurationCreated"},
        {AccountDiagnosticCode::configurationUpdated, "configurationUpdated"},
        {AccountDiagnosticCode::configurationDeleted, "configurationDeleted"},
        {AccountDiagnosticCode::configurationRejected, "configurationRejected"},
        {AccountDiagnosticCode::secretCleanupRecovered, "secretCleanupRecovered"},
        {AccountDiagnosticCode::secretCleanupPending, "secretCleanupPending"},
        {AccountDiagnosticCode::selectionChanged, "selectionChanged"}}},
      "AccountDiagnosticCode"};
};

enum class ProxyDiagnosticCode {
  connectivityStarted,
  connected,
  failed,
  connectivityChanged,
  connectivityFailed
};
template <>
struct RawValues<ProxyDiagnosticCode> {
  static constexpr RawValueTable<ProxyDiagnosticCode, 5> table{
      {{{ProxyDiagnosticCode::connectivityStarted, "connectivityStarted"},
        {ProxyDiagnosticCode::connected, "connected"},
        {ProxyDiagnosticCode::failed, "failed"},
        {ProxyDiagnosticCode::connectivityChanged, "connectivityChanged"},
        {ProxyDiagnosticCode::connectivityFailed, "connectivityFailed"}}},
      "ProxyDiagnosticCode"};
};

enum class BrowserSessionDiagnosticCode {
  sessionCreated,
  sessionShown,
  sessionHidden,
  sessionClosed,
  sessionCleanup,
  navigationBlocked,
  processTerminated
};
template <>
struct RawValues<BrowserSessionDiagnosticCode> {
  static constexpr RawValueTable<BrowserSessionDiagnosticCode, 7> table{
      {{{BrowserSessionDiagnosticCode::sessionCreated, "sessionCreated"},
        {BrowserSessionDiagnosticCode::sessionShown, "sessionShown"},
        {BrowserSessionDiagnosticCode::sessionHidden, "sessionHidden"},
        {BrowserSessionDiagnosticCode::sessionClosed, "sessionClosed"},
        {BrowserSessionDiagnosticCode::sessionCleanup, "sessionCleanup"},
        {BrowserSessionDiagnosticCode::navigationBlocked, "navigationBlocked"},
        {BrowserSessionDiagnosticCode::processTerminated, "processTerminated"}}},
      "BrowserSessionDiagnosticCode"};
};

enum class APICaptureDiagnosticCode {
  start,
  pause,
  resume,
  stop,
  listenerInstalled,
  listenerRemoved,
  sourceFailed,
  reconnect,
  controlRejected,
  envelopeRejected,
  stateChanged
};
template <>
struct RawValues<APICaptureDiagnosticCode> {
  static constexpr RawValueTable<APICaptureDiagnosticCode, 11> table{
      {{{APICaptureDiagnosticCode::start, "start"},
        {APICaptureDiagnosticCode::pause, "pause"},
        {APICaptureDiagnosticCode::resume, "resume"},
        {APICaptureDiagnosticCode::stop, "stop"},
        {APICaptureDiagnosticCode::listenerInstalled, "listenerInstalled"},
        {APICaptureDiagnosticCode::listenerRemoved, "listenerRemoved"},
        {APICaptureDiagnosticCode::sourceFailed, "sourceFailed"},
        {APICaptureDiagnosticCode::reconnect, "reconnect"},
        {APICaptureDiagnosticCode::controlRejected, "controlRejected"},
        {APICaptureDiagnosticCode::envelopeRejected, "envelopeRejected"},
        {APICaptureDiagnosticCode::stateChanged, "stateChanged"}}},
      "APICaptureDiagnosticCode"};
};

enum class ParserDiagnosticCode {
  accepted,
  rejected,
  duplicateDiscarded,
  observationAccepted,
  observationRejected
};
template <>
struct RawValues<ParserDiagnosticCode> {
  static constexpr RawValueTable<ParserDiagnosticCode, 5> table{
      {{{ParserDiagnosticCode::accepted, "accepted"},
        {ParserDiagnosticCode::rejected, "rejected"},
        {ParserDiagnosticCode::duplicateDiscarded, "duplicateDiscarded"},
        {ParserDiagnosticCode::observationAccepted, "observationAccepted"},
        {ParserDiagnosticCode::observationRejected, "observationRejected"}}},
      "ParserDiagnosticCode"};
};

enum class RealtimeStoreDiagnosticCode {
  routeActivated,
  snapshotAccepted,
  snapshotDiscarded,
  routeInvalidated,
  cardApplied,
  cardRejected
};
template <>
struct RawValues<RealtimeStoreDiagnosticCode> {
  static constexpr RawValueTable<RealtimeStoreDiagnosticCode, 6> table{
      {{{RealtimeStoreDiagnosticCode::routeActivated, "routeActivated"},
        {RealtimeStoreDiagnosticCode::snapshotAccepted, "snapshotAccepted"},
        {RealtimeStoreDiagnosticCode::snapshotDiscarded, "snapshotDiscarded"},
        {RealtimeStoreDiagnosticCode::routeInvalidated, "routeInvalidated"},
        {RealtimeStoreDiagnosticCode::cardApplied, "cardApplied"},
        {RealtimeStoreDiagnosticCode::cardRejected, "cardRejected"}}},
      "RealtimeStoreDiagnosticCode"};
};

// Why an event did not succeed; any reason may accompany any kind.
enum class DiagnosticReasonCode {
  cancelled,
  unavailable,
  configurationMissing,
  configurationRejected,
  persistenceUnavailable,
  secretCleanupPending,
  revisionMismatch,
  selectionUnavailable,
  credentialReferenceUnavailable,
  nameResolutionFailed,
  connectionRefused,
  timedOut,
  transportSecurityRejected,
  routeReplaced,
  staleRoute,
  staleGeneration,
  browserUnavailable,
  navigationBlocked,
  processTerminated,
  sourceUnavailable,
  invalidTransition,
  envelopeMalformed,
  payloadTooLarge,
  schemaVersionUnsupported,
  sequenceRejected,
  parserRejected,
  observationExpired,
  observationFromFuture,
  duplicateObservation,
  normalizationRejected,
  cardPresentationRejected,
  shutdownIncomplete
};
template <>
struct RawValues<DiagnosticReasonCode> {
  static constexpr RawValueTable<DiagnosticReasonCode, 32> table{
      {{{DiagnosticReasonCode::cancelled, "cancelled"},
        {DiagnosticReasonCode::unavailable, "unavailable"},
        {DiagnosticReasonCode::configurationMissing, "configurationMissing"},
        {DiagnosticReasonCode::configurationRejected, "configurationRejected"},
        {DiagnosticReasonCode::persistenceUnavailable, "persistenceUnavailable"},
        {DiagnosticReasonCode::secretCleanupPending, "secretCleanupPending"},
        {DiagnosticReasonCode::revisionMismatch, "revisionMismatch"},
        {DiagnosticReasonCode::selectionUnavailable, "selectionUnavailable"},
        {DiagnosticReasonCode::credentialReferenceUnavailable, "credentialReferenceUnavailable"},
        {DiagnosticReasonCode::nameResolutionFailed, "nameResolutionFailed"},
        {DiagnosticReasonCode::connectionRefused, "connectionRefused"},
        {DiagnosticReasonCode::timedOut, "timedOut"},
        {DiagnosticReasonCode::transportSecurityRejected, "transportSecurityRejected"},
        {DiagnosticReasonCode::routeReplaced, "routeReplaced"},
        {DiagnosticReasonCode::staleRoute, "staleRoute"},
        {DiagnosticReasonCode::staleGeneration, "staleGeneration"},
        {DiagnosticReasonCode::browserUnavailable, "browserUnavailable"},
        {DiagnosticReasonCode::navigationBlocked, "navigationBlocked"},
        {DiagnosticReasonCode::processTerminated, "processTerminated"},
        {DiagnosticReasonCode::sourceUnavailable, "sourceUnavailable"},
        {DiagnosticReasonCode::invalidTransition, "invalidTransition"},
        {DiagnosticReasonCode::envelopeMalformed, "envelopeMalformed"},
        {DiagnosticReasonCode::payloadTooLarge, "payloadTooLarge"},
        {DiagnosticReasonCode::schemaVersionUnsupported, "schemaVersionUnsupported"},
        {DiagnosticReasonCode::sequenceRejected, "sequenceRejected"},
        {DiagnosticReasonCode::parserRejected, "parserRejected"},
        {DiagnosticReasonCode::observationExpired, "observationExpired"},
        {DiagnosticReasonCode::observationFromFuture, "observationFromFuture"},
        {DiagnosticReasonCode::duplicateObservation, "duplicateObservation"},
        {DiagnosticReasonCode::normalizationRejected, "normalizationRejected"},
        {DiagnosticReasonCode::cardPresentationRejected, "cardPresentationRejected"},
        {DiagnosticReasonCode::shutdownIncomplete, "shutdownIncomplete"}}},
      "DiagnosticReasonCode"};
};

// How an event ended; rejected, failed and cancelled require a reason.
enum class DiagnosticOutcome { started, succeeded, rejected, failed, cancelled };
template <>
struct RawValues<DiagnosticOutcome> {
  static constexpr RawValueTable<DiagnosticOutcome, 5> table{{{{DiagnosticOutcome::started, "started"},
                                                               {DiagnosticOutcome::succeeded, "succeeded"},
                                                               {DiagnosticOutcome::rejected, "rejected"},
                                                               {DiagnosticOutcome::failed, "failed"},
                                                               {DiagnosticOutcome::cancelled, "cancelled"}}},
                                                             "DiagnosticOutcome"};
};

struct DiagnosticScope;

// What happened: a code of one module.
struct DiagnosticEventKind {
  std::variant<ApplicationDiagnosticCode, AccountDiagnosticCode, ProxyDiagnosticCode,
               BrowserSessionDiagnosticCode, APICaptureDiagnosticCode, ParserDiagnosticCode,
               RealtimeStoreDiagnosticCode>
      code;

  // The module of the code's enumeration.
  DiagnosticModule module() const;
  // The code's word ("created").
  std::string_view codeWord() const;
  // Whether an event of this kind may be reported in the scope (only the scope's case counts).
  bool accepts(const DiagnosticScope& scope) const;

  friend bool operator==(const DiagnosticEventKind&, const DiagnosticEventKind&) = default;
};

// Where an event happened.
struct DiagnosticScope {
  struct Account {
    AccountInstanceID accountInstanceID;
    friend bool operator==(const Account&, const Account&) = default;
  };
  struct Configuration {
    AccountInstanceID accountInstanceID;
    AccountConfigurationRevision configurationRevision;
    friend bool operator==(const Configuration&, const Configuration&) = default;
  };
  struct Session {
    AccountFeatureRoute route;
    friend bool operator==(const Session&, const Session&) = default;
  };
  struct Application {
    friend bool operator==(const Application&, const Application&) = default;
  };

  std::variant<Account, Configuration, Session, Application> value;

  static DiagnosticScope account(AccountInstanceID id) { return {Account{std::move(id)}}; }
  static DiagnosticScope configuration(AccountInstanceID id, AccountConfigurationRevision revision) {
    return {Configuration{std::move(id), revision}};
  }
  static DiagnosticScope session(AccountFeatureRoute route) { return {Session{std::move(route)}}; }
  static DiagnosticScope application() { return {Application{}}; }

  // "account", "configuration", "session", "application".
  std::string_view caseWord() const;

  friend bool operator==(const DiagnosticScope&, const DiagnosticScope&) = default;
};

// Whether the outcome requires a reason (rejected, failed, cancelled).
bool requiresReason(DiagnosticOutcome outcome);

}  // namespace orv::foundation
