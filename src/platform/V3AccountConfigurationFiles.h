#pragma once

// The files of one signed-in user's account configuration workflow, as an actor over the user's folder
// "Users/<USER-UUID>": captured configurations of stored accounts ("Accounts/<uuid>/captured-api") and
// of accounts being added ("Capture-Drafts/<uuid>/captured-api"), their review state, failure logs,
// draft recoveries, landing pages and the user's API templates. Every operation runs on the actor's
// strand; the ones that change an account's folder hold the account in `busy` for their whole run.
//
// Errors: capture::CaptureFileError (4, 259, 512, 514, 516, 1570), kit::FileError and the stores' own
// errors unchanged; an operation for a user who is no longer current throws
// system_error(operation_aborted).

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "browser/HumanVerifiedCaptureBrowser.h"
#include "capture/AccountAPITemplate.h"
#include "capture/AccountCapturedAPIConfigurationStore.h"
#include "capture/AccountCapturedInformation.h"
#include "kit/Actor.h"
#include "kit/Clock.h"
#include "kit/FileSystem.h"
#include "kit/Uuid.h"
#include "platform/V3AccountFormCommand.h"

namespace orv::platform {

struct V3AccountConfigurationFilesOptions {
  kit::Clock* clock = nullptr;    // the system clock when absent
  kit::FileSystem* fs = nullptr;  // the real file system when absent
  // How long a change of stored member information waits for the information handler (a roster
  // publish to the hub) while the account is held; afterwards the operation goes on without it.
  std::chrono::milliseconds informationDeadline{5000};
  // Called at the named steps of a commit and a replacement ("commit.copying", "commit.copied",
  // "commit.created", "replace.staged", "replace.backedUp", "replace.installed"); tests stop the
  // process there.
  std::function<void(std::string_view)> checkpoint;
};

// Released by its owner while operations are in flight, a shared actor stays until they have ended:
// each operation holds it (an actor not owned by a shared_ptr must outlive its operations).
class V3AccountConfigurationFiles : public kit::Actor,
                                    public std::enable_shared_from_this<V3AccountConfigurationFiles> {
 public:
  struct DraftState {
    std::string source = "captured";
    bool confirmed = false;
    bool verified = false;
    friend bool operator==(const DraftState&, const DraftState&) = default;
  };

  using InformationChanged = std::function<asio::awaitable<void>()>;

  using Options = V3AccountConfigurationFilesOptions;

  static constexpr std::string_view stateFileName = "v3-capture-state.json";
  static constexpr std::string_view failureLogName = "capture-failures.log";
  static constexpr std::string_view previousFailureLogName = "capture-failures.log.1";
  static constexpr std::string_view recoveryFileName = "v3-draft-recovery.json";
  static constexpr std::string_view landingFileName = "landing-url.json";
  static constexpr std::string_view stagingPrefix = ".capture-transaction-";
  static constexpr std::size_t failureLogLimit = 65536;

  V3AccountConfigurationFiles(asio::any_io_executor executor, std::filesystem::path root,
                              std::function<bool()> isCurrent, Options options = {});

  static std::filesystem::path accountDirectory(const std::filesystem::path& root, const kit::Uuid& id,
                                                bool draft);
  const std::filesystem::path& root() const { return root_; }

  asio::awaitable<void> onInformationChanged(InformationChanged handler);

  asio::awaitable<std::filesystem::path> directory(kit::Uuid id, bool draft);
  asio::awaitable<std::optional<capture::AccountCapturedAPIConfigurationSnapshot>> snapshot(kit::Uuid id,
                                                                                            bool draft);
  asio::awaitable<bool> isDraftConfirmed(kit::Uuid id, bool draft);
  asio::awaitable<DraftState> draftState(kit::Uuid id, bool draft);

  // Failure log and draft recoveries.
  asio::awaitable<void> recordCaptureFailure(kit::Uuid id, bool draft, std::string endpoint,
                                             std::string domain, long long code);
  asio::awaitable<std::optional<V3AccountDraftRecovery>> recovery(kit::Uuid id);
  asio::awaitable<std::vector<V3AccountDraftRecovery>> recoveries();
  asio::awaitable<void> saveRecovery(V3AccountDraftRecovery recovery);
  asio::awaitable<void> clearRecovery(kit::Uuid id);

  // Templates.
  asio::awaitable<std::vector<capture::AccountAPITemplate>> listTemplates();
  asio::awaitable<void> deleteTemplate(std::string name);
  asio::awaitable<void> saveTemplate(std::string name, std::string accountName, kit::Uuid id, bool draft,
                                     bool overwrite);

  // Export, import, template application.
  asio::awaitable<std::string> exportConfiguration(kit::Uuid id, bool draft);
  asio::awaitable<void> importConfiguration(std::string data, kit::Uuid id, bool draft, std::string account,
                                            std::string origin);
  asio::awaitable<void> applyTemplate(std::string name, kit::Uuid id, bool draft, std::string account,
                                      std::string origin);

  // Recording.
  asio::awaitable<void> record(browser::SanitizedObservation observation, kit::Uuid id, bool draft,
                               std::string account, std::string origin);

  // Landing page, logout path, member information.
  asio::awaitable<std::optional<std::string>> logoutPath(kit::Uuid id, bool draft);
  asio::awaitable<void> replaceInformation(capture::AccountCapturedInformation information, kit::Uuid id,
                                           bool draft);
  asio::awaitable<void> saveLandingURL(std::string url, kit::Uuid id);
  asio::awaitable<std::optional<std::string>> landingURL(kit::Uuid id);

  // Review marks, commit, promotion.
  asio::awaitable<void> commitDraft(kit::Uuid id, std::string account, std::string loginURL,
                                    std::function<asio::awaitable<void>()> create);
  asio::awaitable<void> promoteDraft(kit::Uuid id);
  asio::awaitable<void> markLiveVerification(kit::Uuid id, bool draft);
  asio::awaitable<void> acceptCapturedDraft(kit::Uuid id, bool draft);

  // Binding and removal.
  asio::awaitable<void> validateBinding(kit::Uuid id, bool draft, std::string account, std::string loginURL);
  asio::awaitable<void> validateForNewAccount(kit::Uuid id);
  asio::awaitable<void> removeAccount(kit::Uuid id);

  // The text forms, for the codec tests and the fuzz target.
  static std::string encodeState(const DraftState& state);
  static DraftState decodeState(std::string_view bytes);
  static std::string encodeLanding(std::string_view url);
  static std::optional<std::string> decodeLanding(std::string_view bytes);
  static std::string failureLine(double secondsSince1970, std::string_view endpoint, std::string_view domain,
                                 long long code);
  // The origin text of a login URL: scheme "://" host, and ":" port only when the URL names one.
  static std::optional<std::string> originOf(std::string_view url);

 private:
  class Busy;

  void requireCurrent() const;
  std::filesystem::path resolve(const kit::Uuid& id, bool draft) const;
  std::filesystem::path templates() const { return root_ / "API-Templates"; }
  std::filesystem::path recoveryPath(const kit::Uuid& id) const;
  DraftState readState(const std::filesystem::path& folder) const;
  void writeState(const DraftState& state, const std::filesystem::path& folder) const;
  Busy take(const kit::Uuid& id);
  std::shared_ptr<capture::AccountCapturedAPIConfigurationStore> cachedStore(
      const std::filesystem::path& folder);
  void recoverStagingOnce() const;
  // Moves a folder within the user's root only (see folder_steps::move).
  void moveFolder(const std::filesystem::path& from, const std::filesystem::path& to) const;
  void reach(std::string_view point) const;
  asio::awaitable<void> notifyInformationChanged();
  std::optional<V3AccountDraftRecovery> readRecovery(const kit::Uuid& id) const;

  asio::awaitable<std::optional<capture::AccountCapturedAPIConfigurationSnapshot>> doSnapshot(kit::Uuid id,
                                                                                              bool draft);
  asio::awaitable<void> doRecord(browser::SanitizedObservation observation, kit::Uuid id, bool draft,
                                 std::string account, std::string origin);
  asio::awaitable<void> doReplace(kit::Uuid id, bool draft, std::string account, std::string origin,
                                  std::optional<std::string> data, std::optional<std::string> templateName);
  void install(const std::filesystem::path& staged, const std::filesystem::path& live,
               const std::filesystem::path& backup);
  asio::awaitable<void> doCommit(kit::Uuid id, std::string account, std::string loginURL,
                                 std::function<asio::awaitable<void>()> create);
  asio::awaitable<void> doValidateBinding(kit::Uuid id, bool draft, std::string account,
                                          std::string loginURL);
  asio::awaitable<void> doValidateForNewAccount(kit::Uuid id);
  asio::awaitable<void> doSaveTemplate(std::string name, std::string accountName, kit::Uuid id, bool draft,
                                       bool overwrite);
  asio::awaitable<void> doDeleteTemplate(std::string name);
  asio::awaitable<std::vector<capture::AccountAPITemplate>> doListTemplates();
  asio::awaitable<std::string> doExport(kit::Uuid id, bool draft);
  asio::awaitable<std::optional<std::string>> doLogoutPath(kit::Uuid id, bool draft);
  asio::awaitable<void> doReplaceInformation(capture::AccountCapturedInformation information, kit::Uuid id,
                                             bool draft);
  asio::awaitable<void> doAccept(kit::Uuid id, bool draft);
  template <class F>
  auto sync(F operation) -> asio::awaitable<std::invoke_result_t<F>>;
  // onStrand(operation), holding the actor until the operation has ended.
  template <class T>
  asio::awaitable<T> held(asio::awaitable<T> operation);

  const std::filesystem::path root_;
  const std::function<bool()> isCurrent_;
  kit::Clock& clock_;
  kit::FileSystem& fs_;
  Options options_;
  std::set<kit::Uuid> busy_;
  bool savingTemplate_ = false;
  mutable bool stagingRecovered_ = false;
  InformationChanged informationChanged_;
  std::map<std::filesystem::path, std::shared_ptr<capture::AccountCapturedAPIConfigurationStore>>
      captureStores_;
};

}  // namespace orv::platform
