#include "capture/AccountAPITemplate.h"

#include <algorithm>
#include <exception>

#include "capture/AccountCapturedAPIConfigurationFolder.h"
#include "capture/CaptureFileError.h"
#include "kit/AtomicFile.h"
#include "kit/Files.h"
#include "kit/Text.h"

namespace orv::capture {

using capture_text::contains;
using capture_text::startsWith;

namespace {

struct CategoryRow {
  AccountAPITemplateCategory category;
  std::string_view rawValue;
  std::string_view displayName;
};

constexpr std::array<CategoryRow, 13> kCategoryRows = {{
    {AccountAPITemplateCategory::accountInformation, "accountInformation", "个人资讯"},
    {AccountAPITemplateCategory::queryResult, "queryResult", "账号面板（输赢/未结/额度/盘口）"},
    {AccountAPITemplateCategory::currentInstall, "currentInstall", "当前期号 / 倒计时"},
    {AccountAPITemplateCategory::loadData, "loadData", "初始赔率"},
    {AccountAPITemplateCategory::refreshOdds, "refreshOdds", "刷新赔率"},
    {AccountAPITemplateCategory::confirmBet, "confirmBet", "提交下注"},
    {AccountAPITemplateCategory::uncheckPage, "uncheckPage", "未结明细（页面）"},
    {AccountAPITemplateCategory::uncheckBetList, "uncheckBetList", "未结明细（列表）"},
    {AccountAPITemplateCategory::todaySettled, "todaySettled", "今日已结"},
    {AccountAPITemplateCategory::reportQuery, "reportQuery", "报表查询"},
    {AccountAPITemplateCategory::accountFields, "accountFields", "账号字段 / 登录态"},
    {AccountAPITemplateCategory::historyResult, "historyResult", "开奖结果"},
    {AccountAPITemplateCategory::logout, "logout", "退出接口"},
}};

const CategoryRow& rowOf(AccountAPITemplateCategory category) {
  return kCategoryRows[static_cast<std::size_t>(category)];
}

template <class T, class KeyOf>
std::optional<std::map<std::string, T>> keptEntries(const std::optional<std::map<std::string, T>>& map, KeyOf keyOf) {
  if (!map) return std::nullopt;
  std::map<std::string, T> out;
  for (const auto& [key, contract] : *map) {
    if (key == keyOf(contract) && contract.isComplete()) out.emplace(key, contract);
  }
  return out;
}

template <class T>
void optionalMapField(kit::json::ObjectWriter& writer, std::string_view key,
                      const std::optional<std::map<std::string, T>>& map) {
  if (map) writer.field(key, codec::mapToJson(*map));
}

template <class T>
std::optional<std::map<std::string, T>> optionalMapMember(const kit::json::ObjectReader& reader, std::string_view key) {
  const kit::json::Value* member = reader.find(key);
  if (member == nullptr || member->isNull()) return std::nullopt;
  try {
    return codec::mapFromJson<T>(*member);
  } catch (const kit::json::Error& error) {
    throw error.inKey(key);
  }
}

}  // namespace

const std::array<AccountAPITemplateCategory, 13>& AccountAPITemplateCategories::allCases() {
  static const std::array<AccountAPITemplateCategory, 13> all = [] {
    std::array<AccountAPITemplateCategory, 13> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = kCategoryRows[i].category;
    return out;
  }();
  return all;
}

std::string_view AccountAPITemplateCategories::rawValue(AccountAPITemplateCategory category) {
  return rowOf(category).rawValue;
}

std::optional<AccountAPITemplateCategory> AccountAPITemplateCategories::make(std::string_view rawValue) {
  for (const CategoryRow& row : kCategoryRows) {
    if (row.rawValue == rawValue) return row.category;
  }
  return std::nullopt;
}

std::optional<AccountAPITemplateCategory> AccountAPITemplateCategories::make(AccountCaptureEndpoint endpoint) {
  return make(toString(endpoint));
}

std::string_view AccountAPITemplateCategories::displayName(AccountAPITemplateCategory category) {
  return rowOf(category).displayName;
}

const std::set<std::string>& AccountTemplateRefreshOddsContract::requiredTargetKeys() {
  static const std::set<std::string> keys = {"orvane20:main_refreshodds", "orvane20:single_refreshodds",
                                             "orvane_disk:main_refreshodds", "orvane_disk:single_refreshodds"};
  return keys;
}

bool AccountTemplateRefreshOddsContract::isComplete() const {
  if (!requiredTargetKeys().contains(targetKey)) return false;
  if (kit::text::toUpper(method) != "POST") return false;
  if (!startsWith(path, "/") || startsWith(path, "//")) return false;
  for (const std::string_view part : {"?", "#", "@", ".."}) {
    if (contains(path, part)) return false;
  }
  if (path.size() > 512) return false;
  return contains(kit::text::toLower(path), "/placebet/refreshodds");
}

kit::json::Value toJson(const AccountTemplateRefreshOddsContract& c) {
  return kit::json::ObjectWriter().field("targetKey", c.targetKey).field("method", c.method).field("path", c.path).take();
}

void fromJson(const kit::json::Value& value, AccountTemplateRefreshOddsContract& c) {
  const kit::json::ObjectReader r(value);
  c.targetKey = r.required<std::string>("targetKey");
  c.method = r.required<std::string>("method");
  c.path = r.required<std::string>("path");
}

std::map<std::string, AccountTemplateRefreshOddsContract> AccountTemplateRefreshOddsContractDocument::completeContracts()
    const {
  std::map<std::string, AccountTemplateRefreshOddsContract> out;
  for (const auto& [key, contract] : contracts) {
    if (key == contract.targetKey && contract.isComplete()) out.emplace(key, contract);
  }
  return out;
}

bool AccountTemplateRefreshOddsContractDocument::isComplete() const {
  if (schema != schemaValue) return false;
  const auto& required = AccountTemplateRefreshOddsContract::requiredTargetKeys();
  if (contracts.size() != required.size()) return false;
  std::set<std::string> keys;
  for (const auto& entry : completeContracts()) keys.insert(entry.first);
  return keys == required;
}

kit::json::Value toJson(const AccountTemplateRefreshOddsContractDocument& d) {
  return kit::json::ObjectWriter().field("schema", d.schema).field("contracts", codec::mapToJson(d.contracts)).take();
}

void fromJson(const kit::json::Value& value, AccountTemplateRefreshOddsContractDocument& d) {
  const kit::json::ObjectReader r(value);
  d.schema = r.required<std::string>("schema");
  const auto contracts = r.required<kit::json::Value>("contracts");
  try {
    d.contracts = codec::mapFromJson<AccountTemplateRefreshOddsContract>(contracts);
  } catch (const kit::json::Error& error) {
    throw error.inKey("contracts");
  }
}

// ---- Template ------------------------------------------------------------------------------------

AccountAPITemplate AccountAPITemplate::make(
    std::string name, std::string sourceAccountName, const AccountCapturedAPIConfigurationSnapshot& snapshot,
    const std::optional<std::map<std::string, AccountTemplateRefreshOddsContract>>& refreshOdds,
    kit::Instant capturedAt) {
  AccountAPITemplate out;
  out.name = std::move(name);
  out.sourceAccountName = std::move(sourceAccountName);
  out.capturedAt = capturedAt;
  for (const AccountAPITemplateCategory category : AccountAPITemplateCategories::allCases()) {
    const std::string key(AccountAPITemplateCategories::rawValue(category));
    const auto found = snapshot.endpointPaths.find(key);
    if (found == snapshot.endpointPaths.end()) continue;
    std::vector<std::string> kept;
    for (const std::string& path : found->second) {
      if (!startsWith(path, "/") || contains(path, "?") || contains(path, "#")) continue;
      kept.push_back(kit::text::graphemePrefix(path, 512));
    }
    if (kept.empty()) continue;
    std::sort(kept.begin(), kept.end(),
              [](const std::string& a, const std::string& b) { return kit::text::toNfc(a) < kit::text::toNfc(b); });
    out.endpointPaths.emplace(key, std::move(kept));
  }
  out.informationRequestContracts = keptEntries(snapshot.informationRequestContracts, [](const auto& c) { return c.product; });
  out.realtimeRequestContracts = keptEntries(snapshot.realtimeRequestContracts, [](const auto& c) {
    return std::string(AccountRealtimeReadEndpoints::rawValue(c.endpoint));
  });
  out.oddsRequestContracts = keptEntries(snapshot.oddsRequestContracts, [](const auto& c) {
    return std::string(AccountRealtimeOddsEndpoints::rawValue(c.endpoint));
  });
  out.refreshOddsRequestContracts = keptEntries(refreshOdds, [](const auto& c) { return c.targetKey; });
  out.submissionRequestContracts = keptEntries(snapshot.submissionRequestContracts, [](const auto& c) { return c.targetKey; });
  if (snapshot.unsettledRequestContract && snapshot.unsettledRequestContract->isComplete()) {
    out.unsettledRequestContract = snapshot.unsettledRequestContract;
  }
  return out;
}

std::string AccountAPITemplate::makeCapturedConfigurationData(const AccountAPITemplate& t,
                                                              const std::vector<AccountAPITemplateCategory>& categories,
                                                              std::string_view targetPlatformAccount,
                                                              std::string_view approvedOrigin, kit::Instant generatedAt) {
  const std::string fingerprint = AccountCapturedAPIConfigurationFolder::platformAccountFingerprint(targetPlatformAccount);
  if (fingerprint.empty() || !startsWith(approvedOrigin, "https://")) {
    throw CaptureFileError(CaptureFileErrorCode::fileWriteInvalidFileName);
  }
  const std::set<AccountAPITemplateCategory> chosen(categories.begin(), categories.end());
  AccountCapturedAPIConfigurationSnapshot snapshot;
  snapshot.schema = std::string(AccountCapturedAPIConfigurationSnapshot::schemaValue);
  snapshot.accountInstanceID = "template";
  snapshot.platformAccountFingerprint = fingerprint;
  snapshot.approvedOrigin = std::string(approvedOrigin);
  snapshot.updatedAt = generatedAt;
  for (const AccountAPITemplateCategory category : chosen) {
    const std::string key(AccountAPITemplateCategories::rawValue(category));
    const auto found = t.endpointPaths.find(key);
    if (found != t.endpointPaths.end() && !found->second.empty()) snapshot.endpointPaths.emplace(key, found->second);
  }
  const auto has = [&](AccountAPITemplateCategory c) { return chosen.contains(c); };
  if (has(AccountAPITemplateCategory::accountInformation)) snapshot.informationRequestContracts = t.informationRequestContracts;
  if ((has(AccountAPITemplateCategory::queryResult) || has(AccountAPITemplateCategory::currentInstall)) &&
      t.realtimeRequestContracts) {
    std::map<std::string, AccountCapturedRealtimeContract> kept;
    for (const auto& [key, contract] : *t.realtimeRequestContracts) {
      const auto category = contract.endpoint == AccountRealtimeReadEndpoint::queryResult
                                ? AccountAPITemplateCategory::queryResult
                                : AccountAPITemplateCategory::currentInstall;
      if (has(category)) kept.emplace(key, contract);
    }
    snapshot.realtimeRequestContracts = std::move(kept);
  }
  if (has(AccountAPITemplateCategory::loadData)) {
    snapshot.oddsRequestContracts = keptEntries(t.oddsRequestContracts, [](const auto& c) {
      return std::string(AccountRealtimeOddsEndpoints::rawValue(c.endpoint));
    });
  }
  if (has(AccountAPITemplateCategory::confirmBet)) {
    snapshot.submissionRequestContracts = keptEntries(t.submissionRequestContracts, [](const auto& c) { return c.targetKey; });
  }
  if (has(AccountAPITemplateCategory::uncheckBetList) && t.unsettledRequestContract &&
      t.unsettledRequestContract->isComplete()) {
    snapshot.unsettledRequestContract = t.unsettledRequestContract;
  }
  return document::encode(snapshot);
}

std::vector<AccountAPITemplateCategory> AccountAPITemplate::coveredCategories() const {
  std::vector<AccountAPITemplateCategory> out;
  for (const AccountAPITemplateCategory category : AccountAPITemplateCategories::allCases()) {
    const auto found = endpointPaths.find(std::string(AccountAPITemplateCategories::rawValue(category)));
    if (found != endpointPaths.end() && !found->second.empty()) out.push_back(category);
  }
  return out;
}

std::vector<AccountAPITemplateCategory> AccountAPITemplate::missingCategories() const {
  const auto covered = coveredCategories();
  std::vector<AccountAPITemplateCategory> out;
  for (const AccountAPITemplateCategory category : AccountAPITemplateCategories::allCases()) {
    if (std::find(covered.begin(), covered.end(), category) == covered.end()) out.push_back(category);
  }
  return out;
}

std::string AccountAPITemplate::coverageSummary() const {
  const auto missing = missingCategories();
  std::string text = "覆盖 " + std::to_string(coveredCategories().size()) + "/" +
                     std::to_string(AccountAPITemplateCategories::allCases().size()) + " 类接口";
  if (missing.empty()) return text + "（无缺项）";
  text += "，缺：";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) text += "、";
    text += AccountAPITemplateCategories::displayName(missing[i]);
  }
  return text;
}

kit::json::Value toJson(const AccountAPITemplate& t) {
  kit::json::ObjectWriter writer;
  writer.field("schema", t.schema)
      .field("name", t.name)
      .field("sourceAccountName", t.sourceAccountName)
      .field("capturedAt", DocumentDate{t.capturedAt})
      .field("endpointPaths", codec::mapToJson(t.endpointPaths));
  optionalMapField(writer, "informationRequestContracts", t.informationRequestContracts);
  optionalMapField(writer, "realtimeRequestContracts", t.realtimeRequestContracts);
  optionalMapField(writer, "oddsRequestContracts", t.oddsRequestContracts);
  optionalMapField(writer, "refreshOddsRequestContracts", t.refreshOddsRequestContracts);
  optionalMapField(writer, "submissionRequestContracts", t.submissionRequestContracts);
  writer.field("unsettledRequestContract", t.unsettledRequestContract);
  return writer.take();
}

void fromJson(const kit::json::Value& value, AccountAPITemplate& t) {
  const kit::json::ObjectReader r(value);
  t.schema = r.required<std::string>("schema");
  t.name = r.required<std::string>("name");
  t.sourceAccountName = r.required<std::string>("sourceAccountName");
  t.capturedAt = r.required<DocumentDate>("capturedAt").instant;
  const auto paths = r.required<kit::json::Value>("endpointPaths");
  try {
    t.endpointPaths = codec::mapFromJson<std::vector<std::string>>(paths);
  } catch (const kit::json::Error& error) {
    throw error.inKey("endpointPaths");
  }
  t.informationRequestContracts = optionalMapMember<AccountCapturedInformationContract>(r, "informationRequestContracts");
  t.realtimeRequestContracts = optionalMapMember<AccountCapturedRealtimeContract>(r, "realtimeRequestContracts");
  t.oddsRequestContracts = optionalMapMember<AccountCapturedOddsContract>(r, "oddsRequestContracts");
  t.refreshOddsRequestContracts = optionalMapMember<AccountTemplateRefreshOddsContract>(r, "refreshOddsRequestContracts");
  t.submissionRequestContracts = optionalMapMember<AccountCapturedSubmissionContract>(r, "submissionRequestContracts");
  t.unsettledRequestContract = r.optional<AccountCapturedUnsettledContract>("unsettledRequestContract");
}

// ---- Folder --------------------------------------------------------------------------------------

AccountAPITemplateFolder::AccountAPITemplateFolder(std::filesystem::path directory, kit::FileSystem& fs)
    : directory_(std::move(directory)), fs_(fs) {
  kit::ensureDirectory(directory_, fs_);
}

std::string AccountAPITemplateFolder::normalizedName(std::string_view name) {
  return kit::text::graphemePrefix(kit::text::trim(name), 60);
}

std::string AccountAPITemplateFolder::filename(std::string_view name) {
  std::u32string replaced;
  for (const char32_t c : kit::text::codePoints(normalizedName(name))) {
    replaced.push_back(c == U'/' || c == U':' || kit::text::isControlOrFormat(c) ? U'-' : c);
  }
  std::u32string_view view(replaced);
  const auto trimmed = [](char32_t c) { return c == U'.' || kit::text::isTrimCharacter(c); };
  while (!view.empty() && trimmed(view.front())) view.remove_prefix(1);
  while (!view.empty() && trimmed(view.back())) view.remove_suffix(1);
  const std::string base = kit::text::encodeUtf8(view);
  return (base.empty() ? std::string("模板") : base) + ".json";
}

std::vector<AccountAPITemplate> AccountAPITemplateFolder::list() const {
  std::vector<AccountAPITemplate> out;
  for (const auto& entry : capture_files::listFolder(directory_)) {
    if (!capture_files::hasJsonExtension(entry)) continue;
    try {
      auto t = kit::json::decodeText<AccountAPITemplate>(kit::readFile(entry, capture_files::maximumDocumentBytes, fs_));
      if (t.schema != AccountAPITemplate::schemaValue || t.name.empty()) continue;
      out.push_back(std::move(t));
    } catch (const std::exception&) {
      // Unreadable or not a template: left where it is.
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.capturedAt > b.capturedAt; });
  return out;
}

bool AccountAPITemplateFolder::contains(std::string_view name) const {
  const std::string wanted = normalizedName(name);
  const auto all = list();
  return std::any_of(all.begin(), all.end(), [&](const auto& t) { return normalizedName(t.name) == wanted; });
}

std::string AccountAPITemplateFolder::save(const AccountAPITemplate& template_) {
  const std::string name = normalizedName(template_.name);
  if (name.empty()) throw CaptureFileError(CaptureFileErrorCode::fileWriteInvalidFileName);
  AccountAPITemplate stored = template_;
  stored.schema = std::string(AccountAPITemplate::schemaValue);
  stored.name = name;
  for (const auto& existing : list()) {
    if (normalizedName(existing.name) == name) fs_.unlink(directory_ / filename(existing.name));
  }
  const std::string file = filename(name);
  kit::AtomicFile::write(directory_ / file, codec::documentText(toJson(stored)), fs_);
  return file;
}

void AccountAPITemplateFolder::remove(std::string_view name) {
  const std::string wanted = normalizedName(name);
  for (const auto& existing : list()) {
    if (normalizedName(existing.name) == wanted) fs_.unlink(directory_ / filename(existing.name));
  }
}

std::filesystem::path AccountAPITemplateFolder::defaultDirectory(const CaptureUserFolders& folders, kit::FileSystem& fs) {
  if (!folders.documents) throw CaptureFileError(CaptureFileErrorCode::fileNoSuchFile);
  const auto folder = *folders.documents / "奥凡28" / "API模板";
  kit::ensureDirectory(folder, fs);
  return folder;
}

AccountAPITemplateStore::AccountAPITemplateStore(asio::any_io_executor executor, std::filesystem::path directory,
                                                 kit::FileSystem& fs)
    : Actor(std::move(executor)), folder_(std::move(directory), fs) {}

asio::awaitable<std::vector<AccountAPITemplate>> AccountAPITemplateStore::list() {
  return onStrand(invoke([](AccountAPITemplateFolder& f) { return f.list(); }));
}
asio::awaitable<bool> AccountAPITemplateStore::contains(std::string name) {
  return onStrand(invoke([name = std::move(name)](AccountAPITemplateFolder& f) { return f.contains(name); }));
}
asio::awaitable<std::string> AccountAPITemplateStore::save(AccountAPITemplate template_) {
  return onStrand(invoke([t = std::move(template_)](AccountAPITemplateFolder& f) { return f.save(t); }));
}
asio::awaitable<void> AccountAPITemplateStore::remove(std::string name) {
  return onStrand(invoke([name = std::move(name)](AccountAPITemplateFolder& f) { f.remove(name); }));
}

}  // namespace orv::capture
