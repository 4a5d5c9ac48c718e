#include "scheduler/SchedulerDecimalText.h"
#include "scheduler/SchedulerModel.h"
#include "scheduler/SchedulerModelSupport.h"

namespace orv::scheduler {

asio::awaitable<void> SchedulerModel::publishStatus() {
  if (!userID.get()) co_return;
  const auto epoch = epoch_;
  auto self = tasks_.ref(this);
  const auto groups = preferences->groups;
  for (const auto& group : groups) {
    auto* model = self.get();
    if (!model) co_return;
    const auto state = model->connectionStates->find(group.id);
    const auto client = model->clients_.find(group.id);
    if (state == model->connectionStates->end() || state->second != "已连线" || client == model->clients_.end()) continue;

    std::size_t pending = 0;
    for (const auto& batch : model->batches.get()) {
      if (batch.group == group.id && batch.state == SchedulerBatchState::pendingManual) ++pending;
    }
    std::size_t enabled = 0;
    const std::string period = model->currentPeriod->value_or("");
    for (const auto& account : model->accounts.get()) {
      if (account.userDisabled || model->online->count(account.accountID.rawValue()) == 0) continue;
      const auto assignment = model->preferences->assignments.find(account.accountID.rawValue().upperString());
      if (assignment == model->preferences->assignments.end()) continue;
      if (assignment->second.effectiveGroup(period) == group.id) ++enabled;
    }
    std::string stateText;
    std::string text;
    if (pending > 0) {
      stateText = "needs_attention";
      text = "有 " + std::to_string(pending) + " 笔需要人工核对";
    } else {
      stateText = enabled > 0 ? "running" : "stopped";
      text = "在线启用账号 " + std::to_string(enabled) + " 个";
    }
    const auto signature = stateText + ":" + text;
    if (auto sent = model->statusSent_.find(group.id); sent != model->statusSent_.end() && sent->second == signature) {
      continue;
    }
    model->statusSent_[group.id] = signature;
    auto send = client->second.send;
    bool failed = false;
    try {
      co_await send("status", std::nullopt, hub::JSONObject{{"state", stateText}, {"text", text}});
    } catch (...) {
      failed = true;
    }
    model = self.get();
    if (!model) co_return;
    if (failed && epoch == model->epoch_) {
      if (auto sent = model->statusSent_.find(group.id); sent != model->statusSent_.end() && sent->second == signature) {
        model->statusSent_.erase(sent);
      }
    }
    if (epoch != model->epoch_) co_return;
  }
}

void SchedulerModel::checkMinimumQuotas() {
  if (usesV3DistributionRuntime) return;
  std::vector<browser::V3LowQuotaObservation> observations;
  for (const auto& account : accounts.get()) {
    browser::V3LowQuotaObservation observation;
    observation.accountID = account.accountID.rawValue();
    observation.name = account.displayName;
    observation.enabled = !account.userDisabled;
    const auto shareText = account.settings ? account.settings->share : std::string("10");
    const auto share = decimal(shareText).value_or(kit::Decimal(10));
    if (auto found = facts->find(account.accountID.rawValue()); found != facts->end()) {
      observation.actual = found->second.platformQuota.value() * share / kit::Decimal(10);
    }
    const auto minimumText = account.settings ? account.settings->minimumActualQuota : std::string("1000");
    observation.minimum = decimal(minimumText).value_or(kit::Decimal(1000));
    observations.push_back(std::move(observation));
  }
  const auto notices = lowQuota_.update(observations);
  if (!notices.empty() && options_.presentLowQuotaNotices) options_.presentLowQuotaNotices(notices);
}

}  // namespace orv::scheduler
