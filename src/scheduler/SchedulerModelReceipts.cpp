// Command intake, receipt flushing and the manual actions on batches: the command path of a scheduler
// that joins its own hub groups, and of the in-process distributor. In assigned-plan mode no command
// reaches the model, so no batch is made and none of this runs.

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <set>

#include "kit/Json.h"
#include "scheduler/SchedulerCommandPath.h"
#include "scheduler/SchedulerCommandsMessage.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerLedger.h"
#include "scheduler/SchedulerModelSupport.h"

namespace orv::scheduler {

using Self = kit::OwnerRef<SchedulerModel>;

namespace {

using ErrorKind = SchedulerError::Kind;

std::string sreceiptLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// ---- Receipt flushing ----

asio::awaitable<void> SchedulerModel::Command::flush(Self self, std::string group) {
  auto* model = self.get();
  if (!model) co_return;
  if (model->flushing_.count(group) != 0 || !model->ledger_) co_return;
  if (!model->embedded && model->clients_.count(group) == 0) co_return;
  const auto token = kit::Uuid::random();
  const auto epoch = model->epoch_;
  const auto ledger = model->ledger_;  // kept even when the model lets it go meanwhile
  model->flushing_[group] = token;

  struct EndStep {
    Self self;
    std::string group;
    kit::Uuid token;
    kit::Uuid epoch;
    ~EndStep() {
      auto* m = self.get();
      if (!m) return;
      if (auto found = m->flushing_.find(group); found != m->flushing_.end() && found->second == token) {
        m->flushing_.erase(found);
      }
      if (m->epoch_ == epoch) m->refreshBatches();
    }
  } endStep{self, group, token, epoch};

  // A receipt its receiver refused keeps its mark and waits for the next flush; the others go on.
  std::set<std::string> refused;
  try {
    for (;;) {
      model = self.get();
      if (!model || model->epoch_ != epoch) co_return;
      auto all = ledger->batches();
      std::reverse(all.begin(), all.end());
      std::vector<SchedulerBatch> selection;
      for (auto& batch : all) {
        if (batch.group == group && batch.receiptPending && refused.count(batch.id) == 0) selection.push_back(std::move(batch));
      }
      if (selection.empty()) co_return;
      std::size_t delivered = 0;
      for (const auto& batch : selection) {
        model = self.get();
        if (!model || model->epoch_ != epoch) co_return;
        const auto noted = batch.updatedAt;
        // Two finishes may share one clock reading: the receipt row tells them apart.
        const auto sequence = ledger->receiptSequence(batch.id);
        auto receipt = batch.receipt();
        std::exception_ptr failure;
        if (model->embedded) {
          if (!model->localReceipt) co_return;
          receipt.group = group;
          receipt.role = "scheduler";
          receipt.node = batch.commands.empty() ? std::string("local-executor") : batch.commands.front().node;
          receipt.id = -sequence;
          auto hook = model->localReceipt;
          try {
            co_await hook(std::move(receipt));
          } catch (...) {
            failure = std::current_exception();
          }
        } else {
          const auto client = model->clients_.find(group);
          if (client == model->clients_.end() || !client->second.send) co_return;
          auto send = client->second.send;
          try {
            co_await send(receipt.type, receipt.period, receipt.data);
          } catch (...) {
            failure = std::current_exception();
          }
        }
        if (!self) co_return;
        if (failure) {
          if (detail::isAborted(failure)) co_return;
          refused.insert(batch.id);
          continue;
        }
        ++delivered;
        const auto stored = ledger->batch(batch.id);
        if (stored && stored->updatedAt == noted && ledger->receiptSequence(batch.id) == sequence) {
          auto cleared = batch;
          cleared.receiptPending = false;
          ledger->save(cleared);
        }
      }
      if (delivered == 0) co_return;
    }
  } catch (...) {
    // Ends the flush quietly; what was not delivered stays pending.
  }
}

asio::awaitable<void> SchedulerModel::flushReceipts(std::string group) {
  co_await Command::flush(tasks_.ref(this), std::move(group));
}

asio::awaitable<void> SchedulerModel::replayLocalReceipts() {
  auto self = tasks_.ref(this);
  std::set<std::string> groups;
  for (const auto& batch : batches.get()) groups.insert(batch.group);
  for (const auto& group : groups) {
    if (!self) co_return;
    co_await Command::flush(self, group);
  }
}

// ---- Manual actions ----

asio::awaitable<void> SchedulerModel::Command::manual(Self self, std::string batchID, std::string action) {
  auto* model = self.get();
  if (!model) throw SchedulerError(ErrorKind::accountUnavailable);
  if (!model->ledger_) throw SchedulerError(ErrorKind::accountUnavailable);
  auto ledger = model->ledger_;
  const auto batch = ledger->batch(batchID);
  if (!batch) throw SchedulerError(ErrorKind::accountUnavailable);
  if (!model->userID.get()) throw SchedulerError(ErrorKind::accountUnavailable);
  const auto user = *model->userID.get();
  const auto account = kit::Uuid::parse(batch->accountID);
  if (!account) throw SchedulerError(ErrorKind::accountUnavailable);
  if (model->runningAccounts.count(sreceiptLower(batch->accountID)) != 0) throw SchedulerError(ErrorKind::busy);

  const auto& state = batch->state;
  namespace S = SchedulerBatchState;
  if (action == "verify") {
    ledger->manual(batch->id, action);
    const auto period = foundation::PeriodID::make(batch->period);
    if (!period) throw SchedulerError(ErrorKind::invalidCommand);
    auto open = model->executionPorts().openPlatformVerification;
    co_await open(user, *account, *period);
  } else if (action == "success") {
    if (state != S::pendingManual && state != S::explicitFailure && state != S::notSent) {
      throw SchedulerError(ErrorKind::alreadySent);
    }
    ledger->manual(batch->id, action);
    ledger->finish(batch->id, std::string(S::manualSuccess), "人工核对平台后确认成功", batch->receiptItems);
  } else if (action == "retry") {
    if (!batch->mayRetry()) throw SchedulerError(ErrorKind::alreadySent);
    ledger->manual(batch->id, action);
    co_await execute(self, batch->id, model->epoch_);
  } else if (action == "abandon") {
    if (state == S::receiptSuccess || state == S::manualSuccess) throw SchedulerError(ErrorKind::alreadySent);
    ledger->manual(batch->id, action);
    ledger->finish(batch->id, std::string(S::abandoned), "人工选择本期放弃");
  } else {
    throw SchedulerError(ErrorKind::invalidCommand);
  }
  model = self.get();
  if (!model) co_return;
  model->refreshBatches();
  co_await flush(self, batch->group);
}

asio::awaitable<void> SchedulerModel::manual(std::string batchID, std::string action) {
  co_await Command::manual(tasks_.ref(this), std::move(batchID), std::move(action));
}

// ---- Command intake ----

asio::awaitable<void> SchedulerModel::submitLocal(hub::HubMessage message, std::string node) {
  if (!embedded || message.type != "commands" || !message.group) throw SchedulerError(SchedulerError::Kind::invalidCommand);
  auto group = *message.group;
  co_await Command::acceptCommands(tasks_.ref(this), std::move(message), std::move(group), std::move(node), epoch_);
}

asio::awaitable<void> SchedulerModel::acceptCommands(hub::HubMessage message, std::string group, std::string node,
                                                     kit::Uuid generation) {
  co_await Command::acceptCommands(tasks_.ref(this), std::move(message), std::move(group), std::move(node), generation);
}

asio::awaitable<void> SchedulerModel::Command::runAccount(Self self, std::vector<std::string> batchIDs, kit::Uuid epoch) {
  // Never inside the start of the task: a body run at once would start the model's next task (the
  // status) while the task set is still starting this one.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  for (auto& id : batchIDs) {
    if (!self) co_return;
    co_await execute(self, std::move(id), epoch);
  }
}

asio::awaitable<void> SchedulerModel::Command::acceptCommands(Self self, hub::HubMessage message, std::string group,
                                                              std::string node, kit::Uuid generation) {
  auto* model = self.get();
  const auto refuse = [] { return SchedulerError(ErrorKind::invalidCommand); };
  if (!model || generation != model->epoch_) throw refuse();
  auto content = SchedulerCommandsMessage::parse(message, node);
  if (!model->ledger_) throw refuse();
  auto ledger = model->ledger_;
  std::erase_if(content.commands, [&](const SchedulerCommand& command) { return ledger->contains(command.command_id); });
  // By account (lower case), then by product in ascending order; commands keep their message order.
  auto parts = SchedulerCommandsMessage::parts(std::move(content.commands));
  const auto* cycle = &content.cycleID;
  const auto* plan = &content.planID;

  const auto now = model->clock_.now();
  for (auto& [account, products] : parts) {
    std::vector<std::string> runnable;
    for (auto& [product, list] : products) {
      auto batch = SchedulerBatch::create(group, *message.period, *cycle, *plan, std::move(list), now);
      for (const auto& command : batch.commands) {
        std::optional<std::string> preset;
        if (model->preferences->presets) preset = model->preferences->presets->presetOdds(command.product, command.item_key);
        batch.lockedOdds.insert_or_assign(command.command_id, preset.value_or(command.odds));
      }
      if (!ledger->freeze(batch)) continue;
      bool accepted = false;
      for (const auto& record : model->accounts.get()) {
        if (record.accountID.rawValue().lowerString() != sreceiptLower(batch.accountID)) continue;
        const auto assignment = model->preferences->assignments.find(record.accountID.rawValue().upperString());
        accepted = !record.userDisabled && assignment != model->preferences->assignments.end() &&
                   assignment->second.effectiveGroup(*message.period) == group;
        break;
      }
      if (accepted) {
        runnable.push_back(batch.id);
      } else {
        ledger->finish(batch.id, std::string(SchedulerBatchState::notSent), "账号未启用或本期不属于此主体");
      }
    }
    if (!runnable.empty()) model->tasks_.spawn(model, "scheduler.execute", &Command::runAccount, std::move(runnable), generation);
  }
  model->refreshBatches();
  co_await flush(self, group);
}

}  // namespace orv::scheduler
