#include "platform/V3AccountConfigurationFiles.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>

#include "browser/ReferenceCapturePublicAdapter.h"
#include "capture/CaptureFileError.h"
#include "foundation/AccountInstanceID.h"
#include "kit/AtomicFile.h"
#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "kit/TaskSet.h"
#include "kit/Url.h"
#include "platform/ConfigurationFolderSteps.h"

namespace orv::platform {
namespace {

using capture::CaptureFileError;
using capture::CaptureFileErrorCode;
using Store = capture::AccountCapturedAPIConfigurationStore;

constexpr std::size_t kSmallFileLimit = 4 * 1024 * 1024;
constexpr const char* kManifestName = "manifest.json";

[[noreturn]] void fail(CaptureFileErrorCode code) { throw CaptureFileError(code); }

foundation::AccountInstanceID instanceOf(const kit::Uuid& id) {
  return foundation::AccountInstanceID::validating(id.upperString());
}

std::string keptCharacters(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (out.size() == 96) break;
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (kept) out.push_back(c);
  }
  return out;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Whether `path` lies strictly below `root`, compared component by component without touching the
// disk (every path here is built from the root and fixed names).
bool lexicallyBelow(const std::filesystem::path& root, const std::filesystem::path& path) {
  const auto relative = path.lexically_normal().lexically_relative(root.lexically_normal());
  return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

}  // namespace

// The account's place in `busy`, given back when the holder ends, whatever the path.
class V3AccountConfigurationFiles::Busy {
 public:
  Busy(std::set<kit::Uuid>& set, kit::Uuid id) : set_(&set), id_(id) {}
  Busy(Busy&& other) noexcept : set_(std::exchange(other.set_, nullptr)), id_(other.id_) {}
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  Busy& operator=(Busy&&) = delete;
  ~Busy() {
    if (set_ != nullptr) set_->erase(id_);
  }

 private:
  std::set<kit::Uuid>* set_;
  kit::Uuid id_;
};

V3AccountConfigurationFiles::V3AccountConfigurationFiles(asio::any_io_executor executor,
                                                         std::filesystem::path root,
                                                         std::function<bool()> isCurrent, Options options)
    : Actor(executor),
      root_(std::move(root)),
      isCurrent_(std::move(isCurrent)),
      clock_(options.clock != nullptr ? *options.clock : kit::SystemClock::instance()),
      fs_(options.fs != nullptr ? *options.fs : kit::FileSystem::real()),
      options_(std::move(options)) {}

template <class T>
asio::awaitable<T> V3AccountConfigurationFiles::held(asio::awaitable<T> operation) {
  // Taken as the operation is called, while its owner is certainly still there.
  return kit::holding(weak_from_this().lock(), onStrand(std::move(operation)));
}

template <class F>
auto V3AccountConfigurationFiles::sync(F operation) -> asio::awaitable<std::invoke_result_t<F>> {
  struct Runner {
    static asio::awaitable<std::invoke_result_t<F>> run(F op) { co_return op(); }
  };
  return held(Runner::run(std::move(operation)));
}

// ---- Folders, state, guard ----

std::filesystem::path V3AccountConfigurationFiles::accountDirectory(const std::filesystem::path& root,
                                                                    const kit::Uuid& id, bool draft) {
  return root / (draft ? "Capture-Drafts" : "Accounts") / id.lowerString() / "captured-api";
}

void V3AccountConfigurationFiles::requireCurrent() const {
  if (!isCurrent_ || !isCurrent_()) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
}

std::filesystem::path V3AccountConfigurationFiles::resolve(const kit::Uuid& id, bool draft) const {
  requireCurrent();
  recoverStagingOnce();
  return accountDirectory(root_, id, draft);
}

std::filesystem::path V3AccountConfigurationFiles::recoveryPath(const kit::Uuid& id) const {
  return accountDirectory(root_, id, true).parent_path() / std::string(recoveryFileName);
}

std::string V3AccountConfigurationFiles::encodeState(const DraftState& state) {
  return kit::json::write(kit::json::ObjectWriter()
                              .field("source", state.source)
                              .field("confirmed", state.confirmed)
                              .field("verified", state.verified)
                              .take());
}

V3AccountConfigurationFiles::DraftState V3AccountConfigurationFiles::decodeState(std::string_view bytes) {
  const auto value = kit::json::parse(bytes);
  const kit::json::ObjectReader reader(value);
  return DraftState{reader.required<std::string>("source"), reader.required<bool>("confirmed"),
                    reader.required<bool>("verified")};
}

V3AccountConfigurationFiles::DraftState V3AccountConfigurationFiles::readState(
    const std::filesystem::path& folder) const {
  const auto bytes = kit::readFileIfPresent(folder / std::string(stateFileName), kSmallFileLimit, fs_);
  if (!bytes) return DraftState{};
  return decodeState(*bytes);
}

void V3AccountConfigurationFiles::writeState(const DraftState& state,
                                             const std::filesystem::path& folder) const {
  folder_steps::makeFolders(folder, fs_);
  kit::AtomicFile::write(folder / std::string(stateFileName), encodeState(state), fs_);
}

V3AccountConfigurationFiles::Busy V3AccountConfigurationFiles::take(const kit::Uuid& id) {
  if (!busy_.insert(id).second) fail(CaptureFileErrorCode::fileWriteUnknown);
  return Busy(busy_, id);
}

std::shared_ptr<Store> V3AccountConfigurationFiles::cachedStore(const std::filesystem::path& folder) {
  if (auto found = captureStores_.find(folder); found != captureStores_.end()) return found->second;
  auto store = std::make_shared<Store>(strand().get_inner_executor(), folder, clock_, fs_);
  captureStores_.emplace(folder, store);
  return store;
}

void V3AccountConfigurationFiles::moveFolder(const std::filesystem::path& from,
                                             const std::filesystem::path& to) const {
  for (const auto& path : {from, to}) {
    if (!lexicallyBelow(root_, path)) throw kit::FileError(kit::FileErrorCode::invalidPath, path, "rename");
  }
  folder_steps::move(from, to, fs_);
}

void V3AccountConfigurationFiles::reach(std::string_view point) const {
  if (options_.checkpoint) options_.checkpoint(point);
}

// A replacement or commit stopped half-way (the process killed, a move back that failed) leaves its
// staging folder with a manifest naming the account. Before the first change of this session: a
// configuration parked in "old" goes back where the live folder is missing, and staging folders
// whose work is over go. Runs at the first resolution of an account folder, so that readers see the
// repaired tree too.
void V3AccountConfigurationFiles::recoverStagingOnce() const {
  if (stagingRecovered_) return;
  stagingRecovered_ = true;
  if (!folder_steps::isFolder(root_, fs_)) return;
  for (const auto& name : folder_steps::list(root_, fs_)) {
    if (!name.starts_with(stagingPrefix)) continue;
    const auto staging = root_ / name;
    try {
      const auto old = staging / "old";
      if (folder_steps::existsAt(old, fs_)) {
        const auto manifest = kit::readFileIfPresent(staging / kManifestName, kSmallFileLimit, fs_);
        if (!manifest) continue;  // nothing says where it belongs: left for a person
        const auto value = kit::json::parse(*manifest);
        const kit::json::ObjectReader reader(value);
        const auto account = kit::Uuid::parse(reader.required<std::string>("account"));
        if (!account) continue;
        const auto live = accountDirectory(root_, *account, reader.required<bool>("draft"));
        if (!folder_steps::existsAt(live, fs_)) {
          folder_steps::makeFolders(live.parent_path(), fs_);
          moveFolder(old, live);
        }
      }
      folder_steps::removeTree(staging, fs_);
    } catch (const std::exception& error) {
      std::cerr << "[v3-capture] staging recovery failed: " << error.what() << '\n';
    }
  }
}

asio::awaitable<void> V3AccountConfigurationFiles::notifyInformationChanged() {
  using namespace asio::experimental::awaitable_operators;
  if (!informationChanged_) co_return;
  auto handler = informationChanged_;
  const auto outcome = co_await (handler() || clock_.sleepFor(options_.informationDeadline));
  if (outcome.index() == 1) {
    std::cerr << "[v3-capture] information handler did not finish in time\n";
  }
}

asio::awaitable<void> V3AccountConfigurationFiles::onInformationChanged(InformationChanged handler) {
  return sync([this, handler = std::move(handler)]() mutable { informationChanged_ = std::move(handler); });
}

asio::awaitable<std::filesystem::path> V3AccountConfigurationFiles::directory(kit::Uuid id, bool draft) {
  return sync([this, id, draft] { return resolve(id, draft); });
}

asio::awaitable<std::optional<capture::AccountCapturedAPIConfigurationSnapshot>>
V3AccountConfigurationFiles::doSnapshot(kit::Uuid id, bool draft) {
  const auto folder = resolve(id, draft);
  if (!folder_steps::existsAt(folder, fs_)) co_return std::nullopt;
  Store store(strand().get_inner_executor(), folder, clock_, fs_);
  const auto instance = instanceOf(id);
  auto loaded = co_await store.load(instance);
  requireCurrent();
  co_return loaded;
}

asio::awaitable<std::optional<capture::AccountCapturedAPIConfigurationSnapshot>>
V3AccountConfigurationFiles::snapshot(kit::Uuid id, bool draft) {
  return held(doSnapshot(id, draft));
}

asio::awaitable<bool> V3AccountConfigurationFiles::isDraftConfirmed(kit::Uuid id, bool draft) {
  return sync([this, id, draft] { return !draft || readState(resolve(id, true)).confirmed; });
}

asio::awaitable<V3AccountConfigurationFiles::DraftState> V3AccountConfigurationFiles::draftState(kit::Uuid id,
                                                                                                 bool draft) {
  return sync([this, id, draft] { return readState(resolve(id, draft)); });
}

// ---- Failure log and recoveries ----

std::string V3AccountConfigurationFiles::failureLine(double secondsSince1970, std::string_view endpoint,
                                                     std::string_view domain, long long code) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, secondsSince1970, std::chars_format::fixed);
  std::string time(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (time.find_first_of(".n") == std::string::npos) time += ".0";
  return time + " endpoint=" + keptCharacters(endpoint) + " domain=" + keptCharacters(domain) +
         " code=" + std::to_string(code) + "\n";
}

asio::awaitable<void> V3AccountConfigurationFiles::recordCaptureFailure(kit::Uuid id, bool draft,
                                                                        std::string endpoint,
                                                                        std::string domain, long long code) {
  return sync([this, id, draft, endpoint = std::move(endpoint), domain = std::move(domain), code] {
    const auto folder = resolve(id, draft);
    const auto log = folder / std::string(failureLogName);
    std::string content;
    try {
      content = kit::readFileIfPresent(log, failureLogLimit + 1, fs_).value_or("");
    } catch (const kit::FileError& error) {
      if (error.fileCode() != kit::FileErrorCode::tooLarge)
        content.clear();
      else
        content = std::string(failureLogLimit + 1, '\0');
    }
    if (content.size() > failureLogLimit) {
      // The full log becomes the one previous log instead of being thrown away.
      const auto previous = folder / std::string(previousFailureLogName);
      const int rc = fs_.rename(log, previous);
      if (rc < 0) throw kit::FileError::fromSystem(-rc, previous, "rename");
      fs_.chmod(previous, 0600);
      content.clear();
    }
    content += failureLine(clock_.now().secondsSince1970, endpoint, domain, code);
    kit::AtomicFile::write(log, content, fs_);
    const int rc = fs_.chmod(log, 0600);
    if (rc < 0) throw kit::FileError::fromSystem(-rc, log, "chmod");
  });
}

std::optional<V3AccountDraftRecovery> V3AccountConfigurationFiles::readRecovery(const kit::Uuid& id) const {
  const auto bytes = kit::readFileIfPresent(recoveryPath(id), kSmallFileLimit, fs_);
  if (!bytes) return std::nullopt;
  auto recovery = kit::json::decodeText<V3AccountDraftRecovery>(*bytes);
  if (recovery.command.id != id || recovery.command.expectedRevision || recovery.command.passwordUpdate) {
    fail(CaptureFileErrorCode::fileReadCorruptFile);
  }
  return recovery;
}

asio::awaitable<std::optional<V3AccountDraftRecovery>> V3AccountConfigurationFiles::recovery(kit::Uuid id) {
  return sync([this, id] {
    requireCurrent();
    return readRecovery(id);
  });
}

asio::awaitable<std::vector<V3AccountDraftRecovery>> V3AccountConfigurationFiles::recoveries() {
  return sync([this] {
    requireCurrent();
    std::vector<V3AccountDraftRecovery> out;
    const auto drafts = root_ / "Capture-Drafts";
    if (!folder_steps::existsAt(drafts, fs_)) return out;
    for (const auto& name : folder_steps::list(drafts, fs_)) {
      const auto id = kit::Uuid::parse(name);
      if (!id) continue;
      if (auto found = readRecovery(*id)) out.push_back(std::move(*found));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.updatedAt > b.updatedAt; });
    return out;
  });
}

asio::awaitable<void> V3AccountConfigurationFiles::saveRecovery(V3AccountDraftRecovery recovery) {
  return sync([this, recovery = std::move(recovery)] {
    requireCurrent();
    if (recovery.command.passwordUpdate || recovery.command.expectedRevision) {
      fail(CaptureFileErrorCode::fileWriteInvalidFileName);
    }
    const auto path = recoveryPath(recovery.command.id);
    folder_steps::makeFolders(path.parent_path(), fs_);
    kit::AtomicFile::write(path, kit::json::encodeText(recovery), fs_);
    const int rc = fs_.chmod(path, 0600);
    if (rc < 0) throw kit::FileError::fromSystem(-rc, path, "chmod");
  });
}

asio::awaitable<void> V3AccountConfigurationFiles::clearRecovery(kit::Uuid id) {
  return sync([this, id] {
    requireCurrent();
    const auto path = recoveryPath(id);
    const int rc = fs_.unlink(path);
    if (rc < 0 && rc != -ENOENT) throw kit::FileError::fromSystem(-rc, path, "unlink");
  });
}

// ---- Templates ----

asio::awaitable<std::vector<capture::AccountAPITemplate>> V3AccountConfigurationFiles::doListTemplates() {
  requireCurrent();
  capture::AccountAPITemplateStore store(strand().get_inner_executor(), templates(), fs_);
  auto list = co_await store.list();
  requireCurrent();
  co_return list;
}

asio::awaitable<std::vector<capture::AccountAPITemplate>> V3AccountConfigurationFiles::listTemplates() {
  return held(doListTemplates());
}

asio::awaitable<void> V3AccountConfigurationFiles::doDeleteTemplate(std::string name) {
  requireCurrent();
  if (savingTemplate_) fail(CaptureFileErrorCode::fileWriteUnknown);
  savingTemplate_ = true;
  struct Reset {
    bool* flag;
    ~Reset() { *flag = false; }
  } reset{&savingTemplate_};
  capture::AccountAPITemplateStore store(strand().get_inner_executor(), templates(), fs_);
  co_await store.remove(name);
  for (const auto& left : co_await store.list()) {
    if (left.name == name) fail(CaptureFileErrorCode::fileWriteUnknown);
  }
  requireCurrent();
}

asio::awaitable<void> V3AccountConfigurationFiles::deleteTemplate(std::string name) {
  return held(doDeleteTemplate(std::move(name)));
}

asio::awaitable<void> V3AccountConfigurationFiles::doSaveTemplate(std::string name, std::string accountName,
                                                                  kit::Uuid id, bool draft, bool overwrite) {
  requireCurrent();
  if (savingTemplate_) fail(CaptureFileErrorCode::fileWriteUnknown);
  savingTemplate_ = true;
  struct Reset {
    bool* flag;
    ~Reset() { *flag = false; }
  } reset{&savingTemplate_};
  const auto held = take(id);
  const auto folder = resolve(id, draft);
  co_await browser::ReferenceCapturePublicAdapter::savePlatformTemplate(
      id.upperString(), accountName, name, folder, templates(), overwrite, clock_);
}

asio::awaitable<void> V3AccountConfigurationFiles::saveTemplate(std::string name, std::string accountName,
                                                                kit::Uuid id, bool draft, bool overwrite) {
  return held(doSaveTemplate(std::move(name), std::move(accountName), id, draft, overwrite));
}

// ---- Export, import, template application ----

asio::awaitable<std::string> V3AccountConfigurationFiles::doExport(kit::Uuid id, bool draft) {
  const auto folder = resolve(id, draft);
  if (!folder_steps::existsAt(folder, fs_)) fail(CaptureFileErrorCode::fileNoSuchFile);
  Store store(strand().get_inner_executor(), folder, clock_, fs_);
  auto data = co_await store.exportData(instanceOf(id));
  if (!data) fail(CaptureFileErrorCode::fileNoSuchFile);
  requireCurrent();
  co_return std::move(*data);
}

asio::awaitable<std::string> V3AccountConfigurationFiles::exportConfiguration(kit::Uuid id, bool draft) {
  return held(doExport(id, draft));
}

asio::awaitable<void> V3AccountConfigurationFiles::importConfiguration(std::string data, kit::Uuid id,
                                                                       bool draft, std::string account,
                                                                       std::string origin) {
  return held(doReplace(id, draft, std::move(account), std::move(origin), std::move(data), std::nullopt));
}

asio::awaitable<void> V3AccountConfigurationFiles::applyTemplate(std::string name, kit::Uuid id, bool draft,
                                                                 std::string account, std::string origin) {
  return held(doReplace(id, draft, std::move(account), std::move(origin), std::nullopt, std::move(name)));
}

asio::awaitable<void> V3AccountConfigurationFiles::doReplace(kit::Uuid id, bool draft, std::string account,
                                                             std::string origin,
                                                             std::optional<std::string> data,
                                                             std::optional<std::string> templateName) {
  requireCurrent();
  const auto held = take(id);
  recoverStagingOnce();
  const auto live = resolve(id, draft);
  const auto staging = root_ / (std::string(stagingPrefix) + kit::Uuid::random().upperString());
  const auto fresh = staging / "new";
  const auto backup = staging / "old";
  folder_steps::makeFolders(fresh, fs_);
  // Every exit from here removes the staging folder, unless it holds the previous configuration.
  struct Cleanup {
    const std::filesystem::path& staging;
    const std::filesystem::path& backup;
    kit::FileSystem& fs;
    ~Cleanup() {
      try {
        if (!folder_steps::existsAt(backup, fs)) folder_steps::removeTree(staging, fs);
      } catch (...) {
      }
    }
  } cleanup{staging, backup, fs_};
  kit::AtomicFile::write(
      staging / kManifestName,
      kit::json::write(
          kit::json::ObjectWriter().field("account", id.upperString()).field("draft", draft).take()),
      fs_);

  const auto instance = instanceOf(id);
  {
    Store store(strand().get_inner_executor(), fresh, clock_, fs_);
    if (data) {
      co_await store.importExternalData(std::move(*data), instance, account, origin);
    } else {
      co_await browser::ReferenceCapturePublicAdapter::applyPlatformTemplate(
          *templateName, id.upperString(), account, origin, fresh, templates(), clock_);
    }
    const auto loaded = co_await store.load(instance);
    if (!loaded || !capture::AccountCapturedExecutionContractGate::isFullyCaptured(*loaded)) {
      fail(CaptureFileErrorCode::fileReadCorruptFile);
    }
  }
  requireCurrent();
  writeState(DraftState{templateName ? "template" : "imported", true, false}, fresh);
  reach("replace.staged");
  install(fresh, live, backup);
  captureStores_.erase(live);
}

void V3AccountConfigurationFiles::install(const std::filesystem::path& staged,
                                          const std::filesystem::path& live,
                                          const std::filesystem::path& backup) {
  folder_steps::makeFolders(live.parent_path(), fs_);
  const bool hadLive = folder_steps::existsAt(live, fs_);
  if (hadLive) {
    moveFolder(live, backup);
    reach("replace.backedUp");
  }
  try {
    moveFolder(staged, live);
  } catch (...) {
    if (hadLive) moveFolder(backup, live);
    throw;
  }
  reach("replace.installed");
  if (hadLive) {
    try {
      folder_steps::removeTree(backup, fs_);
    } catch (...) {
    }
  }
}

// ---- Recording ----

asio::awaitable<void> V3AccountConfigurationFiles::doRecord(browser::SanitizedObservation observation,
                                                            kit::Uuid id, bool draft, std::string account,
                                                            std::string origin) {
  const auto folder = resolve(id, draft);
  while (busy_.contains(id)) {
    co_await clock_.sleepFor(std::chrono::milliseconds(20));
    requireCurrent();
  }
  const auto held = take(id);
  recoverStagingOnce();
  const auto store = cachedStore(folder);
  const bool carriesInformation = observation.accountInformation.has_value();
  const auto oddsContract = observation.oddsContract;
  const auto endpoint = observation.endpoint;
  const auto path = observation.path;
  const auto targetKeys = observation.targetKeys;
  co_await store->recordSanitized(capture::AccountSanitizedCapture{
      instanceOf(id), std::move(account), std::move(origin), std::move(observation.endpoint),
      std::move(observation.path), std::move(observation.accountInformation),
      std::move(observation.informationContract), std::move(observation.realtimeContract),
      std::move(observation.oddsContract), std::move(observation.submissionContract),
      std::move(observation.unsettledContract), clock_.now()});
  requireCurrent();
  if (!draft && carriesInformation) co_await notifyInformationChanged();

  if (endpoint != "refreshOdds" || !lowered(path).ends_with("/placebet/refreshodds") || !oddsContract ||
      !oddsContract->isComplete() || oddsContract->request.path != path) {
    co_return;
  }
  const auto& required = capture::AccountTemplateRefreshOddsContract::requiredTargetKeys();
  std::set<std::string> matching;
  for (const auto& key : targetKeys) {
    if (required.contains(key)) matching.insert(key);
  }
  if (matching.size() != 1) co_return;
  const auto& key = *matching.begin();
  const auto file = folder / std::string(capture::AccountTemplateRefreshOddsContractDocument::fileName);
  capture::AccountTemplateRefreshOddsContractDocument document;
  try {
    if (const auto bytes = kit::readFileIfPresent(file, kSmallFileLimit, fs_)) {
      document.contracts =
          kit::json::decodeText<capture::AccountTemplateRefreshOddsContractDocument>(*bytes).contracts;
    }
  } catch (const std::exception&) {
    document.contracts.clear();
  }
  document.schema = std::string(capture::AccountTemplateRefreshOddsContractDocument::schemaValue);
  document.contracts[key] = capture::AccountTemplateRefreshOddsContract{key, oddsContract->request.method,
                                                                        oddsContract->request.path};
  kit::AtomicFile::write(file, kit::json::encodeText(document), fs_);
}

asio::awaitable<void> V3AccountConfigurationFiles::record(browser::SanitizedObservation observation,
                                                          kit::Uuid id, bool draft, std::string account,
                                                          std::string origin) {
  return held(doRecord(std::move(observation), id, draft, std::move(account), std::move(origin)));
}

// ---- Landing page, logout path, information ----

std::string V3AccountConfigurationFiles::encodeLanding(std::string_view url) {
  // The platform's plain encoder escapes every "/" as "\/"; the kit writer does not.
  const auto plain = kit::json::write(kit::json::ObjectWriter().field("url", std::string(url)).take());
  std::string out;
  out.reserve(plain.size() + 16);
  for (const char c : plain) {
    if (c == '/')
      out += "\\/";
    else
      out.push_back(c);
  }
  return out;
}

std::optional<std::string> V3AccountConfigurationFiles::decodeLanding(std::string_view bytes) {
  try {
    const auto value = kit::json::parse(bytes);
    if (!value.isObject()) return std::nullopt;
    for (const auto& member : value.asObject()) {
      if (!member.second.isString()) return std::nullopt;
    }
    const auto* url = value.find("url");
    if (url == nullptr) return std::nullopt;
    return url->asString();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

asio::awaitable<void> V3AccountConfigurationFiles::saveLandingURL(std::string url, kit::Uuid id) {
  return sync([this, url = std::move(url), id] {
    requireCurrent();
    const auto folder = resolve(id, false);
    kit::AtomicFile::write(folder / std::string(landingFileName), encodeLanding(url), fs_);
  });
}

asio::awaitable<std::optional<std::string>> V3AccountConfigurationFiles::landingURL(kit::Uuid id) {
  return sync([this, id]() -> std::optional<std::string> {
    try {
      const auto folder = resolve(id, false);
      const auto bytes = kit::readFileIfPresent(folder / std::string(landingFileName), kSmallFileLimit, fs_);
      if (!bytes) return std::nullopt;
      auto text = decodeLanding(*bytes);
      if (!text) return std::nullopt;
      const auto url = kit::Url::parse(*text);
      if (!url) return std::nullopt;
      const auto decoded = kit::percentDecode(url->path);
      if (!decoded) return text;
      std::string path = lowered(*decoded);
      while (path.size() > 1 && path.ends_with('/')) path.pop_back();
      if (path == "/member/info") return std::nullopt;
      return text;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
}

asio::awaitable<std::optional<std::string>> V3AccountConfigurationFiles::doLogoutPath(kit::Uuid id,
                                                                                      bool draft) {
  const auto folder = resolve(id, draft);
  Store store(strand().get_inner_executor(), folder, clock_, fs_);
  co_return co_await store.uniqueExecutionEndpointPath(capture::AccountCaptureEndpoint::logout,
                                                       instanceOf(id));
}

asio::awaitable<std::optional<std::string>> V3AccountConfigurationFiles::logoutPath(kit::Uuid id,
                                                                                    bool draft) {
  return held(doLogoutPath(id, draft));
}

asio::awaitable<void> V3AccountConfigurationFiles::doReplaceInformation(
    capture::AccountCapturedInformation information, kit::Uuid id, bool draft) {
  const auto folder = resolve(id, draft);
  const auto held = take(id);
  recoverStagingOnce();
  const auto store = cachedStore(folder);
  co_await store->replaceAccountInformationAfterLogin(std::move(information), instanceOf(id), clock_.now());
  requireCurrent();
  if (!draft) co_await notifyInformationChanged();
}

asio::awaitable<void> V3AccountConfigurationFiles::replaceInformation(
    capture::AccountCapturedInformation information, kit::Uuid id, bool draft) {
  return held(doReplaceInformation(std::move(information), id, draft));
}

// ---- Review marks, commit, promotion ----

asio::awaitable<void> V3AccountConfigurationFiles::markLiveVerification(kit::Uuid id, bool draft) {
  return sync([this, id, draft] {
    requireCurrent();
    const auto held = take(id);
    const auto folder = resolve(id, draft);
    auto state = readState(folder);
    state.verified = true;
    writeState(state, folder);
  });
}

asio::awaitable<void> V3AccountConfigurationFiles::doAccept(kit::Uuid id, bool draft) {
  requireCurrent();
  const auto held = take(id);
  const auto loaded = co_await doSnapshot(id, draft);
  if (!loaded || !capture::AccountCapturedExecutionContractGate::isFullyCaptured(*loaded)) {
    fail(CaptureFileErrorCode::fileReadCorruptFile);
  }
  const auto folder = resolve(id, draft);
  auto state = readState(folder);
  if (!state.verified) fail(CaptureFileErrorCode::validationMissingMandatoryProperty);
  state.confirmed = true;
  writeState(state, folder);
}

asio::awaitable<void> V3AccountConfigurationFiles::acceptCapturedDraft(kit::Uuid id, bool draft) {
  return held(doAccept(id, draft));
}

asio::awaitable<void> V3AccountConfigurationFiles::doCommit(kit::Uuid id, std::string account,
                                                            std::string loginURL,
                                                            std::function<asio::awaitable<void>()> create) {
  requireCurrent();
  const auto held = take(id);
  recoverStagingOnce();
  co_await doValidateForNewAccount(id);
  co_await doValidateBinding(id, true, account, loginURL);
  const auto draftFolder = resolve(id, true);
  const auto live = resolve(id, false);
  if (folder_steps::existsAt(live, fs_)) fail(CaptureFileErrorCode::fileWriteFileExists);

  // The copy is built beside the account folders and renamed into place whole, so that a failed or
  // killed copy never leaves a partial live folder behind.
  const auto staging = root_ / (std::string(stagingPrefix) + kit::Uuid::random().upperString());
  const auto copy = staging / "new";
  try {
    folder_steps::makeFolders(staging, fs_);
    bool first = true;
    folder_steps::copyTree(draftFolder, copy, fs_, [&] {
      if (std::exchange(first, false)) reach("commit.copying");
    });
    folder_steps::makeFolders(live.parent_path(), fs_);
    moveFolder(copy, live);
  } catch (...) {
    try {
      folder_steps::removeTree(staging, fs_);
    } catch (...) {
    }
    throw;
  }
  try {
    folder_steps::removeTree(staging, fs_);
  } catch (...) {
  }
  reach("commit.copied");

  std::exception_ptr failure;
  try {
    requireCurrent();
    co_await create();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    folder_steps::removeTree(live, fs_);
    captureStores_.erase(live);
    std::rethrow_exception(failure);
  }
  reach("commit.created");
  captureStores_.erase(draftFolder);
  try {
    folder_steps::removeTree(draftFolder, fs_);
  } catch (...) {
  }
}

asio::awaitable<void> V3AccountConfigurationFiles::commitDraft(
    kit::Uuid id, std::string account, std::string loginURL, std::function<asio::awaitable<void>()> create) {
  return held(doCommit(id, std::move(account), std::move(loginURL), std::move(create)));
}

asio::awaitable<void> V3AccountConfigurationFiles::promoteDraft(kit::Uuid id) {
  return sync([this, id] {
    requireCurrent();
    const auto held = take(id);
    recoverStagingOnce();
    const auto draftFolder = resolve(id, true);
    if (!folder_steps::existsAt(draftFolder, fs_)) return;
    const auto live = resolve(id, false);
    if (folder_steps::existsAt(live, fs_)) fail(CaptureFileErrorCode::fileWriteFileExists);
    folder_steps::makeFolders(live.parent_path(), fs_);
    moveFolder(draftFolder, live);
  });
}

// ---- Binding and removal ----

std::optional<std::string> V3AccountConfigurationFiles::originOf(std::string_view url) {
  const auto parsed = kit::Url::parse(url);
  if (!parsed || parsed->scheme.empty() || !parsed->host || parsed->host->empty()) return std::nullopt;
  std::string origin = parsed->scheme + "://" + *parsed->host;
  if (parsed->port) origin += ":" + std::to_string(*parsed->port);
  return origin;
}

asio::awaitable<void> V3AccountConfigurationFiles::doValidateBinding(kit::Uuid id, bool draft,
                                                                     std::string account,
                                                                     std::string loginURL) {
  const auto loaded = co_await doSnapshot(id, draft);
  if (!loaded) fail(CaptureFileErrorCode::fileReadCorruptFile);
  const auto fingerprint =
      capture::AccountCapturedAPIConfigurationFolder::platformAccountFingerprint(account);
  if (!loaded->platformAccountFingerprint || *loaded->platformAccountFingerprint != fingerprint) {
    fail(CaptureFileErrorCode::fileReadCorruptFile);
  }
  const auto origin = originOf(loginURL);
  if (!origin || *origin != loaded->approvedOrigin) fail(CaptureFileErrorCode::fileReadCorruptFile);
}

asio::awaitable<void> V3AccountConfigurationFiles::validateBinding(kit::Uuid id, bool draft,
                                                                   std::string account,
                                                                   std::string loginURL) {
  return held(doValidateBinding(id, draft, std::move(account), std::move(loginURL)));
}

asio::awaitable<void> V3AccountConfigurationFiles::doValidateForNewAccount(kit::Uuid id) {
  const auto loaded = co_await doSnapshot(id, true);
  if (!loaded || !capture::AccountCapturedExecutionContractGate::isFullyCaptured(*loaded)) {
    fail(CaptureFileErrorCode::fileReadCorruptFile);
  }
  const auto state = readState(resolve(id, true));
  if (!state.confirmed || !(state.source == "imported" || state.verified)) {
    fail(CaptureFileErrorCode::validationMissingMandatoryProperty);
  }
}

asio::awaitable<void> V3AccountConfigurationFiles::validateForNewAccount(kit::Uuid id) {
  return held(doValidateForNewAccount(id));
}

asio::awaitable<void> V3AccountConfigurationFiles::removeAccount(kit::Uuid id) {
  return sync([this, id] {
    requireCurrent();
    const auto held = take(id);
    recoverStagingOnce();
    for (const bool draft : {true, false}) {
      const auto folder = resolve(id, draft);
      folder_steps::removeTree(folder, fs_);
      captureStores_.erase(folder);
    }
  });
}

}  // namespace orv::platform
