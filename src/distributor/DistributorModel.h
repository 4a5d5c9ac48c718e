#pragma once

// The distributor node of one signed-in user: the main-thread object that links the strategy end, the
// scheduler end and the relay hub. On the scheduler machine it takes the plans the hub assigns per
// account, stages each in its journal, hands each to the execution core once (through
// `externalPlanHandler`) and owes the strategy end one plan receipt per plan, resent until the hub
// acknowledges it. It also publishes the machine's account roster, answers account controls for
// accounts it does not have and reports its execution status. Its classic path (quota requests, the
// wire allocation and the journaled send of "commands") runs only when neither assigned plans nor a
// plan hook are set.
//
// Main thread only: every field is read and written on the executor the node is built with (the main
// thread; a single-threaded io_context in tests), and every task of the node runs there. Work that
// outlives its call carries the connection generation (`epoch`) or the run generation
// (`executionGeneration`) it started under and ends without effect once that changed. Tasks reach the
// node only through its task set, so releasing the node while they wait is safe; the root still awaits
// shutdown() first so that the hub client stops cleanly.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "distributor/DistributorConfiguration.h"
#include "distributor/DistributorCycleRecord.h"
#include "distributor/DistributorDrawClock.h"
#include "distributor/DistributorQuotaRequest.h"
#include "hub/HubClient.h"
#include "hub/HubMessage.h"
#include "hub/HubTypes.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Instant.h"
#include "kit/Published.h"
#include "kit/SecretItemStore.h"
#include "kit/Task.h"
#include "kit/TaskSet.h"
#include "kit/Uuid.h"

namespace orv::distributor {

class DistributorJournal;
class DistributorConfigurationFile;

// The in-process link from the node to a scheduler in the same program (never installed on the
// scheduler machine): the node name it answers under, its quota read and its command intake.
struct DistributorLocalExecution {
  std::string node;
  std::function<asio::awaitable<hub::HubMessage>(hub::HubMessage)> quota;
  std::function<asio::awaitable<void>(hub::HubMessage)> submit;
};

// The hub sign-in of the signed-in user; its password is the hub token (even when empty).
struct DistributorSessionBinding {
  std::string username;
  std::string password;
};

class DistributorModel {
 public:
  using ClockSource = std::function<asio::awaitable<DistributorClockState>()>;
  using PlanHandler = std::function<asio::awaitable<std::string>(hub::HubMessage plan, bool manualStart)>;
  using AccountControlHandler = std::function<asio::awaitable<void>(hub::HubMessage)>;
  using RosterRequest = std::function<asio::awaitable<void>()>;

  static constexpr const char* kFolderName = "Orvane28SplitDistributor";
  static constexpr const char* kJournalFileName = "distributor.sqlite";
  static constexpr const char* kAccountControlsFileName = "account-controls.json";
  static constexpr const char* replacedStopText = "同一用户已在另一台电脑登录调度机，本机已停止";
  // One flush sends at most this many plan receipts.
  static constexpr std::size_t kResultBatch = 100;

  struct Options {
    // The main thread's executor (none: the main thread; an io_context in tests) and the pool of
    // blocking reads.
    asio::any_io_executor executor;
    asio::any_io_executor blockingPool;  // none: the executor
    kit::Clock* clock = nullptr;         // none: the system clock
    // The base folder; none: the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
    std::optional<std::filesystem::path> root;
    // The clock source that replaces the node's own draw clock (the scheduler's clock at login).
    ClockSource clockSource;
    // The secrets of configuration.json; none: the desktop's secret service.
    std::shared_ptr<kit::SecretItemStore> secrets;
    // The hub client's executor (none: `executor`) and surroundings (none: the system clock, sockets).
    asio::any_io_executor hubExecutor;
    hub::HubClientEnvironment hubEnvironment;
    // The draw clock's runtimes; empty functions make its start fail (the notice of the connect).
    DistributorClockRuntimes clockRuntimes;
  };

  // Builds the node over its data folder: the folder (0700), the configuration (read, never written
  // here), the journal with its recovery, the account controls. Throws the folder's, the
  // configuration's or the journal's error. Connects and starts nothing.
  explicit DistributorModel(Options options);
  ~DistributorModel();
  DistributorModel(const DistributorModel&) = delete;
  DistributorModel& operator=(const DistributorModel&) = delete;

  // ---- Observable fields (written only by the node; observers are told before each store) ----
  kit::Published<DistributorConfiguration> configuration;
  kit::Published<std::vector<hub::HubPeer>> roster;
  kit::Published<bool> connected{false};
  kit::Published<bool> running{false};
  kit::Published<std::string> connectionText{std::string("未连接")};
  kit::Published<std::string> progress{std::string("已停止")};
  kit::Published<DistributorClockState> clock;
  kit::Published<std::vector<DistributorCycleRecord>> cycles;
  kit::Published<std::vector<hub::HubMessage>> receipts;
  kit::Published<std::map<std::string, std::string>> nodeStatuses;
  kit::Published<std::string> notice;  // also set from outside
  kit::Published<std::string> currentStrategyName{std::string("—")};
  kit::Published<std::string> receivedPlanContent{std::string("暂无")};
  kit::Published<std::optional<std::string>> planReceiptStatus;

  // ---- Fields set from outside ----
  bool registerBeforeHello = false;
  std::optional<DistributorSessionBinding> sessionBinding;
  PlanHandler externalPlanHandler;
  std::optional<DistributorLocalExecution> localExecution;
  bool acceptsAssignedPlans = false;
  AccountControlHandler accountControlHandler;
  RosterRequest accountRosterRequested;
  std::function<void(const std::string& reason)> onReplaced;
  std::function<void(const std::string& trace)> stopTrace;

  // ---- Fields read from outside ----
  const std::optional<std::string>& receivedPlanPeriod() const { return receivedPlanPeriod_; }
  const std::optional<std::string>& receivedPlanID() const { return receivedPlanID_; }
  bool replacedByAnotherMachine() const { return replacedByAnotherMachine_; }
  const kit::Uuid& executionGeneration() const { return executionGeneration_; }
  const kit::Uuid& epoch() const { return epoch_; }
  const std::filesystem::path& root() const { return root_; }
  DistributorJournal& journal() { return *journal_; }
  const std::set<std::string>& assignedRuntimeBusy() const { return assignedRuntimeBusy_; }
  bool hasClient() const { return client_ != nullptr; }

  // Account → control identifier of the hub's account controls; every change is written to
  // "account-controls.json" (0600); an equal map writes nothing.
  const std::map<std::string, std::string>& accountControlIDs() const { return accountControlIDs_; }
  void setAccountControlIDs(std::map<std::string, std::string> ids);

  // ---- Lifecycle ----
  // Throws DistributorWireError::unavailable when the node is not ready; a second start does nothing.
  void start();
  void stop(std::optional<std::string> reason = std::nullopt);
  asio::awaitable<void> shutdown();

  // ---- Hub link ----
  asio::awaitable<void> connect(bool startCollection = true);
  asio::awaitable<void> saveConfiguration(DistributorConfiguration next, bool startCollection,
                                          bool connectAfterSave);
  void persist();
  bool canStart() const;
  asio::awaitable<std::optional<hub::HubLinkHealth>> linkHealth();
  asio::awaitable<std::optional<std::string>> currentServerID();

  // ---- Plans and receipts ----
  // Queues the plan's receipt (once per plan), flushes the outbox and refreshes the views.
  asio::awaitable<void> sendPlanReceipt(hub::HubMessage plan, std::int64_t accountsOK, std::int64_t accountsTotal,
                                        std::string reason);
  asio::awaitable<void> flushResults();
  // A receipt of the in-process scheduler; wrongSource without one.
  void acceptLocalReceipt(const hub::HubMessage& receipt);
  // Runs `operation` in a task of its own; its error becomes the notice.
  void perform(std::function<asio::awaitable<void>()> operation);

  // ---- Records ----
  void refresh();
  std::string accountName(std::string_view cycleID, std::string_view accountID) const;
  std::string receiptSummary(std::string_view cycleID) const;
  // How many journal reads the refresh has made (for tests of the single flight).
  std::int64_t refreshReads() const { return refreshReads_; }
  std::int64_t refreshRevision() const { return refreshRevision_; }
  bool refreshRunning() const { return refreshTask_.valid() && refreshTask_.isRunning(); }

  // ---- Roster, controls, status ----
  asio::awaitable<void> publishAccounts(std::vector<hub::JSONValue> rows, std::string refreshRevision);
  asio::awaitable<void> acknowledgeAccountControl(std::string accountID, std::string controlID, std::string result,
                                                  std::string text);
  static hub::JSONObject statusPayload(bool running, bool attention, const std::string& text);
  asio::awaitable<void> reportExecutionStatus(std::string text, bool needsAttention);

  // ---- Period tick and send gate ----
  bool maySend(const std::string& period) const;

  // ---- Seams for tests (the dispatch and tick run from the hub link and the loop otherwise) ----
  asio::awaitable<void> receive(hub::HubMessage message, kit::Uuid generation);
  asio::awaitable<void> tick(kit::Uuid generation);
  // The trace line of a stop from the platform's call stack (at most 12 frames, " | ").
  static std::string callTrace();

 private:
  struct Pending {
    DistributorQuotaRequest request;
    std::string schedulerNode;
    kit::Uuid generation;
  };
  struct Report {
    Pending pending;
    hub::HubMessage message;
    kit::Instant receivedAt;
  };
  struct PendingAccounts {
    std::string id;
    std::string signature;
    kit::Clock::TimePoint at;  // monotonic: a clock set back must not hold the roster
  };
  using Self = kit::OwnerRef<DistributorModel>;

  kit::Instant now() const { return clock_->now(); }
  void sendStatusLater(hub::JSONObject payload, std::shared_ptr<hub::HubClient> client);
  void setRoster(std::vector<hub::HubPeer> peers, const kit::Uuid& generation);
  void setConnection(const hub::HubConnectionState& state, const kit::Uuid& generation);
  asio::awaitable<void> handle(const hub::HubMessage& message, const kit::Uuid& generation);
  asio::awaitable<void> handlePlan(const hub::HubMessage& message, const kit::Uuid& generation);
  void handleQuotaReport(const hub::HubMessage& message, const kit::Uuid& generation);
  // The token and proxy passwords of a configuration as one text, to see whether they changed.
  static std::string secretsOf(const DistributorConfiguration& value);
  void advanceCursor(std::optional<std::int64_t> id);
  void writeAccountControls();

  // Waiting plans and hand-off.
  void dispatchWaitingRuntimePlan(bool manualStart);
  void expireWaitingPlans(const std::string& note, const std::function<bool(const DistributorCycleRecord&)>& where);
  void expireStaleWaitingPlans();
  bool isStalePlan(const std::optional<std::string>& period) const;
  void showRuntimePlan(const hub::HubMessage& plan);
  std::int64_t failedReceiptTotal(const hub::HubMessage& plan) const;
  static asio::awaitable<void> handOff(Self self, std::string accountKey, kit::Uuid epoch, kit::Uuid generation,
                                       std::string cycleID, PlanHandler hook, hub::HubMessage plan, bool manualStart);
  void queueFailedReceipt(hub::HubMessage plan, std::int64_t total, std::string reason);

  // Records.
  static asio::awaitable<void> refreshBody(Self self);

  // Tick and classic path (dormant in assigned-plan mode).
  std::int64_t sealLead() const;
  asio::awaitable<void> requestQuota(std::string source, std::string target, std::string purpose, kit::Uuid generation);
  void expire(const std::string& requestID, const kit::Uuid& generation);
  void failQuota(const std::string& target, const std::string& note);
  asio::awaitable<void> allocateAndSend(hub::HubMessage plan, std::string cycleID, Report report, kit::Uuid generation);
  static asio::awaitable<void> timeoutBody(Self self, std::string requestID, kit::Uuid generation,
                                           std::int64_t milliseconds);
  static asio::awaitable<void> tickLoop(Self self, kit::Uuid generation);

  Options options_;
  kit::Clock* clock_;
  std::filesystem::path root_;
  std::unique_ptr<DistributorConfigurationFile> configurationFile_;
  std::unique_ptr<DistributorJournal> journal_;
  std::unique_ptr<DistributorDrawClock> drawClock_;
  std::string storedSecrets_;  // the secrets as last read or stored

  std::optional<std::string> receivedPlanPeriod_;
  std::optional<std::string> receivedPlanID_;
  std::set<std::string> assignedRuntimeBusy_;
  std::map<std::string, std::string> accountControlIDs_;
  bool replacedByAnotherMachine_ = false;
  std::optional<std::string> accountsSignature_;
  std::optional<PendingAccounts> pendingAccounts_;
  std::shared_ptr<hub::HubClient> client_;
  kit::Uuid epoch_ = kit::Uuid::random();
  kit::Uuid executionGeneration_ = kit::Uuid::random();

  std::map<std::string, std::pair<hub::HubMessage, std::string>> plans_;
  std::map<std::string, Pending> pending_;
  std::map<std::string, Report> reports_;
  std::set<std::string> requestedTargets_;
  std::map<std::string, std::string> failedTargets_;
  std::map<std::string, kit::Task> timeouts_;
  std::set<std::string> sending_;

  std::string executionStatus_;
  bool lastAttention_ = false;
  bool flushingResults_ = false;
  std::optional<kit::Clock::TimePoint> nextResultFlush_;  // monotonic; none: the distant past
  std::int64_t lastFlushedPosition_ = 0;                   // the outbox row the last flush ended at
  std::int64_t refreshRevision_ = 0;
  std::int64_t refreshReads_ = 0;

  kit::Task timer_;
  kit::Task refreshTask_;
  kit::TaskSet tasks_;  // last: ends first
};

}  // namespace orv::distributor
