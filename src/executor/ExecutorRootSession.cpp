// The executor root's session: login, start with the status task, and stop.

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <utility>

#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationService.h"
#include "config/V3ProxySecret.h"
#include "distribution/DistributionLedgerError.h"
#include "distribution/UnifiedDistributionScheduler.h"
#include "executor/ExecutorDistributionControl.h"
#include "executor/ExecutorMigration.h"
#include "executor/ExecutorRoot.h"
#include <boost/asio/multiple_exceptions.hpp>
#include "executor/V3DistributionCenter.h"
#include "history/V3HistorySelectionStore.h"
#include "kit/AtomicFile.h"
#include "kit/DiagnosticLog.h"
#include "kit/Error.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerModel.h"

namespace orv::executor {

namespace {

using scheduler::SchedulerError;

std::shared_ptr<ExecutorRoot> sessionRoot(const std::weak_ptr<ExecutorRoot>& weak) {
  auto root = weak.lock();
  if (!root) throw kit::Error("executor_root_gone", "调度机已关闭");
  return root;
}

bool sessionFileExists(kit::FileSystem& files, const std::filesystem::path& path) {
  kit::FileStatus status;
  return files.stat(path, status, false) == 0;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

bool finishedBatchState(const std::string& state) {
  return state == "receipt_success" || state == "manual_success" || state == "explicit_failure" ||
         state == "not_sent" || state == "abandoned";
}

}  // namespace

// ---- Status lines ----

ExecutorRoot::ClassicStatus ExecutorRoot::classicStatus(const std::vector<scheduler::SchedulerBatch>& batches,
                                                        const std::optional<std::string>& currentPeriod,
                                                        const std::string& group, bool connected, bool running,
                                                        const std::string& progress, std::size_t receipts,
                                                        const std::vector<distributor::DistributorCycleRecord>& cycles) {
  std::size_t active = 0, manual = 0, finished = 0;
  if (currentPeriod) {
    for (const auto& batch : batches) {
      if (batch.group != group || batch.period != *currentPeriod) continue;
      ++active;
      if (batch.state == "pending_manual") ++manual;
      if (finishedBatchState(batch.state)) ++finished;
    }
  }
  ClassicStatus status;
  if (!running) {
    status.executionText = "分销已停止";
  } else if (active == 0) {
    status.executionText = progress;
  } else if (manual == 0) {
    status.executionText = "执行进度 " + std::to_string(finished) + "/" + std::to_string(active);
  } else {
    status.executionText = "需协助 " + std::to_string(manual) + "/" + std::to_string(active);
  }
  status.needsAttention = manual > 0;
  status.line = (currentPeriod ? *currentPeriod : std::string("-")) + " " + boolText(connected) + " " +
                boolText(running) + " " + std::to_string(finished) + "/" + std::to_string(active) +
                " manual=" + std::to_string(manual) + " receipts=" + std::to_string(receipts) +
                " cycles=" + std::to_string(cycles.size()) + " last=" + (cycles.empty() ? "-" : cycles.front().state);
  return status;
}

std::string ExecutorRoot::v3StatusLine(const std::optional<std::string>& targetPeriod, bool connected, bool running,
                                       const std::string& phase, std::size_t manual) {
  return "v3 period=" + (targetPeriod ? *targetPeriod : std::string("-")) + " connected=" + boolText(connected) +
         " running=" + boolText(running) + " phase=" + phase + " manual=" + std::to_string(manual);
}

// ---- Login ----

asio::awaitable<void> ExecutorRoot::login(kit::Uuid userID, std::string password, bool offline,
                                          std::optional<std::string> hubToken) {
  return recordingFailure(weak_from_this(), userID,
                          loginBody(weak_from_this(), userID, std::move(password), offline, std::move(hubToken)));
}

asio::awaitable<void> ExecutorRoot::recordingFailure(std::weak_ptr<ExecutorRoot> weak, std::optional<kit::Uuid> userID,
                                                     asio::awaitable<void> body) {
  std::exception_ptr failure;
  try {
    co_await std::move(body);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (auto root = weak.lock()) root->recordFailure("登录", failure, userID);
  std::rethrow_exception(failure);
}

std::string ExecutorRoot::causeOf(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const distribution::DistributionLedgerError& error) {
    // The ledger's errors are the ledger file's, and do not name it.
    return std::string("ledger.sqlite: ") + error.what();
  } catch (const asio::multiple_exceptions& errors) {
    // Work run side by side: the first failure is the one that ended it.
    return causeOf(errors.first_exception());
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
  }
  return "unknown error";
}

void ExecutorRoot::recordFailure(std::string_view action, const std::exception_ptr& failure,
                                 std::optional<kit::Uuid> userID) noexcept {
  try {
    const std::string text = std::string(action) + "未完成：" + causeOf(failure);
    kit::writeLog(kit::DiagnosticSeverity::error, "executor", text);
    if (log_.userRoot()) {
      log_.diagnostic(text);
      return;
    }
    if (!userID) return;
    // The stopped session's log, when the user has a folder (never made here).
    const auto folder = dataRoot_ / kUsersFolderName / userID->upperString();
    kit::FileStatus status;
    if (files_.stat(folder, status, false) != 0 || status.type != kit::FileType::directory) return;
    log_.setUserRoot(folder);
    log_.diagnostic(text);
    log_.setUserRoot(std::nullopt);
  } catch (...) {
    // Keeping the cause never adds a failure of its own.
  }
}

asio::awaitable<void> ExecutorRoot::loginBody(std::weak_ptr<ExecutorRoot> weak, kit::Uuid userID, std::string password,
                                              bool offline, std::optional<std::string> hubToken) {
  std::string name;
  {
    auto root = sessionRoot(weak);
    auto model = root->scheduler_;
    if (model->userID.get()) throw SchedulerError(SchedulerError::Kind::busy);
    const foundation::UserID user(userID);
    if (!hubToken) {
      auto users = root->users_;
      root.reset();
      name = co_await users->authenticate(userID, password);
      co_await model->login(user, password, false);
    } else {
      auto users = root->users_;
      root.reset();
      const auto listed = co_await users->users();
      const auto found = std::find_if(listed.begin(), listed.end(), [&](const auto& r) { return r.userID == user; });
      if (found == listed.end()) {
        throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::userNotFound);
      }
      name = found->displayName;
      co_await model->loginTrusted(user, false);
    }
  }
  std::exception_ptr failure;
  try {
    co_await loginSteps(weak, userID, std::move(password), std::move(name), offline, std::move(hubToken));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  try {
    co_await stopBody(weak);
  } catch (...) {
    // The login's own error is the one to report.
  }
  std::rethrow_exception(failure);
}

asio::awaitable<void> ExecutorRoot::loginSteps(std::weak_ptr<ExecutorRoot> weak, kit::Uuid userID, std::string password,
                                               std::string name, bool offline, std::optional<std::string> hubToken) {
  auto root = sessionRoot(weak);
  kit::FileSystem& files = root->files_;
  const auto userFolder =
      kit::ensureDirectoryBelow(root->dataRoot_, std::filesystem::path(kUsersFolderName) / userID.upperString(), files);

  if (userID == ExecutorMigration::user()) {
    const auto own = userFolder / distributor::DistributorModel::kFolderName;
    const auto shared = root->dataRoot_ / distributor::DistributorModel::kFolderName;
    if (!std::filesystem::exists(own) && std::filesystem::exists(shared)) {
      std::filesystem::copy(shared, own, std::filesystem::copy_options::recursive);
    }
  }

  // The node's draw clock is the scheduler's.
  std::weak_ptr<scheduler::SchedulerModel> weakModel = root->scheduler_;
  auto clockSource = [weakModel, clock = &root->clock_]() -> asio::awaitable<distributor::DistributorClockState> {
    auto model = weakModel.lock();
    if (!model) throw kit::Error("scheduler_gone", "调度器已关闭");
    const auto reading = co_await model->localClock();
    distributor::DistributorClockState state(reading.period, reading.nextDrawAt, reading.phase, model->clockText.get(),
                                             model->latestDraw.get());
    try {
      const auto snapshot = co_await model->timingConnection().snapshot(clock->now());
      state.sealSeconds = snapshot.sealSeconds;
    } catch (...) {
      state.sealSeconds.reset();
    }
    co_return state;
  };
  auto node = root->options_.makeNode(userFolder, std::move(clockSource));

  root->distributor = node;
  node->acceptsAssignedPlans = root->quorvelOnly;
  root->username = name;
  root->offline = offline;
  root->userRoot = userFolder;
  root->log_.setUserRoot(userFolder);
  node->sessionBinding = distributor::DistributorSessionBinding{name, hubToken ? *hubToken : password};
  node->registerBeforeHello = true;

  auto model = root->scheduler_;
  if (!root->quorvelOnly) {
    distributor::DistributorLocalExecution bridge;
    bridge.node = kLocalExecutorNode;
    bridge.quota = [model](hub::HubMessage message) { return model->quotaLocal(std::move(message), kLocalExecutorNode); };
    bridge.submit = [model](hub::HubMessage message) { return model->submitLocal(std::move(message), kLocalExecutorNode); };
    node->localExecution = std::move(bridge);
  }

  node->onReplaced = [weak](const std::string&) {
    if (auto root = weak.lock()) root->handleReplaced();
  };
  model->diagnostic = [weak](const std::string& text) {
    if (auto root = weak.lock()) root->diagnostic(text);
  };
  std::weak_ptr<distributor::DistributorModel> weakNode = node;
  model->executionAllowed = [weakNode](const std::string& group) {
    auto node = weakNode.lock();
    return node && node->running.get() && node->configuration.get().group == group && node->canStart();
  };
  model->localReceipt = [weakNode](hub::HubMessage message) -> asio::awaitable<void> {
    if (auto node = weakNode.lock()) node->acceptLocalReceipt(message);
    co_return;
  };

  auto configuration = node->configuration.get();
  configuration.group = name;
  configuration.token = "";
  configuration.node = name + (root->quorvelOnly ? "-账号调度" : "-执行器");
  const auto endpoint = root->hubEndpoint();
  configuration.host = endpoint.host;
  configuration.port = endpoint.port;
  root.reset();
  co_await node->saveConfiguration(std::move(configuration), false, false);

  root = sessionRoot(weak);
  root->historyHiddenBefore = loadHistoryHiddenBefore(userFolder, files);
  root.reset();
  co_await startBody(weak, offline);
}

void ExecutorRoot::handleReplaced() {
  diagnostic(kReplacedDiagnostic);
  std::erase_if(replacedTasks_, [](const kit::Task& task) { return !task.isRunning(); });
  auto body = [](std::weak_ptr<ExecutorRoot> weak) -> asio::awaitable<void> {
    auto root = weak.lock();
    if (!root) co_return;
    if (auto control = root->distributionControl) {
      root.reset();
      try {
        co_await control->stop(ExecutorDistributionControl::kReplacedStopReason,
                               std::string(distributor::DistributorModel::replacedStopText), false);
      } catch (...) {
        // The notice is shown whether or not the stop succeeded.
      }
      root = weak.lock();
      if (!root) co_return;
    }
    if (root->onReplacedNotice) root->onReplacedNotice(distributor::DistributorModel::replacedStopText);
  };
  replacedTasks_.push_back(kit::Task::start(options_.executor, body(weak_from_this()), "executor.replaced"));
}

// ---- Start and the status task ----

asio::awaitable<void> ExecutorRoot::start(bool offline) { return startBody(weak_from_this(), offline); }

asio::awaitable<void> ExecutorRoot::startBody(std::weak_ptr<ExecutorRoot> weak, bool offline) {
  auto root = sessionRoot(weak);
  auto model = root->scheduler_;
  const auto user = model->userID.get();
  if (!user || !root->userRoot) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
  kit::FileSystem& files = root->files_;
  const auto userFolder = *root->userRoot;
  const auto marker = userFolder / kLegacyImportMarker;

  if (!sessionFileExists(files, marker)) {
    const auto configuration = root->distributor->configuration.get();
    const auto dataRoot = root->dataRoot_;
    const auto executor = root->options_.executor;
    root->checkpoint("start.import");
    root.reset();
    for (const auto& proxy : configuration.proxies) {
      const auto& present = model->proxies.get();
      if (std::any_of(present.begin(), present.end(), [&](const auto& p) { return p.proxyID == proxy.id; })) continue;
      std::optional<config::V3ProxySecret> secret;
      if (!proxy.username.empty() || !proxy.password.empty()) secret = config::V3ProxySecret::make(proxy.username, proxy.password);
      co_await model->service()->createProxy(*user, proxy.id, proxy.name,
                                             proxy.socks5 ? config::V3ProxyKind::socks5 : config::V3ProxyKind::httpConnect,
                                             proxy.host, proxy.port, std::move(secret), true);
      if (auto again = weak.lock()) again->checkpoint("start.import.proxy");
    }
    co_await model->refreshAccounts();

    // The legacy draw-history network selection, for a user who has none yet.
    history::V3HistoryFileSelectionStore selections(executor, dataRoot / "Orvane28SplitScheduler" / "history-selection.json",
                                                    files);
    if (!(co_await selections.selection(user->rawValue()))) {
      std::vector<kit::Uuid> ids;
      for (const auto& proxy : configuration.proxies) ids.push_back(proxy.id);
      co_await selections.save(
          history::V3HistoryNetworkSelection(configuration.useProxy ? history::V3HistoryCollectionNetworkMode::softwareProxy
                                                                    : history::V3HistoryCollectionNetworkMode::followSystem,
                                             std::move(ids)),
          user->rawValue());
    }
    kit::AtomicFile::write(marker, "1", files);
  } else {
    root.reset();
  }

  co_await syncGroupBody(weak);
  root = sessionRoot(weak);
  model->bindLocalUserGroup(root->username);
  root.reset();
  co_await model->prepareLocalClock(!offline);
  {
    // The node's presets reach the scheduler through their shared JSON form.
    root = sessionRoot(weak);
    const auto bytes = kit::json::write(distributor::toJson(root->distributor->configuration.get().presets));
    root.reset();
    scheduler::SchedulerPresets presets;
    scheduler::fromJson(kit::json::parse(bytes), presets);
    model->savePresets(std::move(presets));
  }
  co_await model->replayLocalReceipts();
  if (!offline) {
    auto node = sessionRoot(weak)->distributor;
    co_await node->connect(false);
  }
  root = sessionRoot(weak);
  root->log("login");
  root->statusTask_.cancel();
  root->statusTask_ = kit::Task::start(root->options_.executor, statusLoop(weak, offline), "executor.status");
  root->checkpoint("start.done");
}

asio::awaitable<void> ExecutorRoot::statusLoop(std::weak_ptr<ExecutorRoot> weak, bool offline) {
  std::string last;
  kit::Clock* clock = nullptr;
  if (auto root = weak.lock()) clock = &root->clock_;
  for (;;) {
    if (auto root = weak.lock()) {
      clock = &root->clock_;
      co_await statusPass(std::move(root), offline, last);
    }
    co_await clock->sleepFor(std::chrono::seconds(1));
  }
}

asio::awaitable<void> ExecutorRoot::statusPass(std::shared_ptr<ExecutorRoot> root, bool offline, std::string& last) {
  std::weak_ptr<ExecutorRoot> weak = root;
  if (auto maintain = root->maintainV3) {
    root.reset();
    try {
      co_await maintain();
    } catch (const boost::system::system_error& e) {
      if (e.code() == asio::error::operation_aborted) throw;
    } catch (...) {
      // The upkeep reports its own failures.
    }
    root = weak.lock();
    if (!root) co_return;
  }
  if (auto center = root->v3Center) {
    auto node = root->distributor;
    root.reset();
    const auto snapshot = co_await center->scheduler()->runtimeSnapshot();
    const auto manual = co_await center->manualAssistanceAccountIDs();
    root = weak.lock();
    if (!root) co_return;
    const auto line = v3StatusLine(snapshot.targetPeriod ? std::optional<std::string>(snapshot.targetPeriod->rawValue())
                                                         : std::nullopt,
                                   node->connected.get(), node->running.get(), snapshot.statusText, manual.size());
    if (line != last) {
      root->log("state " + line);
      last = line;
    }
    co_return;
  }
  auto node = root->distributor;
  const auto& model = *root->scheduler_;
  const auto status = classicStatus(model.batches.get(), model.currentPeriod.get(), root->username, node->connected.get(),
                                    node->running.get(), node->progress.get(), node->receipts.get().size(),
                                    node->cycles.get());
  if (status.line != last) {
    root->log("state " + status.line);
    last = status.line;
  }
  if (!offline) {
    root.reset();
    co_await node->reportExecutionStatus(status.executionText, status.needsAttention);
  }
}

// ---- Stop ----

asio::awaitable<void> ExecutorRoot::stop() { return stopBody(weak_from_this()); }

asio::awaitable<void> ExecutorRoot::stopBody(std::weak_ptr<ExecutorRoot> weak) {
  auto root = sessionRoot(weak);
  auto model = root->scheduler_;
  // A submission in flight refuses the stop before anything is stopped.
  if (auto center = root->v3Center) {
    root.reset();
    if (!(co_await center->canClose())) throw SchedulerError(SchedulerError::Kind::busy);
    root = sessionRoot(weak);
  }
  if (!model->runningAccounts.empty()) throw SchedulerError(SchedulerError::Kind::busy);

  if (auto control = root->distributionControl) {
    root.reset();
    co_await control->stop(ExecutorDistributionControl::kLogoutStopReason, std::nullopt, true);
    root = sessionRoot(weak);
  } else {
    root->distributor->stop(std::nullopt);
  }
  if (auto center = root->v3Center) {
    root.reset();
    co_await center->scheduler()->stop();
    if (!(co_await center->canClose())) throw SchedulerError(SchedulerError::Kind::busy);
    co_await center->stop();
    root = sessionRoot(weak);
  }
  root->v3Lifetime->invalidate();
  if (root->v3Commands) root->v3Commands->invalidate();
  if (root->v3Hub && root->v3Hub->invalidate) root->v3Hub->invalidate();
  root->v3Commands.reset();
  root->v3Center.reset();
  root->v3Hub.reset();
  root->maintainV3 = nullptr;
  root->syncV3Accounts = nullptr;
  root->accountRosterPublisher = nullptr;
  root->distributionControl.reset();
  if (!model->runningAccounts.empty()) throw SchedulerError(SchedulerError::Kind::busy);
  root->statusTask_.cancel();
  root->statusTask_ = kit::Task();
  if (model->userID.get()) root->log("logout");
  auto node = root->distributor;
  root.reset();
  co_await node->shutdown();
  co_await model->logout();
  root = sessionRoot(weak);
  root->distributor->sessionBinding.reset();
  root->username.clear();
  root->userRoot.reset();
  root->log_.setUserRoot(std::nullopt);
  model->localReceipt = nullptr;
  model->executionAllowed = nullptr;
}

}  // namespace orv::executor
