#include "executor/HomepageSchedulerConnection.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <unordered_set>

#include "kit/DiagnosticLog.h"
#include "kit/Text.h"

namespace orv::executor {

namespace {

using distribution::DistributionCommandID;
using distribution::LedgerAttemptState;
using distribution::LedgerCommandState;
using AdapterErrorKind = HomepageSchedulerConnectionError::Kind;

constexpr std::string_view kAdapterLogTag = "homepage-scheduler-connection";

std::string schedulerErrorText(AdapterErrorKind kind, const std::string& payload) {
  switch (kind) {
    case AdapterErrorKind::earlierAssistancePending:
      return "该账号 " + payload + " 期仍有待确认记录，请先在提交历史处理该期记录。";
    case AdapterErrorKind::retryUnavailable:
      if (payload == "locally_sealed" || payload == "period_closed" || payload == "period_changed") {
        return "已封盘，无法处理！";
      }
      if (payload == "missing_write_port") return "没有找到这条记录的提交通道（记录可能已归档），原记录已保留。";
      if (payload == "session_unavailable") return "当前账号会话不可用，请登录后再重试；原记录已保留。";
      if (payload == "market_not_open") return "当前盘口未开盘，不能重新提交；原记录已保留。";
      return "本次未能重新提交（" + payload + "），原记录已保留。";
    case AdapterErrorKind::userScopeMismatch: return "当前用户与该记录不一致，请重新打开管理中心。";
    case AdapterErrorKind::unavailableCommand: return "此操作尚未接入可用接口。";
    case AdapterErrorKind::assistanceMissing: return "本期没有可处理的未完成提交记录；记录可能已处理或尚未生成。";
    case AdapterErrorKind::assistanceBindingMismatch: return "账号、期号或明细状态已变化，请按当前记录重新操作。";
    case AdapterErrorKind::retryRequiresOnlineAccount: return "该账号未登录或已停用，请先登录并启用账号后重试。";
    case AdapterErrorKind::submissionStillRunning: return "本次提交仍在处理中，请等待结果后再操作。";
    case AdapterErrorKind::emptySelection: return "请先选择需要重新提交的明细。";
    case AdapterErrorKind::retryRequiresRunningScheduler: return "需先点「调度开始」，再重新提交；原记录已保留。";
  }
  return {};
}

std::string_view schedulerErrorCode(AdapterErrorKind kind) {
  switch (kind) {
    case AdapterErrorKind::earlierAssistancePending: return "earlierAssistancePending";
    case AdapterErrorKind::retryUnavailable: return "retryUnavailable";
    case AdapterErrorKind::userScopeMismatch: return "userScopeMismatch";
    case AdapterErrorKind::unavailableCommand: return "unavailableCommand";
    case AdapterErrorKind::assistanceMissing: return "assistanceMissing";
    case AdapterErrorKind::assistanceBindingMismatch: return "assistanceBindingMismatch";
    case AdapterErrorKind::retryRequiresOnlineAccount: return "retryRequiresOnlineAccount";
    case AdapterErrorKind::submissionStillRunning: return "submissionStillRunning";
    case AdapterErrorKind::emptySelection: return "emptySelection";
    case AdapterErrorKind::retryRequiresRunningScheduler: return "retryRequiresRunningScheduler";
  }
  return {};
}

HomepageSchedulerConnectionError adapterError(AdapterErrorKind kind) { return HomepageSchedulerConnectionError::plain(kind); }

asio::awaitable<void> failUnavailableCommand(HomepageUICommand) {
  (void)co_await asio::this_coro::executor;
  throw adapterError(AdapterErrorKind::unavailableCommand);
}

asio::awaitable<HomepageRetryWritePortResolver::Port> resolveNoRetryPort(foundation::AccountID,
                                                                    std::optional<distribution::DistributionCycleID>) {
  co_return std::nullopt;
}

asio::awaitable<void> manualClockReturnsAtOnce() { co_return; }

bool isManuallyOpenLine(LedgerCommandState state) {
  return state == LedgerCommandState::pendingManual || state == LedgerCommandState::receiptPendingManual ||
         state == LedgerCommandState::explicitFailure;
}

const DistributionManagementCommandContext* managementContextOf(const HomepageUICommand& command) {
  if (auto* c = std::get_if<ui_command::ConfirmPlatformVerification>(&command)) return &c->context;
  if (auto* c = std::get_if<ui_command::RetryEntirePlan>(&command)) return &c->context;
  if (auto* c = std::get_if<ui_command::RetrySelected>(&command)) return &c->context;
  if (auto* c = std::get_if<ui_command::AbandonPeriod>(&command)) return &c->context;
  return nullptr;
}

std::vector<DistributionCommandID> commandSelectionOf(const DistributionManagementCommandContext& context) {
  std::vector<DistributionCommandID> ids;
  ids.reserve(context.actionIDs.size());
  for (const auto& actionID : context.actionIDs) ids.emplace_back(actionID.rawValue());
  return ids;
}

foundation::ActionID newManualActionID() { return foundation::ActionID(kit::Uuid::random()); }

}  // namespace

// ---- Error

HomepageSchedulerConnectionError::HomepageSchedulerConnectionError(AdapterErrorKind kind, std::string payload)
    : kit::Error(std::string(schedulerErrorCode(kind)), schedulerErrorText(kind, payload)),
      kind_(kind),
      payload_(std::move(payload)) {}

HomepageSchedulerConnectionError HomepageSchedulerConnectionError::earlierAssistancePending(std::string period) {
  return HomepageSchedulerConnectionError(AdapterErrorKind::earlierAssistancePending, std::move(period));
}

HomepageSchedulerConnectionError HomepageSchedulerConnectionError::retryUnavailable(std::string_view code) {
  std::u32string points = kit::text::codePoints(code);
  if (points.size() > 64) points.resize(64);
  return HomepageSchedulerConnectionError(AdapterErrorKind::retryUnavailable, kit::text::encodeUtf8(points));
}

HomepageSchedulerConnectionError HomepageSchedulerConnectionError::plain(AdapterErrorKind kind) {
  return HomepageSchedulerConnectionError(kind, {});
}

// ---- Lifetime

bool HomepageSchedulerConnectionLifetime::isActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void HomepageSchedulerConnectionLifetime::invalidate() {
  std::vector<Callback> finishers;
  std::vector<Callback> handlers;
  {
    std::lock_guard lock(mutex_);
    active_ = false;
    for (auto& [token, finish] : streamFinishers_) finishers.push_back(std::move(finish));
    for (auto& [id, handler] : invalidationHandlers_) handlers.push_back(std::move(handler));
    streamFinishers_.clear();
    invalidationHandlers_.clear();
  }
  for (auto& handler : handlers) {
    if (handler) handler();
  }
  for (auto& finish : finishers) {
    if (finish) finish();
  }
}

bool HomepageSchedulerConnectionLifetime::registerStream(const kit::Uuid& token, Callback finish) {
  std::lock_guard lock(mutex_);
  if (!active_) return false;
  streamFinishers_[token] = std::move(finish);
  return true;
}

void HomepageSchedulerConnectionLifetime::removeStream(const kit::Uuid& token) {
  std::lock_guard lock(mutex_);
  streamFinishers_.erase(token);
}

std::optional<kit::Uuid> HomepageSchedulerConnectionLifetime::registerInvalidationHandler(Callback handler) {
  std::lock_guard lock(mutex_);
  if (!active_) return std::nullopt;
  const kit::Uuid id = kit::Uuid::random();
  invalidationHandlers_[id] = std::move(handler);
  return id;
}

void HomepageSchedulerConnectionLifetime::removeInvalidationHandler(const kit::Uuid& id) {
  std::lock_guard lock(mutex_);
  invalidationHandlers_.erase(id);
}

// ---- Ports

const HomepageSupplementalCommandPort& HomepageSupplementalCommandPort::unavailable() {
  static const HomepageSupplementalCommandPort port(&failUnavailableCommand);
  return port;
}

HomepageRetryWritePortResolver HomepageRetryWritePortResolver::resolvingAccount(AccountBody body) {
  return HomepageRetryWritePortResolver(
      [body = std::move(body)](foundation::AccountID accountID, std::optional<distribution::DistributionCycleID>) {
        return body(accountID);
      });
}

const HomepageRetryWritePortResolver& HomepageRetryWritePortResolver::unavailable() {
  static const HomepageRetryWritePortResolver resolver(&resolveNoRetryPort);
  return resolver;
}

HomepageSchedulerRuntimeDependencies HomepageSchedulerRuntimeDependencies::make(
    std::shared_ptr<distribution::UnifiedDistributionScheduler> scheduler,
    std::shared_ptr<distribution::DistributionLedgerStore> ledger,
    std::shared_ptr<distribution::AccountStateSnapshotStore> snapshots, HomepageSchedulerSnapshotProjector projector,
    HomepageManualProcessingClock manualProcessingClock, HomepageRetryWritePortResolver retryPorts,
    HomepageSupplementalCommandPort supplementalCommands) {
  if (scheduler->userID() != snapshots->boundUserID()) throw adapterError(AdapterErrorKind::userScopeMismatch);
  const foundation::UserID userID = scheduler->userID();
  if (!manualProcessingClock) manualProcessingClock = &manualClockReturnsAtOnce;
  return HomepageSchedulerRuntimeDependencies{userID,
                                              std::move(scheduler),
                                              std::move(ledger),
                                              std::move(snapshots),
                                              std::move(projector),
                                              std::move(manualProcessingClock),
                                              std::move(retryPorts),
                                              std::move(supplementalCommands),
                                              std::make_shared<HomepageSchedulerConnectionLifetime>()};
}

// ---- Adapter: construction, activity, teardown

std::shared_ptr<HomepageSchedulerConnectionAdapter> HomepageSchedulerConnectionAdapter::create(
    asio::any_io_executor executor, foundation::UserID userID,
    std::shared_ptr<distribution::UnifiedDistributionScheduler> scheduler,
    std::shared_ptr<distribution::DistributionLedgerStore> ledger,
    std::shared_ptr<distribution::AccountStateSnapshotStore> snapshots, HomepageSchedulerSnapshotProjector projector,
    kit::Clock& clock, Options options) {
  if (scheduler->userID() != userID) throw adapterError(AdapterErrorKind::userScopeMismatch);
  if (snapshots->boundUserID() != userID) throw adapterError(AdapterErrorKind::userScopeMismatch);
  return std::make_shared<HomepageSchedulerConnectionAdapter>(Private{}, std::move(executor), userID,
                                                              std::move(scheduler), std::move(ledger),
                                                              std::move(snapshots), std::move(projector), clock,
                                                              std::move(options));
}

HomepageSchedulerConnectionAdapter::HomepageSchedulerConnectionAdapter(
    Private, asio::any_io_executor executor, foundation::UserID userID,
    std::shared_ptr<distribution::UnifiedDistributionScheduler> scheduler,
    std::shared_ptr<distribution::DistributionLedgerStore> ledger,
    std::shared_ptr<distribution::AccountStateSnapshotStore> snapshots, HomepageSchedulerSnapshotProjector projector,
    kit::Clock& clock, Options options)
    : kit::Actor(std::move(executor)),
      userID_(userID),
      scheduler_(std::move(scheduler)),
      ledger_(std::move(ledger)),
      snapshots_(std::move(snapshots)),
      projector_(std::move(projector)),
      clock_(clock),
      manualProcessingClock_(options.manualProcessingClock ? std::move(options.manualProcessingClock)
                                                           : HomepageManualProcessingClock(&manualClockReturnsAtOnce)),
      retryPorts_(std::move(options.retryPorts)),
      supplementalCommands_(std::move(options.supplementalCommands)),
      lifetime_(options.lifetime ? std::move(options.lifetime) : std::make_shared<HomepageSchedulerConnectionLifetime>()),
      registrationLifetime_(options.registrationLifetime ? std::move(options.registrationLifetime)
                                                         : std::make_shared<HomepageSchedulerConnectionLifetime>()) {}

HomepageSchedulerConnectionAdapter::~HomepageSchedulerConnectionAdapter() = default;

bool HomepageSchedulerConnectionAdapter::isActive() const {
  return lifetime_->isActive() && registrationLifetime_->isActive();
}

void HomepageSchedulerConnectionAdapter::requireActive() const {
  if (!isActive()) throw HomepageDisplayConnectionError();
}

void HomepageSchedulerConnectionAdapter::invalidate() {
  if (isOnStrand()) {
    invalidateOnStrand();
    return;
  }
  // The lifetime's finishers end every registered stream at once, from this thread; the tables are
  // emptied on the strand.
  lifetime_->invalidate();
  asio::post(strand(), [self = shared_from_this()] { self->finishConnections(); });
}

void HomepageSchedulerConnectionAdapter::invalidateOnStrand() {
  lifetime_->invalidate();
  finishConnections();
}

void HomepageSchedulerConnectionAdapter::finishConnections() {
  for (auto& [token, source] : snapshotContinuations_) source->close();
  for (auto& [token, source] : announcementContinuations_) source->close();
  snapshotContinuations_.clear();
  announcementContinuations_.clear();
  pendingAnnouncements_.clear();
}

// ---- Connection and streams

HomepageDisplayConnection HomepageSchedulerConnectionAdapter::connection() {
  std::weak_ptr<HomepageSchedulerConnectionAdapter> weak = weak_from_this();
  auto lifetime = lifetime_;
  auto registration = registrationLifetime_;
  auto scheduler = scheduler_;
  return HomepageDisplayConnection(
      userID_.rawValue(), [lifetime, registration] { return lifetime->isActive() && registration->isActive(); },
      [weak] { return openSnapshotStream(weak); }, [weak] { return openAnnouncementStream(weak); },
      HomepageDisplayConnection::UnfinishedWorkProvider([scheduler] { return scheduler->hasUnfinishedWork(); }),
      [weak](HomepageUICommand command) { return sendThrough(weak, std::move(command)); });
}

asio::awaitable<void> HomepageSchedulerConnectionAdapter::sendThrough(std::weak_ptr<HomepageSchedulerConnectionAdapter> weak,
                                                                      HomepageUICommand command) {
  auto self = weak.lock();
  if (!self) throw HomepageDisplayConnectionError();
  co_await self->send(std::move(command));
}

HomepageDisplaySnapshotStream HomepageSchedulerConnectionAdapter::openSnapshotStream(
    std::weak_ptr<HomepageSchedulerConnectionAdapter> weak) {
  auto source = std::make_shared<SnapshotSource>();
  auto self = weak.lock();
  if (!self) {
    source->close();
    return HomepageDisplaySnapshotStream::latest(source);
  }
  const kit::Uuid token = kit::Uuid::random();
  auto finish = [source] { source->close(); };
  if (!self->lifetime_->registerStream(token, finish) || !self->registrationLifetime_->registerStream(token, finish)) {
    self->lifetime_->removeStream(token);
    self->registrationLifetime_->removeStream(token);
    source->close();
    return HomepageDisplaySnapshotStream::latest(source);
  }
  auto onTermination = [self, token] {
    self->lifetime_->removeStream(token);
    self->registrationLifetime_->removeStream(token);
    asio::post(self->strand(), [self, token] { self->removeSnapshotContinuation(token); });
  };
  asio::co_spawn(
      self->strand(),
      [](Self self, std::shared_ptr<SnapshotSource> source, kit::Uuid token) -> asio::awaitable<void> {
        self->addSnapshotContinuation(std::move(source), token);
        try {
          co_await doRefresh(self);
        } catch (const HomepageDisplayConnectionError&) {
          // The adapter had already ended; the stream ended with it.
          self->invalidateOnStrand();
        } catch (const kit::Error& e) {
          // Nobody awaits this refresh: the adapter ends, and with it every stream of every window.
          kit::writeLog(kit::DiagnosticSeverity::error, kAdapterLogTag,
                        "first refresh of a snapshot stream failed: " + e.code() + ": " + e.message());
          self->invalidateOnStrand();
        } catch (const std::exception& e) {
          kit::writeLog(kit::DiagnosticSeverity::error, kAdapterLogTag,
                        std::string("first refresh of a snapshot stream failed: ") + e.what());
          self->invalidateOnStrand();
        }
      }(self, source, token),
      asio::detached);
  return HomepageDisplaySnapshotStream::latest(source, std::move(onTermination));
}

ManualAssistanceAnnouncementStream HomepageSchedulerConnectionAdapter::openAnnouncementStream(
    std::weak_ptr<HomepageSchedulerConnectionAdapter> weak) {
  auto source = std::make_shared<AnnouncementSource>();
  auto self = weak.lock();
  if (!self) {
    source->close();
    return ManualAssistanceAnnouncementStream::queued(source);
  }
  const kit::Uuid token = kit::Uuid::random();
  auto finish = [source] { source->close(); };
  if (!self->lifetime_->registerStream(token, finish) || !self->registrationLifetime_->registerStream(token, finish)) {
    self->lifetime_->removeStream(token);
    self->registrationLifetime_->removeStream(token);
    source->close();
    return ManualAssistanceAnnouncementStream::queued(source);
  }
  auto onTermination = [self, token] {
    self->lifetime_->removeStream(token);
    self->registrationLifetime_->removeStream(token);
    asio::post(self->strand(), [self, token] { self->removeAnnouncementContinuation(token); });
  };
  asio::post(self->strand(), [self, source, token] { self->addAnnouncementContinuation(source, token); });
  return ManualAssistanceAnnouncementStream::queued(source, std::move(onTermination));
}

void HomepageSchedulerConnectionAdapter::addSnapshotContinuation(std::shared_ptr<SnapshotSource> source,
                                                                 const kit::Uuid& token) {
  if (!isActive()) {
    source->close();
    return;
  }
  snapshotContinuations_[token] = std::move(source);
}

void HomepageSchedulerConnectionAdapter::addAnnouncementContinuation(std::shared_ptr<AnnouncementSource> source,
                                                                     const kit::Uuid& token) {
  if (!isActive()) {
    source->close();
    return;
  }
  for (auto& announcement : pendingAnnouncements_) source->trySend(std::move(announcement));
  pendingAnnouncements_.clear();
  announcementContinuations_[token] = std::move(source);
}

void HomepageSchedulerConnectionAdapter::publishNewAssistanceAnnouncements(
    const std::vector<distribution::AccountDistributionSnapshot>& accounts) {
  std::set<AssistanceAnnouncementKey> current;
  const auto keyOf = [](const distribution::AccountDistributionSnapshot& snapshot) {
    const auto& pause = *snapshot.manualAssistance;
    return AssistanceAnnouncementKey{snapshot.identity.accountID, snapshot.identity.generation,
                                     snapshot.identity.sessionInstanceID, pause.identity.actionID,
                                     pause.identity.targetPeriod};
  };
  for (const auto& snapshot : accounts) {
    if (snapshot.manualAssistance) current.insert(keyOf(snapshot));
  }
  std::erase_if(pendingAnnouncements_, [&](const ManualAssistanceAnnouncement& announcement) {
    for (const auto& key : current) {
      if (key.accountID == announcement.accountID && key.attemptID == announcement.attemptID &&
          key.targetPeriod == announcement.targetPeriod) {
        return false;
      }
    }
    return true;
  });
  std::erase_if(announced_, [&](const AssistanceAnnouncementKey& key) { return !current.contains(key); });
  for (const auto& snapshot : accounts) {
    if (!snapshot.manualAssistance) continue;
    const AssistanceAnnouncementKey key = keyOf(snapshot);
    if (!announced_.insert(key).second) continue;
    ManualAssistanceAnnouncement announcement{key.accountID, key.targetPeriod, key.attemptID,
                                              snapshot.manualAssistance->reasonCode,
                                              snapshot.manualAssistance->pausedAt};
    if (announcementContinuations_.empty()) {
      pendingAnnouncements_.push_back(std::move(announcement));
    } else {
      for (auto& [token, source] : announcementContinuations_) source->trySend(announcement);
    }
  }
}

// ---- Refresh

asio::awaitable<void> HomepageSchedulerConnectionAdapter::refresh() {
  return onStrand(doRefresh(shared_from_this()));
}

asio::awaitable<void> HomepageSchedulerConnectionAdapter::doRefresh(Self self) {
  if (!self->isActive()) {
    self->finishConnections();
    throw HomepageDisplayConnectionError();
  }
  if (self->snapshots_->boundUserID() != self->userID_) {
    self->invalidateOnStrand();
    throw adapterError(AdapterErrorKind::userScopeMismatch);
  }
  std::vector<distribution::AccountDistributionSnapshot> accounts;
  HomepageDisplaySnapshot snapshot;
  try {
    (void)co_await self->scheduler_->synchronizeResolvedManualProjections();
    accounts = co_await self->snapshots_->allSnapshots();
    auto runtime = co_await self->scheduler_->runtimeSnapshot();
    snapshot = co_await self->projector_.project(std::move(runtime), accounts);
  } catch (...) {
    self->invalidateOnStrand();
    throw;
  }
  if (!self->isActive()) {
    self->invalidateOnStrand();
    throw HomepageDisplayConnectionError();
  }
  for (auto& [token, source] : self->snapshotContinuations_) source->publish(snapshot);
  self->publishNewAssistanceAnnouncements(accounts);
}

// ---- Commands

asio::awaitable<void> HomepageSchedulerConnectionAdapter::send(HomepageUICommand command) {
  return onStrand(doSend(shared_from_this(), std::move(command)));
}

asio::awaitable<void> HomepageSchedulerConnectionAdapter::prepareManagement(
    Self self, const DistributionManagementCommandContext& context) {
  co_await self->manualProcessingClock_();
  self->requireActive();
  co_await self->ledger_->requireManualProcessingOpen(context.targetPeriod, self->clock_.now());
  self->requireActive();
  co_await doRefresh(self);
}

asio::awaitable<void> HomepageSchedulerConnectionAdapter::doSend(Self self, HomepageUICommand command) {
  self->requireActive();
  if (std::holds_alternative<ui_command::RequestPlatformVerification>(command)) {
    co_await self->supplementalCommands_.send(std::move(command));
    co_return;
  }
  if (const auto* context = managementContextOf(command)) {
    co_await prepareManagement(self, *context);
    self->requireActive();
    if (std::holds_alternative<ui_command::ConfirmPlatformVerification>(command)) {
      co_await confirmOrAbandon(self, *context, true);
    } else if (std::holds_alternative<ui_command::AbandonPeriod>(command)) {
      co_await confirmOrAbandon(self, *context, false);
    } else if (std::holds_alternative<ui_command::RetryEntirePlan>(command)) {
      co_await retry(self, *context, false);
    } else {
      co_await retry(self, *context, true);
    }
  } else {
    co_await doRefresh(self);
    self->requireActive();
    if (std::holds_alternative<ui_command::StartDistribution>(command)) {
      co_await self->scheduler_->start();
    } else if (std::holds_alternative<ui_command::StopDistribution>(command)) {
      co_await self->scheduler_->stop();
    } else {
      co_await self->supplementalCommands_.send(std::move(command));
    }
  }
  co_await doRefresh(self);
}

asio::awaitable<void> HomepageSchedulerConnectionAdapter::confirmOrAbandon(Self self,
                                                                           DistributionManagementCommandContext context,
                                                                           bool confirm) {
  const auto bindings = co_await manualBindings(self, context);
  for (const auto& binding : bindings) {
    self->requireActive();
    distribution::LedgerManualActionRequest request{newManualActionID(), binding.attemptID, context.accountID,
                                                    binding.cycleID, context.targetPeriod, binding.commandIDs};
    using Manual = distribution::UnifiedSchedulerManualCommand;
    Manual manual = confirm ? Manual{Manual::VerifySuccess{std::move(request)}}
                            : Manual{Manual::AbandonPeriod{std::move(request)}};
    (void)co_await self->scheduler_->resolveManualAction(std::move(manual), std::nullopt);
  }
}

asio::awaitable<void> HomepageSchedulerConnectionAdapter::retry(Self self, DistributionManagementCommandContext context,
                                                                bool selectedOnly) {
  co_await requireRetrySession(self, context);
  self->requireActive();
  std::unordered_set<DistributionCommandID> selection;
  if (selectedOnly) {
    if (context.actionIDs.empty()) throw adapterError(AdapterErrorKind::emptySelection);
    for (const auto& id : commandSelectionOf(context)) selection.insert(id);
  }
  const auto bindings = co_await manualBindings(self, context);
  for (const auto& binding : bindings) {
    self->requireActive();
    std::optional<std::vector<DistributionCommandID>> chosen;
    if (selectedOnly) {
      chosen.emplace();
      for (const auto& id : binding.commandIDs) {
        if (selection.contains(id)) chosen->push_back(id);
      }
      if (chosen->empty()) continue;
    }
    auto request = retryRequest(context, binding, chosen);
    auto port = co_await self->retryPorts_.resolve(context.accountID, binding.cycleID);
    self->requireActive();
    using Manual = distribution::UnifiedSchedulerManualCommand;
    Manual manual = selectedOnly ? Manual{Manual::RetrySelected{std::move(request)}}
                                 : Manual{Manual::RetryAll{std::move(request)}};
    auto report = co_await self->scheduler_->resolveManualAction(std::move(manual), std::move(port));
    co_await rejectUnavailableRetry(self, std::move(report), context.accountID);
  }
}

// ---- Bindings and retries

asio::awaitable<std::vector<HomepageSchedulerConnectionAdapter::ManualBinding>>
HomepageSchedulerConnectionAdapter::manualBindings(Self self, DistributionManagementCommandContext context) {
  const auto& ledger = *self->ledger_;
  const std::vector<DistributionCommandID> selectionList = commandSelectionOf(context);
  const std::unordered_set<DistributionCommandID> selection(selectionList.begin(), selectionList.end());

  std::vector<distribution::LedgerCommandFact> chosenLines;
  if (!selection.empty()) {
    try {
      chosenLines = co_await self->ledger_->managementCommandFacts(context.accountID, context.targetPeriod, selectionList);
    } catch (...) {
      throw adapterError(AdapterErrorKind::assistanceBindingMismatch);
    }
  }
  const auto attempts = co_await self->ledger_->manualAttempts(context.accountID, context.targetPeriod);
  (void)co_await self->ledger_->accountFact(context.accountID);
  (void)ledger;

  std::unordered_set<DistributionCommandID> covered;
  std::vector<ManualBinding> bindings;
  std::vector<distribution::LedgerManualActionRequest> reviews;
  for (const auto& attempt : attempts) {
    const auto cycle = co_await self->ledger_->cycleFact(attempt.cycleID);
    const auto attemptLines = co_await self->ledger_->attemptCommandIDs(attempt.attemptID);
    if (!selection.empty() &&
        std::none_of(attemptLines.begin(), attemptLines.end(), [&](const auto& id) { return selection.contains(id); })) {
      continue;
    }
    const std::unordered_set<DistributionCommandID> attemptSet(attemptLines.begin(), attemptLines.end());
    std::vector<distribution::LedgerCommandFact> kept;
    for (auto& fact : co_await self->ledger_->commandFacts(attempt.cycleID)) {
      if (attemptSet.contains(fact.commandID)) kept.push_back(std::move(fact));
    }
    const bool agrees =
        cycle.context.targetPeriod == context.targetPeriod && attempt.accountID == context.accountID &&
        !attemptLines.empty() && kept.size() == attemptLines.size() &&
        std::all_of(kept.begin(), kept.end(), [&](const distribution::LedgerCommandFact& fact) {
          return fact.accountID == context.accountID && fact.targetPeriod == context.targetPeriod;
        });
    if (!agrees) throw adapterError(AdapterErrorKind::assistanceBindingMismatch);
    covered.insert(attemptLines.begin(), attemptLines.end());
    const bool unsent = attempt.state == LedgerAttemptState::interruptedBeforeSend;
    std::vector<DistributionCommandID> open;
    for (const auto& fact : kept) {
      if (isManuallyOpenLine(fact.state) || (unsent && fact.state == LedgerCommandState::ready)) open.push_back(fact.commandID);
    }
    if (open.empty()) continue;
    bindings.push_back(ManualBinding{attempt.attemptID, attempt.cycleID, std::move(open)});
    if (unsent) {
      reviews.push_back(distribution::LedgerManualActionRequest{newManualActionID(), attempt.attemptID, context.accountID,
                                                                attempt.cycleID, context.targetPeriod, attemptLines});
    }
  }

  // Chosen lines outside every open attempt.
  std::vector<const distribution::LedgerCommandFact*> outside;
  for (const auto& fact : chosenLines) {
    if (!covered.contains(fact.commandID)) outside.push_back(&fact);
  }
  for (const auto* fact : outside) {
    if (fact->state == LedgerCommandState::submitting) throw adapterError(AdapterErrorKind::submissionStillRunning);
  }
  for (const auto* fact : outside) {
    if (fact->state != LedgerCommandState::ready && fact->state != LedgerCommandState::completed &&
        fact->state != LedgerCommandState::abandoned) {
      throw adapterError(AdapterErrorKind::assistanceBindingMismatch);
    }
  }
  // Never-sent lines, grouped by cycle (in UUID text order) and product, so that runs repeat.
  std::map<std::pair<std::string, std::string>,
           std::pair<distribution::DistributionCycleID, std::vector<DistributionCommandID>>>
      groups;
  for (const auto* fact : outside) {
    if (fact->state != LedgerCommandState::ready) continue;
    auto [it, inserted] = groups.try_emplace({fact->cycleID.rawValue().upperString(), fact->productID.rawValue()},
                                             fact->cycleID, std::vector<DistributionCommandID>{});
    it->second.second.push_back(fact->commandID);
  }
  for (auto& [key, group] : groups) {
    auto& [cycleID, ids] = group;
    const foundation::ActionID attemptID =
        co_await self->ledger_->materializeUnsentManualAttempt(context.accountID, context.targetPeriod, cycleID, ids);
    bindings.push_back(ManualBinding{attemptID, cycleID, ids});
    reviews.push_back(distribution::LedgerManualActionRequest{newManualActionID(), attemptID, context.accountID, cycleID,
                                                              context.targetPeriod, ids});
  }
  for (const auto* fact : outside) covered.insert(fact->commandID);

  for (const auto& id : selectionList) {
    if (!covered.contains(id)) throw adapterError(AdapterErrorKind::assistanceBindingMismatch);
  }
  if (bindings.empty()) throw adapterError(AdapterErrorKind::assistanceMissing);
  for (auto& review : reviews) co_await self->ledger_->requestManualReviewOfUnsentAttempt(std::move(review));
  (void)co_await self->scheduler_->synchronizeResolvedManualProjections();
  co_return bindings;
}

asio::awaitable<void> HomepageSchedulerConnectionAdapter::requireRetrySession(Self self,
                                                                              DistributionManagementCommandContext context) {
  const auto runtime = co_await self->scheduler_->runtimeSnapshot();
  if (runtime.state != distribution::DistributionRuntimeState::running) {
    throw adapterError(AdapterErrorKind::retryRequiresRunningScheduler);
  }
  (void)co_await self->scheduler_->synchronizeResolvedManualProjections();
  const auto snapshot = co_await self->snapshots_->snapshot(context.accountID);
  if (!snapshot || snapshot->identity.userID != self->userID_ ||
      snapshot->connection != distribution::AccountConnectionState::online ||
      snapshot->userParticipation != distribution::UserParticipationState::enabled) {
    throw adapterError(AdapterErrorKind::retryRequiresOnlineAccount);
  }
  const auto account = co_await self->ledger_->accountFact(context.accountID);
  if (!account.loggedIn || account.userDisabled || account.sessionGeneration != snapshot->identity.generation ||
      account.sessionInstanceID != snapshot->identity.sessionInstanceID) {
    throw adapterError(AdapterErrorKind::retryRequiresOnlineAccount);
  }
  if (snapshot->manualAssistance && snapshot->manualAssistance->identity.targetPeriod != context.targetPeriod) {
    throw HomepageSchedulerConnectionError::earlierAssistancePending(
        snapshot->manualAssistance->identity.targetPeriod.rawValue());
  }
}

distribution::LedgerRetryRequest HomepageSchedulerConnectionAdapter::retryRequest(
    const DistributionManagementCommandContext& context, const ManualBinding& binding,
    std::optional<std::vector<DistributionCommandID>> selected) {
  return distribution::LedgerRetryRequest{newManualActionID(),     newManualActionID(),       binding.attemptID,
                                          context.accountID, binding.cycleID,     context.targetPeriod,
                                          binding.commandIDs, std::move(selected)};
}

asio::awaitable<void> HomepageSchedulerConnectionAdapter::rejectUnavailableRetry(
    Self self, std::optional<distribution::UnifiedSchedulerSubmissionReport> report, foundation::AccountID accountID) {
  std::optional<std::string> code;
  if (report) {
    if (auto it = report->failureCodes.find(accountID); it != report->failureCodes.end()) code = it->second;
    if (!code) {
      const auto state = report->states.find(accountID);
      const auto attempts = report->attemptsByAccount.find(accountID);
      if (state != report->states.end() && state->second == LedgerAttemptState::interruptedBeforeSend &&
          attempts != report->attemptsByAccount.end() && !attempts->second.empty()) {
        auto stored = co_await self->ledger_->attemptFailureCode(attempts->second.back());
        code = stored ? std::move(*stored) : std::string("not_sent");
      }
    }
  }
  if (!code) co_return;
  co_await doRefresh(self);
  throw HomepageSchedulerConnectionError::retryUnavailable(*code);
}

}  // namespace orv::executor
