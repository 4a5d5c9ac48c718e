#include "capture/AccountCapturedAPIConfigurationFolder.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "capture/CaptureFileError.h"
#include "kit/AtomicFile.h"
#include "kit/Crypto.h"
#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/Text.h"

namespace orv::capture {

using foundation::AccountInstanceID;
using capture_text::contains;
using capture_text::startsWith;

// ---- Gate ---------------------------------------------------------------------------------------

namespace {

const std::vector<std::string>& pathsOf(const Snapshot& snapshot, AccountCaptureEndpoint endpoint) {
  static const std::vector<std::string> none;
  const auto found = snapshot.endpointPaths.find(std::string(toString(endpoint)));
  return found == snapshot.endpointPaths.end() ? none : found->second;
}

template <class T>
const T* entryOf(const std::optional<std::map<std::string, T>>& map, const std::string& key) {
  if (!map) return nullptr;
  const auto found = map->find(key);
  return found == map->end() ? nullptr : &found->second;
}

constexpr std::array<AccountCaptureEndpoint, 6> kRequiredObservedEndpoints = {
    AccountCaptureEndpoint::accountFields, AccountCaptureEndpoint::accountInformation,
    AccountCaptureEndpoint::refreshOdds,   AccountCaptureEndpoint::uncheckPage,
    AccountCaptureEndpoint::todaySettled,  AccountCaptureEndpoint::reportQuery};

}  // namespace

bool AccountCapturedExecutionContractGate::safeObservedPath(std::string_view path) {
  if (!startsWith(path, "/") || startsWith(path, "//")) return false;
  for (const std::string_view part : {"?", "#", "@", ".."}) {
    if (contains(path, part)) return false;
  }
  return path.size() <= 512;
}

std::optional<std::string> AccountCapturedExecutionContractGate::uniqueReplayablePath(const Snapshot& snapshot,
                                                                                      AccountCaptureEndpoint endpoint) {
  const auto& paths = pathsOf(snapshot, endpoint);
  std::map<std::string, std::vector<std::string>> groups;
  for (const std::string& path : paths) groups[kit::text::toLower(path)].push_back(path);
  if (groups.size() != 1) return std::nullopt;
  auto group = groups.begin()->second;
  std::sort(group.begin(), group.end());
  if (!safeObservedPath(group.front())) return std::nullopt;
  return group.front();
}

bool AccountCapturedExecutionContractGate::isReady(const Snapshot& snapshot) {
  return uniqueReplayablePath(snapshot, AccountCaptureEndpoint::confirmBet) &&
         uniqueReplayablePath(snapshot, AccountCaptureEndpoint::uncheckBetList);
}

bool AccountCapturedExecutionContractGate::isFullyCaptured(const Snapshot& snapshot) {
  if (!isReady(snapshot)) return false;
  for (const AccountCaptureEndpoint endpoint : kRequiredObservedEndpoints) {
    const auto& paths = pathsOf(snapshot, endpoint);
    if (std::none_of(paths.begin(), paths.end(), [](const std::string& p) { return safeObservedPath(p); })) return false;
  }
  for (const std::string_view product : AccountCapturedInformationContract::supportedProducts) {
    const auto* contract = entryOf(snapshot.informationRequestContracts, std::string(product));
    if (contract == nullptr || !contract->isComplete()) return false;
  }
  for (const AccountRealtimeReadEndpoint endpoint : AccountRealtimeReadEndpoints::allCases) {
    const auto* contract =
        entryOf(snapshot.realtimeRequestContracts, std::string(AccountRealtimeReadEndpoints::rawValue(endpoint)));
    if (contract == nullptr || !contract->isComplete()) return false;
  }
  for (const AccountRealtimeOddsEndpoint endpoint : AccountRealtimeOddsEndpoints::allCases) {
    const auto* contract =
        entryOf(snapshot.oddsRequestContracts, std::string(AccountRealtimeOddsEndpoints::rawValue(endpoint)));
    if (contract == nullptr || !contract->isComplete()) return false;
  }
  const auto& history = pathsOf(snapshot, AccountCaptureEndpoint::historyResult);
  if (std::none_of(history.begin(), history.end(), [](const std::string& p) {
        return safeObservedPath(p) && contains(kit::text::toLower(p), "lotteryresult");
      })) {
    return false;
  }
  if (!uniqueReplayablePath(snapshot, AccountCaptureEndpoint::logout)) return false;
  if (!snapshot.unsettledRequestContract || !snapshot.unsettledRequestContract->isComplete()) return false;
  for (const std::string& key : AccountCapturedSubmissionContract::requiredTargetKeys()) {
    const auto* contract = entryOf(snapshot.submissionRequestContracts, key);
    if (contract == nullptr || !contract->isComplete()) return false;
  }
  return true;
}

// ---- Location and loading ------------------------------------------------------------------------

AccountCapturedAPIConfigurationFolder::AccountCapturedAPIConfigurationFolder(std::filesystem::path directory,
                                                                             const kit::Clock& clock,
                                                                             kit::FileSystem& fs)
    : directory_(std::move(directory)), clock_(clock), fs_(fs) {
  kit::ensureDirectory(directory_, fs_);
}

std::filesystem::path AccountCapturedAPIConfigurationFolder::legacyFileURL(const AccountInstanceID& id) const {
  return directory_ / (id.rawValue() + ".json");
}

std::optional<Snapshot> AccountCapturedAPIConfigurationFolder::readDocument(const std::filesystem::path& file) const {
  try {
    return document::decode(kit::readFile(file, capture_files::maximumDocumentBytes, fs_));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> AccountCapturedAPIConfigurationFolder::schemaAt(const std::filesystem::path& file) const {
  // Read with a plain JSON reader: a newer schema may not decode as this version's document at all.
  try {
    const kit::json::Value value = kit::json::parse(kit::readFile(file, capture_files::maximumDocumentBytes, fs_));
    const kit::json::Value* schema = value.isObject() ? value.find("schema") : nullptr;
    if (schema == nullptr || !schema->isString()) return std::nullopt;
    return schema->asString();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::filesystem::path> AccountCapturedAPIConfigurationFolder::existingFileURL(
    const AccountInstanceID& id) const {
  const auto idName = legacyFileURL(id);
  if (capture_files::existsAt(idName, fs_)) return idName;
  for (const auto& entry : capture_files::listFolder(directory_)) {
    if (!capture_files::hasJsonExtension(entry)) continue;
    const auto snapshot = readDocument(entry);
    if (snapshot && snapshot->schema == Snapshot::schemaValue && snapshot->accountInstanceID == id.rawValue()) {
      return entry;
    }
  }
  return std::nullopt;
}

std::filesystem::path AccountCapturedAPIConfigurationFolder::writableFileURL(const AccountInstanceID& id) const {
  if (auto existing = existingFileURL(id)) return *existing;
  return legacyFileURL(id);
}

std::optional<std::string> AccountCapturedAPIConfigurationFolder::filename(const AccountInstanceID& id) const {
  const auto existing = existingFileURL(id);
  if (!existing) return std::nullopt;
  return existing->filename().string();
}

std::optional<Snapshot> AccountCapturedAPIConfigurationFolder::load(const AccountInstanceID& id) const {
  const auto file = existingFileURL(id);
  if (!file) return std::nullopt;
  Snapshot snapshot = document::decode(kit::readFile(*file, capture_files::maximumDocumentBytes, fs_));
  if (snapshot.schema != Snapshot::schemaValue || snapshot.accountInstanceID != id.rawValue()) return std::nullopt;
  return droppingStaleInformation(std::move(snapshot));
}

Snapshot AccountCapturedAPIConfigurationFolder::droppingStaleInformation(Snapshot snapshot) {
  if (!snapshot.accountInformation) return snapshot;
  if (snapshot.informationParserVersion == AccountCapturedInformationValidation::parserVersion) return snapshot;
  snapshot.accountInformation.reset();
  snapshot.informationRevision.reset();
  snapshot.informationUpdatedAt.reset();
  snapshot.informationParserVersion.reset();
  return snapshot;
}

void AccountCapturedAPIConfigurationFolder::write(const AccountInstanceID& id, const Snapshot& snapshot) {
  const std::string bytes = document::encode(snapshot);
  const auto target = writableFileURL(id);
  // The file under this account's ID name may hold a document this version cannot take as its own:
  // one of another schema (a newer program's, whose captures this one would wipe) or another
  // account's (copied in by hand, or left by a mistaken rename). Neither is ever overwritten.
  if (target == legacyFileURL(id) && capture_files::existsAt(target, fs_)) {
    if (const auto schema = schemaAt(target); schema && *schema != Snapshot::schemaValue) {
      throw CaptureFileError(CaptureFileErrorCode::fileReadCorruptFile);
    }
    const auto present = readDocument(target);
    if (present && present->accountInstanceID != id.rawValue()) {
      throw CaptureFileError(CaptureFileErrorCode::fileWriteInvalidFileName);
    }
  }
  kit::AtomicFile::write(target, bytes, fs_);
}

Snapshot AccountCapturedAPIConfigurationFolder::freshDocument(const AccountInstanceID& id, std::string origin,
                                                              kit::Instant at) const {
  Snapshot snapshot;
  snapshot.schema = std::string(Snapshot::schemaValue);
  snapshot.accountInstanceID = id.rawValue();
  snapshot.approvedOrigin = std::move(origin);
  snapshot.updatedAt = at;
  return snapshot;
}

// ---- Recording -----------------------------------------------------------------------------------

namespace {

// Adds the path to the endpoint's sorted list of distinct paths; a list that already holds the
// largest number of paths takes no new one, so a page or a forged message cannot grow the document
// without bound.
void addPath(EndpointPaths& paths, const std::string& endpoint, std::string path) {
  auto& list = paths[endpoint];
  if (std::find(list.begin(), list.end(), path) != list.end()) return;
  if (list.size() >= AccountCapturedAPIConfigurationFolder::maximumPathsPerEndpoint) return;
  list.push_back(std::move(path));
  std::sort(list.begin(), list.end());
}

template <class T>
void putEntry(std::optional<std::map<std::string, T>>& map, const std::string& key, T value) {
  if (!map) map.emplace();
  map->insert_or_assign(key, std::move(value));
}

}  // namespace

void AccountCapturedAPIConfigurationFolder::record(const AccountCaptureObservation& observation) {
  const AccountInstanceID& id = observation.route.accountInstanceID;
  Snapshot snapshot = load(id).value_or(freshDocument(id, observation.url.origin, observation.observedAt));
  snapshot.approvedOrigin = observation.url.origin;
  addPath(snapshot.endpointPaths, std::string(toString(observation.endpoint)), observation.url.path);
  if (observation.historyContract) {
    const auto& shape = *observation.historyContract;
    if (const auto readEndpoint = AccountRealtimeReadEndpoints::make(observation.endpoint)) {
      if (auto contract = AccountCapturedRealtimeContract::captured(*readEndpoint, observation.url.path, shape.method,
                                                                    shape.queryParameters)) {
        putEntry(snapshot.realtimeRequestContracts, std::string(AccountRealtimeReadEndpoints::rawValue(*readEndpoint)),
                 std::move(*contract));
      }
    }
    if (auto contract = AccountCapturedOddsContract::captured(observation.endpoint, observation.url.path, shape.method,
                                                              shape.queryParameters, shape.formParameters,
                                                              observation.playGroup)) {
      const std::string key(AccountRealtimeOddsEndpoints::rawValue(contract->endpoint));
      putEntry(snapshot.oddsRequestContracts, key, std::move(*contract));
    }
  }
  snapshot.updatedAt = observation.observedAt;
  write(id, snapshot);
}

std::string AccountCapturedAPIConfigurationFolder::platformAccountFingerprint(std::string_view platformAccount) {
  const std::string normalized = kit::text::toLower(kit::text::toNfc(kit::text::trim(platformAccount)));
  if (normalized.empty()) return {};
  std::string bytes = "orvane28.platform-account.v1";
  bytes.push_back('\0');
  bytes += normalized;
  return kit::crypto::sha256Hex(bytes);
}

void AccountCapturedAPIConfigurationFolder::recordSanitized(const AccountSanitizedCapture& c) {
  const std::string fingerprint = platformAccountFingerprint(c.platformAccount);
  if (fingerprint.empty()) return;
  if (!startsWith(c.approvedOrigin, "https://") || contains(c.approvedOrigin, "@")) return;
  if (contains(c.path, "?") || contains(c.path, "#") || !startsWith(c.path, "/")) return;
  if (!parseRawValue<AccountCaptureEndpoint>(c.endpoint)) return;

  const kit::Instant observedAt = c.observedAt.value_or(clock_.now());
  std::optional<Snapshot> loaded = load(c.accountID);
  Snapshot snapshot = loaded ? std::move(*loaded) : freshDocument(c.accountID, c.approvedOrigin, observedAt);
  if (!loaded) snapshot.platformAccountFingerprint = fingerprint;
  if (snapshot.platformAccountFingerprint && *snapshot.platformAccountFingerprint != fingerprint) return;
  snapshot.approvedOrigin = c.approvedOrigin;
  snapshot.platformAccountFingerprint = fingerprint;
  addPath(snapshot.endpointPaths, c.endpoint, kit::text::graphemePrefix(c.path, maximumStoredPathCharacters));

  // Member information from a page is kept only when it passes the trust rules: distribution
  // computes money from its rebates and limits.
  if (c.accountInformation && AccountCapturedInformationValidation::isTrustworthy(*c.accountInformation)) {
    std::optional<AccountCapturedInformation> merged;
    if (snapshot.accountInformation) merged = snapshot.accountInformation->merging(*c.accountInformation);
    const std::uint64_t revision = snapshot.informationRevision.value_or(0);
    if (revision == std::numeric_limits<std::uint64_t>::max()) {
      throw CaptureFileError(CaptureFileErrorCode::fileReadCorruptFile);
    }
    snapshot.accountInformation = merged ? std::move(*merged) : *c.accountInformation;
    snapshot.informationRevision = revision + 1;
    snapshot.informationUpdatedAt = observedAt;
    snapshot.informationRefreshFailedAt.reset();
    snapshot.informationParserVersion = AccountCapturedInformationValidation::parserVersion;
  }
  if (const auto& contract = c.informationRequestContract;
      contract && contract->isComplete() && contract->request.path == c.path) {
    putEntry(snapshot.informationRequestContracts, contract->product, *contract);
  }
  if (const auto& contract = c.realtimeRequestContract;
      contract && contract->isComplete() && contract->request.path == c.path) {
    putEntry(snapshot.realtimeRequestContracts, std::string(AccountRealtimeReadEndpoints::rawValue(contract->endpoint)),
             *contract);
  }
  if (const auto& contract = c.oddsRequestContract;
      contract && contract->isComplete() && contract->request.path == c.path && c.endpoint == "loadData") {
    putEntry(snapshot.oddsRequestContracts, std::string(AccountRealtimeOddsEndpoints::rawValue(contract->endpoint)),
             *contract);
  }
  if (const auto& contract = c.submissionRequestContract;
      contract && contract->isComplete() && contract->path == c.path) {
    putEntry(snapshot.submissionRequestContracts, contract->targetKey, *contract);
  }
  if (const auto& contract = c.unsettledRequestContract; contract && contract->isComplete() && contract->path == c.path) {
    snapshot.unsettledRequestContract = *contract;
  }
  snapshot.updatedAt = observedAt;
  write(c.accountID, snapshot);
}

void AccountCapturedAPIConfigurationFolder::setInformationAutoRefresh(bool enabled, const AccountInstanceID& id) {
  auto snapshot = load(id);
  if (!snapshot) throw CaptureFileError(CaptureFileErrorCode::fileNoSuchFile);
  snapshot->informationAutoRefreshOnLogin = enabled;
  snapshot->updatedAt = clock_.now();
  write(id, *snapshot);
}

std::uint64_t AccountCapturedAPIConfigurationFolder::replaceAccountInformationAfterLogin(
    const AccountCapturedInformation& information, const AccountInstanceID& id, std::optional<kit::Instant> at) {
  if (!information.isComplete()) throw CaptureFileError(CaptureFileErrorCode::fileReadCorruptFile);
  auto snapshot = load(id);
  if (!snapshot) throw CaptureFileError(CaptureFileErrorCode::fileReadCorruptFile);
  const std::uint64_t stored = snapshot->informationRevision.value_or(0);
  // A revision at its largest value (only an imported file can hold one) takes no further step.
  if (stored == std::numeric_limits<std::uint64_t>::max()) throw CaptureFileError(CaptureFileErrorCode::fileReadCorruptFile);
  const std::uint64_t revision = stored + 1;
  const kit::Instant when = at.value_or(clock_.now());
  snapshot->accountInformation = information;
  snapshot->informationRevision = revision;
  snapshot->informationUpdatedAt = when;
  snapshot->informationRefreshFailedAt.reset();
  snapshot->informationParserVersion = AccountCapturedInformationValidation::parserVersion;
  snapshot->updatedAt = when;
  write(id, *snapshot);
  return revision;
}

void AccountCapturedAPIConfigurationFolder::recordInformationRefreshFailure(const AccountInstanceID& id, kit::Instant at) {
  auto snapshot = load(id);
  if (!snapshot) throw CaptureFileError(CaptureFileErrorCode::fileNoSuchFile);
  snapshot->informationRefreshFailedAt = at;
  snapshot->updatedAt = at;
  write(id, *snapshot);
}

// ---- Queries -------------------------------------------------------------------------------------

AccountInformationRuntimeSnapshot AccountCapturedAPIConfigurationFolder::runtimeSnapshot(const AccountInstanceID& id) const {
  const auto snapshot = load(id);
  if (!snapshot || !snapshot->accountInformation || !snapshot->accountInformation->isComplete() ||
      !snapshot->informationRevision || *snapshot->informationRevision == 0 || !snapshot->informationUpdatedAt) {
    throw AccountInformationRuntimeSnapshotError();
  }
  return {id, *snapshot->informationRevision, *snapshot->informationUpdatedAt, *snapshot->accountInformation};
}

AccountHistoryRequestContractReadiness AccountCapturedAPIConfigurationFolder::historyRequestContractReadiness(
    const AccountInstanceID& id) const {
  const auto snapshot = load(id);
  std::vector<std::string> kept;
  if (snapshot) {
    for (const std::string& path : pathsOf(*snapshot, AccountCaptureEndpoint::historyResult)) {
      if (contains(kit::text::toLower(path), "lotteryresult") && AccountHistoryRequestContract::isSafePath(path)) {
        kept.push_back(path);
      }
    }
  }
  if (kept.size() == 1) return {kept.front(), {}};
  return {std::nullopt, {"result_path"}};
}

std::optional<AccountHistoryRequestContract> AccountCapturedAPIConfigurationFolder::historyRequestContract(
    const AccountInstanceID& id) const {
  try {
    const auto readiness = historyRequestContractReadiness(id);
    if (!readiness.resultPath) return std::nullopt;
    auto contract = AccountHistoryRequestContract::platformTemplate(AccountRealtimeLotteryType::orvane20);
    contract.resultPath = *readiness.resultPath;
    if (!contract.isComplete()) return std::nullopt;
    return contract;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

AccountInformationRequestContracts AccountCapturedAPIConfigurationFolder::informationRequestContracts(
    const AccountInstanceID& id) const {
  const auto snapshot = load(id);
  if (!snapshot || snapshot->approvedOrigin.empty()) {
    throw AccountInformationLoginRefreshError(AccountInformationLoginRefreshError::SavedConfigurationMissing{});
  }
  std::vector<AccountInformationRefreshContractField> missing;
  const auto* first = entryOf(snapshot->informationRequestContracts, "orvane20");
  if (first == nullptr || !first->isComplete()) missing.push_back(AccountInformationRefreshContractField::orvane20RequestParameters);
  const auto* second = entryOf(snapshot->informationRequestContracts, "orvane_disk");
  if (second == nullptr || !second->isComplete()) {
    missing.push_back(AccountInformationRefreshContractField::orvaneDiskRequestParameters);
  }
  if (!missing.empty()) {
    throw AccountInformationLoginRefreshError(
        AccountInformationLoginRefreshError::SavedRequestContractIncomplete{std::move(missing)});
  }
  AccountInformationRequestContracts out{snapshot->approvedOrigin, {}};
  for (const auto& entry : *snapshot->informationRequestContracts) out.contracts.push_back(entry.second);
  std::sort(out.contracts.begin(), out.contracts.end(),
            [](const auto& a, const auto& b) { return a.product < b.product; });
  return out;
}

std::vector<AccountInformationRefreshContractField> AccountCapturedAPIConfigurationFolder::
    informationRequestContractMissingFields(const AccountInstanceID& id) const {
  try {
    informationRequestContracts(id);
    return {};
  } catch (const AccountInformationLoginRefreshError& error) {
    return error.missingFields();
  }
}

std::map<std::string, AccountCapturedOddsContract> AccountCapturedAPIConfigurationFolder::oddsRequestContracts(
    const AccountInstanceID& id) const {
  try {
    const auto snapshot = load(id);
    if (!snapshot || !snapshot->oddsRequestContracts) return {};
    return *snapshot->oddsRequestContracts;
  } catch (const std::exception&) {
    return {};
  }
}

std::map<std::string, AccountCapturedSubmissionContract> AccountCapturedAPIConfigurationFolder::submissionRequestContracts(
    const AccountInstanceID& id) const {
  const auto snapshot = load(id);
  std::map<std::string, AccountCapturedSubmissionContract> out;
  if (!snapshot || !snapshot->submissionRequestContracts) return out;
  for (const auto& [key, contract] : *snapshot->submissionRequestContracts) {
    if (key == contract.targetKey && contract.isComplete()) out.emplace(key, contract);
  }
  return out;
}

std::optional<AccountCapturedUnsettledContract> AccountCapturedAPIConfigurationFolder::unsettledRequestContract(
    const AccountInstanceID& id) const {
  const auto snapshot = load(id);
  if (!snapshot || !snapshot->unsettledRequestContract || !snapshot->unsettledRequestContract->isComplete()) {
    return std::nullopt;
  }
  return snapshot->unsettledRequestContract;
}

std::optional<std::string> AccountCapturedAPIConfigurationFolder::unsettledPagePath(const AccountInstanceID& id) const {
  const auto snapshot = load(id);
  if (!snapshot) return std::nullopt;
  const auto& paths = pathsOf(*snapshot, AccountCaptureEndpoint::uncheckPage);
  if (paths.size() != 1 || !AccountCapturedExecutionContractGate::safeObservedPath(paths.front())) return std::nullopt;
  return paths.front();
}

std::optional<std::string> AccountCapturedAPIConfigurationFolder::uniqueExecutionEndpointPath(
    AccountCaptureEndpoint endpoint, const AccountInstanceID& id) const {
  const auto snapshot = load(id);
  if (!snapshot) return std::nullopt;
  return AccountCapturedExecutionContractGate::uniqueReplayablePath(*snapshot, endpoint);
}

std::optional<AccountCapturedRealtimeContract> AccountCapturedAPIConfigurationFolder::capturedRealtimeRequestContract(
    AccountRealtimeReadEndpoint endpoint, const AccountInstanceID& id) const {
  const auto snapshot = load(id);
  if (!snapshot) return std::nullopt;
  const auto* contract =
      entryOf(snapshot->realtimeRequestContracts, std::string(AccountRealtimeReadEndpoints::rawValue(endpoint)));
  if (contract == nullptr || contract->endpoint != endpoint || !contract->isComplete()) return std::nullopt;
  return *contract;
}

std::vector<AccountCapturedRealtimeContract> AccountCapturedAPIConfigurationFolder::realtimeRequestContracts(
    const AccountInstanceID& id) const {
  std::vector<AccountCapturedRealtimeContract> out;
  for (const AccountRealtimeReadEndpoint endpoint : AccountRealtimeReadEndpoints::allCases) {
    std::optional<AccountCapturedRealtimeContract> captured;
    try {
      captured = capturedRealtimeRequestContract(endpoint, id);
    } catch (const std::exception&) {
      captured.reset();
    }
    out.push_back(captured ? *captured : AccountCapturedRealtimeContract::platformDefault(endpoint));
  }
  return out;
}

std::set<AccountRealtimeReadEndpoint> AccountCapturedAPIConfigurationFolder::capturedRealtimeEndpoints(
    const AccountInstanceID& id) const {
  std::set<AccountRealtimeReadEndpoint> out;
  for (const AccountRealtimeReadEndpoint endpoint : AccountRealtimeReadEndpoints::allCases) {
    try {
      if (capturedRealtimeRequestContract(endpoint, id)) out.insert(endpoint);
    } catch (const std::exception&) {
      return {};
    }
  }
  return out;
}

// ---- Files ---------------------------------------------------------------------------------------

std::string AccountCapturedAPIConfigurationFolder::displayFilename(std::string_view displayName,
                                                                   const AccountInstanceID& id) {
  const auto points = kit::text::codePoints(displayName);
  std::u32string replaced;
  for (const char32_t c : points) {
    replaced.push_back(c == U'/' || c == U':' || kit::text::isControl(c) ? U'-' : c);
  }
  std::u32string_view view(replaced);
  const auto trimmed = [](char32_t c) { return c == U'.' || kit::text::isTrimCharacter(c); };
  while (!view.empty() && trimmed(view.front())) view.remove_prefix(1);
  while (!view.empty() && trimmed(view.back())) view.remove_suffix(1);
  std::string base = kit::text::encodeUtf8(view);
  base = base.empty() ? std::string("账号") : kit::text::graphemePrefix(base, 60);
  const std::string& raw = id.rawValue();
  const std::string tail = raw.size() > 8 ? raw.substr(raw.size() - 8) : raw;
  return base + "__" + tail + ".json";
}

std::optional<std::string> AccountCapturedAPIConfigurationFolder::renameFile(const AccountInstanceID& id,
                                                                             std::string_view displayName) {
  const auto current = existingFileURL(id);
  if (!current) return std::nullopt;
  const std::string name = displayFilename(displayName, id);
  const auto target = directory_ / name;
  if (current->lexically_normal() == target.lexically_normal()) return name;
  if (capture_files::existsAt(target, fs_)) {
    // Another account can own a document of the same display name and the same last eight ID
    // characters; it is never removed for this one.
    const auto present = readDocument(target);
    if (present && present->accountInstanceID != id.rawValue()) {
      throw CaptureFileError(CaptureFileErrorCode::fileWriteInvalidFileName);
    }
  }
  // One rename replaces whatever else lay at the target.
  const int renamed = fs_.rename(*current, target);
  if (renamed < 0) throw kit::FileError::fromSystem(-renamed, *current, "rename");
  fs_.fsyncDirectory(directory_);
  return name;
}

void AccountCapturedAPIConfigurationFolder::remove(const AccountInstanceID& id) {
  const auto current = existingFileURL(id);
  if (!current) return;
  capture_files::removeFile(*current, fs_);
}

std::optional<std::string> AccountCapturedAPIConfigurationFolder::exportData(const AccountInstanceID& id) const {
  const auto snapshot = load(id);
  if (!snapshot) return std::nullopt;
  return document::encode(*snapshot);
}

std::optional<std::string> AccountCapturedAPIConfigurationFolder::platformAccountFingerprintInExportedData(
    std::string_view bytes) {
  try {
    const kit::json::Value value = kit::json::parse(bytes);
    const kit::json::Value* member = value.isObject() ? value.find("platformAccountFingerprint") : nullptr;
    if (member == nullptr || !member->isString()) return std::nullopt;
    return member->asString();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

template <class T, class KeyOf>
std::optional<std::map<std::string, T>> filtered(const std::optional<std::map<std::string, T>>& map, KeyOf keyOf) {
  if (!map) return std::nullopt;
  std::map<std::string, T> out;
  for (const auto& [key, contract] : *map) {
    if (key == keyOf(contract) && contract.isComplete()) out.emplace(key, contract);
  }
  return out;
}

}  // namespace

Snapshot AccountCapturedAPIConfigurationFolder::verifiedImport(std::string_view bytes,
                                                              std::string_view expectedPlatformAccount,
                                                              std::string_view approvedOrigin) {
  if (approvedOrigin.empty()) throw CaptureFileError(CaptureFileErrorCode::fileReadCorruptFile);
  if (bytes.size() > capture_files::maximumDocumentBytes) throw CaptureFileError(CaptureFileErrorCode::fileReadCorruptFile);
  Snapshot decoded = document::decode(bytes);
  const std::string fingerprint = platformAccountFingerprint(expectedPlatformAccount);
  if (decoded.schema != Snapshot::schemaValue || fingerprint.empty() || decoded.platformAccountFingerprint != fingerprint) {
    throw CaptureFileError(CaptureFileErrorCode::fileReadCorruptFile);
  }
  return decoded;
}

void AccountCapturedAPIConfigurationFolder::importExternalData(std::string_view bytes, const AccountInstanceID& id,
                                                               std::string_view expectedPlatformAccount,
                                                               std::string_view approvedOrigin) {
  const Snapshot decoded = verifiedImport(bytes, expectedPlatformAccount, approvedOrigin);
  const std::string fingerprint = decoded.platformAccountFingerprint.value_or(std::string());
  const kit::Instant now = clock_.now();
  Snapshot snapshot = freshDocument(id, std::string(approvedOrigin), now);
  snapshot.platformAccountFingerprint = fingerprint;
  snapshot.endpointPaths = decoded.endpointPaths;
  if (decoded.accountInformation &&
      decoded.informationParserVersion == AccountCapturedInformationValidation::parserVersion &&
      AccountCapturedInformationValidation::isTrustworthy(*decoded.accountInformation)) {
    snapshot.accountInformation = decoded.accountInformation;
    snapshot.informationParserVersion = AccountCapturedInformationValidation::parserVersion;
    snapshot.informationRevision = std::max<std::uint64_t>(1, decoded.informationRevision.value_or(1));
    snapshot.informationUpdatedAt = decoded.informationUpdatedAt.value_or(now);
  }
  snapshot.informationAutoRefreshOnLogin = decoded.informationAutoRefreshOnLogin;
  snapshot.informationRequestContracts =
      filtered(decoded.informationRequestContracts, [](const auto& c) { return c.product; });
  snapshot.realtimeRequestContracts = filtered(decoded.realtimeRequestContracts, [](const auto& c) {
    return std::string(AccountRealtimeReadEndpoints::rawValue(c.endpoint));
  });
  snapshot.oddsRequestContracts = filtered(decoded.oddsRequestContracts, [](const auto& c) {
    return std::string(AccountRealtimeOddsEndpoints::rawValue(c.endpoint));
  });
  snapshot.submissionRequestContracts =
      filtered(decoded.submissionRequestContracts, [](const auto& c) { return c.targetKey; });
  if (decoded.unsettledRequestContract && decoded.unsettledRequestContract->isComplete()) {
    snapshot.unsettledRequestContract = decoded.unsettledRequestContract;
  }
  write(id, snapshot);
}

std::filesystem::path AccountCapturedAPIConfigurationFolder::defaultDirectory(const CaptureUserFolders& folders,
                                                                              kit::FileSystem& fs) {
  if (!folders.documents) throw CaptureFileError(CaptureFileErrorCode::fileNoSuchFile);
  const auto folder = *folders.documents / "奥凡28" / "API配置";
  kit::ensureDirectory(folder, fs);
  migrateLegacyFilesIfNeeded(folder, folders, fs);
  return folder;
}

void AccountCapturedAPIConfigurationFolder::migrateLegacyFilesIfNeeded(const std::filesystem::path& target,
                                                                       const CaptureUserFolders& folders,
                                                                       kit::FileSystem& fs) {
  if (!folders.applicationData) return;
  const auto older = *folders.applicationData / "OrvaneAssistantNative" / "account-api-configurations";
  if (!capture_files::existsAt(older, fs)) return;
  for (const auto& entry : capture_files::listFolder(older)) {
    if (!capture_files::hasJsonExtension(entry)) continue;
    const auto destination = target / entry.filename();
    if (capture_files::existsAt(destination, fs)) continue;
    capture_files::moveFile(entry, destination, fs);
    // Documents hold member information: owner only.
    fs.chmod(destination, 0600);
  }
}

}  // namespace orv::capture
