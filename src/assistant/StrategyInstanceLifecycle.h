#pragma once

// The life of a strategy instance: the phase state machine under a compare-and-swap on the two-part
// version, the factory of an instance imported from a definition document, the lifecycle record (a
// snapshot and the versioned definition it runs), the commands against it and the pure rules that
// compute the next record, and the coordinator that loads, applies and stores them through a
// repository the application supplies.
//
// Unwired: nothing in the program makes a coordinator yet; it is built and tested by itself.

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "assistant/StrategyInstanceValues.h"
#include "foundation/CaseError.h"
#include "kit/Actor.h"
#include "kit/Instant.h"

namespace orv::assistant {

// ---- State machine -------------------------------------------------------------------------------

struct StrategyInstanceStateMachine {
  // The snapshot after `mutation`, checked in this order: casConflict(expected, actual) unless the
  // snapshot has exactly the expected version; archivedIsTerminal for an archived snapshot;
  // invalidTransition(phase, mutation) for a pair the table does not allow; versionOverflow when the
  // part that grows is at 2^64−1. completePreheat, pause, completeRecovery and archive raise the
  // revision; beginPreheat and beginRecovery start a new generation at revision 1.
  //
  //   from \ to    completePreheat pause   beginPreheat beginRecovery completeRecovery archive
  //   preheating   active          paused  —            recovering    —                archived
  //   active       —               paused  —            recovering    —                archived
  //   paused       —               —       preheating   recovering    —                archived
  //   recovering   —               paused  —            —             preheating       archived
  static StrategyInstanceSnapshot applying(StrategyInstanceMutation mutation, const StrategyInstanceSnapshot& snapshot,
                                           const StrategyInstanceVersion& expectedVersion);
};

struct StrategyInstanceFactory {
  // The first snapshot of an instance made from an imported document: preheating at (1, 1).
  static StrategyInstanceSnapshot makeImportedInstance(const StrategyInstanceJSONDocument& document,
                                                       StrategyInstanceID instanceID, StrategyInstanceScope scope);
};

// ---- Lifecycle records and commands ---------------------------------------------------------------

namespace lifecycle_case {
using foundation::error_case::Plain;
using foundation::error_case::Value;
struct DefinitionContentVersionDidNotAdvance {
  static constexpr std::string_view kCode = "definitionContentVersionDidNotAdvance";
  StrategyDefinitionContentVersion current;
  StrategyDefinitionContentVersion replacement;
  friend bool operator==(const DefinitionContentVersionDidNotAdvance&,
                         const DefinitionContentVersionDidNotAdvance&) = default;
};
struct RepositoryIdentityMismatch {
  static constexpr std::string_view kCode = "repositoryIdentityMismatch";
  StrategyInstanceID expected;
  StrategyInstanceID actual;
  friend bool operator==(const RepositoryIdentityMismatch&, const RepositoryIdentityMismatch&) = default;
};
}  // namespace lifecycle_case

// The refusals of the lifecycle; no texts, equality by case and payload.
struct StrategyInstanceLifecycleError
    : foundation::CaseError<lifecycle_case::Value<"instanceAlreadyExists", StrategyInstanceID>,
                            lifecycle_case::Value<"instanceNotFound", StrategyInstanceID>,
                            lifecycle_case::Value<"definitionEditNotAllowed", StrategyInstancePhase>,
                            lifecycle_case::DefinitionContentVersionDidNotAdvance,
                            lifecycle_case::RepositoryIdentityMismatch,
                            lifecycle_case::Value<"persistedRecordMismatch", StrategyInstanceID>,
                            lifecycle_case::Value<"duplicateLifecycleRecord", StrategyInstanceID>,
                            lifecycle_case::Plain<"definitionKindMismatch">,
                            lifecycle_case::Plain<"missingExpectedVersion">> {
  using CaseError::CaseError;

  using InstanceAlreadyExists = lifecycle_case::Value<"instanceAlreadyExists", StrategyInstanceID>;
  using InstanceNotFound = lifecycle_case::Value<"instanceNotFound", StrategyInstanceID>;
  using DefinitionEditNotAllowed = lifecycle_case::Value<"definitionEditNotAllowed", StrategyInstancePhase>;
  using DefinitionContentVersionDidNotAdvance = lifecycle_case::DefinitionContentVersionDidNotAdvance;
  using RepositoryIdentityMismatch = lifecycle_case::RepositoryIdentityMismatch;
  using PersistedRecordMismatch = lifecycle_case::Value<"persistedRecordMismatch", StrategyInstanceID>;
  using DuplicateLifecycleRecord = lifecycle_case::Value<"duplicateLifecycleRecord", StrategyInstanceID>;
  using DefinitionKindMismatch = lifecycle_case::Plain<"definitionKindMismatch">;
  using MissingExpectedVersion = lifecycle_case::Plain<"missingExpectedVersion">;
};

// One stored instance: its snapshot and the definition it runs, of the same definition kind.
class StrategyInstanceLifecycleRecord {
 public:
  // definitionKindMismatch when the snapshot's and the definition's kinds differ.
  StrategyInstanceLifecycleRecord(StrategyInstanceSnapshot snapshot, VersionedStrategyDefinition definition);

  const StrategyInstanceSnapshot& snapshot() const noexcept { return snapshot_; }
  const VersionedStrategyDefinition& definition() const noexcept { return definition_; }
  const StrategyInstanceID& instanceID() const noexcept { return snapshot_.instanceID(); }
  const StrategyInstanceScope& scope() const noexcept { return snapshot_.scope(); }
  StrategyInstanceVersion version() const { return snapshot_.version(); }
  StrategyInstancePhase phase() const noexcept { return snapshot_.phase(); }

  friend bool operator==(const StrategyInstanceLifecycleRecord&, const StrategyInstanceLifecycleRecord&) = default;

 private:
  StrategyInstanceSnapshot snapshot_;
  VersionedStrategyDefinition definition_;
};

namespace lifecycle_command {
// A command that moves the phase through one mutation of the state machine.
template <StrategyInstanceMutation M>
struct PhaseChange {
  static constexpr StrategyInstanceMutation kMutation = M;
  StrategyInstanceID instanceID;
  StrategyInstanceVersion expectedVersion;
  friend bool operator==(const PhaseChange&, const PhaseChange&) = default;
};
}  // namespace lifecycle_command

// What a user or the workflow asks of an instance.
struct StrategyInstanceLifecycleCommand {
  struct Create {
    StrategyInstanceID instanceID;
    StrategyInstanceScope scope;
    VersionedStrategyDefinition definition;
    friend bool operator==(const Create&, const Create&) = default;
  };
  // Replaces the definition of a preheating or paused instance; a new generation at revision 1.
  struct Edit {
    StrategyInstanceID instanceID;
    StrategyInstanceVersion expectedVersion;
    VersionedStrategyDefinition definition;
    friend bool operator==(const Edit&, const Edit&) = default;
  };
  using Enable = lifecycle_command::PhaseChange<StrategyInstanceMutation::completePreheat>;
  using Disable = lifecycle_command::PhaseChange<StrategyInstanceMutation::pause>;
  using Resume = lifecycle_command::PhaseChange<StrategyInstanceMutation::beginPreheat>;
  using BeginRecovery = lifecycle_command::PhaseChange<StrategyInstanceMutation::beginRecovery>;
  using CompleteRecovery = lifecycle_command::PhaseChange<StrategyInstanceMutation::completeRecovery>;
  using Archive = lifecycle_command::PhaseChange<StrategyInstanceMutation::archive>;

  std::variant<Create, Edit, Enable, Disable, Resume, BeginRecovery, CompleteRecovery, Archive> value;

  const StrategyInstanceID& instanceID() const;
  // Absent for create only.
  std::optional<StrategyInstanceVersion> expectedVersion() const;

  friend bool operator==(const StrategyInstanceLifecycleCommand&, const StrategyInstanceLifecycleCommand&) = default;
};

struct StrategyInstanceLifecycle {
  // The record after `command`. Phase commands check, in order: a current record (instanceNotFound),
  // of the command's instance (repositoryIdentityMismatch), then the state machine's checks. Edit
  // checks: present, same identity, version (casConflict), archived (archivedIsTerminal), phase
  // preheating or paused (definitionEditNotAllowed), a strictly greater content version
  // (definitionContentVersionDidNotAdvance), generation overflow (versionOverflow), definition kind.
  // Create: instanceAlreadyExists when a record is present, else preheating at (1, 1).
  static StrategyInstanceLifecycleRecord applying(const StrategyInstanceLifecycleCommand& command,
                                                  const std::optional<StrategyInstanceLifecycleRecord>& current);
};

// ---- Storage and coordinator -----------------------------------------------------------------------

// The store of lifecycle records, supplied by the application; errors it throws pass through the
// coordinator unchanged. Each operation returns what it stored.
class StrategyInstanceLifecycleRepository {
 public:
  virtual ~StrategyInstanceLifecycleRepository() = default;
  virtual asio::awaitable<StrategyInstanceLifecycleRecord> insert(StrategyInstanceLifecycleRecord record,
                                                                  kit::Instant at) = 0;
  virtual asio::awaitable<std::optional<StrategyInstanceLifecycleRecord>> load(StrategyInstanceID instanceID) = 0;
  virtual asio::awaitable<std::vector<StrategyInstanceLifecycleRecord>> loadAll() = 0;
  // Replaces the instance's record of `expectedVersion` (the version the replacement was computed from).
  virtual asio::awaitable<StrategyInstanceLifecycleRecord> compareAndSwap(StrategyInstanceID instanceID,
                                                                          StrategyInstanceVersion expectedVersion,
                                                                          StrategyInstanceLifecycleRecord replacement,
                                                                          kit::Instant at) = 0;
};

// A serial actor over the repository. Every repository call is a suspension point at which another
// operation may run: the coordinator takes no lock across a command, and keeping two commands on one
// instance apart rests on the repository's compare-and-swap. An operation holds the coordinator only
// weakly: one that finds it released after an await ends with operation_aborted.
class StrategyInstanceLifecycleCoordinator final
    : public kit::Actor,
      public std::enable_shared_from_this<StrategyInstanceLifecycleCoordinator> {
 public:
  static std::shared_ptr<StrategyInstanceLifecycleCoordinator> create(
      asio::any_io_executor executor, std::shared_ptr<StrategyInstanceLifecycleRepository> repository);

  // Create: the computed record inserted. Other commands: load (instanceNotFound when absent),
  // compute, compare-and-swap against the command's expected version. persistedRecordMismatch when
  // the repository answers with another record than the computed one (it has stored something then).
  asio::awaitable<StrategyInstanceLifecycleRecord> execute(StrategyInstanceLifecycleCommand command, kit::Instant at);
  // The repository's answer, unchanged.
  asio::awaitable<std::optional<StrategyInstanceLifecycleRecord>> load(StrategyInstanceID instanceID);
  // Every record, sorted by identifier text; duplicateLifecycleRecord for the first identifier seen twice.
  asio::awaitable<std::vector<StrategyInstanceLifecycleRecord>> list();

 private:
  using Self = StrategyInstanceLifecycleCoordinator;
  StrategyInstanceLifecycleCoordinator(asio::any_io_executor executor,
                                       std::shared_ptr<StrategyInstanceLifecycleRepository> repository);

  // The repository of a coordinator still held; operation_aborted once it is released.
  static std::shared_ptr<StrategyInstanceLifecycleRepository> repositoryOf(const std::weak_ptr<Self>& owner);
  static asio::awaitable<StrategyInstanceLifecycleRecord> doExecute(std::weak_ptr<Self> owner,
                                                                    StrategyInstanceLifecycleCommand command,
                                                                    kit::Instant at);
  static asio::awaitable<std::optional<StrategyInstanceLifecycleRecord>> doLoad(std::weak_ptr<Self> owner,
                                                                                StrategyInstanceID instanceID);
  static asio::awaitable<std::vector<StrategyInstanceLifecycleRecord>> doList(std::weak_ptr<Self> owner);

  const std::shared_ptr<StrategyInstanceLifecycleRepository> repository_;
};

}  // namespace orv::assistant
