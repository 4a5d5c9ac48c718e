// The send gate, the boundary mark and the run of one frozen batch on its account page, with the odds
// prompts. This is the command path of a scheduler that joins its own hub groups (and of the
// in-process distributor); in assigned-plan mode no command reaches the model and none of it runs.

#include <boost/asio/this_coro.hpp>

#include "foundation/AccountSubmissionValidator.h"
#include "kit/Text.h"
#include "scheduler/SchedulerCommandPath.h"
#include "scheduler/SchedulerDecimalText.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerLedger.h"
#include "scheduler/SchedulerModel.h"
#include "scheduler/SchedulerModelSupport.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::scheduler {

using Self = kit::OwnerRef<SchedulerModel>;

namespace {

using ErrorKind = SchedulerError::Kind;

std::string sexecLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool sexecCancelled(asio::cancellation_state state) { return state.cancelled() != asio::cancellation_type::none; }

}  // namespace

// ---- Ports ----

SchedulerExecutionPorts SchedulerExecutionPorts::unavailable() {
  SchedulerExecutionPorts port;
  const auto unavailable = [] { return SchedulerError(ErrorKind::accountUnavailable); };
  port.readExecutionOdds = [unavailable](foundation::UserID, kit::Uuid, foundation::ProductID, std::string,
                                         std::vector<std::string>) -> asio::awaitable<std::map<std::string, std::string>> {
    throw unavailable();
    co_return std::map<std::string, std::string>{};
  };
  port.submitExecution = [unavailable](foundation::UserID, kit::Uuid, platform::V3PlatformSubmissionRequest,
                                       platform::V3PlatformWritePort::Callback,
                                       platform::V3PlatformWritePort::Callback) -> asio::awaitable<platform::V3PlatformSubmissionResult> {
    throw unavailable();
    co_return platform::V3PlatformSubmissionResult{};
  };
  port.readPeriodFacts = [unavailable](foundation::UserID, kit::Uuid) -> asio::awaitable<foundation::AccountPlatformFacts> {
    throw unavailable();
    co_return foundation::AccountPlatformFacts{{}, {}, foundation::DecimalAmount::zero(), foundation::DecimalAmount::zero(),
                                               {}, kit::Instant{}, {}, {}};
  };
  port.openPlatformVerification = [unavailable](foundation::UserID, kit::Uuid, foundation::PeriodID) -> asio::awaitable<void> {
    throw unavailable();
    co_return;
  };
  port.announceManualAssistance = [] {};
  return port;
}

SchedulerExecutionPorts SchedulerModel::executionPorts() const {
  auto ports = execution;
  const auto fill = [&ports](const SchedulerExecutionPorts& defaults) {
    if (!ports.readExecutionOdds) ports.readExecutionOdds = defaults.readExecutionOdds;
    if (!ports.submitExecution) ports.submitExecution = defaults.submitExecution;
    if (!ports.readPeriodFacts) ports.readPeriodFacts = defaults.readPeriodFacts;
    if (!ports.openPlatformVerification) ports.openPlatformVerification = defaults.openPlatformVerification;
    if (!ports.announceManualAssistance) ports.announceManualAssistance = defaults.announceManualAssistance;
  };
  // Each port not set on the model: the account browser port's own, else one that fails.
  fill(browsers_.execution);
  if (!ports.readExecutionOdds || !ports.submitExecution || !ports.readPeriodFacts || !ports.openPlatformVerification ||
      !ports.announceManualAssistance) {
    fill(SchedulerExecutionPorts::unavailable());
  }
  return ports;
}

asio::awaitable<void> SchedulerModel::openPlatformVerification(UserID user, kit::Uuid account,
                                                               foundation::PeriodID period) {
  auto open = executionPorts().openPlatformVerification;
  co_await open(user, account, std::move(period));
}

// ---- Send gate ----

double SchedulerModel::Command::leadSeconds(const SchedulerModel& model, const history::V3DrawTimingSnapshot& snapshot,
                                            const config::V3LocalAccountRecord& account) {
  if (model.embedded) return snapshot.sealSeconds ? static_cast<double>(*snapshot.sealSeconds) : 36.0;
  // The account's own lead, by the decimal rule: "-600", "1e3" or " 30" are no lead (a negative lead
  // would move the deadline past the draw).
  if (account.settings) {
    if (const auto lead = decimal(account.settings->closeBeforeSeconds)) {
      try {
        return std::stod(plain(*lead));
      } catch (...) {
      }
    }
  }
  return snapshot.sealSeconds ? static_cast<double>(*snapshot.sealSeconds) : 0.0;
}

asio::awaitable<bool> SchedulerModel::Command::maySubmit(Self self, std::string period, config::V3LocalAccountRecord account) {
  auto* model = self.get();
  if (!model || !model->timing_ || !model->timing_->snapshot) co_return false;
  auto snapshotOf = model->timing_->snapshot;
  kit::Clock* clock = &model->clock_;
  history::V3DrawTimingSnapshot snapshot;
  try {
    snapshot = co_await snapshotOf(clock->now());
  } catch (...) {
    co_return false;
  }
  model = self.get();
  if (!model) co_return false;
  if (!snapshot.currentPeriod || *snapshot.currentPeriod != period) co_return false;
  if (snapshot.marketPhase != "正常") co_return false;
  if (!snapshot.scheduledOpenAt) co_return false;
  const double lead = leadSeconds(*model, snapshot, account);
  co_return clock->now() < snapshot.scheduledOpenAt->plus(-lead);
}

asio::awaitable<bool> SchedulerModel::maySubmit(std::string period, config::V3LocalAccountRecord account) {
  co_return co_await Command::maySubmit(tasks_.ref(this), std::move(period), std::move(account));
}

// ---- Boundary mark ----

asio::awaitable<void> SchedulerModel::Command::arm(Self self, std::string batchID, std::string period,
                                                   config::V3LocalAccountRecord account, AccountSessionIdentity identity,
                                                   kit::Uuid epoch) {
  auto* model = self.get();
  if (!model) throw SchedulerError(ErrorKind::accountUnavailable);
  const auto current = std::find_if(model->accounts->begin(), model->accounts->end(),
                                    [&](const auto& record) { return record.accountID == account.accountID; });
  if (current == model->accounts->end() || current->userDisabled) throw SchedulerError(ErrorKind::expired);
  if (epoch != model->epoch_) throw SchedulerError(ErrorKind::expired);
  if (model->embedded) {
    std::string group;
    try {
      if (model->ledger_) {
        if (auto batch = model->ledger_->batch(batchID)) group = batch->group;
      }
    } catch (...) {
    }
    if (!model->executionAllowed || !model->executionAllowed(group)) throw SchedulerError(ErrorKind::expired);
  }
  const auto sameSession = [&](const SchedulerModel& m) {
    const auto found = m.sessions_.find(account.accountID.rawValue());
    return found != m.sessions_.end() && found->second == identity;
  };
  if (!sameSession(*model)) throw SchedulerError(ErrorKind::expired);
  if (!co_await maySubmit(self, period, account)) throw SchedulerError(ErrorKind::expired);
  model = self.get();
  if (!model || epoch != model->epoch_ || !sameSession(*model) || !model->ledger_) {
    throw SchedulerError(ErrorKind::accountUnavailable);
  }
  // No suspension between the last check and the mark.
  model->ledger_->arm(batchID);
}

asio::awaitable<void> SchedulerModel::arm(std::string batchID, std::string period, config::V3LocalAccountRecord account,
                                          AccountSessionIdentity identity, kit::Uuid epoch) {
  co_await Command::arm(tasks_.ref(this), std::move(batchID), std::move(period), std::move(account), std::move(identity),
                        epoch);
}

// ---- Odds prompts ----

namespace {

const std::vector<std::string>& sexecOddsButtons() {
  static const std::vector<std::string> buttons{"停止本期", "继续提交", "停用账号"};
  return buttons;
}

}  // namespace

asio::awaitable<void> SchedulerModel::Command::watchOddsPrompt(Self self, std::string period,
                                                               config::V3LocalAccountRecord account,
                                                               std::function<void(int)> end) {
  for (;;) {
    if (sexecCancelled(co_await asio::this_coro::cancellation_state)) co_return;
    auto* model = self.get();
    if (!model) co_return;
    kit::Clock* clock = &model->clock_;
    const bool open = co_await maySubmit(self, period, account);
    if (sexecCancelled(co_await asio::this_coro::cancellation_state) || !self) co_return;
    if (!open) {
      if (end) end(oddsStop);
      co_return;
    }
    try {
      co_await clock->sleepFor(oddsPoll);
    } catch (...) {
    }
  }
}

asio::awaitable<bool> SchedulerModel::Command::oddsDecision(Self self, config::V3LocalAccountRecord account,
                                                            SchedulerBatch batch) {
  auto* model = self.get();
  if (!model) co_return false;
  const auto epoch = model->epoch_;
  const auto prompt = model->oddsPrompt;
  kit::Clock* clock = &model->clock_;
  const auto windowPresent = [&] { return prompt.windowPresent && prompt.windowPresent(); };
  // One decision shows at a time: the others wait in 200 ms steps for a free window.
  for (;;) {
    model = self.get();
    if (!model) co_return false;
    const bool busy = model->oddsPromptOpen_ || (prompt.sheetShowing && prompt.sheetShowing());
    if (!windowPresent()) co_return false;
    if (!busy) {
      if (!co_await maySubmit(self, batch.period, account)) co_return false;
      model = self.get();
      if (!model || epoch != model->epoch_) co_return false;
      if (!model->oddsPromptOpen_ && !(prompt.sheetShowing && prompt.sheetShowing())) break;
      continue;
    }
    if (epoch != model->epoch_) co_return false;
    if (!co_await maySubmit(self, batch.period, account)) co_return false;
    try {
      co_await clock->sleepFor(oddsPoll);
    } catch (...) {
    }
    if (sexecCancelled(co_await asio::this_coro::cancellation_state)) co_return false;
  }
  if (!prompt.show) co_return false;

  model->oddsPromptOpen_ = true;
  auto watch = kit::Task::start(model->options_.executor, watchOddsPrompt(self, batch.period, account, prompt.end),
                                "scheduler.oddsWatch");
  int response = oddsStop;
  try {
    response = co_await prompt.show("提交前赔率核对",
                                    account.displayName +
                                        " 的实际赔率低于调度机预设，或暂未取得赔率。是否继续本账号这笔命令？封盘后自动停止本期。",
                                    sexecOddsButtons());
  } catch (...) {
    response = oddsStop;
  }
  watch.cancel();
  model = self.get();
  if (!model) co_return false;
  model->oddsPromptOpen_ = false;
  if (response == oddsDisable) {
    const auto current = std::find_if(model->accounts->begin(), model->accounts->end(),
                                      [&](const auto& record) { return record.accountID == account.accountID; });
    if (current != model->accounts->end()) {
      auto record = *current;
      try {
        co_await model->setEnabled(std::move(record), false);
      } catch (...) {
      }
    }
  }
  co_return response == oddsContinue;
}

asio::awaitable<bool> SchedulerModel::oddsDecision(config::V3LocalAccountRecord account, SchedulerBatch batch) {
  co_return co_await Command::oddsDecision(tasks_.ref(this), std::move(account), std::move(batch));
}

void SchedulerModel::showOddsMismatch(const std::string& accountName) {
  notice = accountName + "：本次已取得回执，但实际赔率低于调度机预设。请核对，必要时停用账号。";
  if (oddsPrompt.windowPresent && oddsPrompt.windowPresent() && oddsPrompt.notice) {
    oddsPrompt.notice("赔率核对", notice.get(), "知道了");
  }
}

// ---- Batch execution ----

namespace {

// Whether any command's current odds are missing, unreadable or below its locked odds.
bool sexecOddsBelow(const SchedulerBatch& batch, const std::optional<std::map<std::string, std::string>>& odds) {
  if (!odds) return true;
  for (const auto& command : batch.commands) {
    auto found = odds->find(strategy::StrategyPlayCatalog::canonicalOddsKey(command.item_key));
    if (found == odds->end()) found = odds->find(command.item_key);
    if (found == odds->end()) return true;
    const auto current = decimal(found->second);
    const auto lockedText = batch.lockedOdds.count(command.command_id) ? batch.lockedOdds.at(command.command_id) : command.odds;
    const auto locked = decimal(lockedText);
    if (!current || !locked || *current < *locked) return true;
  }
  return false;
}

}  // namespace

// One run's outcome recorded, receipts flushed; throws the run's error before the outcome is stored.
asio::awaitable<void> SchedulerModel::Command::runBatch(Self self, SchedulerBatch batch, kit::Uuid epoch,
                                                        std::shared_ptr<SchedulerLedger> ledger, std::string key) {
  auto* model = self.get();
  if (!model) co_return;
  const auto account = [&]() -> config::V3LocalAccountRecord {
    for (const auto& record : model->accounts.get()) {
      if (record.accountID.rawValue().lowerString() == key) return record;
    }
    throw SchedulerError(ErrorKind::accountUnavailable);
  }();
  if (!model->userID.get()) throw SchedulerError(ErrorKind::accountUnavailable);
  const auto user = *model->userID.get();
  const auto session = model->sessions_.find(account.accountID.rawValue());
  if (session == model->sessions_.end()) throw SchedulerError(ErrorKind::accountUnavailable);
  const auto identity = session->second;
  kit::Clock* clock = &model->clock_;
  const auto ports = model->executionPorts();

  if (model->embedded) {
    if (model->timing_ && model->timing_->snapshot) {
      auto snapshotOf = model->timing_->snapshot;
      std::optional<history::V3DrawTimingSnapshot> snapshot;
      try {
        snapshot = co_await snapshotOf(clock->now());
      } catch (...) {
      }
      if (!self) co_return;
      if (snapshot && snapshot->submissionDelayMilliseconds > 0) {
        co_await clock->sleepFor(std::chrono::milliseconds(snapshot->submissionDelayMilliseconds));
        if (!self) co_return;
      }
    }
    model = self.get();
    if (!model->executionAllowed || !model->executionAllowed(batch.group)) throw SchedulerError(ErrorKind::expired);
  }

  if (!co_await maySubmit(self, batch.period, account)) throw SchedulerError(ErrorKind::expired);
  if (!self) co_return;

  const auto product = foundation::ProductID::make(batch.commands.empty() ? std::string() : batch.commands.front().product);
  if (!product) throw SchedulerError(ErrorKind::invalidCommand);
  for (const auto& command : batch.commands) (void)command.submissionItem();
  model = self.get();
  const std::string mode =
      model->executionOddsCheck ? *model->executionOddsCheck : (account.settings ? account.settings->oddsCheck : std::string());

  if (mode == "提交前核对") {
    std::vector<std::string> keys;
    for (const auto& command : batch.commands) keys.push_back(command.item_key);
    std::optional<std::map<std::string, std::string>> odds;
    try {
      odds = co_await ports.readExecutionOdds(user, account.accountID.rawValue(), *product, batch.period, keys);
    } catch (...) {
    }
    if (!self) co_return;
    if (sexecOddsBelow(batch, odds)) {
      const bool go = co_await oddsDecision(self, account, batch);
      if (!self) co_return;
      if (!go) {
        ledger->finish(batch.id, std::string(SchedulerBatchState::notSent), "提交前赔率核对未继续，本期未发送");
        co_await flush(self, batch.group);
        co_return;
      }
    }
  }

  model = self.get();
  {
    const auto now = model->sessions_.find(account.accountID.rawValue());
    if (epoch != model->epoch_ || now == model->sessions_.end() || !(now->second == identity)) {
      throw SchedulerError(ErrorKind::expired);
    }
  }
  if (!co_await maySubmit(self, batch.period, account)) throw SchedulerError(ErrorKind::expired);
  if (!self) co_return;

  std::vector<foundation::AccountSubmissionItem> items;
  for (const auto& command : batch.commands) items.push_back(command.submissionItem());
  const auto targetPeriod = foundation::PeriodID::make(batch.period);
  if (!targetPeriod) throw SchedulerError(ErrorKind::invalidCommand);
  foundation::AccountSubmissionCommand submission{
      foundation::AccountActionIdentity{foundation::ActionID(kit::Uuid::random()), identity, *targetPeriod}, std::nullopt,
      std::move(items)};

  platform::V3PlatformWritePort port(identity);
  for (const auto& command : batch.commands) port.itemKeys.insert_or_assign(command.command_id, command.item_key);
  port.submitter = [submit = ports.submitExecution, user](foundation::AccountID id, platform::V3PlatformSubmissionRequest request,
                                                          platform::V3PlatformWritePort::Callback arm,
                                                          platform::V3PlatformWritePort::Callback started) {
    return submit(user, id.rawValue(), std::move(request), std::move(arm), std::move(started));
  };
  auto notes = std::make_shared<platform::V3PlatformSubmissionNotes>();
  port.notes = notes;
  port.preflight = [self, period = batch.period, account](foundation::PeriodID) { return preflight(self, period, account); };
  port.clock = clock;
  const auto boundary = [self, id = batch.id, period = batch.period, account, identity, epoch](kit::Instant) {
    return boundaryHook(self, id, period, account, identity, epoch);
  };

  const auto result = co_await port.submit(submission, boundary);
  const auto note = notes->take(account.accountID).value_or(std::string());

  // The page's answer goes into the held ledger even when the model went meanwhile: a receipt is
  // never dropped for want of a window.
  std::string state;
  std::vector<hub::JSONValue> receiptItems;
  std::optional<foundation::AccountValidatedSubmissionReceipt> receipt;
  if (result.is<foundation::AccountPlatformWriteResult::DefinitelyNotSent>()) {
    state = SchedulerBatchState::notSent;
  } else if (result.is<foundation::AccountPlatformWriteResult::OutcomeUnknown>()) {
    state = SchedulerBatchState::pendingManual;
  } else {
    const auto outcome = foundation::AccountSubmissionValidator::classify(
        *result.getIf<foundation::AccountPlatformWriteResult::Response>(), submission);
    if (const auto* succeeded = outcome.getIf<foundation::AccountSubmissionOutcome::ReceiptSucceeded>()) {
      state = SchedulerBatchState::receiptSuccess;
      receipt = *succeeded;
      for (const auto& item : succeeded->items) {
        receiptItems.push_back(hub::JSONValue(hub::JSONObject{
            {"command_id", item.itemID}, {"odd_no", item.oddNo}, {"actual_odds", plain(item.actualOdds.value())}}));
      }
    } else if (outcome.is<foundation::AccountSubmissionOutcome::DefinitelyFailed>()) {
      state = SchedulerBatchState::explicitFailure;
    } else {
      state = SchedulerBatchState::pendingManual;
    }
  }
  ledger->finish(batch.id, state, note, receiptItems);

  model = self.get();
  if (!model) co_return;
  if (receipt && mode == "提交后核对") {
    bool low = false;
    for (const auto& item : receipt->items) {
      const auto locked = batch.lockedOdds.count(item.itemID) ? decimal(batch.lockedOdds.at(item.itemID)) : std::nullopt;
      if (item.actualOdds.value() < locked.value_or(kit::Decimal(0))) low = true;
    }
    if (low) model->showOddsMismatch(account.displayName);
  }
  try {
    if (auto stored = ledger->batch(batch.id); stored && stored->state == SchedulerBatchState::pendingManual) {
      if (ports.announceManualAssistance) ports.announceManualAssistance();
    }
  } catch (...) {
  }
  co_await flush(self, batch.group);
}

asio::awaitable<std::optional<std::string>> SchedulerModel::Command::preflight(Self self, std::string period,
                                                                               config::V3LocalAccountRecord account) {
  if (!self) co_return std::string("period_or_close_changed");
  if (co_await maySubmit(self, std::move(period), std::move(account))) co_return std::nullopt;
  co_return std::string("period_or_close_changed");
}

asio::awaitable<void> SchedulerModel::Command::boundaryHook(Self self, std::string batchID, std::string period,
                                                            config::V3LocalAccountRecord account,
                                                            AccountSessionIdentity identity, kit::Uuid epoch) {
  if (!self) throw SchedulerError(ErrorKind::accountUnavailable);
  co_await arm(self, std::move(batchID), std::move(period), std::move(account), std::move(identity), epoch);
}

asio::awaitable<void> SchedulerModel::Command::execute(Self self, std::string batchID, kit::Uuid epoch) {
  auto* model = self.get();
  if (!model || epoch != model->epoch_ || !model->ledger_) co_return;
  auto ledger = model->ledger_;
  std::optional<SchedulerBatch> batch;
  try {
    batch = ledger->batch(batchID);
  } catch (...) {
    co_return;
  }
  if (!batch || batch->crossedBoundary) co_return;
  // Only a frozen batch, or one a person may retry: a batch abandoned or confirmed before its
  // account's task first ran is not sent.
  if (batch->state != SchedulerBatchState::frozen && !batch->mayRetry()) co_return;
  const auto key = sexecLower(batch->accountID);
  if (!model->runningAccounts.insert(key).second) {
    try {
      ledger->finish(batch->id, std::string(SchedulerBatchState::notSent), "账号正在处理另一笔命令，未发送");
    } catch (...) {
    }
    model->refreshBatches();
    co_await flush(self, batch->group);
    co_return;
  }
  // Every way out of the run ends here: the account is free again and the list reloaded.
  struct CleanUp {
    Self self;
    std::string key;
    ~CleanUp() {
      if (auto* m = self.get()) {
        m->runningAccounts.erase(key);
        m->refreshBatches();
      }
    }
  } cleanUp{self, key};

  std::exception_ptr failure;
  try {
    co_await runBatch(self, *batch, epoch, ledger, key);
  } catch (...) {
    failure = std::current_exception();
  }
  // A failed run is recorded in the held ledger even when the model went meanwhile.
  if (!failure) co_return;
  bool crossed = false;
  try {
    if (auto stored = ledger->batch(batch->id)) crossed = stored->crossedBoundary;
  } catch (...) {
  }
  try {
    ledger->finish(batch->id, std::string(crossed ? SchedulerBatchState::pendingManual : SchedulerBatchState::notSent),
                   detail::describe(failure));
  } catch (...) {
  }
  co_await flush(self, batch->group);
}

asio::awaitable<void> SchedulerModel::execute(std::string batchID, kit::Uuid epoch) {
  co_await Command::execute(tasks_.ref(this), std::move(batchID), epoch);
}

}  // namespace orv::scheduler
