#include "assistant/StrategyPlanDomain.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "assistant/AuthoritativeDistribution.h"
#include "assistant/DistributionSizing.h"
#include "kit/Crypto.h"
#include "kit/Text.h"

namespace orv::assistant {

namespace {

using DomainError = StrategyInstanceDomainError;
using foundation::OverviewAllocation;

std::optional<std::uint64_t> planPeriodNumber(std::string_view text) {
  if (!kit::text::isAsciiDigits(text)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The identity of an allocation within a draft: account instance, product, board and the item key
// (already trimmed) in NFC and lower case.
std::string allocationIdentityKey(const OverviewAllocation& allocation, std::string_view trimmedItemKey) {
  std::string key = allocation.accountInstanceID.rawValue();
  key += '|';
  key += foundation::toString(allocation.lotteryProduct);
  key += '|';
  key += foundation::toString(allocation.gameplay);
  key += '|';
  key += kit::text::toLower(kit::text::toNfc(trimmedItemKey));
  return key;
}

void appendFrame(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

[[noreturn]] void planningCoordinatorReleased() { throw boost::system::system_error(asio::error::operation_aborted); }

}  // namespace

// ---- Canonical forms -----------------------------------------------------------------------------

std::string canonicalStrategyDecimal(const kit::Decimal& value) { return value.normalized().toString(); }

std::string canonicalStrategyDecimal(const std::optional<kit::Decimal>& value) {
  return value ? canonicalStrategyDecimal(*value) : std::string();
}

bool isExactPositiveStrategyDecimal(const kit::Decimal& value) {
  if (!(value > kit::Decimal::zero())) return false;
  const std::string text = canonicalStrategyDecimal(value);
  if (kit::text::asciiLower(text) == "nan") return false;
  const auto parsed = kit::Decimal::parse(text);
  return parsed && *parsed == value;
}

std::string canonicalStrategyName(std::string_view name) {
  return kit::text::toLower(kit::text::toNfc(kit::text::trim(name)));
}

bool isStrategyPeriod(std::string_view text) {
  return text.size() >= 5 && text.size() <= 12 && kit::text::isAsciiDigits(text);
}

std::string canonicalStrategyScope(const StrategyInstanceScope& scope) {
  if (const auto* account = scope.accountInstanceID()) return "account:" + account->rawValue();
  return "global";
}

std::vector<std::string> strategyAllocationSortKey(const OverviewAllocation& allocation) {
  return {allocation.accountInstanceID.rawValue(),
          std::string(foundation::toString(allocation.lotteryProduct)),
          std::string(foundation::toString(allocation.gameplay)),
          allocation.itemKey,
          canonicalStrategyDecimal(allocation.realAmount),
          canonicalStrategyDecimal(allocation.odds),
          std::to_string(allocation.version)};
}

// ---- History proof -------------------------------------------------------------------------------

StrategyStableHistoryProof::StrategyStableHistoryProof(const WorkflowStableHistorySnapshot& snapshot)
    : generation_(snapshot.generation()),
      revision_(snapshot.revision()),
      latestCompletedPeriod_(snapshot.latestCompletedPeriod()),
      recordCount_(snapshot.recordCount()),
      contentDigest_(snapshot.contentDigest()) {}

WorkflowStableHistorySnapshot StrategyStableHistoryProof::snapshot() const {
  return WorkflowStableHistorySnapshot(generation_, revision_, latestCompletedPeriod_, recordCount_, contentDigest_);
}

kit::json::Value toJson(const StrategyStableHistoryProof& value) {
  return kit::json::ObjectWriter()
      .field("generation", value.generation())
      .field("revision", value.revision())
      .field("latestCompletedPeriod", value.latestCompletedPeriod())
      .field("recordCount", value.recordCount())
      .field("contentDigest", value.contentDigest())
      .take();
}

StrategyStableHistoryProof fromJson(const kit::json::Value& value, kit::json::Tag<StrategyStableHistoryProof>) {
  const kit::json::ObjectReader r(value);
  const auto generation = r.required<std::uint64_t>("generation");
  const auto revision = r.required<std::uint64_t>("revision");
  const auto period = r.required<std::string>("latestCompletedPeriod");
  const auto recordCount = r.required<std::int64_t>("recordCount");
  const auto digest = r.required<std::string>("contentDigest");
  try {
    return StrategyStableHistoryProof(WorkflowStableHistorySnapshot(generation, revision, period, recordCount, digest));
  } catch (const OrvaneAssistantWorkflowError&) {
    throw DomainError(DomainError::StaleHistoryProof{});
  }
}

// ---- Drafts --------------------------------------------------------------------------------------

StrategyCustomPlanDraft::StrategyCustomPlanDraft(const WorkflowStableHistorySnapshot& history,
                                                 std::string_view targetPeriod,
                                                 std::vector<OverviewAllocation> allocations)
    : historyProof_(history), targetPeriod_(kit::text::trim(targetPeriod)) {
  const auto latest = planPeriodNumber(history.latestCompletedPeriod());
  const auto target = planPeriodNumber(targetPeriod_);
  if (!isStrategyPeriod(targetPeriod_) || !latest || !target || !(*latest < *target)) {
    throw DomainError(DomainError::InvalidTargetPeriod{targetPeriod_});
  }
  allocations_ = normalizeAndSortAllocations(std::move(allocations), targetPeriod_);
}

std::vector<OverviewAllocation> StrategyCustomPlanDraft::normalizeAndSortAllocations(
    std::vector<OverviewAllocation> allocations, std::string_view targetPeriod) {
  if (allocations.empty()) throw DomainError(DomainError::InvalidAllocation{});
  const auto refuse = [] { return DomainError(DomainError::InvalidAllocation{}); };
  std::set<std::string> identities;
  std::vector<std::pair<std::vector<std::string>, OverviewAllocation>> keyed;
  keyed.reserve(allocations.size());
  for (OverviewAllocation& allocation : allocations) {
    std::string account = kit::text::trim(allocation.account);
    if (account.empty()) throw refuse();
    std::string period = kit::text::trim(allocation.period);
    if (period != targetPeriod) throw refuse();
    std::string itemKey = kit::text::trim(allocation.itemKey);
    if (itemKey.empty()) throw refuse();
    if (!isExactPositiveStrategyDecimal(allocation.realAmount)) throw refuse();
    if (allocation.version < 0) throw refuse();
    if (allocation.suggestedVirtualAmount && *allocation.suggestedVirtualAmount <= 0) throw refuse();
    if (allocation.odds && !isExactPositiveStrategyDecimal(*allocation.odds)) throw refuse();
    if (!identities.insert(allocationIdentityKey(allocation, itemKey)).second) {
      throw DomainError(DomainError::DuplicateAllocation{});
    }
    allocation.account = std::move(account);
    allocation.period = std::move(period);
    allocation.itemKey = std::move(itemKey);
    allocation.oddsText = kit::text::trim(allocation.oddsText);
    std::vector<std::string> key = strategyAllocationSortKey(allocation);
    for (std::string& element : key) element = kit::text::toNfc(element);
    keyed.emplace_back(std::move(key), std::move(allocation));
  }
  // Texts in NFC compare by code point as their UTF-8 bytes do. No two keys are equal (equal first
  // four elements would be one identity), so the order is total.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<OverviewAllocation> sorted;
  sorted.reserve(keyed.size());
  for (auto& entry : keyed) sorted.push_back(std::move(entry.second));
  return sorted;
}

kit::json::Value toJson(const StrategyCustomPlanDraft& draft) {
  kit::json::Array allocations;
  for (const auto& allocation : draft.allocations()) allocations.push_back(foundation::toJson(allocation));
  return kit::json::ObjectWriter()
      .field("historyProof", draft.historyProof())
      .field("targetPeriod", draft.targetPeriod())
      .field("allocations", kit::json::Value::array(std::move(allocations)))
      .take();
}

StrategyCustomPlanDraft fromJson(const kit::json::Value& value, kit::json::Tag<StrategyCustomPlanDraft>) {
  const kit::json::ObjectReader r(value);
  const auto proof = r.required<StrategyStableHistoryProof>("historyProof");
  const auto target = r.required<std::string>("targetPeriod");
  auto allocations = r.required<std::vector<OverviewAllocation>>("allocations");
  return StrategyCustomPlanDraft(proof.snapshot(), target, std::move(allocations));
}

// ---- Decisions -----------------------------------------------------------------------------------

std::string strategyDecisionFramedText(const StrategyInstanceID& instanceID, const StrategyInstanceScope& scope,
                                       std::uint64_t generation, std::uint64_t revision,
                                       const StrategyStableHistoryProof& historyProof, std::string_view targetPeriod,
                                       const std::vector<OverviewAllocation>& allocations) {
  std::string framed;
  appendFrame(framed, kStrategyDecisionDomainTag);
  appendFrame(framed, instanceID.rawValue());
  appendFrame(framed, canonicalStrategyScope(scope));
  appendFrame(framed, std::to_string(generation));
  appendFrame(framed, std::to_string(revision));
  appendFrame(framed, std::to_string(historyProof.generation()));
  appendFrame(framed, std::to_string(historyProof.revision()));
  appendFrame(framed, historyProof.latestCompletedPeriod());
  appendFrame(framed, std::to_string(historyProof.recordCount()));
  appendFrame(framed, historyProof.contentDigest());
  appendFrame(framed, targetPeriod);
  for (const OverviewAllocation& allocation : allocations) {
    appendFrame(framed, allocation.accountInstanceID.rawValue());
    appendFrame(framed, allocation.account);
    appendFrame(framed, allocation.period);
    appendFrame(framed, foundation::toString(allocation.lotteryProduct));
    appendFrame(framed, foundation::toString(allocation.gameplay));
    appendFrame(framed, allocation.itemKey);
    appendFrame(framed, canonicalStrategyDecimal(allocation.realAmount));
    appendFrame(framed, allocation.suggestedVirtualAmount ? std::to_string(*allocation.suggestedVirtualAmount) : "");
    appendFrame(framed, canonicalStrategyDecimal(allocation.odds));
    appendFrame(framed, allocation.oddsText);
    appendFrame(framed, std::to_string(allocation.version));
  }
  return framed;
}

StrategyPlanDecisionID strategyDecisionID(const StrategyInstanceID& instanceID, const StrategyInstanceScope& scope,
                                          std::uint64_t generation, std::uint64_t revision,
                                          const StrategyStableHistoryProof& historyProof, std::string_view targetPeriod,
                                          const std::vector<OverviewAllocation>& allocations) {
  const std::string framed =
      strategyDecisionFramedText(instanceID, scope, generation, revision, historyProof, targetPeriod, allocations);
  return StrategyPlanDecisionID{"decision_" + kit::crypto::sha256Hex(framed)};
}

WorkflowStrategyDecisionSnapshot ImmutableStrategyPlanDecision::workflowSnapshot() const {
  return WorkflowStrategyDecisionSnapshot(strategyInstanceID, scope, strategyGeneration, strategyRevision,
                                          StrategyInstancePhase::active, historyProof.generation(),
                                          historyProof.revision(), historyProof.recordCount(),
                                          historyProof.contentDigest(), historyProof.latestCompletedPeriod(),
                                          targetPeriod, allocations);
}

WorkflowStrategyDecisionSnapshot PersistedStrategyPlanHandle::presentationSnapshot() const {
  return decision_.workflowSnapshot();
}

kit::json::Value toJson(const ImmutableStrategyPlanDecision& value) {
  kit::json::Array allocations;
  for (const auto& allocation : value.allocations) allocations.push_back(foundation::toJson(allocation));
  return kit::json::ObjectWriter()
      .field("decisionID", value.decisionID)
      .field("strategyInstanceID", value.strategyInstanceID)
      .field("scope", value.scope)
      .field("strategyGeneration", value.strategyGeneration)
      .field("strategyRevision", value.strategyRevision)
      .field("historyProof", value.historyProof)
      .field("targetPeriod", value.targetPeriod)
      .field("allocations", kit::json::Value::array(std::move(allocations)))
      .take();
}

ImmutableStrategyPlanDecision fromJson(const kit::json::Value& value,
                                       kit::json::Tag<ImmutableStrategyPlanDecision>) {
  const kit::json::ObjectReader r(value);
  ImmutableStrategyPlanDecision decision{r.required<StrategyPlanDecisionID>("decisionID"),
                                         r.required<StrategyInstanceID>("strategyInstanceID"),
                                         r.required<StrategyInstanceScope>("scope"),
                                         r.required<std::uint64_t>("strategyGeneration"),
                                         r.required<std::uint64_t>("strategyRevision"),
                                         r.required<StrategyStableHistoryProof>("historyProof"),
                                         r.required<std::string>("targetPeriod"),
                                         r.required<std::vector<OverviewAllocation>>("allocations")};
  (void)StrategyInstanceVersion(decision.strategyGeneration, decision.strategyRevision);

  // Stored only in canonical form: the draft of these values must reproduce them exactly.
  const StrategyCustomPlanDraft draft(decision.historyProof.snapshot(), decision.targetPeriod, decision.allocations);
  if (draft.historyProof() != decision.historyProof || draft.targetPeriod() != decision.targetPeriod ||
      draft.allocations() != decision.allocations) {
    throw DomainError(DomainError::InvalidAllocation{});
  }

  std::set<foundation::AccountInstanceID> accounts;
  for (const auto& allocation : decision.allocations) accounts.insert(allocation.accountInstanceID);
  const auto* scoped = decision.scope.accountInstanceID();
  if (scoped ? (accounts.size() != 1 || *accounts.begin() != *scoped) : accounts.empty()) {
    throw DomainError(DomainError::DecisionScopeMismatch{});
  }

  const StrategyPlanDecisionID derived =
      strategyDecisionID(decision.strategyInstanceID, decision.scope, decision.strategyGeneration,
                         decision.strategyRevision, decision.historyProof, decision.targetPeriod, decision.allocations);
  if (derived != decision.decisionID) throw DomainError(DomainError::DecisionDigestMismatch{});
  return decision;
}

// ---- Generator -----------------------------------------------------------------------------------

ImmutableStrategyPlanDecision StrategyCustomPlanGenerator::generate(
    const StrategyInstanceSnapshot& instance, const WorkflowStableHistorySnapshot& history,
    const StrategyCustomPlanDraft& draft, const std::vector<foundation::AccountConfiguration>& expectedAccounts,
    foundation::ActualShare::RoundingUnit rounding) {
  (void)history;  // the decision rests on the draft's proof
  if (instance.definitionKind() != StrategyDefinitionKind::customPlan ||
      instance.phase() != StrategyInstancePhase::active) {
    throw DomainError(DomainError::InstanceNotActive{instance.phase()});
  }

  std::map<foundation::AccountInstanceID, const foundation::AccountConfiguration*> byInstance;
  for (const auto& configuration : expectedAccounts) {
    if (byInstance.contains(configuration.instanceID)) throw DomainError(DomainError::InvalidExpectedAccountSet{});
    if (configuration.archived || configuration.distributionDisabled) {
      throw DomainError(DomainError::IneligibleAccount{configuration.instanceID});
    }
    (void)foundation::ActualShare::make(configuration.actualShare, configuration.name);
    byInstance.emplace(configuration.instanceID, &configuration);
  }
  if (byInstance.empty()) throw DomainError(DomainError::InvalidExpectedAccountSet{});
  if (const auto* scoped = instance.scope().accountInstanceID()) {
    if (byInstance.size() != 1 || byInstance.begin()->first != *scoped) {
      throw DomainError(DomainError::ScopeAccountSetMismatch{});
    }
  }

  std::set<foundation::AccountInstanceID> named;
  for (const auto& allocation : draft.allocations()) named.insert(allocation.accountInstanceID);
  const bool sameSet = named.size() == byInstance.size() &&
                       std::equal(named.begin(), named.end(), byInstance.begin(),
                                  [](const auto& id, const auto& entry) { return id == entry.first; });
  if (!sameSet) throw DomainError(DomainError::AllocationAccountSetMismatch{});

  for (const auto& allocation : draft.allocations()) {
    const foundation::AccountConfiguration& configuration = *byInstance.at(allocation.accountInstanceID);
    if (canonicalStrategyName(configuration.name) != canonicalStrategyName(allocation.account)) {
      throw DomainError(DomainError::AllocationIdentityMismatch{allocation.accountInstanceID});
    }
  }

  // Only proves that the decision can be split into bet plans; the plans are not kept.
  (void)DistributionPlanBuilder::build(draft.allocations(), expectedAccounts, std::nullopt,
                                       DistributionSingleLimits::none(), rounding);

  return ImmutableStrategyPlanDecision{
      strategyDecisionID(instance.instanceID(), instance.scope(), instance.generation(), instance.revision(),
                         draft.historyProof(), draft.targetPeriod(), draft.allocations()),
      instance.instanceID(),
      instance.scope(),
      instance.generation(),
      instance.revision(),
      draft.historyProof(),
      draft.targetPeriod(),
      draft.allocations()};
}

// ---- Planning coordinator ------------------------------------------------------------------------

StrategyPlanningCoordinator::StrategyPlanningCoordinator(asio::any_io_executor executor,
                                                         std::shared_ptr<StrategyPlanningRepository> repository)
    : Actor(std::move(executor)), repository_(std::move(repository)) {}

std::shared_ptr<StrategyPlanningCoordinator> StrategyPlanningCoordinator::create(
    asio::any_io_executor executor, std::shared_ptr<StrategyPlanningRepository> repository) {
  return std::shared_ptr<Self>(new Self(std::move(executor), std::move(repository)));
}

std::shared_ptr<StrategyPlanningRepository> StrategyPlanningCoordinator::repositoryOf(const std::weak_ptr<Self>& owner) {
  const auto self = owner.lock();
  if (!self) planningCoordinatorReleased();
  return self->repository_;
}

asio::awaitable<PersistedStrategyPlanHandle> StrategyPlanningCoordinator::prepareDecision(
    StrategyInstanceID instanceID, WorkflowStableHistorySnapshot history, StrategyCustomPlanDraft draft,
    std::vector<foundation::AccountConfiguration> accounts) {
  return onStrand(
      doPrepare(weak_from_this(), std::move(instanceID), std::move(history), std::move(draft), std::move(accounts)));
}

asio::awaitable<void> StrategyPlanningCoordinator::completeLock(PersistedStrategyPlanHandle handle) {
  return onStrand(doCompleteLock(weak_from_this(), handle.decisionID()));
}

asio::awaitable<StrategyPlanningStartupSnapshot> StrategyPlanningCoordinator::recoverForStartup() {
  return onStrand(doRecover(weak_from_this()));
}

asio::awaitable<PersistedStrategyPlanHandle> StrategyPlanningCoordinator::doPrepare(
    std::weak_ptr<Self> owner, StrategyInstanceID instanceID, WorkflowStableHistorySnapshot history,
    StrategyCustomPlanDraft draft, std::vector<foundation::AccountConfiguration> accounts) {
  auto repository = repositoryOf(owner);
  const std::optional<StrategyInstanceSnapshot> instance = co_await repository->loadInstance(instanceID);
  repository = repositoryOf(owner);
  if (!instance) throw StrategyPlanningError(StrategyPlanningError::InstanceNotFound{instanceID});

  std::set<foundation::AccountInstanceID> seen;
  for (const auto& account : accounts) {
    if (!seen.insert(account.instanceID).second) throw DomainError(DomainError::InvalidExpectedAccountSet{});
  }
  if (accounts.empty()) throw DomainError(DomainError::InvalidExpectedAccountSet{});
  std::vector<foundation::AccountConfiguration> expected;
  if (const auto* scoped = instance->scope().accountInstanceID()) {
    for (const auto& account : accounts) {
      if (account.instanceID == *scoped) expected.push_back(account);
    }
    if (expected.size() != 1) throw DomainError(DomainError::ScopeAccountSetMismatch{});
  } else {
    expected = accounts;
  }

  const ImmutableStrategyPlanDecision decision = StrategyCustomPlanGenerator::generate(
      *instance, history, draft, expected, foundation::ActualShare::RoundingUnit::ceilPlusOne);

  const ImmutableStrategyPlanDecision persisted = co_await repository->persistDecision(decision);
  repository = repositoryOf(owner);
  if (persisted != decision) {
    throw StrategyPlanningError(StrategyPlanningError::PersistedDecisionMismatch{decision.decisionID});
  }

  // The instance may have changed while the decision was stored: lock only against the state it was
  // made from.
  const std::optional<StrategyInstanceSnapshot> current = co_await repository->loadInstance(instanceID);
  repository = repositoryOf(owner);
  const bool unchanged = current && current->instanceID() == instance->instanceID() &&
                         current->scope() == instance->scope() && current->generation() == instance->generation() &&
                         current->revision() == instance->revision() &&
                         current->phase() == StrategyInstancePhase::active &&
                         current->definitionKind() == StrategyDefinitionKind::customPlan;
  if (!unchanged) throw StrategyPlanningError(StrategyPlanningError::InstanceChangedDuringPlanning{instanceID});

  const StrategyInstanceVersion version(persisted.strategyGeneration, persisted.strategyRevision);
  const ImmutableStrategyPlanDecision locked =
      co_await repository->beginLock(persisted.decisionID, persisted.strategyInstanceID, version);
  repositoryOf(owner);
  if (locked != persisted) {
    throw StrategyPlanningError(StrategyPlanningError::PersistedDecisionMismatch{persisted.decisionID});
  }
  co_return PersistedStrategyPlanHandle::make(locked);
}

asio::awaitable<void> StrategyPlanningCoordinator::doCompleteLock(std::weak_ptr<Self> owner,
                                                                  StrategyPlanDecisionID decisionID) {
  const auto repository = repositoryOf(owner);
  co_await repository->completeLock(std::move(decisionID));
  repositoryOf(owner);
}

asio::awaitable<StrategyPlanningStartupSnapshot> StrategyPlanningCoordinator::doRecover(std::weak_ptr<Self> owner) {
  const auto repository = repositoryOf(owner);
  StrategyPlanningStartupSnapshot snapshot = co_await repository->loadStartupSnapshot();
  repositoryOf(owner);
  co_return snapshot;
}

}  // namespace orv::assistant
