#pragma once

// The scheduler connection adapter: binds one signed-in user's unified distribution scheduler and
// account snapshot store to the homepage windows. It projects homepage snapshots, announces accounts
// that newly wait for a manual decision, and carries out the management centre's decisions on a
// doubtful receipt (confirm, abandon, resubmit all, resubmit chosen lines) against the ledger.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "distribution/AccountStateSnapshotStore.h"
#include "distribution/DistributionLedgerStore.h"
#include "distribution/UnifiedDistributionScheduler.h"
#include "executor/HomepageDisplayConnection.h"
#include "foundation/AccountPlatformWritePort.h"
#include "kit/Actor.h"
#include "kit/Channel.h"
#include "kit/Clock.h"
#include "kit/Error.h"
#include "kit/LatestValueStream.h"
#include "kit/Uuid.h"

namespace orv::executor {

// The errors of the scheduler path, each with its fixed text as message().
class HomepageSchedulerConnectionError : public kit::Error {
 public:
  enum class Kind {
    earlierAssistancePending,  // payload: the period
    retryUnavailable,          // payload: the refusal code, at most 64 code points
    userScopeMismatch,
    unavailableCommand,
    assistanceMissing,
    assistanceBindingMismatch,
    retryRequiresOnlineAccount,
    submissionStillRunning,
    emptySelection,
    retryRequiresRunningScheduler,
  };

  static HomepageSchedulerConnectionError earlierAssistancePending(std::string period);
  // Keeps the first 64 code points of `code`.
  static HomepageSchedulerConnectionError retryUnavailable(std::string_view code);
  static HomepageSchedulerConnectionError plain(Kind kind);

  Kind kind() const noexcept { return kind_; }
  // The period or the code of the two payload cases; empty for the others.
  const std::string& payload() const noexcept { return payload_; }

  friend bool operator==(const HomepageSchedulerConnectionError& a, const HomepageSchedulerConnectionError& b) noexcept {
    return a.kind_ == b.kind_ && a.payload_ == b.payload_;
  }

 private:
  HomepageSchedulerConnectionError(Kind kind, std::string payload);
  Kind kind_;
  std::string payload_;
};

// The liveness of the streams built on it. Safe from any thread; invalidate() is final.
class HomepageSchedulerConnectionLifetime final {
 public:
  using Callback = std::function<void()>;

  bool isActive() const;
  // Ends the lifetime: runs the invalidation handlers, then the stream finishers, outside the lock.
  void invalidate();
  // False, without calling `finish`, once the lifetime is invalidated.
  bool registerStream(const kit::Uuid& token, Callback finish);
  void removeStream(const kit::Uuid& token);
  // The registration's name; none, without calling `handler`, once the lifetime is invalidated.
  std::optional<kit::Uuid> registerInvalidationHandler(Callback handler);
  void removeInvalidationHandler(const kit::Uuid& id);

 private:
  mutable std::mutex mutex_;
  bool active_ = true;
  std::map<kit::Uuid, Callback> streamFinishers_;
  std::map<kit::Uuid, Callback> invalidationHandlers_;
};

// Builds the homepage snapshot from the scheduler's runtime snapshot and the account snapshots.
class HomepageSchedulerSnapshotProjector {
 public:
  using Body = std::function<asio::awaitable<HomepageDisplaySnapshot>(
      distribution::DistributionRuntimeSnapshot, std::vector<distribution::AccountDistributionSnapshot>)>;
  explicit HomepageSchedulerSnapshotProjector(Body body) : body_(std::move(body)) {}
  asio::awaitable<HomepageDisplaySnapshot> project(distribution::DistributionRuntimeSnapshot runtime,
                                                   std::vector<distribution::AccountDistributionSnapshot> accounts) const {
    return body_(std::move(runtime), std::move(accounts));
  }

 private:
  Body body_;
};

// Receives the commands the adapter does not carry out itself.
class HomepageSupplementalCommandPort {
 public:
  using Body = std::function<asio::awaitable<void>(HomepageUICommand)>;
  explicit HomepageSupplementalCommandPort(Body send) : body_(std::move(send)) {}
  asio::awaitable<void> send(HomepageUICommand command) const { return body_(std::move(command)); }
  // Fails every command with unavailableCommand. Built once.
  static const HomepageSupplementalCommandPort& unavailable();

 private:
  Body body_;
};

// Finds the write port of an account (and cycle) for a resubmission; never fails, absent when none.
class HomepageRetryWritePortResolver {
 public:
  using Port = std::optional<foundation::AccountPlatformWritePort>;
  using CycleBody =
      std::function<asio::awaitable<Port>(foundation::AccountID, std::optional<distribution::DistributionCycleID>)>;
  using AccountBody = std::function<asio::awaitable<Port>(foundation::AccountID)>;

  static HomepageRetryWritePortResolver resolvingCycle(CycleBody body) { return HomepageRetryWritePortResolver(std::move(body)); }
  // Ignores any cycle given.
  static HomepageRetryWritePortResolver resolvingAccount(AccountBody body);
  asio::awaitable<Port> resolve(foundation::AccountID accountID) const { return body_(accountID, std::nullopt); }
  asio::awaitable<Port> resolve(foundation::AccountID accountID, distribution::DistributionCycleID cycleID) const {
    return body_(accountID, cycleID);
  }
  // Answers absent for every call. Built once.
  static const HomepageRetryWritePortResolver& unavailable();

 private:
  explicit HomepageRetryWritePortResolver(CycleBody body) : body_(std::move(body)) {}
  CycleBody body_;
};

// Brings the ledger's manual-processing window up to date with the current market period.
using HomepageManualProcessingClock = std::function<asio::awaitable<void>()>;

// What an adapter needs, checked for one user. The ledger is the one the scheduler writes.
struct HomepageSchedulerRuntimeDependencies {
  foundation::UserID userID;
  std::shared_ptr<distribution::UnifiedDistributionScheduler> scheduler;
  std::shared_ptr<distribution::DistributionLedgerStore> ledger;
  std::shared_ptr<distribution::AccountStateSnapshotStore> snapshots;
  HomepageSchedulerSnapshotProjector projector;
  HomepageManualProcessingClock manualProcessingClock;
  HomepageRetryWritePortResolver retryPorts;
  HomepageSupplementalCommandPort supplementalCommands;
  std::shared_ptr<HomepageSchedulerConnectionLifetime> registrationLifetime;

  // Throws userScopeMismatch when the scheduler and the store serve different users. Makes a new
  // registration lifetime. Without a clock, the window is left as the ledger has it.
  static HomepageSchedulerRuntimeDependencies make(
      std::shared_ptr<distribution::UnifiedDistributionScheduler> scheduler,
      std::shared_ptr<distribution::DistributionLedgerStore> ledger,
      std::shared_ptr<distribution::AccountStateSnapshotStore> snapshots, HomepageSchedulerSnapshotProjector projector,
      HomepageManualProcessingClock manualProcessingClock, HomepageRetryWritePortResolver retryPorts,
      HomepageSupplementalCommandPort supplementalCommands);
};

// The optional parts of an adapter.
struct HomepageSchedulerAdapterOptions {
  HomepageManualProcessingClock manualProcessingClock;  // none: returns at once
  HomepageRetryWritePortResolver retryPorts = HomepageRetryWritePortResolver::unavailable();
  HomepageSupplementalCommandPort supplementalCommands = HomepageSupplementalCommandPort::unavailable();
  std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime;              // none: a new one
  std::shared_ptr<HomepageSchedulerConnectionLifetime> registrationLifetime;  // none: a new one
};

// The adapter of one signed-in user. An actor held by shared_ptr: its tables are touched only on its
// strand; its streams keep it alive; releasing it does not end them (invalidate() does).
class HomepageSchedulerConnectionAdapter final : public kit::Actor,
                                                 public std::enable_shared_from_this<HomepageSchedulerConnectionAdapter> {
 public:
  using Options = HomepageSchedulerAdapterOptions;

  // Throws userScopeMismatch when the scheduler or the store serves another user. `ledger` is the
  // scheduler's ledger; `clock` gives the time of the manual-processing check and must outlive the adapter.
  static std::shared_ptr<HomepageSchedulerConnectionAdapter> create(
      asio::any_io_executor executor, foundation::UserID userID,
      std::shared_ptr<distribution::UnifiedDistributionScheduler> scheduler,
      std::shared_ptr<distribution::DistributionLedgerStore> ledger,
      std::shared_ptr<distribution::AccountStateSnapshotStore> snapshots, HomepageSchedulerSnapshotProjector projector,
      kit::Clock& clock, Options options = {});

  const foundation::UserID& userID() const noexcept { return userID_; }

  // A port over this adapter; each call builds an independent set of closures. Never fails.
  HomepageDisplayConnection connection();
  // Reads the scheduler and the store, projects one snapshot, yields it to every open snapshot stream
  // and announces new pauses. A failure other than an inactive adapter invalidates the adapter.
  asio::awaitable<void> refresh();
  // Carries out one command, followed by a refresh.
  asio::awaitable<void> send(HomepageUICommand command);
  // Ends the adapter for good: its lifetime, then every open stream. Callable from any thread.
  void invalidate();
  // Both lifetimes active. Any thread.
  bool isActive() const;

  ~HomepageSchedulerConnectionAdapter() override;

 private:
  struct Private {};

 public:
  HomepageSchedulerConnectionAdapter(Private, asio::any_io_executor executor, foundation::UserID userID,
                                     std::shared_ptr<distribution::UnifiedDistributionScheduler> scheduler,
                                     std::shared_ptr<distribution::DistributionLedgerStore> ledger,
                                     std::shared_ptr<distribution::AccountStateSnapshotStore> snapshots,
                                     HomepageSchedulerSnapshotProjector projector, kit::Clock& clock, Options options);

 private:
  using Self = std::shared_ptr<HomepageSchedulerConnectionAdapter>;
  using SnapshotSource = kit::LatestValueStream<HomepageDisplaySnapshot>;
  using AnnouncementSource = kit::Channel<ManualAssistanceAnnouncement>;

  // One ledger attempt and its lines open to manual handling, in ledger order.
  struct ManualBinding {
    foundation::ActionID attemptID;
    distribution::DistributionCycleID cycleID;
    std::vector<distribution::DistributionCommandID> commandIDs;
  };

  // One pause of one login of one account.
  struct AssistanceAnnouncementKey {
    foundation::AccountID accountID;
    std::uint64_t generation = 0;
    foundation::SessionInstanceID sessionInstanceID;
    foundation::ActionID attemptID;
    foundation::PeriodID targetPeriod;
    friend bool operator==(const AssistanceAnnouncementKey&, const AssistanceAnnouncementKey&) = default;
    friend auto operator<=>(const AssistanceAnnouncementKey&, const AssistanceAnnouncementKey&) = default;
  };

  static HomepageDisplaySnapshotStream openSnapshotStream(std::weak_ptr<HomepageSchedulerConnectionAdapter> weak);
  static ManualAssistanceAnnouncementStream openAnnouncementStream(std::weak_ptr<HomepageSchedulerConnectionAdapter> weak);
  static asio::awaitable<void> sendThrough(std::weak_ptr<HomepageSchedulerConnectionAdapter> weak,
                                           HomepageUICommand command);

  // On the strand.
  static asio::awaitable<void> doRefresh(Self self);
  static asio::awaitable<void> doSend(Self self, HomepageUICommand command);
  static asio::awaitable<void> prepareManagement(Self self, const DistributionManagementCommandContext& context);
  static asio::awaitable<std::vector<ManualBinding>> manualBindings(Self self, DistributionManagementCommandContext context);
  static asio::awaitable<void> requireRetrySession(Self self, DistributionManagementCommandContext context);
  static distribution::LedgerRetryRequest retryRequest(const DistributionManagementCommandContext& context,
                                                       const ManualBinding& binding,
                                                       std::optional<std::vector<distribution::DistributionCommandID>> selected);
  static asio::awaitable<void> rejectUnavailableRetry(Self self,
                                                      std::optional<distribution::UnifiedSchedulerSubmissionReport> report,
                                                      foundation::AccountID accountID);
  static asio::awaitable<void> confirmOrAbandon(Self self, DistributionManagementCommandContext context, bool confirm);
  static asio::awaitable<void> retry(Self self, DistributionManagementCommandContext context, bool selectedOnly);
  void requireActive() const;
  void invalidateOnStrand();
  void publishNewAssistanceAnnouncements(const std::vector<distribution::AccountDistributionSnapshot>& accounts);
  void addSnapshotContinuation(std::shared_ptr<SnapshotSource> source, const kit::Uuid& token);
  void removeSnapshotContinuation(const kit::Uuid& token) { snapshotContinuations_.erase(token); }
  void addAnnouncementContinuation(std::shared_ptr<AnnouncementSource> source, const kit::Uuid& token);
  void removeAnnouncementContinuation(const kit::Uuid& token) { announcementContinuations_.erase(token); }
  void finishConnections();

  const foundation::UserID userID_;
  const std::shared_ptr<distribution::UnifiedDistributionScheduler> scheduler_;
  const std::shared_ptr<distribution::DistributionLedgerStore> ledger_;
  const std::shared_ptr<distribution::AccountStateSnapshotStore> snapshots_;
  const HomepageSchedulerSnapshotProjector projector_;
  kit::Clock& clock_;
  const HomepageManualProcessingClock manualProcessingClock_;
  const HomepageRetryWritePortResolver retryPorts_;
  const HomepageSupplementalCommandPort supplementalCommands_;
  const std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime_;
  const std::shared_ptr<HomepageSchedulerConnectionLifetime> registrationLifetime_;

  // On the strand only.
  std::map<kit::Uuid, std::shared_ptr<SnapshotSource>> snapshotContinuations_;
  std::map<kit::Uuid, std::shared_ptr<AnnouncementSource>> announcementContinuations_;
  std::vector<ManualAssistanceAnnouncement> pendingAnnouncements_;
  std::set<AssistanceAnnouncementKey> announced_;
};

}  // namespace orv::executor
