#pragma once

// The value vocabulary of strategy instances: the identifier, scope, phase and version of an instance,
// its persisted snapshot, the immutable definition document it runs and the importer that validates
// one, and the frozen plan decisions an instance makes. The state machine and the lifecycle live in
// StrategyInstanceLifecycle.h; the plan decisions' rules (drafts, identifier derivation, the checks of
// a stored decision) in StrategyPlanDomain.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/AccountInstanceID.h"
#include "foundation/CaseError.h"
#include "foundation/OverviewAllocation.h"
#include "foundation/RawValueEnum.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::assistant {

class WorkflowStableHistorySnapshot;
class WorkflowStrategyDecisionSnapshot;

enum class StrategyInstancePhase { preheating, active, paused, recovering, archived };
enum class StrategyInstanceMutation { completePreheat, pause, beginPreheat, beginRecovery, completeRecovery, archive };
enum class StrategyDefinitionKind { customPlan };

namespace instance_case {
using foundation::error_case::Plain;
using foundation::error_case::Value;
struct CasConflict {
  static constexpr std::string_view kCode = "casConflict";
  std::uint64_t expectedGeneration = 0;
  std::uint64_t expectedRevision = 0;
  std::uint64_t actualGeneration = 0;
  std::uint64_t actualRevision = 0;
  friend bool operator==(const CasConflict&, const CasConflict&) = default;
};
struct InvalidTransition {
  static constexpr std::string_view kCode = "invalidTransition";
  StrategyInstancePhase from = StrategyInstancePhase::preheating;
  StrategyInstanceMutation mutation = StrategyInstanceMutation::completePreheat;
  friend bool operator==(const InvalidTransition&, const InvalidTransition&) = default;
};
}  // namespace instance_case

// The errors of the strategy instance domain; no texts, equality by case and payload.
struct StrategyInstanceDomainError
    : foundation::CaseError<
          instance_case::Value<"invalidInstanceID", std::string>, instance_case::CasConflict,
          instance_case::InvalidTransition, instance_case::Value<"unsupportedDocumentVersion", std::int64_t>,
          instance_case::Value<"unknownJSONField", std::string>,
          instance_case::Value<"invalidDefinitionDigest", std::string>,
          instance_case::Value<"invalidDefinitionContentVersion", std::uint64_t>,
          instance_case::Value<"invalidTargetPeriod", std::string>,
          instance_case::Value<"ineligibleAccount", foundation::AccountInstanceID>,
          instance_case::Value<"instanceNotActive", StrategyInstancePhase>,
          instance_case::Value<"allocationIdentityMismatch", foundation::AccountInstanceID>,
          instance_case::Plain<"invalidVersion">, instance_case::Plain<"versionOverflow">,
          instance_case::Plain<"archivedIsTerminal">, instance_case::Plain<"invalidJSONDocument">,
          instance_case::Plain<"invalidDefinitionDisplayName">, instance_case::Plain<"invalidDefinitionRevisionNote">,
          instance_case::Plain<"definitionDigestMismatch">, instance_case::Plain<"nonCanonicalJSONDocument">,
          instance_case::Plain<"invalidScope">, instance_case::Plain<"invalidAllocation">,
          instance_case::Plain<"duplicateAllocation">, instance_case::Plain<"invalidExpectedAccountSet">,
          instance_case::Plain<"staleHistoryProof">, instance_case::Plain<"scopeAccountSetMismatch">,
          instance_case::Plain<"allocationAccountSetMismatch">, instance_case::Plain<"decisionScopeMismatch">,
          instance_case::Plain<"decisionDigestMismatch">> {
  using CaseError::CaseError;

  using InvalidInstanceID = instance_case::Value<"invalidInstanceID", std::string>;
  using CasConflict = instance_case::CasConflict;
  using InvalidTransition = instance_case::InvalidTransition;
  using UnsupportedDocumentVersion = instance_case::Value<"unsupportedDocumentVersion", std::int64_t>;
  using UnknownJSONField = instance_case::Value<"unknownJSONField", std::string>;
  using InvalidDefinitionDigest = instance_case::Value<"invalidDefinitionDigest", std::string>;
  using InvalidDefinitionContentVersion = instance_case::Value<"invalidDefinitionContentVersion", std::uint64_t>;
  using InvalidTargetPeriod = instance_case::Value<"invalidTargetPeriod", std::string>;
  using IneligibleAccount = instance_case::Value<"ineligibleAccount", foundation::AccountInstanceID>;
  using InstanceNotActive = instance_case::Value<"instanceNotActive", StrategyInstancePhase>;
  using AllocationIdentityMismatch = instance_case::Value<"allocationIdentityMismatch", foundation::AccountInstanceID>;
  using InvalidVersion = instance_case::Plain<"invalidVersion">;
  using VersionOverflow = instance_case::Plain<"versionOverflow">;
  using ArchivedIsTerminal = instance_case::Plain<"archivedIsTerminal">;
  using InvalidJSONDocument = instance_case::Plain<"invalidJSONDocument">;
  using InvalidDefinitionDisplayName = instance_case::Plain<"invalidDefinitionDisplayName">;
  using InvalidDefinitionRevisionNote = instance_case::Plain<"invalidDefinitionRevisionNote">;
  using DefinitionDigestMismatch = instance_case::Plain<"definitionDigestMismatch">;
  using NonCanonicalJSONDocument = instance_case::Plain<"nonCanonicalJSONDocument">;
  using InvalidScope = instance_case::Plain<"invalidScope">;
  using InvalidAllocation = instance_case::Plain<"invalidAllocation">;
  using DuplicateAllocation = instance_case::Plain<"duplicateAllocation">;
  using InvalidExpectedAccountSet = instance_case::Plain<"invalidExpectedAccountSet">;
  using StaleHistoryProof = instance_case::Plain<"staleHistoryProof">;
  using ScopeAccountSetMismatch = instance_case::Plain<"scopeAccountSetMismatch">;
  using AllocationAccountSetMismatch = instance_case::Plain<"allocationAccountSetMismatch">;
  using DecisionScopeMismatch = instance_case::Plain<"decisionScopeMismatch">;
  using DecisionDigestMismatch = instance_case::Plain<"decisionDigestMismatch">;
};

// The validated identifier of a strategy instance: 12 to 120 ASCII letters, digits, "_" or "-".
class StrategyInstanceID {
 public:
  // Trims white space and newlines at both ends; nothing when the rest is no identifier.
  static std::optional<StrategyInstanceID> make(std::string_view text);
  // As make; throws invalidInstanceID carrying the text as passed.
  static StrategyInstanceID validating(std::string_view text);

  const std::string& rawValue() const noexcept { return rawValue_; }

  friend bool operator==(const StrategyInstanceID&, const StrategyInstanceID&) = default;

 private:
  explicit StrategyInstanceID(std::string rawValue) : rawValue_(std::move(rawValue)) {}

  std::string rawValue_;
};

// Whether an instance runs for one account or for the global distribution.
struct StrategyInstanceScope {
  struct Global {
    friend bool operator==(const Global&, const Global&) = default;
  };

  static StrategyInstanceScope account(foundation::AccountInstanceID id) { return StrategyInstanceScope{std::move(id)}; }
  static StrategyInstanceScope global() { return StrategyInstanceScope{Global{}}; }

  std::variant<foundation::AccountInstanceID, Global> value;

  // The account of an account scope; nothing for the global one.
  const foundation::AccountInstanceID* accountInstanceID() const noexcept {
    return std::get_if<foundation::AccountInstanceID>(&value);
  }

  friend bool operator==(const StrategyInstanceScope&, const StrategyInstanceScope&) = default;
};

// The identity of a definition's content: 64 lowercase hexadecimal digits (SHA-256 of its canonical JSON).
class StrategyDefinitionDigest {
 public:
  static std::optional<StrategyDefinitionDigest> make(std::string_view text);  // exact, no trimming
  static StrategyDefinitionDigest validating(std::string_view text);          // invalidDefinitionDigest
  const std::string& rawValue() const noexcept { return rawValue_; }
  friend bool operator==(const StrategyDefinitionDigest&, const StrategyDefinitionDigest&) = default;

 private:
  explicit StrategyDefinitionDigest(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  std::string rawValue_;
};

// The content version an editor gives a definition: at least 1.
class StrategyDefinitionContentVersion {
 public:
  static std::optional<StrategyDefinitionContentVersion> make(std::uint64_t value);
  static StrategyDefinitionContentVersion validating(std::uint64_t value);  // invalidDefinitionContentVersion
  std::uint64_t rawValue() const noexcept { return rawValue_; }
  friend auto operator<=>(const StrategyDefinitionContentVersion&, const StrategyDefinitionContentVersion&) = default;

 private:
  explicit StrategyDefinitionContentVersion(std::uint64_t value) : rawValue_(value) {}
  std::uint64_t rawValue_ = 1;
};

// The compare-and-swap version of an instance; both counters at least 1.
class StrategyInstanceVersion {
 public:
  StrategyInstanceVersion(std::uint64_t generation, std::uint64_t revision);  // invalidVersion for a 0
  std::uint64_t generation() const noexcept { return generation_; }
  std::uint64_t revision() const noexcept { return revision_; }
  friend bool operator==(const StrategyInstanceVersion&, const StrategyInstanceVersion&) = default;

 private:
  std::uint64_t generation_;
  std::uint64_t revision_;
};

// The persisted state of one instance.
class StrategyInstanceSnapshot {
 public:
  // invalidVersion when the generation or the revision is 0.
  StrategyInstanceSnapshot(StrategyInstanceID instanceID, StrategyInstanceScope scope, std::uint64_t generation,
                           std::uint64_t revision, StrategyInstancePhase phase, StrategyDefinitionKind definitionKind);

  const StrategyInstanceID& instanceID() const noexcept { return instanceID_; }
  const StrategyInstanceScope& scope() const noexcept { return scope_; }
  std::uint64_t generation() const noexcept { return generation_; }
  std::uint64_t revision() const noexcept { return revision_; }
  StrategyInstancePhase phase() const noexcept { return phase_; }
  StrategyDefinitionKind definitionKind() const noexcept { return definitionKind_; }
  StrategyInstanceVersion version() const { return StrategyInstanceVersion(generation_, revision_); }

  friend bool operator==(const StrategyInstanceSnapshot&, const StrategyInstanceSnapshot&) = default;

 private:
  StrategyInstanceID instanceID_;
  StrategyInstanceScope scope_;
  std::uint64_t generation_;
  std::uint64_t revision_;
  StrategyInstancePhase phase_;
  StrategyDefinitionKind definitionKind_;
};

// A strategy definition document; every one that exists passed the document's rules.
class StrategyInstanceJSONDocument {
 public:
  static constexpr std::int64_t currentSchemaVersion = 1;

  // In this order: unsupportedDocumentVersion unless the schema version is 1; then each present text
  // trimmed and refused (invalidDefinitionDisplayName / invalidDefinitionRevisionNote) when nothing is
  // left, when it has more than 120 (name) or 500 (note) user-perceived characters, or when it holds a
  // control or format character (Cc, Cf). Keeps the trimmed texts.
  StrategyInstanceJSONDocument(std::int64_t schemaVersion, StrategyDefinitionKind definitionKind,
                               std::optional<std::string> displayName, std::optional<std::string> revisionNote);

  std::int64_t schemaVersion() const noexcept { return schemaVersion_; }
  StrategyDefinitionKind definitionKind() const noexcept { return definitionKind_; }
  const std::optional<std::string>& displayName() const noexcept { return displayName_; }
  const std::optional<std::string>& revisionNote() const noexcept { return revisionNote_; }

  friend bool operator==(const StrategyInstanceJSONDocument&, const StrategyInstanceJSONDocument&) = default;

 private:
  std::int64_t schemaVersion_;
  StrategyDefinitionKind definitionKind_;
  std::optional<std::string> displayName_;
  std::optional<std::string> revisionNote_;
};

// {"schemaVersion", "definitionKind", "displayName"?, "revisionNote"?}; read only through the importer.
kit::json::Value toJson(const StrategyInstanceJSONDocument& document);

// A definition document that passed every check of the importer; only the importer makes one.
class ValidatedStrategyDefinition {
 public:
  std::int64_t schemaVersion() const noexcept { return schemaVersion_; }
  StrategyDefinitionKind definitionKind() const noexcept { return definitionKind_; }
  const std::optional<std::string>& displayName() const noexcept { return displayName_; }
  const std::optional<std::string>& revisionNote() const noexcept { return revisionNote_; }
  const std::string& canonicalJSON() const noexcept { return canonicalJSON_; }
  const StrategyDefinitionDigest& contentDigest() const noexcept { return contentDigest_; }
  friend bool operator==(const ValidatedStrategyDefinition&, const ValidatedStrategyDefinition&) = default;

 private:
  friend struct StrategyInstanceJSONImporter;
  ValidatedStrategyDefinition(std::int64_t schemaVersion, StrategyDefinitionKind kind,
                              std::optional<std::string> displayName, std::optional<std::string> revisionNote,
                              std::string canonicalJSON, StrategyDefinitionDigest contentDigest)
      : schemaVersion_(schemaVersion),
        definitionKind_(kind),
        displayName_(std::move(displayName)),
        revisionNote_(std::move(revisionNote)),
        canonicalJSON_(std::move(canonicalJSON)),
        contentDigest_(std::move(contentDigest)) {}

  std::int64_t schemaVersion_;
  StrategyDefinitionKind definitionKind_;
  std::optional<std::string> displayName_;
  std::optional<std::string> revisionNote_;
  std::string canonicalJSON_;
  StrategyDefinitionDigest contentDigest_;
};

// Reads strategy definition documents: at most 64 KiB, the keys "schemaVersion" (1), "definitionKind"
// ("custom_plan"), optional "displayName" (≤ 120 characters) and "revisionNote" (≤ 500).
struct StrategyInstanceJSONImporter {
  static StrategyInstanceJSONDocument decode(std::string_view bytes);
  // The document with its canonical bytes (compact, keys sorted) and their SHA-256.
  static ValidatedStrategyDefinition importValidated(std::string_view bytes);
  // Stored canonical bytes read again: nonCanonicalJSONDocument unless they are exactly what the
  // importer makes of them, then definitionDigestMismatch unless the digest is the expected one.
  static ValidatedStrategyDefinition revalidate(std::string_view canonicalJSON,
                                                const StrategyDefinitionDigest& expectedDigest);
};

// A validated definition with its content version; always what the importer makes of its own bytes.
class VersionedStrategyDefinition {
 public:
  VersionedStrategyDefinition(const ValidatedStrategyDefinition& definition,
                              StrategyDefinitionContentVersion contentVersion);
  const ValidatedStrategyDefinition& definition() const noexcept { return definition_; }
  StrategyDefinitionContentVersion contentVersion() const noexcept { return contentVersion_; }
  std::int64_t schemaVersion() const noexcept { return definition_.schemaVersion(); }
  StrategyDefinitionKind definitionKind() const noexcept { return definition_.definitionKind(); }
  const std::optional<std::string>& displayName() const noexcept { return definition_.displayName(); }
  const std::optional<std::string>& revisionNote() const noexcept { return definition_.revisionNote(); }
  const std::string& canonicalJSON() const noexcept { return definition_.canonicalJSON(); }
  const StrategyDefinitionDigest& contentDigest() const noexcept { return definition_.contentDigest(); }
  friend bool operator==(const VersionedStrategyDefinition&, const VersionedStrategyDefinition&) = default;

 private:
  ValidatedStrategyDefinition definition_;
  StrategyDefinitionContentVersion contentVersion_;
};

// The identifier of a frozen plan decision: "decision_" and 64 lowercase hexadecimal digits. Decoding
// refuses any other text ("策略决定标识无效"); the identifiers the derivation makes (StrategyPlanDomain.h)
// match by construction and are built directly.
struct StrategyPlanDecisionID {
  std::string rawValue;
  // The identifier when the text is exactly of that form (no trimming, no upper-case digits).
  static std::optional<StrategyPlanDecisionID> make(std::string_view text);
  friend bool operator==(const StrategyPlanDecisionID&, const StrategyPlanDecisionID&) = default;
};

// The stable draw history a plan was computed on, as the workflow's stable history snapshot proved it:
// made only from such a snapshot, so it never holds values the snapshot refuses (counters at least 1,
// a trimmed period of 5 to 12 digits, a record count above 0, a trimmed digest of 16 characters or more).
class StrategyStableHistoryProof {
 public:
  explicit StrategyStableHistoryProof(const WorkflowStableHistorySnapshot& snapshot);

  std::uint64_t generation() const noexcept { return generation_; }
  std::uint64_t revision() const noexcept { return revision_; }
  const std::string& latestCompletedPeriod() const noexcept { return latestCompletedPeriod_; }
  std::int64_t recordCount() const noexcept { return recordCount_; }
  const std::string& contentDigest() const noexcept { return contentDigest_; }
  // The workflow's snapshot of the same five values.
  WorkflowStableHistorySnapshot snapshot() const;

  friend bool operator==(const StrategyStableHistoryProof&, const StrategyStableHistoryProof&) = default;

 private:
  std::uint64_t generation_;
  std::uint64_t revision_;
  std::string latestCompletedPeriod_;
  std::int64_t recordCount_;
  std::string contentDigest_;
};

// A strategy's frozen plan decision for one target period. The fields are stored as given (the
// generator and the decoder are what make them consistent); `decisionID` is the SHA-256 derivation of
// the other seven (StrategyPlanDomain.h), and decoding refuses a stored decision whose content no
// longer matches it.
struct ImmutableStrategyPlanDecision {
  StrategyPlanDecisionID decisionID;
  StrategyInstanceID strategyInstanceID;
  StrategyInstanceScope scope;
  std::uint64_t strategyGeneration = 0;
  std::uint64_t strategyRevision = 0;
  StrategyStableHistoryProof historyProof;
  std::string targetPeriod;
  std::vector<foundation::OverviewAllocation> allocations;

  // The decision as the workflow presents it (phase active); the snapshot's refusal
  // (OrvaneAssistantWorkflowError invalidStrategyDecision) passes through.
  WorkflowStrategyDecisionSnapshot workflowSnapshot() const;

  friend bool operator==(const ImmutableStrategyPlanDecision&, const ImmutableStrategyPlanDecision&) = default;
};

// A persisted decision with a capability nonce of its own; the nonce is never coded or logged.
class PersistedStrategyPlanHandle {
 public:
  // A handle of the decision with a fresh random nonce.
  static PersistedStrategyPlanHandle make(ImmutableStrategyPlanDecision decision);
  // The handle of a decision already persisted as pending: a new capability nonce.
  static PersistedStrategyPlanHandle forPersistedPendingDecision(ImmutableStrategyPlanDecision decision) {
    return make(std::move(decision));
  }
  const StrategyPlanDecisionID& decisionID() const noexcept { return decisionID_; }
  const ImmutableStrategyPlanDecision& decision() const noexcept { return decision_; }
  const ImmutableStrategyPlanDecision& immutableDecision() const noexcept { return decision_; }
  const StrategyInstanceID& strategyInstanceID() const noexcept { return decision_.strategyInstanceID; }
  const std::string& targetPeriod() const noexcept { return decision_.targetPeriod; }
  // The decision's workflow snapshot; fails as that does.
  WorkflowStrategyDecisionSnapshot presentationSnapshot() const;

  // Two handles are one capability only with the same nonce.
  friend bool operator==(const PersistedStrategyPlanHandle&, const PersistedStrategyPlanHandle&) = default;

 private:
  PersistedStrategyPlanHandle(ImmutableStrategyPlanDecision decision, kit::Uuid nonce)
      : decisionID_(decision.decisionID), decision_(std::move(decision)), capabilityNonce_(nonce) {}

  StrategyPlanDecisionID decisionID_;
  ImmutableStrategyPlanDecision decision_;
  kit::Uuid capabilityNonce_;
};

// JSON forms. Identifier, digest and content version decode through their checks ("策略实例标识无效",
// "策略定义摘要必须是64位小写十六进制", "策略定义内容版本必须大于零"); a global scope naming an account,
// and a version or snapshot with a 0 counter, throw StrategyInstanceDomainError.
kit::json::Value toJson(const StrategyInstanceID& value);
StrategyInstanceID fromJson(const kit::json::Value& value, kit::json::Tag<StrategyInstanceID>);
kit::json::Value toJson(const StrategyInstanceScope& value);
StrategyInstanceScope fromJson(const kit::json::Value& value, kit::json::Tag<StrategyInstanceScope>);
kit::json::Value toJson(const StrategyDefinitionDigest& value);
StrategyDefinitionDigest fromJson(const kit::json::Value& value, kit::json::Tag<StrategyDefinitionDigest>);
kit::json::Value toJson(const StrategyDefinitionContentVersion& value);
StrategyDefinitionContentVersion fromJson(const kit::json::Value& value,
                                          kit::json::Tag<StrategyDefinitionContentVersion>);
kit::json::Value toJson(const StrategyInstanceVersion& value);
StrategyInstanceVersion fromJson(const kit::json::Value& value, kit::json::Tag<StrategyInstanceVersion>);
kit::json::Value toJson(const StrategyInstanceSnapshot& value);
StrategyInstanceSnapshot fromJson(const kit::json::Value& value, kit::json::Tag<StrategyInstanceSnapshot>);
// A decision identifier of another form fails as dataCorrupted "策略决定标识无效".
kit::json::Value toJson(const StrategyPlanDecisionID& value);
StrategyPlanDecisionID fromJson(const kit::json::Value& value, kit::json::Tag<StrategyPlanDecisionID>);
// The five keys in field order. Reading: a missing key or a wrong type fails as the reader's error;
// readable values the workflow's stable history snapshot refuses fail with staleHistoryProof; the
// texts are kept trimmed.
kit::json::Value toJson(const StrategyStableHistoryProof& value);
StrategyStableHistoryProof fromJson(const kit::json::Value& value, kit::json::Tag<StrategyStableHistoryProof>);
// The eight keys in field order. Reading re-proves the decision: invalidVersion for a 0 counter; the
// draft's errors (invalidTargetPeriod, invalidAllocation, duplicateAllocation); invalidAllocation
// unless proof, target and allocations are stored in their canonical form; decisionScopeMismatch
// unless the allocations' accounts fit the scope; decisionDigestMismatch unless the identifier is the
// derivation of the other fields.
kit::json::Value toJson(const ImmutableStrategyPlanDecision& value);
ImmutableStrategyPlanDecision fromJson(const kit::json::Value& value, kit::json::Tag<ImmutableStrategyPlanDecision>);

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::StrategyInstancePhase> {
  using E = assistant::StrategyInstancePhase;
  static constexpr RawValueTable<E, 5> table{{{{E::preheating, "preheating"},
                                               {E::active, "active"},
                                               {E::paused, "paused"},
                                               {E::recovering, "recovering"},
                                               {E::archived, "archived"}}},
                                             "StrategyInstancePhase"};
};
template <>
struct RawValues<assistant::StrategyDefinitionKind> {
  using E = assistant::StrategyDefinitionKind;
  static constexpr RawValueTable<E, 1> table{{{{E::customPlan, "custom_plan"}}}, "StrategyDefinitionKind"};
};
}  // namespace orv::foundation
