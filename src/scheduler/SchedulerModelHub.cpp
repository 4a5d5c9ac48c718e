// The hub groups of a scheduler that runs on its own: one hub client per group, resumed from the
// group's cursor, and the dispatch of the distributor's messages. Embedded in the executor (the
// scheduler machine, assigned-plan mode) the model joins no hub group: all of this lies dormant and
// commands, quota requests and receipts pass in process.

#include "kit/CallOn.h"
#include "kit/Text.h"
#include "scheduler/SchedulerCommandPath.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerLedger.h"
#include "scheduler/SchedulerModelSupport.h"

namespace orv::scheduler {

using Self = kit::OwnerRef<SchedulerModel>;

namespace {

// The handlers' main-thread halves: each drops the event once the model is gone or its client was
// replaced (the group's revision differs, or logout emptied the table).
bool shubCurrent(const SchedulerModel* model, const std::map<std::string, kit::Uuid>& revisions, const std::string& group,
                 const kit::Uuid& revision) {
  if (!model) return false;
  const auto found = revisions.find(group);
  return found != revisions.end() && found->second == revision;
}

}  // namespace

asio::awaitable<void> SchedulerModel::connectGroups() { co_await Command::connectGroups(tasks_.ref(this)); }

asio::awaitable<void> SchedulerModel::Command::connectGroups(Self self) {
  auto* model = self.get();
  if (!model || model->embedded) co_return;
  const auto epoch = model->epoch_;
  const auto groups = model->preferences->groups;
  const auto executor = model->options_.executor;
  for (const auto& group : groups) {
    model = self.get();
    if (!model) co_return;
    if (auto existing = model->clients_.find(group.id); existing != model->clients_.end()) {
      const auto settings = model->clientGroups_.find(group.id);
      if (settings != model->clientGroups_.end() && settings->second.host == group.host &&
          settings->second.port == group.port && settings->second.node == group.node &&
          settings->second.token == group.token) {
        continue;
      }
      auto stop = existing->second.stop;
      model->clients_.erase(existing);
      model->clientGroups_.erase(group.id);
      model->connectionRevisions_.erase(group.id);
      model->rosters_.erase(group.id);
      if (stop) {
        try {
          co_await stop();
        } catch (...) {
        }
      }
      model = self.get();
      if (!model) co_return;
    }
    const auto cursor = model->preferences->cursors.find(group.id);
    const std::int64_t lastID = cursor == model->preferences->cursors.end() ? 0 : cursor->second;
    auto client = model->options_.makeHubClient(
        hub::HubClientConfiguration(group.host, group.port, group.id, hub::HubRole::scheduler, group.node, group.token, false),
        lastID);
    const auto revision = kit::Uuid::random();
    model->clients_.insert_or_assign(group.id, client);
    model->clientGroups_.insert_or_assign(group.id, group);
    model->connectionRevisions_.insert_or_assign(group.id, revision);

    SchedulerHubClient::OnMessage onMessage = [self, group, revision, epoch, executor](hub::HubMessage message) {
      return kit::callOn(executor, [](Self self, SchedulerGroup group, kit::Uuid revision, kit::Uuid epoch,
                                       hub::HubMessage message) -> asio::awaitable<void> {
        auto* m = self.get();
        if (!shubCurrent(m, m ? m->connectionRevisions_ : std::map<std::string, kit::Uuid>{}, group.id, revision)) co_return;
        co_await receive(self, std::move(message), group.id, group.node, epoch);
      }(self, group, revision, epoch, std::move(message)));
    };
    SchedulerHubClient::OnRoster onRoster = [self, group, revision, executor](std::vector<hub::HubPeer> peers) {
      return kit::callOn(executor, [](Self self, std::string group, kit::Uuid revision,
                                       std::vector<hub::HubPeer> peers) -> asio::awaitable<void> {
        auto* m = self.get();
        if (!shubCurrent(m, m ? m->connectionRevisions_ : std::map<std::string, kit::Uuid>{}, group, revision)) co_return;
        m->rosters_.insert_or_assign(group, std::move(peers));
      }(self, group.id, revision, std::move(peers)));
    };
    SchedulerHubClient::OnState onState = [self, group, revision, epoch, executor](hub::HubConnectionState state) {
      return kit::callOn(executor, [](Self self, std::string group, kit::Uuid revision, kit::Uuid epoch,
                                       hub::HubConnectionState state) -> asio::awaitable<void> {
        auto* m = self.get();
        if (!shubCurrent(m, m ? m->connectionRevisions_ : std::map<std::string, kit::Uuid>{}, group, revision)) co_return;
        co_await connectionChanged(self, std::move(state), group, epoch);
      }(self, group.id, revision, epoch, std::move(state)));
    };
    if (client.setHandlers) {
      co_await client.setHandlers(std::move(onMessage), std::move(onRoster), std::move(onState));
      if (!self) co_return;
    }
    if (client.start) {
      co_await client.start();
      if (!self) co_return;
    }
  }
}

asio::awaitable<void> SchedulerModel::saveGroup(SchedulerGroup group) {
  if (kit::text::isBlank(group.id) || group.host.empty() || group.node.empty() || (!embedded && group.token.empty())) {
    throw SchedulerError(SchedulerError::Kind::invalidCommand);
  }
  auto next = preferences.get();
  std::erase_if(next.groups, [&](const SchedulerGroup& g) { return g.id == group.id; });
  next.groups.push_back(std::move(group));
  if (ledger_) ledger_->save(next);
  preferences = std::move(next);
  co_await Command::connectGroups(tasks_.ref(this));
}

asio::awaitable<void> SchedulerModel::receive(hub::HubMessage message, std::string group, std::string node, kit::Uuid epoch) {
  co_await Command::receive(tasks_.ref(this), std::move(message), std::move(group), std::move(node), epoch);
}

asio::awaitable<void> SchedulerModel::Command::receive(Self self, hub::HubMessage message, std::string group,
                                                       std::string node, kit::Uuid epoch) {
  auto* model = self.get();
  if (!model || epoch != model->epoch_) co_return;
  if (message.group != std::optional<std::string>(group) || message.role != std::optional<std::string>("distributor") ||
      !message.period) {
    co_return;
  }
  // The hub relays the role and node each peer declared of itself: while the roster lists another
  // distributor than the sender, neither may command this scheduler.
  if (message.type == "commands" || message.type == "quota_request") {
    if (const auto roster = model->rosters_.find(group); roster != model->rosters_.end()) {
      const auto sender = message.node.value_or(std::string());
      for (const auto& peer : roster->second) {
        if (peer.role == "distributor" && peer.node != sender) co_return;
      }
    }
  }
  try {
    if (message.type == "quota_request") {
      const auto request = SchedulerQuotaRequest::parse(message, model->currentPeriod.get());
      if (model->ledger_ && model->ledger_->acceptQuotaRequest(group, request.request_id)) {
        if (model->currentPeriod.get()) {
          model->startQuotaReport(group, *message.period, request, model->epoch_);
        } else if (auto client = model->clients_.find(group); client != model->clients_.end() && client->second.send) {
          auto send = client->second.send;
          co_await send("quota_report", message.period,
                        hub::JSONObject{{"request_id", request.request_id},
                                        {"target_period", request.target_period},
                                        {"accounts", hub::JSONValue(hub::JSONValue::Array{})},
                                        {"message", "本机开奖钟尚未就绪，未读取账号额度"}});
        }
      }
    } else if (message.type == "commands") {
      co_await acceptCommands(self, message, group, node, epoch);
    }
    model = self.get();
    if (!model) co_return;
    if (message.id) {
      auto next = model->preferences.get();
      next.cursors.insert_or_assign(group, *message.id);
      if (model->ledger_) model->ledger_->save(next);
      model->preferences = std::move(next);
    }
  } catch (...) {
    const auto failure = std::current_exception();
    if (auto* m = self.get()) m->notice = detail::describe(failure);
  }
}

asio::awaitable<void> SchedulerModel::connectionChanged(hub::HubConnectionState state, std::string group, kit::Uuid epoch) {
  co_await Command::connectionChanged(tasks_.ref(this), std::move(state), std::move(group), epoch);
}

asio::awaitable<void> SchedulerModel::Command::connectionChanged(Self self, hub::HubConnectionState state, std::string group,
                                                                 kit::Uuid epoch) {
  auto* model = self.get();
  if (!model || epoch != model->epoch_) co_return;
  using Kind = hub::HubConnectionState::Kind;
  switch (state.kind) {
    case Kind::connecting:
      model->connectionStates.modify([&](auto& map) { map.insert_or_assign(group, "连接中"); });
      break;
    case Kind::connected:
      model->connectionStates.modify([&](auto& map) { map.insert_or_assign(group, "已连线"); });
      model->statusSent_.erase(group);
      co_await flush(self, group);
      if (auto* m = self.get()) co_await m->publishStatus();
      break;
    case Kind::disconnected:
      model->connectionStates.modify([&](auto& map) { map.insert_or_assign(group, "未连线"); });
      break;
  }
}

}  // namespace orv::scheduler
