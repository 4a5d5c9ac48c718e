#include "assistant/StrategyInstanceLifecycle.h"

#include <algorithm>
#include <limits>
#include <set>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace orv::assistant {

namespace {

using DomainError = StrategyInstanceDomainError;
using LifecycleError = StrategyInstanceLifecycleError;
using Phase = StrategyInstancePhase;
using Mutation = StrategyInstanceMutation;

std::uint64_t incremented(std::uint64_t value) {
  if (value == std::numeric_limits<std::uint64_t>::max()) throw DomainError(DomainError::VersionOverflow{});
  return value + 1;
}

void requireVersion(const StrategyInstanceSnapshot& snapshot, const StrategyInstanceVersion& expected) {
  if (expected.generation() != snapshot.generation() || expected.revision() != snapshot.revision()) {
    throw DomainError(
        DomainError::CasConflict{expected.generation(), expected.revision(), snapshot.generation(), snapshot.revision()});
  }
}

struct TransitionRule {
  bool allowed;
  Phase to;
  bool newGeneration;
};

TransitionRule transitionRule(Phase from, Mutation mutation) {
  switch (mutation) {
    case Mutation::completePreheat:
      return {from == Phase::preheating, Phase::active, false};
    case Mutation::pause:
      return {from == Phase::preheating || from == Phase::active || from == Phase::recovering, Phase::paused, false};
    case Mutation::beginPreheat:
      return {from == Phase::paused, Phase::preheating, true};
    case Mutation::beginRecovery:
      return {from == Phase::preheating || from == Phase::active || from == Phase::paused, Phase::recovering, true};
    case Mutation::completeRecovery:
      return {from == Phase::recovering, Phase::preheating, false};
    case Mutation::archive:
      return {from != Phase::archived, Phase::archived, false};
  }
  return {false, from, false};
}

const StrategyInstanceLifecycleRecord& requireCurrent(const std::optional<StrategyInstanceLifecycleRecord>& current,
                                                      const StrategyInstanceID& instanceID) {
  if (!current) throw LifecycleError(LifecycleError::InstanceNotFound{instanceID});
  if (current->instanceID() != instanceID) {
    throw LifecycleError(LifecycleError::RepositoryIdentityMismatch{instanceID, current->instanceID()});
  }
  return *current;
}

[[noreturn]] void coordinatorReleased() { throw boost::system::system_error(asio::error::operation_aborted); }

}  // namespace

// ---- State machine -------------------------------------------------------------------------------

StrategyInstanceSnapshot StrategyInstanceStateMachine::applying(StrategyInstanceMutation mutation,
                                                                const StrategyInstanceSnapshot& snapshot,
                                                                const StrategyInstanceVersion& expectedVersion) {
  requireVersion(snapshot, expectedVersion);
  if (snapshot.phase() == Phase::archived) throw DomainError(DomainError::ArchivedIsTerminal{});
  const TransitionRule rule = transitionRule(snapshot.phase(), mutation);
  if (!rule.allowed) throw DomainError(DomainError::InvalidTransition{snapshot.phase(), mutation});
  const std::uint64_t generation = rule.newGeneration ? incremented(snapshot.generation()) : snapshot.generation();
  const std::uint64_t revision = rule.newGeneration ? 1 : incremented(snapshot.revision());
  return StrategyInstanceSnapshot(snapshot.instanceID(), snapshot.scope(), generation, revision, rule.to,
                                  snapshot.definitionKind());
}

StrategyInstanceSnapshot StrategyInstanceFactory::makeImportedInstance(const StrategyInstanceJSONDocument& document,
                                                                       StrategyInstanceID instanceID,
                                                                       StrategyInstanceScope scope) {
  return StrategyInstanceSnapshot(std::move(instanceID), std::move(scope), 1, 1, Phase::preheating,
                                  document.definitionKind());
}

// ---- Lifecycle -----------------------------------------------------------------------------------

StrategyInstanceLifecycleRecord::StrategyInstanceLifecycleRecord(StrategyInstanceSnapshot snapshot,
                                                                 VersionedStrategyDefinition definition)
    : snapshot_(std::move(snapshot)), definition_(std::move(definition)) {
  if (snapshot_.definitionKind() != definition_.definitionKind()) {
    throw LifecycleError(LifecycleError::DefinitionKindMismatch{});
  }
}

const StrategyInstanceID& StrategyInstanceLifecycleCommand::instanceID() const {
  return std::visit([](const auto& c) -> const StrategyInstanceID& { return c.instanceID; }, value);
}

std::optional<StrategyInstanceVersion> StrategyInstanceLifecycleCommand::expectedVersion() const {
  return std::visit(
      [](const auto& c) -> std::optional<StrategyInstanceVersion> {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Create>) {
          return std::nullopt;
        } else {
          return c.expectedVersion;
        }
      },
      value);
}

StrategyInstanceLifecycleRecord StrategyInstanceLifecycle::applying(
    const StrategyInstanceLifecycleCommand& command, const std::optional<StrategyInstanceLifecycleRecord>& current) {
  using Command = StrategyInstanceLifecycleCommand;
  return std::visit(
      [&](const auto& c) -> StrategyInstanceLifecycleRecord {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Command::Create>) {
          if (current) throw LifecycleError(LifecycleError::InstanceAlreadyExists{c.instanceID});
          return StrategyInstanceLifecycleRecord(
              StrategyInstanceSnapshot(c.instanceID, c.scope, 1, 1, Phase::preheating, c.definition.definitionKind()),
              c.definition);
        } else if constexpr (std::is_same_v<C, Command::Edit>) {
          const StrategyInstanceLifecycleRecord& record = requireCurrent(current, c.instanceID);
          const StrategyInstanceSnapshot& snapshot = record.snapshot();
          requireVersion(snapshot, c.expectedVersion);
          if (snapshot.phase() == Phase::archived) throw DomainError(DomainError::ArchivedIsTerminal{});
          if (snapshot.phase() != Phase::preheating && snapshot.phase() != Phase::paused) {
            throw LifecycleError(LifecycleError::DefinitionEditNotAllowed{snapshot.phase()});
          }
          if (!(c.definition.contentVersion() > record.definition().contentVersion())) {
            throw LifecycleError(LifecycleError::DefinitionContentVersionDidNotAdvance{
                record.definition().contentVersion(), c.definition.contentVersion()});
          }
          const std::uint64_t generation = incremented(snapshot.generation());
          return StrategyInstanceLifecycleRecord(
              StrategyInstanceSnapshot(snapshot.instanceID(), snapshot.scope(), generation, 1, snapshot.phase(),
                                       c.definition.definitionKind()),
              c.definition);
        } else {
          const StrategyInstanceLifecycleRecord& record = requireCurrent(current, c.instanceID);
          return StrategyInstanceLifecycleRecord(
              StrategyInstanceStateMachine::applying(C::kMutation, record.snapshot(), c.expectedVersion),
              record.definition());
        }
      },
      command.value);
}

// ---- Coordinator ---------------------------------------------------------------------------------

StrategyInstanceLifecycleCoordinator::StrategyInstanceLifecycleCoordinator(
    asio::any_io_executor executor, std::shared_ptr<StrategyInstanceLifecycleRepository> repository)
    : Actor(std::move(executor)), repository_(std::move(repository)) {}

std::shared_ptr<StrategyInstanceLifecycleCoordinator> StrategyInstanceLifecycleCoordinator::create(
    asio::any_io_executor executor, std::shared_ptr<StrategyInstanceLifecycleRepository> repository) {
  return std::shared_ptr<Self>(new Self(std::move(executor), std::move(repository)));
}

std::shared_ptr<StrategyInstanceLifecycleRepository> StrategyInstanceLifecycleCoordinator::repositoryOf(
    const std::weak_ptr<Self>& owner) {
  const auto self = owner.lock();
  if (!self) coordinatorReleased();
  return self->repository_;
}

asio::awaitable<StrategyInstanceLifecycleRecord> StrategyInstanceLifecycleCoordinator::execute(
    StrategyInstanceLifecycleCommand command, kit::Instant at) {
  return onStrand(doExecute(weak_from_this(), std::move(command), at));
}

asio::awaitable<std::optional<StrategyInstanceLifecycleRecord>> StrategyInstanceLifecycleCoordinator::load(
    StrategyInstanceID instanceID) {
  return onStrand(doLoad(weak_from_this(), std::move(instanceID)));
}

asio::awaitable<std::vector<StrategyInstanceLifecycleRecord>> StrategyInstanceLifecycleCoordinator::list() {
  return onStrand(doList(weak_from_this()));
}

asio::awaitable<StrategyInstanceLifecycleRecord> StrategyInstanceLifecycleCoordinator::doExecute(
    std::weak_ptr<Self> owner, StrategyInstanceLifecycleCommand command, kit::Instant at) {
  const StrategyInstanceID instanceID = command.instanceID();
  if (std::holds_alternative<StrategyInstanceLifecycleCommand::Create>(command.value)) {
    StrategyInstanceLifecycleRecord computed = StrategyInstanceLifecycle::applying(command, std::nullopt);
    const auto repository = repositoryOf(owner);
    StrategyInstanceLifecycleRecord stored = co_await repository->insert(computed, at);
    repositoryOf(owner);
    if (stored != computed) throw LifecycleError(LifecycleError::PersistedRecordMismatch{instanceID});
    co_return stored;
  }

  auto repository = repositoryOf(owner);
  std::optional<StrategyInstanceLifecycleRecord> loaded = co_await repository->load(instanceID);
  // Anything may have happened during the load: what follows works on the loaded record alone, and
  // the compare-and-swap below refuses it if it is no longer the stored one.
  repository = repositoryOf(owner);
  if (!loaded) throw LifecycleError(LifecycleError::InstanceNotFound{instanceID});
  StrategyInstanceLifecycleRecord computed = StrategyInstanceLifecycle::applying(command, loaded);
  const std::optional<StrategyInstanceVersion> expected = command.expectedVersion();
  if (!expected) throw LifecycleError(LifecycleError::MissingExpectedVersion{});
  StrategyInstanceLifecycleRecord stored = co_await repository->compareAndSwap(instanceID, *expected, computed, at);
  repositoryOf(owner);
  if (stored != computed) throw LifecycleError(LifecycleError::PersistedRecordMismatch{instanceID});
  co_return stored;
}

asio::awaitable<std::optional<StrategyInstanceLifecycleRecord>> StrategyInstanceLifecycleCoordinator::doLoad(
    std::weak_ptr<Self> owner, StrategyInstanceID instanceID) {
  const auto repository = repositoryOf(owner);
  auto loaded = co_await repository->load(std::move(instanceID));
  repositoryOf(owner);
  co_return loaded;
}

asio::awaitable<std::vector<StrategyInstanceLifecycleRecord>> StrategyInstanceLifecycleCoordinator::doList(
    std::weak_ptr<Self> owner) {
  const auto repository = repositoryOf(owner);
  std::vector<StrategyInstanceLifecycleRecord> records = co_await repository->loadAll();
  repositoryOf(owner);
  std::set<std::string> seen;
  for (const auto& record : records) {
    if (!seen.insert(record.instanceID().rawValue()).second) {
      throw LifecycleError(LifecycleError::DuplicateLifecycleRecord{record.instanceID()});
    }
  }
  // Identifiers are distinct here, so the order is total.
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    return a.instanceID().rawValue() < b.instanceID().rawValue();
  });
  co_return records;
}

}  // namespace orv::assistant
