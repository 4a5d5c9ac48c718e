#pragma once

// The one root object of the scheduler machine: the scheduler model (kept for the process), the
// distributor node (replaced at every sign-in), the local users, the start-up gate and, once the
// runtime assembly has run for a signed-in user, the distribution runtime. It prepares the data root
// ("Orvane28Quorvel" in the support folder, 0700), seeds the hub server list and the hub endpoint
// ("hub-endpoint.json"), and mirrors the node's configuration into the scheduler's hub group.
//
// Main thread only. The root has no teardown of its own: releasing it releases its fields.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/V3AccountVoiceAnnouncer.h"
#include "distributor/DistributorModel.h"
#include "hub/HubClient.h"
#include "executor/ExecutorLog.h"
#include "executor/ExecutorUserAccess.h"
#include "executor/HomepageSchedulerConnection.h"
#include "executor/V3DistributionCenterPorts.h"
#include "executor/V3OddsCheckPromptPort.h"
#include "executor/V3StartupGate.h"
#include "foundation/AccountPlatformFacts.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/FileSystem.h"
#include "kit/Instant.h"
#include "kit/Task.h"
#include "scheduler/SchedulerBatch.h"

namespace orv::scheduler {
class SchedulerModel;
}
namespace orv::config {
struct V3LocalAccountRecord;
}

namespace orv::executor {

class ExecutorDistributionControl;
class V3DistributionCenter;
struct ExecutorOddsSaves;
struct V3OddsSettingsConnection;

class ExecutorRoot : public std::enable_shared_from_this<ExecutorRoot> {
 public:
  static constexpr const char* kDataRootName = "Orvane28Quorvel";
  static constexpr const char* kEndpointFileName = "hub-endpoint.json";
  static constexpr const char* kServerListFileName = "hub-servers.json";
  static constexpr const char* kUsersFolderName = "Users";
  static constexpr std::uint16_t kDefaultHubPort = 28290;
  // The node's old default port, read as kDefaultHubPort wherever it stands.
  static constexpr std::uint16_t kLegacyHubPort = 28280;
  static constexpr std::size_t kEndpointReadCap = 65'536;
  static constexpr const char* kDefaultOddsCheck = "提交前核对";

  // The hub address of this machine: "hub-endpoint.json", {"host": string, "port": 0-65535}.
  struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
  };

  using SchedulerFactory = std::function<std::shared_ptr<scheduler::SchedulerModel>(const std::filesystem::path& root)>;
  // A node on `root` (it keeps its files in root/"Orvane28SplitDistributor"); no clock source: its own.
  using NodeFactory = std::function<std::shared_ptr<distributor::DistributorModel>(
      const std::filesystem::path& root, distributor::DistributorModel::ClockSource clockSource)>;

  struct Options {
    // The support folder; none: kit::dataRoot of the process (no command line).
    std::optional<std::filesystem::path> support;
    bool quorvelOnly = true;
    asio::any_io_executor executor;  // the main thread (an io_context in tests)
    kit::Clock* clock = nullptr;     // none: the system clock
    kit::FileSystem* files = &kit::FileSystem::real();
    // Called at named points of the root's work (for kill tests); none: nothing.
    std::function<void(std::string_view)> checkpoint;
    // The server list carried with the program; none when it carries none.
    std::optional<std::filesystem::path> bundledServerList;
    // Required: the model on the data root, with its services (browsers, notices) wired by the caller.
    SchedulerFactory makeScheduler;
    // The temporary hub clients of the user management; none: real clients on the root's executor
    // and clock.
    std::function<std::shared_ptr<hub::HubClient>(hub::HubClientConfiguration)> makeHubClient;
    // None: a node with the root's executor and clock and the desktop's secret service.
    NodeFactory makeNode;
  };

  // Prepares the data root and builds the scheduler model, the local users and a first node on the
  // data root; seeds "hub-servers.json" and "hub-endpoint.json" when missing. Throws what fails.
  static std::shared_ptr<ExecutorRoot> create(Options options);
  ExecutorRoot(const ExecutorRoot&) = delete;
  ExecutorRoot& operator=(const ExecutorRoot&) = delete;

  // ---- Fields ----
  const bool quorvelOnly;
  const std::shared_ptr<scheduler::SchedulerModel>& scheduler() const { return scheduler_; }
  std::shared_ptr<distributor::DistributorModel> distributor;
  std::shared_ptr<HomepageSchedulerConnectionLifetime> v3Lifetime = std::make_shared<HomepageSchedulerConnectionLifetime>();
  std::shared_ptr<ExecutorDistributionControl> distributionControl;
  std::shared_ptr<V3DistributionCenter> v3Center;
  // The facts hub, held through the center's port; stop invalidates it.
  struct FactsHub {
    V3AccountFactsHubPort port;
    std::function<void()> invalidate;
    // What the settings pages show of an account: its facts, and whether their synchronisation
    // failed. Unset: no facts, no failure.
    std::function<asio::awaitable<std::optional<foundation::AccountPlatformFacts>>(foundation::AccountID)> displayFacts;
    std::function<asio::awaitable<bool>(foundation::AccountID)> syncFailed;
    // The short state of an online account's facts ("取数中…" and the like). Unset: none.
    std::function<asio::awaitable<std::optional<std::string>>(foundation::AccountID)> factsStatusText;
  };
  std::optional<FactsHub> v3Hub;
  // Brings the user's accounts, sessions and facts into the distribution runtime; installed with the
  // runtime (unset before: there is nothing to bring them into). Main thread; never fails.
  std::function<asio::awaitable<void>()> syncV3Accounts;
  std::shared_ptr<HomepageSchedulerConnectionAdapter> v3Commands;
  bool accountRosterPublishing = false;
  bool accountRosterDirty = false;
  std::function<asio::awaitable<void>()> maintainV3;
  // Sends the account roster to the hub; installed with the runtime (unset: nothing is sent).
  std::function<asio::awaitable<void>()> accountRosterPublisher;
  std::function<void(const std::string&)> onReplacedNotice;
  // Where the center asks the user about deviating odds (the application points it at its prompt
  // centre's port before the runtime is installed). Unset: every question fails as disconnected.
  V3OddsCheckPromptPort oddsPrompts = V3OddsCheckPromptPort::disconnected();
  // Main thread: speaks the assistance prompt of an online account that waits for a person (the
  // application points it at its voice announcer). Unset: silent.
  std::function<void(const std::string& accountName)> assistanceAnnouncer;
  // Main thread: shows the accounts the center disabled for low quota while `isCurrent` holds (the
  // application's queue of low-quota sheets). Unset: the notices are dropped with a log line.
  std::function<void(std::vector<browser::V3LowQuotaNotice>, std::function<bool()> isCurrent)> lowQuotaPresenter;
  browser::V3AssistanceVoiceTracker assistanceVoice{60};
  V3StartupGate& startup() { return startup_; }
  ExecutorUserAccess& users() { return *users_; }
  const std::filesystem::path& dataRoot() const { return dataRoot_; }
  std::string username;
  std::optional<std::filesystem::path> userRoot;
  bool offline = false;
  kit::Instant historyHiddenBefore = kDistantPast;
  ExecutorLog& executorLog() { return log_; }
  // The user's executor log (its failures become the node's notice).
  void log(std::string_view line) noexcept { log_.log(line); }
  void diagnostic(std::string_view text) noexcept { log_.diagnostic(text); }
  // Hides the history before now; throws as ExecutorLog::hideHistory.
  kit::Instant hideHistory() { return historyHiddenBefore = log_.hideHistory(); }
  kit::Clock& clock() const { return clock_; }
  const asio::any_io_executor& executor() const { return options_.executor; }

  // ---- Session: login, start and the status task, stop ----
  static constexpr const char* kLegacyImportMarker = "legacy-proxies-imported";
  static constexpr const char* kLocalExecutorNode = "local-executor";
  static constexpr const char* kReplacedDiagnostic = "收到 replaced：同一用户已在另一台电脑登录调度机，本机停止调度";

  // Signs the local user in (by password, or trusting a hub token for an existing local user) and
  // starts the session. Throws SchedulerError busy while a user is signed in; after the scheduler
  // model signed in, a failure stops the root first and is then thrown.
  asio::awaitable<void> login(kit::Uuid userID, std::string password, bool offline,
                              std::optional<std::string> hubToken = std::nullopt);
  // The second half of a sign-in: the one-time legacy proxy import, the hub group, the accounts' group,
  // the draw clock, the presets copied to the scheduler, the receipt replay, the hub connection unless
  // offline, and the status task.
  asio::awaitable<void> start(bool offline);
  // Ends the session so that a user can sign in again. Refused with SchedulerError busy, before
  // anything is stopped, while a submission is in flight; the stored run intent stays.
  asio::awaitable<void> stop();
  bool statusTaskRunning() const { return statusTask_.valid() && statusTask_.isRunning(); }

  // The status task's line before the distribution runtime is installed, and the execution text it
  // reports to the hub.
  struct ClassicStatus {
    std::string line;
    std::string executionText;
    bool needsAttention = false;
  };
  static ClassicStatus classicStatus(const std::vector<scheduler::SchedulerBatch>& batches,
                                     const std::optional<std::string>& currentPeriod, const std::string& group,
                                     bool connected, bool running, const std::string& progress, std::size_t receipts,
                                     const std::vector<distributor::DistributorCycleRecord>& cycles);
  // The status task's line once the distribution center is installed.
  static std::string v3StatusLine(const std::optional<std::string>& targetPeriod, bool connected, bool running,
                                  const std::string& phase, std::size_t manual);

  // ---- The distribution runtime of the signed-in user (ExecutorV3Install.cpp) ----
  // Builds the user's facts hub, distribution settings (seeded once from the node's configuration),
  // distribution center, run control and homepage adapter, installs the hooks of the node, the
  // scheduler model and the runtime's log outlets, starts the center, restores the stored run intent
  // and brings the accounts in. Throws SchedulerError accountUnavailable when no user is signed in,
  // busy while a runtime is installed or being installed (nothing touched), or what building fails
  // (what was built stays for the root's stop to tear down).
  asio::awaitable<void> installV3Runtime();

  // The text kept of a failure: the error's own text (what()), for the ledger's errors with the file
  // they concern. Never a password: no error of the sign-in carries one.
  static std::string causeOf(const std::exception_ptr& failure);
  // Keeps the cause of a refused sign-in: action + "未完成：" + causeOf(failure) as an error line of the
  // diagnostic log and as a "diag" line of the user's executor log: the session's, else that of
  // `userID` when its folder exists (the session may already be stopped). Never throws.
  void recordFailure(std::string_view action, const std::exception_ptr& failure,
                     std::optional<kit::Uuid> userID = std::nullopt) noexcept;
  // Named point of the installation just before the center starts.
  static constexpr const char* kInstallCenterStartCheckpoint = "install.centerStart";

  // ---- Hub users ----
  static constexpr const char* kHubRefusedText = "用户名或密码未被中转站接受";
  static constexpr const char* kHubSilentText = "中转站未响应，请检查地址；本地用户已保留";
  // Creates the user at the hub; nothing on success, else the text to show. Never throws.
  asio::awaitable<std::optional<std::string>> registerAtHub(std::string username, std::string password);
  // Changes the signed-in user's password at the hub, then locally; the root is stopped first.
  // Throws ExecutorHubUserError when the hub does not confirm (the local password stays).
  asio::awaitable<void> changeUserPassword(std::string current, std::string replacement);

  // ---- Hub endpoint ----
  // The stored endpoint; 127.0.0.1:28290 when the file is missing or unreadable; port 28280 reads as
  // 28290. Writes nothing.
  Endpoint hubEndpoint() const;
  // Throws SchedulerError invalidCommand for a blank host or port 0 (nothing changed). Signed in: the
  // node's configuration takes the host as given and the port first (its refusal is thrown and the
  // file left as it was); then the file.
  asio::awaitable<void> saveEndpoint(std::string host, std::uint16_t port);

  // ---- Group sync ----
  // The scheduler's odds-check mode and its one hub group (named after the user) from the node's
  // configuration.
  asio::awaitable<void> syncGroup();
  // Stores a changed node configuration (group := the user's name, empty token), then syncGroup().
  asio::awaitable<void> save(distributor::DistributorConfiguration configuration);

  // ---- Presentation to the main window (ExecutorPresentation.cpp, ExecutorHomepageCommands.cpp,
  // ExecutorOddsConnection.cpp) ----
  // An exact amount as plain text, whatever the locale: "1000", "249.75", "-12.5", "0".
  static std::string number(const kit::Decimal& value);
  // online when online, else loggedOut; the disabled flag shows on the card's own switch.
  static AccountCardVisualState cardVisualState(bool disabled, bool online);
  // The homepage as the runtimes stand now; never fails.
  asio::awaitable<HomepageDisplaySnapshot> displaySnapshot();
  // A new port for one main window, with its own feed of snapshots.
  HomepageDisplayConnection displayConnection();
  // Carries out one command of the main window once the start-up gate is ready.
  asio::awaitable<void> command(HomepageUICommand command);
  // Builds the account roster and hands it to the node (AccountRoster.cpp); a call while one is being
  // built costs a flag, and the running build is followed by exactly one more. Never throws.
  asio::awaitable<void> publishAccountRoster();
  static asio::awaitable<void> publishAccountRoster(std::weak_ptr<ExecutorRoot> root);
  // Reads the account's facts through its page now, logs the outcome and republishes the roster.
  // Throws ManualRefreshError (or SchedulerError accountUnavailable before the runtime is installed).
  asio::awaitable<void> refreshAccountFacts(config::V3LocalAccountRecord account);
  // The preset odds and rebates of the node's configuration; saves run one at a time.
  V3OddsSettingsConnection oddsConnection();

  // Reading and writing the endpoint file (for tests and the settings dialog's checks).
  static std::optional<Endpoint> decodeEndpoint(std::string_view bytes);
  static std::string encodeEndpoint(const Endpoint& endpoint);

 private:
  explicit ExecutorRoot(Options options);
  void construct();
  static asio::awaitable<void> loginBody(std::weak_ptr<ExecutorRoot> weak, kit::Uuid userID, std::string password,
                                         bool offline, std::optional<std::string> hubToken);
  static asio::awaitable<void> loginSteps(std::weak_ptr<ExecutorRoot> weak, kit::Uuid userID, std::string password,
                                          std::string name, bool offline, std::optional<std::string> hubToken);
  static asio::awaitable<void> startBody(std::weak_ptr<ExecutorRoot> weak, bool offline);
  static asio::awaitable<void> stopBody(std::weak_ptr<ExecutorRoot> weak);
  static asio::awaitable<void> installBody(std::weak_ptr<ExecutorRoot> weak);
  // Runs `body`; its failure is recorded (recordFailure with "登录") and thrown on.
  static asio::awaitable<void> recordingFailure(std::weak_ptr<ExecutorRoot> weak, std::optional<kit::Uuid> userID,
                                                asio::awaitable<void> body);
  static asio::awaitable<void> statusLoop(std::weak_ptr<ExecutorRoot> weak, bool offline);
  static asio::awaitable<void> statusPass(std::shared_ptr<ExecutorRoot> root, bool offline, std::string& last);
  void handleReplaced();
  static asio::awaitable<std::optional<std::string>> registerBody(std::weak_ptr<ExecutorRoot> weak, std::string username,
                                                                  std::string password);
  static asio::awaitable<void> changePasswordBody(std::weak_ptr<ExecutorRoot> weak, std::string current,
                                                  std::string replacement);
  std::shared_ptr<hub::HubClient> temporaryClient(hub::HubClientConfiguration configuration);
  static asio::awaitable<void> saveEndpointBody(std::weak_ptr<ExecutorRoot> weak, std::string host, std::uint16_t port);
  static asio::awaitable<void> syncGroupBody(std::weak_ptr<ExecutorRoot> weak);
  static asio::awaitable<void> saveBody(std::weak_ptr<ExecutorRoot> weak, distributor::DistributorConfiguration configuration);
  void checkpoint(std::string_view name) const {
    if (options_.checkpoint) options_.checkpoint(name);
  }
  friend struct ExecutorV3Assembly;

  Options options_;
  kit::Clock& clock_;
  kit::FileSystem& files_;
  std::filesystem::path dataRoot_;
  std::shared_ptr<scheduler::SchedulerModel> scheduler_;
  std::shared_ptr<ExecutorUserAccess> users_;
  V3StartupGate startup_{true, clock_};
  ExecutorLog log_;
  kit::Task statusTask_;
  std::vector<kit::Task> replacedTasks_;
  bool installing_ = false;  // installV3Runtime() under way
  std::shared_ptr<ExecutorOddsSaves> oddsSaves_;  // the queue of preset saves (first use)
};

}  // namespace orv::executor
