#pragma once

// The scheduler model: the main-thread object of the scheduler machine that serves one signed-in local
// user at a time. It holds the user's accounts and proxies, follows each account's web session and
// restores it after a restart, runs the draw clock over the user's draw history and draw timing
// runtimes, keeps the hub groups and the user's scheduler ledger.
//
// Main thread only: every field is read and written on the executor the model is built with (the main
// thread; a single-threaded io_context in tests). Work that outlives its call carries the epoch it
// started under and changes nothing once the model's epoch differs; the model's own tasks reach it only
// through its task set, and its operations hold its lifeline token and go past a wait into the model
// only while it lives: releasing the model while they wait is safe. An operation whose model went
// while it waited ends without touching it, with the owner-gone cancellation (operation_aborted) or,
// in the command path, as its body does on an empty OwnerRef; the steps that need no model still
// finish (an undo in the store, the draft page's hand-over, a page's answer into the held ledger).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "browser/V3LowQuotaNotice.h"
#include "config/V3LocalAccountRecord.h"
#include "config/V3LocalProxyRecord.h"
#include "config/V3LocalUserRecord.h"
#include "foundation/AccountPlatformFacts.h"
#include "foundation/AccountSessionIdentity.h"
#include "foundation/UuidIdentifier.h"
#include "history/V3DrawTiming.h"
#include "history/V3HistoryCollectionModels.h"
#include "history/V3HistoryRuntimeConnection.h"
#include "hub/HubMessage.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/FileSystem.h"
#include "kit/Instant.h"
#include "kit/Published.h"
#include "kit/Task.h"
#include "kit/TaskSet.h"
#include "kit/Uuid.h"
#include "scheduler/SchedulerBatch.h"
#include "scheduler/SchedulerModelPorts.h"
#include "scheduler/SchedulerPreferences.h"
#include "scheduler/SchedulerSessionLifetime.h"

// The command path (batch execution, receipts, quota reports, hub groups).
#include "hub/HubTypes.h"
#include "scheduler/SchedulerExecutionPorts.h"
#include "scheduler/SchedulerQuotaRequest.h"

namespace orv::config {
class V3LocalConfigurationService;
}
namespace orv::history {
class V3ProxyChangeQueue;
}
namespace orv::kit {
class SecretItemStore;
}

namespace orv::scheduler {

class SchedulerLedger;

class SchedulerModel {
 public:
  using UserID = foundation::UserID;
  using AccountID = foundation::AccountID;
  using AccountSessionIdentity = foundation::AccountSessionIdentity;

  // What the model is built with. Every port left empty gets the program's own service, except the three
  // that need GTK or WebKit (makeBrowsers, probe, presentLowQuotaNotices): the caller always gives
  // those, the program's own through useDesktopPorts (scheduler/SchedulerDesktopPorts.h).
  struct Options {
    // The main thread's executor (an io_context in tests) and the pool of blocking file work.
    asio::any_io_executor executor;
    asio::any_io_executor blockingPool;
    kit::Clock* clock = nullptr;  // none: the system clock
    // The base folder; none: the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
    std::optional<std::filesystem::path> root;
    // Where the secret vault keeps the key of its protected values (none: the secret service).
    std::shared_ptr<kit::SecretItemStore> keyItems;
    // Where the accounts' web data stores lie, for the account pages and the cookie probe alike (read by
    // useDesktopPorts); none: "WebData" under the model's data directory.
    std::optional<std::filesystem::path> webDataRoot;
    // The files the model writes itself (the participation file, the feed seeding).
    kit::FileSystem* fileSystem = &kit::FileSystem::real();

    std::function<SchedulerBrowsers(std::shared_ptr<config::V3LocalConfigurationStore>,
                                    std::shared_ptr<config::V3LocalSecretVault>)>
        makeBrowsers;
    std::function<SchedulerLifecycle(UserID, config::V3ConfiguredAccountSessionPort)> makeLifecycle;
    SchedulerSessionProbe probe;
    SchedulerHubClientFactory makeHubClient;
    SchedulerHistoryFactory makeHistory;
    SchedulerTimingFactory makeTiming;
    // The first of the feed seeding's folders: the user's application data folder; none: the same
    // rule as `root` (never the --data-root of the command line).
    std::optional<std::filesystem::path> applicationSupport;
    // The feed file carried with the program, tried last; none when it carries none.
    std::optional<std::filesystem::path> bundledServerFeed;
    // Hands low-quota notices to the user (required).
    std::function<void(const std::vector<browser::V3LowQuotaNotice>&)> presentLowQuotaNotices;
  };

  // Builds the configuration store (under root/"Orvane28SplitScheduler"/"LocalConfiguration"), the
  // secret vault, the configuration service and, through makeBrowsers, the account browser port. Throws
  // the store's error; std::invalid_argument when makeBrowsers, probe or presentLowQuotaNotices is empty.
  explicit SchedulerModel(Options options);
  // The model's folder for these options: root (none: the user's data folder)/"Orvane28SplitScheduler".
  static std::filesystem::path folder(const Options& options);
  ~SchedulerModel();
  SchedulerModel(const SchedulerModel&) = delete;
  SchedulerModel& operator=(const SchedulerModel&) = delete;

  // ---- Published values (written only by the model; observers are told before each store) ----
  kit::Published<std::vector<config::V3LocalUserRecord>> users;
  kit::Published<std::vector<config::V3LocalAccountRecord>> accounts;
  kit::Published<std::vector<config::V3LocalProxyRecord>> proxies;
  kit::Published<std::optional<UserID>> userID;
  kit::Published<SchedulerPreferences> preferences;
  kit::Published<std::map<std::string, std::string>> connectionStates;
  kit::Published<std::map<kit::Uuid, foundation::AccountPlatformFacts>> facts;
  kit::Published<std::set<kit::Uuid>> online;
  kit::Published<std::vector<SchedulerBatch>> batches;
  kit::Published<std::string> notice;
  kit::Published<std::string> clockText{std::string("等待登录")};
  kit::Published<std::optional<std::string>> currentPeriod;
  kit::Published<std::optional<kit::Instant>> nextDrawAt;
  kit::Published<history::V3HistoryCollectionNetworkMode> historyMode{history::V3HistoryCollectionNetworkMode::followSystem};
  kit::Published<std::vector<kit::Uuid>> historyProxyIDs;
  kit::Published<std::string> historyState{std::string("未启动")};
  kit::Published<std::string> latestDraw{std::string("等待开奖数据")};
  kit::Published<std::set<kit::Uuid>> restoreFailed;

  // ---- Shared fields: flags and hooks set from outside ----
  bool embedded = false;
  bool usesV3DistributionRuntime = false;
  std::optional<std::string> executionOddsCheck;
  std::function<bool(const std::string& group)> executionAllowed;
  std::function<asio::awaitable<void>(hub::HubMessage)> localReceipt;
  std::function<asio::awaitable<void>()> accountsDidChange;
  std::function<void(const std::string&)> diagnostic;
  bool allowsLiveProfileEdits = false;
  std::function<asio::awaitable<void>(AccountID)> accountMutationCheck;
  std::set<std::string> runningAccounts;

  // ---- Shared fields: services and the signed-in user's per-user state ----
  const std::filesystem::path& root() const { return root_; }
  const std::shared_ptr<config::V3LocalConfigurationStore>& store() const { return store_; }
  const std::shared_ptr<config::V3LocalSecretVault>& secrets() const { return secrets_; }
  const std::shared_ptr<config::V3LocalConfigurationService>& service() const { return service_; }
  const SchedulerBrowsers& browsers() const { return browsers_; }
  const std::optional<SchedulerLifecycle>& lifecycle() const { return lifecycle_; }
  const std::shared_ptr<platform::V3AccountConfigurationFiles>& files() const { return files_; }
  const std::map<kit::Uuid, AccountSessionIdentity>& sessions() const { return sessions_; }
  const kit::Uuid& epoch() const { return epoch_; }
  const SchedulerSessionLifetime& sessionLifetime() const { return *sessionLifetime_; }
  std::shared_ptr<SchedulerLedger> ledger() const { return ledger_; }
  bool hasHistory() const { return history_ != nullptr; }
  bool clockRunning() const { return timer_.valid() && timer_.isRunning(); }

  // Enable and disable changes made on this machine, by account UUID; every assignment that differs
  // from the map before is written to the participation file at once.
  const std::map<kit::Uuid, std::string>& localParticipationChanges() const { return localParticipationChanges_; }
  void setLocalParticipationChanges(std::map<kit::Uuid, std::string> changes);
  void setLocalParticipationChange(const kit::Uuid& accountID, std::string changeID);
  const std::optional<std::filesystem::path>& participationFile() const { return participationFile_; }
  // The largest participation file read.
  static constexpr std::size_t participationFileCap = 1024 * 1024;

  // The hub clients by group (the hub half's own field).
  std::map<std::string, SchedulerHubClient>& clients() { return clients_; }
  std::map<std::string, std::string>& statusSent() { return statusSent_; }

  // ---- Construction, load and perform ----
  // users := the configuration's users, in its order.
  asio::awaitable<void> load();
  // Runs `operation` in a new main-thread task; its failure's text becomes `notice`.
  void perform(std::function<asio::awaitable<void>()> operation);

  // ---- Activation and sign-in ----
  asio::awaitable<void> registerUser(std::string name, std::string password, bool startCollection);
  asio::awaitable<void> login(UserID id, std::string password, bool startCollection);
  asio::awaitable<void> loginTrusted(UserID id, bool startCollection);
  asio::awaitable<void> openLocal(bool startCollection);
  struct LocalClockReading {
    std::optional<std::string> period;
    std::optional<kit::Instant> nextDrawAt;
    std::string phase;
  };
  asio::awaitable<LocalClockReading> localClock();
  static const UserID& fixedLocalUserID();

  // ---- Sessions ----
  asio::awaitable<void> refreshAccounts();

  // ---- Automatic session restore ----
  static constexpr int restoreRetryLimit = 3;
  static kit::Clock::Duration restoreRetryDelay(int afterFailure);
  static constexpr kit::Clock::Duration restoreProbeInterval = std::chrono::seconds(60);
  const std::set<AccountID>& restorePending() const { return restorePending_; }
  const std::map<AccountID, int>& restoreAttempts() const { return restoreAttempts_; }
  bool restoreRetryScheduled(const AccountID& accountID) const { return restoreRetries_.count(accountID) != 0; }
  bool restoreLoopRunning() const { return restoreRetry_.has_value(); }

  // ---- Logout ----
  asio::awaitable<void> logout();

  // ---- Enabling, participation and groups ----
  asio::awaitable<void> setEnabled(config::V3LocalAccountRecord account, bool enabled, bool fromHub = false);
  void bindLocalUserGroup(const std::string& group);
  void assign(const config::V3LocalAccountRecord& account, const std::string& group);
  // Checks every odds and rebate text (SchedulerError invalidCommand at the first bad one), then
  // stores the presets in the preferences: saved to the ledger when one is open, then published.
  // Nothing changes when a text or the save fails.
  void savePresets(SchedulerPresets presets);

  // ---- Accounts: opening and capture, logout and deletion, update; proxies and the proxy change queue ----
  asio::awaitable<void> openAccount(config::V3LocalAccountRecord account);
  asio::awaitable<void> capture(platform::V3AccountFormCommand command, std::string group);
  asio::awaitable<void> saveCapturedAccount(platform::V3AccountFormCommand command, std::string group);
  asio::awaitable<void> logoutAccount(config::V3LocalAccountRecord account);
  asio::awaitable<void> deleteAccount(config::V3LocalAccountRecord account);
  asio::awaitable<void> updateAccount(config::V3LocalAccountRecord account, std::optional<std::string> name,
                                      config::V3LocalAccountSettings settings, std::optional<kit::Uuid> proxyID,
                                      std::optional<std::string> replacementPassword);
  asio::awaitable<void> addProxy(std::string name, config::V3ProxyKind kind, std::string host, std::uint16_t port,
                                 std::string username, std::string password, bool historyDedicated);
  asio::awaitable<void> updateProxy(config::V3LocalProxyRecord proxy, std::string name, config::V3ProxyKind kind,
                                    std::string host, std::uint16_t port, std::string username, std::string password,
                                    bool historyDedicated);
  asio::awaitable<void> deleteProxy(config::V3LocalProxyRecord proxy);
  // Notifications of the proxy settings: each refreshes the lists and queues the change for the draw
  // collection; they return once it is queued.
  asio::awaitable<void> proxyCatalogChanged();
  asio::awaitable<void> proxyChanged(kit::Uuid proxyID);
  asio::awaitable<void> proxyRemoved(kit::Uuid proxyID);
  const std::shared_ptr<history::V3ProxyChangeQueue>& proxyChanges() const { return proxyChanges_; }

  // ---- Draw clock ----
  asio::awaitable<void> prepareLocalClock(bool collect);
  asio::awaitable<void> configureHistory(history::V3HistoryCollectionNetworkMode mode, std::vector<kit::Uuid> proxyIDs);
  asio::awaitable<void> calibrate(std::string period);
  history::V3HistoryRuntimeConnection historyConnection() const;
  history::V3DrawTimingConnection timingConnection() const;
  // Seeds `into`/"server-feed.json" from the first sibling product's copy and, after a copy, routes
  // the user to server push in the route document. Never fails.
  static void copyServerFeedIfMissing(const std::filesystem::path& into, const std::filesystem::path& selectionFile,
                                      const UserID& user, const std::optional<std::filesystem::path>& applicationSupport,
                                      const std::optional<std::filesystem::path>& bundledServerFeed,
                                      kit::FileSystem& fs = kit::FileSystem::real());

  // ---- The command path: send gate, batch execution, odds prompts, manual actions, receipts, command
  // intake, quota reports and hub groups. It serves a scheduler that joins its own hub groups and the
  // in-process distributor; in assigned-plan mode (embedded, placing through the distribution runtime)
  // the model joins no hub group and gets no commands, so all of it lies dormant there. ----
  // The page reads and writes of the command path; an empty port: the account browser runtime's.
  SchedulerExecutionPorts execution;
  // The main window's odds alerts; unbound: no window.
  SchedulerOddsPrompt oddsPrompt;
  // Whether the account may still submit for the period now, by the draw clock; never fails.
  asio::awaitable<bool> maySubmit(std::string period, config::V3LocalAccountRecord account);
  // The last checks before a batch's request leaves, then the ledger's mark, with no wait in between.
  asio::awaitable<void> arm(std::string batchID, std::string period, config::V3LocalAccountRecord account,
                            AccountSessionIdentity identity, kit::Uuid epoch);
  // Runs one frozen batch on its account to a recorded outcome; never fails.
  asio::awaitable<void> execute(std::string batchID, kit::Uuid epoch);
  // Asks whether a batch whose odds are low or unread may still be sent; never fails.
  asio::awaitable<bool> oddsDecision(config::V3LocalAccountRecord account, SchedulerBatch batch);
  void showOddsMismatch(const std::string& accountName);
  // "verify", "success", "retry" or "abandon" on a batch, then the group's receipt flush.
  asio::awaitable<void> manual(std::string batchID, std::string action);
  // Opens the platform's page of the period's unsettled orders in the account's window, for the user
  // to check that period's submissions by hand; the page's error is thrown.
  asio::awaitable<void> openPlatformVerification(UserID user, kit::Uuid account, foundation::PeriodID period);
  // Delivers the group's pending receipts; never fails.
  asio::awaitable<void> flushReceipts(std::string group);
  asio::awaitable<void> replayLocalReceipts();
  // The in-process distributor's "commands" message (embedded only).
  asio::awaitable<void> submitLocal(hub::HubMessage message, std::string node);
  asio::awaitable<void> acceptCommands(hub::HubMessage message, std::string group, std::string node, kit::Uuid generation);
  // The in-process distributor's "quota_request", answered with the "quota_report" (embedded only).
  asio::awaitable<hub::HubMessage> quotaLocal(hub::HubMessage request, std::string node);
  // One account's entry of a "quota_report".
  hub::JSONValue quotaValue(const config::V3LocalAccountRecord& account, const foundation::AccountPlatformFacts& facts);
  // The entries whose "account_id" names an account of the list that still takes part in the group's
  // reports for the target period (enabled, online, assigned to the group in that period).
  std::vector<hub::JSONValue> keepEligible(std::vector<hub::JSONValue> entries, const std::string& group,
                                           const std::string& targetPeriod) const;
  // Stores or replaces a hub group, then connects the groups.
  asio::awaitable<void> saveGroup(SchedulerGroup group);
  // One message of a group's hub client, and one change of its connection (main thread).
  asio::awaitable<void> receive(hub::HubMessage message, std::string group, std::string node, kit::Uuid epoch);
  asio::awaitable<void> connectionChanged(hub::HubConnectionState state, std::string group, kit::Uuid epoch);
  // The latest roster of each group's hub client.
  const std::map<std::string, std::vector<hub::HubPeer>>& rosters() const { return rosters_; }
  std::size_t quotaReportsRunning() const { return quotaTasks_.size(); }

  // ---- Hub state, status reports, batch list, low-quota checks ----
  asio::awaitable<void> connectGroups();
  void refreshBatches();
  asio::awaitable<void> publishStatus();
  void checkMinimumQuotas();

 private:
  struct Detached;  // task bodies

  // ---- The command path's own state and task bodies (dormant in assigned-plan mode) ----
  struct Command;  // task bodies of the command path
  SchedulerExecutionPorts executionPorts() const;
  void startQuotaReport(const std::string& group, const std::string& period, const SchedulerQuotaRequest& request,
                        const kit::Uuid& epoch);
  // The settings each group's current client was made with.
  std::map<std::string, SchedulerGroup> clientGroups_;
  std::map<std::string, std::vector<hub::HubPeer>> rosters_;
  // An odds prompt is shown (or about to be): the others wait.
  bool oddsPromptOpen_ = false;

  asio::awaitable<void> activate(UserID id, bool startCollection);
  void sessionOffline(const AccountSessionIdentity& identity, const kit::Uuid& epoch);
  static asio::awaitable<void> sessionOnline(kit::OwnerRef<SchedulerModel> self, AccountSessionIdentity identity,
                                             kit::Uuid epoch);
  static asio::awaitable<void> restoreAccount(kit::OwnerRef<SchedulerModel> self, config::V3LocalAccountRecord account,
                                              kit::Uuid epoch, bool retry);
  void restoreFailedOnce(const config::V3LocalAccountRecord& account, const kit::Uuid& generation, const std::string& why,
                         kit::Clock::TimePoint startedAt);
  void markRestoreFailed(const AccountID& accountID);
  void scheduleRestoreRetry(const kit::Uuid& epoch);
  static asio::awaitable<void> restoreRetryBody(kit::OwnerRef<SchedulerModel> self, config::V3LocalAccountRecord account,
                                                kit::Uuid generation, int failures);
  static asio::awaitable<void> restoreLoopBody(kit::OwnerRef<SchedulerModel> self, kit::Uuid epoch);
  void retire(kit::Task task);

  // Accounts and proxies.
  void clearRestoreState(const AccountID& accountID);
  bool proxyEditable(const kit::Uuid& proxyID) const;
  asio::awaitable<void> queueProxyChange(std::function<asio::awaitable<void>(SchedulerHistory&)> change);

  asio::awaitable<void> startClock(UserID user, bool collect);
  static asio::awaitable<void> clockLoop(kit::OwnerRef<SchedulerModel> self, kit::Uuid epoch);
  asio::awaitable<void> clockTick(kit::Uuid epoch);

  void persistParticipationChanges();
  void log(const std::string& line) const;
  void startStatusTask();

  Options options_;
  kit::Clock& clock_;
  std::filesystem::path root_;
  std::shared_ptr<config::V3LocalConfigurationStore> store_;
  std::shared_ptr<config::V3LocalSecretVault> secrets_;
  std::shared_ptr<config::V3LocalConfigurationService> service_;
  SchedulerBrowsers browsers_;
  std::optional<SchedulerLifecycle> lifecycle_;
  std::shared_ptr<platform::V3AccountConfigurationFiles> files_;
  std::shared_ptr<SchedulerLedger> ledger_;
  std::map<std::string, SchedulerHubClient> clients_;
  std::map<std::string, kit::Uuid> connectionRevisions_;
  std::map<kit::Uuid, AccountSessionIdentity> sessions_;
  std::map<kit::Uuid, std::string> localParticipationChanges_;
  std::optional<std::filesystem::path> participationFile_;
  std::map<AccountID, int> restoreAttempts_;
  std::map<AccountID, kit::Task> restoreRetries_;
  std::shared_ptr<SchedulerHistory> history_;
  std::optional<history::V3DrawTimingConnection> timing_;
  kit::Task timer_;
  kit::Uuid epoch_ = kit::Uuid::random();
  std::shared_ptr<SchedulerSessionLifetime> sessionLifetime_ = std::make_shared<SchedulerSessionLifetime>();
  std::optional<kit::Task> restoreRetry_;
  std::set<AccountID> restorePending_;
  std::map<kit::Uuid, kit::Task> quotaTasks_;
  browser::V3LowQuotaNoticeTracker lowQuota_;
  std::map<std::string, kit::Uuid> flushing_;
  std::map<std::string, std::string> statusSent_;
  std::shared_ptr<history::V3ProxyChangeQueue> proxyChanges_;
  // An activation under way: a second one is refused as if a user were signed in.
  bool activating_ = false;
  // Tasks that removed themselves from their slot while still running.
  std::vector<kit::Task> retired_;
  kit::TaskSet tasks_;  // last: its end comes first
};

}  // namespace orv::scheduler
