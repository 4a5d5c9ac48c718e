#include "assistant/StrategyInstanceValues.h"

#include <algorithm>

#include "assistant/ExecutionVocabulary.h"
#include "kit/Crypto.h"
#include "kit/Text.h"

namespace orv::assistant {

namespace {

using DomainError = StrategyInstanceDomainError;
constexpr std::size_t kMaximumDocumentBytes = 65536;

[[noreturn]] void corrupted(const char* description) {
  throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", description);
}

bool isLowerHexDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A present optional text of the definition: trimmed, 1 to `limit` user-perceived characters, no Cc or Cf.
template <class Failure>
std::optional<std::string> definitionText(const std::optional<std::string>& value, std::size_t limit) {
  if (!value) return std::nullopt;
  std::string text = kit::text::trim(*value);
  if (text.empty() || kit::text::graphemeCount(text) > limit || kit::text::containsCc(text) ||
      kit::text::containsCf(text))
    throw DomainError(Failure{});
  return text;
}

}  // namespace

// ---- Identifiers --------------------------------------------------------------------------------

std::optional<StrategyInstanceID> StrategyInstanceID::make(std::string_view text) {
  std::string trimmed = kit::text::trim(text);
  const bool valid = trimmed.size() >= 12 && trimmed.size() <= 120 &&
                     std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
                       return kit::text::isAsciiLetterOrDigit(static_cast<unsigned char>(c)) || c == '_' || c == '-';
                     });
  if (!valid) return std::nullopt;
  return StrategyInstanceID(std::move(trimmed));
}

StrategyInstanceID StrategyInstanceID::validating(std::string_view text) {
  if (auto id = make(text)) return std::move(*id);
  throw DomainError(DomainError::InvalidInstanceID{std::string(text)});
}

std::optional<StrategyDefinitionDigest> StrategyDefinitionDigest::make(std::string_view text) {
  if (!isLowerHexDigest(text)) return std::nullopt;
  return StrategyDefinitionDigest(std::string(text));
}

StrategyDefinitionDigest StrategyDefinitionDigest::validating(std::string_view text) {
  if (auto digest = make(text)) return std::move(*digest);
  throw DomainError(DomainError::InvalidDefinitionDigest{std::string(text)});
}

std::optional<StrategyDefinitionContentVersion> StrategyDefinitionContentVersion::make(std::uint64_t value) {
  if (value == 0) return std::nullopt;
  return StrategyDefinitionContentVersion(value);
}

StrategyDefinitionContentVersion StrategyDefinitionContentVersion::validating(std::uint64_t value) {
  if (auto version = make(value)) return *version;
  throw DomainError(DomainError::InvalidDefinitionContentVersion{value});
}

StrategyInstanceVersion::StrategyInstanceVersion(std::uint64_t generation, std::uint64_t revision)
    : generation_(generation), revision_(revision) {
  if (generation == 0 || revision == 0) throw DomainError(DomainError::InvalidVersion{});
}

StrategyInstanceSnapshot::StrategyInstanceSnapshot(StrategyInstanceID instanceID, StrategyInstanceScope scope,
                                                   std::uint64_t generation, std::uint64_t revision,
                                                   StrategyInstancePhase phase, StrategyDefinitionKind definitionKind)
    : instanceID_(std::move(instanceID)),
      scope_(std::move(scope)),
      generation_(generation),
      revision_(revision),
      phase_(phase),
      definitionKind_(definitionKind) {
  if (generation == 0 || revision == 0) throw DomainError(DomainError::InvalidVersion{});
}

// ---- Definition documents -----------------------------------------------------------------------

StrategyInstanceJSONDocument::StrategyInstanceJSONDocument(std::int64_t schemaVersion,
                                                           StrategyDefinitionKind definitionKind,
                                                           std::optional<std::string> displayName,
                                                           std::optional<std::string> revisionNote)
    : schemaVersion_(schemaVersion), definitionKind_(definitionKind) {
  if (schemaVersion != currentSchemaVersion) throw DomainError(DomainError::UnsupportedDocumentVersion{schemaVersion});
  displayName_ = definitionText<DomainError::InvalidDefinitionDisplayName>(displayName, 120);
  revisionNote_ = definitionText<DomainError::InvalidDefinitionRevisionNote>(revisionNote, 500);
}

kit::json::Value toJson(const StrategyInstanceJSONDocument& document) {
  return kit::json::ObjectWriter()
      .field("schemaVersion", document.schemaVersion())
      .field("definitionKind", foundation::toJson(document.definitionKind()))
      .field("displayName", document.displayName())
      .field("revisionNote", document.revisionNote())
      .take();
}

StrategyInstanceJSONDocument StrategyInstanceJSONImporter::decode(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaximumDocumentBytes) throw DomainError(DomainError::InvalidJSONDocument{});
  kit::json::Value document;
  try {
    document = kit::json::parse(bytes);
  } catch (const kit::json::Error&) {
    throw DomainError(DomainError::InvalidJSONDocument{});
  }
  if (!document.isObject()) throw DomainError(DomainError::InvalidJSONDocument{});

  std::optional<std::string> unknown;
  for (const auto& [key, value] : document.asObject()) {
    if (key != "schemaVersion" && key != "definitionKind" && key != "displayName" && key != "revisionNote" &&
        (!unknown || key < *unknown)) {
      unknown = key;
    }
  }
  if (unknown) throw DomainError(DomainError::UnknownJSONField{*unknown});
  const kit::json::Value* schemaVersion = document.find("schemaVersion");
  const kit::json::Value* kind = document.find("definitionKind");
  if (schemaVersion == nullptr || kind == nullptr) throw DomainError(DomainError::InvalidJSONDocument{});
  const kit::json::Value* displayName = document.find("displayName");
  const kit::json::Value* revisionNote = document.find("revisionNote");
  if (displayName != nullptr && !displayName->isString())
    throw DomainError(DomainError::InvalidDefinitionDisplayName{});
  if (revisionNote != nullptr && !revisionNote->isString())
    throw DomainError(DomainError::InvalidDefinitionRevisionNote{});

  std::int64_t version = 0;
  StrategyDefinitionKind definitionKind = StrategyDefinitionKind::customPlan;
  try {
    version = schemaVersion->asInt64();
    definitionKind = foundation::RawValues<StrategyDefinitionKind>::table.decode(*kind);
  } catch (const kit::json::Error&) {
    throw DomainError(DomainError::InvalidJSONDocument{});
  }
  std::optional<std::string> name;
  std::optional<std::string> note;
  if (displayName != nullptr) name = displayName->asString();
  if (revisionNote != nullptr) note = revisionNote->asString();
  return StrategyInstanceJSONDocument(version, definitionKind, std::move(name), std::move(note));
}

ValidatedStrategyDefinition StrategyInstanceJSONImporter::importValidated(std::string_view bytes) {
  StrategyInstanceJSONDocument document = decode(bytes);
  // Canonical bytes: compact, keys in byte order, only '"' and '\\' escaped (control characters
  // cannot occur, the text rule refuses them), "/" and non-ASCII written as they are.
  std::string canonical;
  try {
    canonical = kit::json::write(toJson(document), {.indent = false, .sortKeys = true});
  } catch (const kit::json::Error&) {
    throw DomainError(DomainError::InvalidJSONDocument{});
  }
  StrategyDefinitionDigest digest = StrategyDefinitionDigest::validating(kit::crypto::sha256Hex(canonical));
  return ValidatedStrategyDefinition(document.schemaVersion(), document.definitionKind(), document.displayName(),
                                     document.revisionNote(), std::move(canonical), std::move(digest));
}

ValidatedStrategyDefinition StrategyInstanceJSONImporter::revalidate(std::string_view canonicalJSON,
                                                                     const StrategyDefinitionDigest& expectedDigest) {
  ValidatedStrategyDefinition definition = importValidated(canonicalJSON);
  if (definition.canonicalJSON() != canonicalJSON) throw DomainError(DomainError::NonCanonicalJSONDocument{});
  if (definition.contentDigest() != expectedDigest) throw DomainError(DomainError::DefinitionDigestMismatch{});
  return definition;
}

VersionedStrategyDefinition::VersionedStrategyDefinition(const ValidatedStrategyDefinition& definition,
                                                         StrategyDefinitionContentVersion contentVersion)
    : definition_(StrategyInstanceJSONImporter::revalidate(definition.canonicalJSON(), definition.contentDigest())),
      contentVersion_(contentVersion) {}

std::optional<StrategyPlanDecisionID> StrategyPlanDecisionID::make(std::string_view text) {
  constexpr std::string_view prefix = "decision_";
  if (!text.starts_with(prefix) || !isLowerHexDigest(text.substr(prefix.size()))) return std::nullopt;
  return StrategyPlanDecisionID{std::string(text)};
}

PersistedStrategyPlanHandle PersistedStrategyPlanHandle::make(ImmutableStrategyPlanDecision decision) {
  return PersistedStrategyPlanHandle(std::move(decision), kit::Uuid::random());
}

// ---- JSON ---------------------------------------------------------------------------------------

kit::json::Value toJson(const StrategyInstanceID& value) { return kit::json::Value(value.rawValue()); }

StrategyInstanceID fromJson(const kit::json::Value& value, kit::json::Tag<StrategyInstanceID>) {
  if (auto id = StrategyInstanceID::make(value.asString())) return std::move(*id);
  corrupted("策略实例标识无效");
}

kit::json::Value toJson(const StrategyInstanceScope& value) {
  kit::json::ObjectWriter writer;
  if (const auto* account = value.accountInstanceID()) {
    writer.field("kind", std::string("account")).field("accountInstanceID", *account);
  } else {
    writer.field("kind", std::string("global"));
  }
  return writer.take();
}

StrategyInstanceScope fromJson(const kit::json::Value& value, kit::json::Tag<StrategyInstanceScope>) {
  const kit::json::ObjectReader r(value);
  const auto kind = r.required<std::string>("kind");
  if (kind == "account") {
    return StrategyInstanceScope::account(r.required<foundation::AccountInstanceID>("accountInstanceID"));
  }
  if (kind != "global") {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "kind",
                           "invalid raw value \"" + kind + "\" of StrategyInstanceScope");
  }
  if (r.has("accountInstanceID")) throw DomainError(DomainError::InvalidScope{});
  return StrategyInstanceScope::global();
}

kit::json::Value toJson(const StrategyDefinitionDigest& value) { return kit::json::Value(value.rawValue()); }

StrategyDefinitionDigest fromJson(const kit::json::Value& value, kit::json::Tag<StrategyDefinitionDigest>) {
  if (auto digest = StrategyDefinitionDigest::make(value.asString())) return std::move(*digest);
  corrupted("策略定义摘要必须是64位小写十六进制");
}

kit::json::Value toJson(const StrategyDefinitionContentVersion& value) { return kit::json::Value(value.rawValue()); }

StrategyDefinitionContentVersion fromJson(const kit::json::Value& value,
                                          kit::json::Tag<StrategyDefinitionContentVersion>) {
  if (auto version = StrategyDefinitionContentVersion::make(value.asUint64())) return *version;
  corrupted("策略定义内容版本必须大于零");
}

kit::json::Value toJson(const StrategyInstanceVersion& value) {
  return kit::json::ObjectWriter().field("generation", value.generation()).field("revision", value.revision()).take();
}

StrategyInstanceVersion fromJson(const kit::json::Value& value, kit::json::Tag<StrategyInstanceVersion>) {
  const kit::json::ObjectReader r(value);
  const auto generation = r.required<std::uint64_t>("generation");
  const auto revision = r.required<std::uint64_t>("revision");
  return StrategyInstanceVersion(generation, revision);
}

kit::json::Value toJson(const StrategyInstanceSnapshot& value) {
  return kit::json::ObjectWriter()
      .field("instanceID", value.instanceID())
      .field("scope", value.scope())
      .field("generation", value.generation())
      .field("revision", value.revision())
      .field("phase", foundation::toJson(value.phase()))
      .field("definitionKind", foundation::toJson(value.definitionKind()))
      .take();
}

StrategyInstanceSnapshot fromJson(const kit::json::Value& value, kit::json::Tag<StrategyInstanceSnapshot>) {
  const kit::json::ObjectReader r(value);
  auto instanceID = r.required<StrategyInstanceID>("instanceID");
  auto scope = r.required<StrategyInstanceScope>("scope");
  const auto generation = r.required<std::uint64_t>("generation");
  const auto revision = r.required<std::uint64_t>("revision");
  const auto phase = r.required<StrategyInstancePhase>("phase");
  const auto kind = r.required<StrategyDefinitionKind>("definitionKind");
  return StrategyInstanceSnapshot(std::move(instanceID), std::move(scope), generation, revision, phase, kind);
}

kit::json::Value toJson(const StrategyPlanDecisionID& value) { return kit::json::Value(value.rawValue); }

StrategyPlanDecisionID fromJson(const kit::json::Value& value, kit::json::Tag<StrategyPlanDecisionID>) {
  if (auto id = StrategyPlanDecisionID::make(value.asString())) return std::move(*id);
  corrupted("策略决定标识无效");
}

}  // namespace orv::assistant
