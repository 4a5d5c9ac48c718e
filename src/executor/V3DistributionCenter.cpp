#include "executor/V3DistributionCenter.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "distribution/LedgerManualProcessingError.h"
#include "distribution/UnifiedSchedulerLease.h"
#include "distribution/UnifiedSchedulerModels.h"
#include "kit/DiagnosticLog.h"
#include "kit/Error.h"
#include "kit/Files.h"

namespace orv::executor {

namespace {

std::mutex& centerLogSinkLock() {
  static std::mutex lock;
  return lock;
}

V3DistributionCenter::LogSink& centerLogSinkStorage() {
  static V3DistributionCenter::LogSink sink;
  return sink;
}

// The text a log line shows for an error.
std::string centerErrorDescription(std::exception_ptr error) { return kit::describeError(error); }

std::optional<kit::Instant> centerClosingInstant(const V3SealInfo& seal) {
  if (!seal.scheduledOpenAt) return std::nullopt;
  return seal.scheduledOpenAt->plus(-static_cast<double>(seal.sealSeconds));
}

}  // namespace

// ---- Construction

V3DistributionCenter::V3DistributionCenter(asio::any_io_executor executor, kit::Clock& clock, Arguments arguments)
    : Actor(std::move(executor)),
      clock_(clock),
      userID_(std::move(arguments.userID)),
      hub_(std::move(arguments.hub)),
      history_(std::move(arguments.history)),
      odds_(std::move(arguments.odds)),
      settings_(std::move(arguments.settings)),
      ports_(std::move(arguments.ports)),
      prompts_(std::move(arguments.prompts)),
      speechEnabled_(arguments.speechEnabled) {}

V3DistributionCenter::~V3DistributionCenter() = default;

std::shared_ptr<V3DistributionCenter> V3DistributionCenter::create(asio::any_io_executor executor, kit::Clock& clock,
                                                                   kit::FileSystem& fileSystem, Arguments arguments) {
  const auto ledgerPath = arguments.ledgerPath;
  const auto ledgerFolder = ledgerPath.parent_path();
  auto reportDirectory = arguments.reportDirectory.value_or(ledgerFolder / "exports" / "分销记录");

  // 1-2: initial state, collaborators and ports.
  auto center = std::shared_ptr<V3DistributionCenter>(new V3DistributionCenter(executor, clock, std::move(arguments)));
  // 3: the writer of the period reports, which makes its folder when it can.
  center->reportWriter_ =
      std::make_shared<const V3DistributionReportWriter>(std::move(reportDirectory), clock, std::nullopt, fileSystem);
  // 4: the idle refresh over the hub and the session reader.
  center->idleAccountRefresh_ =
      V3IdleAccountRefresh::create(executor, V3IdleAccountRefresh::Hub::of(center->hub_), center->ports_.sessionReader);
  // 5: the ledger's folder, missing folders with mode 0700.
  kit::ensureDirectory(ledgerFolder, fileSystem);
  // 6: the ledger.
  center->ledger_ = distribution::DistributionLedgerStore::openNow(executor, ledgerPath, center->userID_);
  // 7: the plan source.
  center->planSource_ = PendingPlanSource::create(executor);
  // 8: the lease factory over the ledger's folder; the lease itself is taken by the scheduler.
  // A failure releases the ledger opened above together with the unfinished center.
  auto leaseFactory =
      distribution::UserSchedulerLeaseFactory::standard(std::filesystem::absolute(ledgerFolder), fileSystem);
  // 9: the scheduler over the plan source, the hub's store and the ledger.
  auto events = std::make_shared<distribution::BoundedUnifiedSchedulerEventRecorder>(
      executor, distribution::BoundedUnifiedSchedulerEventRecorder::kDefaultCapacity);
  center->scheduler_ = std::make_shared<distribution::UnifiedDistributionScheduler>(
      executor, center->userID_, center->planSource_->port(), center->hub_.store, center->ledger_,
      std::move(leaseFactory), std::move(events), clock);
  // The history of archived periods, which brings the archive up to date before every page build.
  std::weak_ptr<V3DistributionCenter> weak = center;
  center->submissionHistory_ = SubmissionHistory::make(
      center->ledger_, center->accountNames(), [weak]() -> asio::awaitable<void> {
        if (auto self = weak.lock()) co_await self->doSynchronizeManagementArchive(self);
      });
  return center;
}

// ---- Log

void V3DistributionCenter::setLogSink(LogSink sink) {
  std::lock_guard guard(centerLogSinkLock());
  centerLogSinkStorage() = std::move(sink);
}

V3DistributionCenter::LogSink V3DistributionCenter::logSink() {
  std::lock_guard guard(centerLogSinkLock());
  return centerLogSinkStorage();
}

void V3DistributionCenter::log(std::string_view message) {
  kit::writeLog(kit::DiagnosticSeverity::notice, "v3-dispatch", message);
  if (auto sink = logSink()) sink(message);
}

// ---- Static helpers

std::string V3DistributionCenter::money(const kit::Decimal& value) {
  std::string text = value.rounded(2, kit::RoundingMode::halfAwayFromZero).toString();
  const auto dot = text.find('.');
  if (dot == std::string::npos) return text + ".00";
  if (text.size() - dot - 1 == 1) return text + "0";
  return text;
}

// ---- Queries

asio::awaitable<std::string> V3DistributionCenter::progressText() { return onStrand(doProgressText(shared_from_this())); }

asio::awaitable<std::string> V3DistributionCenter::doProgressText(Self self) {
  const auto snapshot = co_await self->scheduler_->runtimeSnapshot();
  if (snapshot.state == distribution::DistributionRuntimeState::stopped) co_return std::string("已停止");
  co_return self->progress_;
}

asio::awaitable<bool> V3DistributionCenter::canClose() { return onStrand(doCanClose(shared_from_this())); }

asio::awaitable<bool> V3DistributionCenter::doCanClose(Self self) {
  if (self->cycleInProgress_) co_return false;
  if (!self->submissionTasks_.empty()) co_return false;
  co_return !co_await self->scheduler_->hasActiveOperations();
}

asio::awaitable<bool> V3DistributionCenter::isSubmitting(foundation::AccountID accountID) {
  return onStrand(doIsSubmitting(shared_from_this(), std::move(accountID)));
}

asio::awaitable<bool> V3DistributionCenter::doIsSubmitting(Self self, foundation::AccountID accountID) {
  for (const auto& [task, account] : self->submissionAccounts_) {
    if (account == accountID) co_return true;
  }
  co_return co_await self->scheduler_->isSubmitting(accountID);
}

asio::awaitable<void> V3DistributionCenter::resumeRefresh(foundation::AccountID accountID) {
  return onStrand(doResumeRefresh(shared_from_this(), std::move(accountID)));
}

asio::awaitable<void> V3DistributionCenter::doResumeRefresh(Self self, foundation::AccountID accountID) {
  self->disabledSettled_.erase(accountID);
  self->lastFactsDigest_.erase(accountID);
  co_return;
}

// ---- Period change archive and manual processing clock

asio::awaitable<std::optional<V3DistributionCenter::ProcessingWindow>> V3DistributionCenter::processingWindow(Self self) {
  const auto first = co_await self->ports_.currentMarketPeriod();
  if (!first) co_return std::nullopt;
  auto period = foundation::PeriodID::make(*first);
  if (!period) co_return std::nullopt;
  const auto seal = co_await self->ports_.sealInfo();
  // The period may have changed while the seal was asked: never pair a period with another's seal.
  const auto second = co_await self->ports_.currentMarketPeriod();
  if (!second || *second != *first) co_return std::nullopt;
  co_return ProcessingWindow{std::move(*period), centerClosingInstant(seal)};
}

asio::awaitable<void> V3DistributionCenter::forgetArchivedCycle(Self self) {
  if (!self->currentCycleID_) co_return;
  const auto cycle = *self->currentCycleID_;
  const bool archived = co_await self->ledger_->isSubmissionHistoryArchived(cycle);
  // A new cycle set while the ledger answered is never forgotten for an older one.
  if (archived && self->currentCycleID_ == cycle) {
    self->currentCycleID_.reset();
    self->frozenPlanTotal_.reset();
  }
}

asio::awaitable<void> V3DistributionCenter::synchronizeManagementArchive() {
  return onStrand(doSynchronizeManagementArchive(shared_from_this()));
}

asio::awaitable<void> V3DistributionCenter::doSynchronizeManagementArchive(Self self) {
  if (self->archiveSyncInFlight_) co_return;
  self->archiveSyncInFlight_ = true;
  struct Clear {
    V3DistributionCenter& center;
    ~Clear() { center.archiveSyncInFlight_ = false; }
  } clear{*self};

  std::optional<ProcessingWindow> window;
  try {
    window = co_await self->processingWindow(self);
  } catch (...) {
    // A port that cannot answer is a clock that is not ready: the next tick starts over.
    co_return;
  }
  if (!window) co_return;

  std::exception_ptr failure;
  bool changed = false;
  try {
    const bool windowChanged =
        co_await self->ledger_->synchronizeManualProcessingWindow(window->period, window->closesAt, self->clock_.now());
    const bool archived = co_await self->ledger_->archiveSubmissionHistory(window->period);
    (void)co_await self->scheduler_->synchronizeResolvedManualProjections();
    co_await self->forgetArchivedCycle(self);
    changed = windowChanged || archived;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
    log("换期归档未完成，保留原记录：" + centerErrorDescription(failure));
    co_return;
  }
  if (changed) {
    self->submissionHistory_->invalidate();
    co_await self->ports_.onCycleChanged();
  }
}

asio::awaitable<void> V3DistributionCenter::synchronizeManualProcessingClock() {
  return onStrand(doSynchronizeManualProcessingClock(shared_from_this()));
}

asio::awaitable<void> V3DistributionCenter::doSynchronizeManualProcessingClock(Self self) {
  const auto window = co_await self->processingWindow(self);
  if (!window) throw distribution::LedgerManualProcessingError::clockUnavailable();
  const bool windowChanged =
      co_await self->ledger_->synchronizeManualProcessingWindow(window->period, window->closesAt, self->clock_.now());
  (void)co_await self->scheduler_->synchronizeResolvedManualProjections();
  if (!windowChanged) co_return;
  co_await self->forgetArchivedCycle(self);
  self->submissionHistory_->invalidate();
  co_await self->ports_.onCycleChanged();
}

asio::awaitable<std::vector<distribution::LedgerUnresolvedAssistanceProjectionTask>>
V3DistributionCenter::assistanceTasks(Self self) {
  std::exception_ptr failure;
  try {
    co_return co_await self->ledger_->unresolvedAssistanceProjectionTasks(kAssistanceTasksRead);
  } catch (...) {
    failure = std::current_exception();
  }
  if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
  co_return std::vector<distribution::LedgerUnresolvedAssistanceProjectionTask>{};
}

asio::awaitable<std::set<foundation::AccountID>> V3DistributionCenter::manualAssistanceAccountIDs() {
  auto self = shared_from_this();
  const auto tasks = co_await onStrand(assistanceTasks(self));
  std::set<foundation::AccountID> accounts;
  for (const auto& task : tasks) accounts.insert(task.accountID);
  co_return accounts;
}

asio::awaitable<std::map<foundation::AccountID, std::string>> V3DistributionCenter::manualAssistanceKeys() {
  auto self = shared_from_this();
  const auto tasks = co_await onStrand(assistanceTasks(self));
  std::map<foundation::AccountID, std::vector<std::string>> items;
  for (const auto& task : tasks) {
    items[task.accountID].push_back(task.attemptID.rawValue().upperString() + "|" + task.targetPeriod.rawValue());
  }
  std::map<foundation::AccountID, std::string> keys;
  for (auto& [account, list] : items) {
    std::sort(list.begin(), list.end());
    std::string joined;
    for (const auto& item : list) {
      if (!joined.empty()) joined += ",";
      joined += item;
    }
    keys.emplace(account, std::move(joined));
  }
  co_return keys;
}

// ---- Distribution settings

asio::awaitable<DistributionSettingsPresentationSnapshot> V3DistributionCenter::settingsSnapshot() {
  return onStrand(doSettingsSnapshot(shared_from_this()));
}

asio::awaitable<DistributionSettingsPresentationSnapshot> V3DistributionCenter::doSettingsSnapshot(Self self) {
  const auto values = co_await self->settings_->values(self->userID_);
  co_return settingsPresentation(values);
}

asio::awaitable<void> V3DistributionCenter::saveSettings(DistributionSettingsDraft draft) {
  return onStrand(doSaveSettings(shared_from_this(), std::move(draft)));
}

asio::awaitable<void> V3DistributionCenter::doSaveSettings(Self self, DistributionSettingsDraft draft) {
  (void)co_await self->settings_->save(self->userID_, std::move(draft));
}

// ---- Plan management centre

ManagementAccountNames V3DistributionCenter::accountNames() const {
  auto provider = ports_.accountsProvider;
  return [provider]() -> asio::awaitable<std::map<foundation::AccountID, std::string>> {
    std::map<foundation::AccountID, std::string> names;
    if (!provider) co_return names;
    std::vector<V3AccountInfoSnapshot> accounts;
    std::exception_ptr failure;
    try {
      accounts = co_await provider();
    } catch (...) {
      failure = std::current_exception();
    }
    if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
    for (const auto& account : accounts) names.emplace(foundation::AccountID(account.id), account.name);
    co_return names;
  };
}

asio::awaitable<std::vector<DistributionManagementAccountSnapshot>> V3DistributionCenter::managementAccounts() {
  return onStrand(doManagementAccounts(shared_from_this()));
}

asio::awaitable<std::vector<DistributionManagementAccountSnapshot>> V3DistributionCenter::doManagementAccounts(Self self) {
  if (!self->currentCycleID_) co_return std::vector<DistributionManagementAccountSnapshot>{};
  co_return co_await managementAccountsOfCycle(self->ledger_, self->accountNames(), *self->currentCycleID_);
}

asio::awaitable<ManagementPresentation> V3DistributionCenter::managementPresentation() {
  return onStrand(doManagementPresentation(shared_from_this()));
}

asio::awaitable<ManagementPresentation> V3DistributionCenter::doManagementPresentation(Self self) {
  std::optional<ManagementPlanTotal> total;
  if (self->frozenPlanTotal_) total = ManagementPlanTotal{self->frozenPlanTotal_->cycleID, self->frozenPlanTotal_->amount};
  std::weak_ptr<V3DistributionCenter> weak = self;
  co_return co_await executor::managementPresentation(self->ledger_, self->accountNames(), self->currentCycleID_,
                                                      std::move(total), [weak] {
                                                        const auto center = weak.lock();
                                                        return center && center->assignedPlansOnly();
                                                      });
}

asio::awaitable<void> V3DistributionCenter::restoreManagement(std::optional<foundation::PeriodID> period) {
  return onStrand(doRestoreManagement(shared_from_this(), std::move(period)));
}

asio::awaitable<void> V3DistributionCenter::doRestoreManagement(Self self, std::optional<foundation::PeriodID> period) {
  const auto read = co_await readManagementRestore(self->ledger_, std::move(period));
  if (read.error) {
    log("处理中记录恢复失败：" + *read.error);
    co_return;
  }
  if (!read.cycleID) co_return;
  const auto cycle = *read.cycleID;
  self->currentCycleID_ = cycle;
  self->frozenPlanTotal_.reset();
  const auto total = co_await originalPlanTotal(self->ledger_, cycle);
  // Another restore or a freeze may have run meanwhile: this one still ends with its own cycle.
  self->currentCycleID_ = cycle;
  if (total) {
    self->frozenPlanTotal_ = PlanTotal{cycle, *total};
  } else {
    self->frozenPlanTotal_.reset();
  }
}

// ---- Period reports

asio::awaitable<void> V3DistributionCenter::writeDistributionReport(distribution::DistributionCycleID cycleID,
                                                                    foundation::PeriodID targetPeriod,
                                                                    foundation::PeriodID drawPeriod,
                                                                    distribution::DistributionAllocatorOutput allocation) {
  return onStrand(doWriteDistributionReport(shared_from_this(), std::move(cycleID), std::move(targetPeriod),
                                            std::move(drawPeriod), std::move(allocation)));
}

asio::awaitable<void> V3DistributionCenter::doWriteDistributionReport(
    Self self, distribution::DistributionCycleID cycleID, foundation::PeriodID targetPeriod,
    foundation::PeriodID drawPeriod, distribution::DistributionAllocatorOutput allocation) {
  const auto settingsText = reportSettingsText(co_await self->settings_->values(self->userID_));

  // The account states and the account list; a source that cannot answer leaves its part empty
  // (the report is a record for a person, never a reason to stop the cycle).
  std::map<foundation::AccountID, distribution::AccountDistributionSnapshot> snapshots;
  std::vector<V3AccountInfoSnapshot> accounts;
  std::exception_ptr failure;
  try {
    if (self->hub_.store) {
      for (auto& snapshot : co_await self->hub_.store->allSnapshots()) {
        auto account = snapshot.identity.accountID;
        snapshots.insert_or_assign(std::move(account), std::move(snapshot));
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
  failure = nullptr;
  try {
    if (self->ports_.accountsProvider) accounts = co_await self->ports_.accountsProvider();
  } catch (...) {
    failure = std::current_exception();
  }
  if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);

  std::vector<V3DistributionReportWriter::AccountLine> lines;
  lines.reserve(accounts.size());
  for (const auto& account : accounts) {
    const auto snapshot = snapshots.find(foundation::AccountID(account.id));
    lines.push_back(V3DistributionReportWriter::AccountLine{
        account.id, account.name, account.share, account.enabled,
        reportAccountStatusText(account.liveValues, snapshot == snapshots.end() ? nullptr : &snapshot->second)});
  }

  // Both files are written together, without a suspension in between.
  const auto& writer = *self->reportWriter_;
  std::optional<std::string> report;
  try {
    report = writer.periodText(targetPeriod, drawPeriod, allocation, settingsText, lines, self->remotePlanName_);
  } catch (const std::exception&) {
    // An amount that cannot be rounded: the period's file stays as it was.
  }
  if (report) {
    writer.writePeriodReports(targetPeriod,
                              self->periodReports_.record(cycleID.rawValue(), targetPeriod, std::move(*report)));
  }
  writer.writeAccounts(lines, settingsText);
}

// ---- Submission history

asio::awaitable<void> V3DistributionCenter::loadSubmissionHistory(DistributionHistoryPageDirection direction) {
  return onStrand(doLoadSubmissionHistory(shared_from_this(), direction));
}

asio::awaitable<void> V3DistributionCenter::doLoadSubmissionHistory(Self self, DistributionHistoryPageDirection direction) {
  const auto history = self->submissionHistory_;
  co_await history->load(direction);
}

asio::awaitable<void> V3DistributionCenter::clearSubmissionHistory() {
  return onStrand(doClearSubmissionHistory(shared_from_this()));
}

asio::awaitable<void> V3DistributionCenter::doClearSubmissionHistory(Self self) {
  const auto history = self->submissionHistory_;
  co_await history->clear();
}

asio::awaitable<DistributionHistorySnapshot> V3DistributionCenter::submissionHistorySnapshot() {
  return onStrand(doSubmissionHistorySnapshot(shared_from_this()));
}

asio::awaitable<DistributionHistorySnapshot> V3DistributionCenter::doSubmissionHistorySnapshot(Self self) {
  const auto history = self->submissionHistory_;
  co_return co_await history->snapshot();
}

}  // namespace orv::executor
