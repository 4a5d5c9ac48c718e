#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Orvane28OfficialDrawSchedule.h"
#include "history/Orvane2HistoryReadable.h"
#include "history/Orvane2HistoryReader.h"
#include "history/URLSessionBCLCTransport.h"
#include "history/V3HistoryCollectionModels.h"
#include "history/V3HistoryProxyNode.h"
#include "history/V3HistoryRecord.h"
#include "history/V3HistoryRuntimeDependencies.h"
#include "history/V3HistoryRuntimeEngineDriver.h"
#include "history/V3HistoryRuntimeSnapshot.h"
#include "history/V3HistorySelectionStore.h"
#include "history/V3ManualDraw.h"
#include "kit/Actor.h"
#include "kit/Clock.h"
#include "kit/FileSystem.h"
#include "kit/LatestValueStream.h"
#include "kit/Task.h"
#include "kit/Uuid.h"

namespace orv::history {

class Orvane2HistoryRuntime;
class Orvane2HistoryStore;
class V3HistoryRuntime;
struct V3HistoryRuntimeConnection;

// One subscriber's stream of runtime snapshots. Holds only the newest snapshot not yet read. The
// stream ends when this object goes (or end() is called), and when the runtime goes.
class V3HistorySnapshotStream {
 public:
  V3HistorySnapshotStream(V3HistorySnapshotStream&&) noexcept = default;
  V3HistorySnapshotStream& operator=(V3HistorySnapshotStream&&) noexcept = default;
  ~V3HistorySnapshotStream();

  // The newest snapshot not yet read; waits for one. None once the stream has ended.
  asio::awaitable<std::optional<V3HistoryRuntimeSnapshot>> next() { return subscription_.next(); }
  std::optional<V3HistoryRuntimeSnapshot> tryNext() { return subscription_.tryNext(); }
  void end();
  // A stream of no runtime: already ended, it yields nothing.
  static V3HistorySnapshotStream finished();
  // A stream of the values published to `values` (ports that follow their own source, and tests); it
  // ends when `values` is closed or goes (it does not keep `values` alive), and ending it leaves
  // `values` open for its other subscribers.
  static V3HistorySnapshotStream over(std::shared_ptr<kit::LatestValueStream<V3HistoryRuntimeSnapshot>> values);

 private:
  friend class V3HistoryRuntime;
  using Stream = kit::LatestValueStream<V3HistoryRuntimeSnapshot>;
  V3HistorySnapshotStream(std::weak_ptr<V3HistoryRuntime> runtime, kit::Uuid id, std::shared_ptr<Stream> stream)
      : runtime_(std::move(runtime)), id_(id), stream_(std::move(stream)), subscription_(stream_->subscribe()) {}

  std::weak_ptr<V3HistoryRuntime> runtime_;
  kit::Uuid id_;
  std::shared_ptr<Stream> stream_;
  Stream::Subscription subscription_;
  bool ownsStream_ = true;
};

// Serves the public draw history of one signed-in user at a time: the user's two draw stores, route
// choice and proxy nodes, the installed engine, manual draws, errors and snapshot subscribers.
//
// An actor: operations run one at a time on its strand, and an operation that awaits lets others
// run. Every stop advances `generation`; an operation that awaited checks its start stamp (user and
// generation) before it touches state again, so late work never overwrites a newer operation's state.
class V3HistoryRuntime final : public kit::Actor, public std::enable_shared_from_this<V3HistoryRuntime> {
 public:
  struct ActiveEngine {
    std::uint64_t generation = 0;
    V3HistoryRuntimeEngineDriver value;
  };
  struct CountsAndLatest {
    std::optional<V3HistoryRecord> latest;
    std::int64_t baseCount = 0;
    std::int64_t temporaryCount = 0;
  };

  static constexpr std::int64_t maxLatestCount = 2'147'483'647;

  // A stored draw as the runtime hands it out.
  static V3HistoryRecord map(const Orvane2HistoryRecord& record);

  // Makes `root` (0700), installs the seed as "history.sqlite" when that file is missing and a seed is
  // given, opens "history.sqlite" and "history-temp.sqlite" (blocking work on `storePool`) and the
  // official calendar. Throws the failing step's error; what was made on disk stays.
  static std::shared_ptr<V3HistoryRuntime> create(asio::any_io_executor executor, asio::any_io_executor storePool,
                                                  kit::Clock& clock, std::filesystem::path root,
                                                  std::shared_ptr<V3HistorySelectionStoring> selections,
                                                  V3HistoryRuntimeDependencies dependencies,
                                                  std::optional<std::filesystem::path> bundledSeedURL = std::nullopt,
                                                  kit::FileSystem& fileManager = kit::FileSystem::real());
  ~V3HistoryRuntime() override;  // ends every open snapshot stream

  const kit::Uuid& connectionScopeID() const { return connectionScopeID_; }

  // Snapshots: a new stream whose first element is the state at its registration. Any thread.
  V3HistorySnapshotStream snapshotStream();
  asio::awaitable<V3HistoryRuntimeSnapshot> currentSnapshot();

  // User binding. activateUser throws superseded when overtaken, or the failing step's error after
  // recording "history_user_activation_failed".
  asio::awaitable<void> activateUser(kit::Uuid userID);
  asio::awaitable<void> deactivateUser();

  // Collection. start() throws noActiveUser, superseded, noSoftwareProxySelected, noHealthyRoute or the
  // failing step's error; resume() starts only from `paused` and throws superseded otherwise.
  asio::awaitable<void> start();
  asio::awaitable<void> resume();

  // Halting and acknowledgement; none of them throws.
  asio::awaitable<void> pause();
  asio::awaitable<void> stop();
  asio::awaitable<void> acknowledgeError();

  // Manual draws; V3ManualDrawException or the port's own error.
  asio::awaitable<V3ManualDrawTicket> beginManualDraw();
  asio::awaitable<void> submitManualDraw(V3ManualDrawTicket ticket, std::vector<std::int64_t> balls);

  // Reads, newest first, manual draws merged in (a stored draw wins over a manual one of its period).
  // They never throw: a store failure records a data error and gives an empty list.
  asio::awaitable<std::vector<V3HistoryRecord>> latest(std::int64_t count);
  asio::awaitable<std::vector<V3HistoryRecord>> records(std::int64_t from, std::int64_t to);
  asio::awaitable<std::vector<V3HistoryRecord>> records(std::vector<std::string> bizDays);
  asio::awaitable<std::vector<V3HistoryRecord>> allRecordsForExport();
  // The records whose balls and texts do not follow from their keno numbers (a manual draw held in
  // exactly that form is valid).
  asio::awaitable<std::int64_t> invalidRecordCount(std::vector<V3HistoryRecord> records);

  // ---- route commands, proxy catalogue, feed address and port ----

  // Route commands: stop, store the new choice, show it and start again on it. They throw noActiveUser
  // (no user or no choice), the selection store's error (collection then stays stopped with the old
  // choice), superseded, or the restart's error after the restart has shown it.
  asio::awaitable<void> selectNetworkMode(V3HistoryCollectionNetworkMode mode);
  asio::awaitable<void> selectProxyNodes(std::vector<kit::Uuid> nodeIDs);

  // Reactions to changes of the user's proxy catalogue. They never throw: failures become data errors.
  asio::awaitable<void> proxyCatalogDidChange();
  asio::awaitable<void> proxyNodeWasRemoved(kit::Uuid nodeID);
  asio::awaitable<void> proxyNodeConfigurationChanged(kit::Uuid nodeID);

  // The feed server address of "server-feed.json"; none when the file is missing, unreadable or invalid.
  // Any thread.
  std::optional<std::string> configuredServerAddress() const;
  // Rewrites the address of the existing feed configuration and restarts collection on server push.
  // Throws V3ServerAddressException, noActiveUser, the file's error, superseded or the restart's error.
  asio::awaitable<void> saveServerAddress(std::string typed);

  // A new port of this runtime; it holds the runtime weakly. Any thread.
  V3HistoryRuntimeConnection connection();

 private:
  friend class V3HistoryRuntimeTestPeer;
  friend class V3HistoryRuntimeCallbacks;
  friend class V3HistorySnapshotStream;
  using Stream = kit::LatestValueStream<V3HistoryRuntimeSnapshot>;
  // A task handle shared with the task's own body: clearing the runtime's copy does not cancel the
  // task (a call running inside the task may drop its own handle); cancelAndClear() does.
  using TaskHandle = std::shared_ptr<kit::Task>;
  using Transports = std::vector<std::shared_ptr<URLSessionBCLCTransport>>;

  // Seconds before the next automatic restart, by failures in a row (the last repeats).
  static constexpr std::array<double, 5> retrySchedule = {2, 5, 15, 30, 60};
  static constexpr double probeTimeout = 8;
  static constexpr double collectionTimeout = 25;
  static constexpr double hedgeDelay = 0.8;
  static constexpr kit::Clock::Duration statusInterval = std::chrono::milliseconds(500);

  V3HistoryRuntime(asio::any_io_executor executor, asio::any_io_executor storePool, kit::Clock& clock,
                   std::filesystem::path root,
                   std::shared_ptr<V3HistorySelectionStoring> selections, V3HistoryRuntimeDependencies dependencies,
                   std::shared_ptr<Orvane2HistoryStore> baseStore, std::shared_ptr<Orvane2HistoryStore> temporaryStore);

  kit::Instant now() const;
  std::uint64_t advanceGeneration();
  void ensureCurrent(kit::Uuid userID, std::uint64_t generation) const;
  bool canPersist(kit::Uuid userID, std::uint64_t generation) const;
  std::optional<kit::Instant> officialBreakResumeAt() const;

  void addSubscriber(kit::Uuid id, std::shared_ptr<Stream> stream);
  void removeSubscriber(kit::Uuid id);
  void publish();
  V3HistoryRuntimeSnapshot makeSnapshot() const;

  void applyEngineSnapshot(const V3HistoryRuntimeEngineDriver::Snapshot& snapshot, kit::Uuid userID,
                           std::uint64_t generation);
  void observeHedge(std::string summary, kit::Uuid userID, std::uint64_t generation);
  void setDataError(std::string code, std::string message);

  asio::awaitable<V3HistoryNetworkSelection> normalizedSelection(V3HistoryNetworkSelection selection,
                                                                 std::vector<V3HistoryProxyEndpoint> availableNodes,
                                                                 kit::Uuid userID, std::uint64_t generation);

  asio::awaitable<void> refreshManualRecords();
  std::vector<V3HistoryRecord> mergingManual(const std::vector<V3HistoryRecord>& records) const;
  asio::awaitable<void> reconcileManualHistory(kit::Uuid userID, std::uint64_t generation);

  asio::awaitable<CountsAndLatest> loadCountsAndLatest();
  asio::awaitable<void> refreshCountsAndLatest(std::uint64_t generation);
  std::int64_t countInvalid(const std::vector<V3HistoryRecord>& records) const;

  asio::awaitable<std::uint64_t> stopAs(V3HistoryRuntimePhase phase);
  void cancelTasks();

  // Tasks beside the actor. `body` receives the task's own handle.
  TaskHandle launch(std::string name, std::function<asio::awaitable<void>(TaskHandle)> body);
  static void cancelAndClear(TaskHandle& handle);

  // Collection start and its automatic retries (the counter is shared with the stream-end recovery).
  asio::awaitable<void> doStart();
  asio::awaitable<void> doResume();
  // Raises the retry counter (at most 5) and returns the delay it gives.
  double raiseRetryCounter();
  // Arms the one pending restart: after `delaySeconds`, resumeAfterUnexpectedEnd(userID, generation).
  void scheduleRetry(double delaySeconds, kit::Uuid userID, std::uint64_t generation);

  // Official break.
  void scheduleStartAfterOfficialBreak(kit::Instant resumeAt, kit::Uuid userID);
  asio::awaitable<void> startIfCurrent(kit::Uuid userID, std::uint64_t generation);

  // Stream-end recovery.
  asio::awaitable<void> recoverFromUnexpectedStreamEnd(V3HistoryRuntimeEngineDriver driver, kit::Uuid userID,
                                                       std::uint64_t generation);
  asio::awaitable<void> resumeAfterUnexpectedEnd(kit::Uuid userID, std::uint64_t generation);

  // Route health.
  asio::awaitable<Transports> healthyTransports(V3HistoryNetworkSelection selection, kit::Uuid userID,
                                                std::uint64_t generation);
  std::shared_ptr<URLSessionBCLCTransport> makeTransport(const V3HistoryProxyEndpoint& node,
                                                         const V3HistoryProxyCredential& credential,
                                                         double timeout) const;
  std::shared_ptr<URLSessionBCLCTransport> makeDirectTransport(double timeout) const;

  // Engine installation and its tasks.
  asio::awaitable<void> installEngine(Transports transports, kit::Uuid userID, std::uint64_t generation);
  static V3HistoryRuntimeEngineDriver makeDriver(std::shared_ptr<Orvane2HistoryRuntime> engine);
  // The keno transport racing `nodes` (node 0 the main one), its observations written to the event log
  // of the history folder and told to the runtime under the start stamp.
  std::shared_ptr<BCLCTransport> makeHedgedTransport(std::vector<std::shared_ptr<BCLCTransport>> nodes,
                                                     kit::Uuid userID, std::uint64_t generation);
  static asio::awaitable<void> runDrawTask(std::weak_ptr<V3HistoryRuntime> runtime, V3HistoryRuntimeEngineDriver driver,
                                           kit::Uuid userID, std::uint64_t generation, TaskHandle own);
  static asio::awaitable<void> runStatusTask(std::weak_ptr<V3HistoryRuntime> runtime,
                                             V3HistoryRuntimeEngineDriver driver, kit::Uuid userID,
                                             std::uint64_t generation, kit::Clock& clock, TaskHandle own);

  // New draws of the installed engine.
  asio::awaitable<bool> publishOfficialDraw(V3HistoryRecord record, kit::Uuid userID, std::uint64_t generation);
  void accept(const V3HistoryRecord& record, kit::Uuid userID, std::uint64_t generation);
  asio::awaitable<void> doAccept(V3HistoryRecord record, kit::Uuid userID, std::uint64_t generation);
  asio::awaitable<bool> doCanPersist(kit::Uuid userID, std::uint64_t generation);

  // ---- route commands, catalogue reactions and feed address ----


  asio::awaitable<void> doSaveServerAddress(std::string typed);

  asio::awaitable<void> doSelectNetworkMode(V3HistoryCollectionNetworkMode mode);
  asio::awaitable<void> doSelectProxyNodes(std::vector<kit::Uuid> nodeIDs);

  // Re-reads the user's catalogue; true when the list of usable nodes was replaced.
  asio::awaitable<bool> refreshAvailableProxyNodes(kit::Uuid userID);
  asio::awaitable<void> doProxyCatalogDidChange();
  asio::awaitable<void> doProxyNodeWasRemoved(kit::Uuid nodeID);
  asio::awaitable<void> doProxyNodeConfigurationChanged(kit::Uuid nodeID);

  asio::awaitable<V3HistoryRuntimeSnapshot> doCurrentSnapshot();
  asio::awaitable<void> doActivateUser(kit::Uuid userID);
  asio::awaitable<void> doDeactivateUser();
  asio::awaitable<void> doStopAs(V3HistoryRuntimePhase phase);
  asio::awaitable<void> doAcknowledgeError();
  asio::awaitable<V3ManualDrawTicket> doBeginManualDraw();
  asio::awaitable<void> doSubmitManualDraw(V3ManualDrawTicket ticket, std::vector<std::int64_t> balls);
  asio::awaitable<std::vector<V3HistoryRecord>> doLatest(std::int64_t count);
  asio::awaitable<std::vector<V3HistoryRecord>> doRange(std::int64_t from, std::int64_t to);
  asio::awaitable<std::vector<V3HistoryRecord>> doBizDays(std::vector<std::string> bizDays);
  asio::awaitable<std::vector<V3HistoryRecord>> doExport();
  asio::awaitable<std::int64_t> doInvalidRecordCount(std::vector<V3HistoryRecord> records);

  kit::Clock& clock_;
  asio::any_io_executor storePool_;  // blocking work of the stores the engines open
  BCLCEndpoints kenoEndpoints_ = BCLCEndpoints::production();
  const std::filesystem::path root_;
  const std::shared_ptr<V3HistorySelectionStoring> selections_;
  const V3HistoryRuntimeDependencies dependencies_;
  const std::shared_ptr<Orvane2HistoryStore> baseStore_;
  const std::shared_ptr<Orvane2HistoryStore> temporaryStore_;
  Orvane2HistoryReader reader_;
  const foundation::Orvane28OfficialDrawSchedule officialSchedule_;
  std::vector<V3HistoryRecord> manualRecords_;
  std::optional<kit::Instant> manualLatestSuccessAt_;
  std::map<kit::Uuid, V3ManualDrawTicket> manualTickets_;
  std::optional<kit::Uuid> activeUserID_;
  std::optional<V3HistoryNetworkSelection> networkSelection_;
  const kit::Uuid connectionScopeID_ = kit::Uuid::random();
  std::vector<V3HistoryProxyEndpoint> availableProxyNodes_;
  std::vector<kit::Uuid> activeProxyNodeIDs_;
  V3HistoryRuntimePhase phase_;
  std::optional<V3HistoryRecord> latestRecord_;
  std::int64_t baseCount_ = 0;
  std::int64_t temporaryCount_ = 0;
  std::optional<kit::Instant> nextDrawAt_;
  std::optional<std::string> lastSource_;
  std::optional<kit::Instant> lastSuccessAt_;
  std::optional<std::string> pendingDataError_;
  std::optional<std::string> pendingDataErrorCode_;
  std::optional<std::string> engineErrorMessage_;
  std::optional<kit::Instant> lastErrorAt_;
  std::optional<std::string> lastHedgeSummary_;
  std::uint64_t generation_ = 0;
  std::optional<ActiveEngine> engine_;
  TaskHandle drawTask_;
  TaskHandle statusTask_;
  TaskHandle deferredStartTask_;
  TaskHandle unexpectedEndRecoveryTask_;
  std::int64_t unexpectedEndRecoveryAttempt_ = 0;
  std::map<kit::Uuid, std::shared_ptr<Stream>> subscribers_;
  kit::Instant lastManualHistoryCheck_ = kit::Instant::fromSecondsSince1970(-62135769600.0);  // the distant past
};

}  // namespace orv::history
