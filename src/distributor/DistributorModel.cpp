#include "distributor/DistributorModel.h"

#include <execinfo.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "distributor/DistributorConfigurationFile.h"
#include "distributor/DistributorJournal.h"
#include "distributor/DistributorWireAllocation.h"
#include "distributor/DistributorWireError.h"
#include "kit/AtomicFile.h"
#include "kit/CallOn.h"
#include "kit/DataRoot.h"
#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "kit/MainThread.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::distributor {

namespace {

using namespace std::chrono_literals;
using hub::HubMessage;
using hub::JSONObject;
using hub::JSONValue;

constexpr std::size_t kNodeAccountControlsMaxBytes = 4 * 1024 * 1024;
constexpr auto kNodeResultFlushInterval = 3s;
constexpr auto kNodeRosterHold = 3s;
constexpr auto kNodeTickPause = 250ms;

std::optional<std::string> nodeText(const JSONObject& data, std::string_view key) {
  const auto found = data.find(key);
  if (found == data.end()) return std::nullopt;
  return found->second.string();
}

const JSONValue::Array* nodeArray(const JSONObject& data, std::string_view key) {
  const auto found = data.find(key);
  return found == data.end() ? nullptr : found->second.array();
}

std::string nodeDescribe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const kit::Error& e) {
    return e.message().empty() ? std::string(e.what()) : e.message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "未知错误";
  }
}

std::optional<std::int64_t> nodeInteger(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  std::int64_t number = 0;
  const char* first = value->data();
  const char* last = first + value->size();
  const auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || end != last) return std::nullopt;
  return number;
}

// The period after `period`, or the period itself when it is no decimal integer (or has no successor).
std::string nodeNextPeriod(const std::string& period) {
  const auto number = nodeInteger(period);
  if (!number || *number == std::numeric_limits<std::int64_t>::max()) return period;
  return std::to_string(*number + 1);
}

asio::awaitable<void> nodeSendQuietly(std::shared_ptr<hub::HubClient> client, HubMessage message) {
  try {
    co_await client->send(std::move(message));
  } catch (...) {
    // A status that does not go out is sent again at the next connection or report.
  }
}

std::filesystem::path nodeDefaultBase() { return kit::dataRoot({}, kit::processEnvironment()); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Construction and lifecycle
// ---------------------------------------------------------------------------------------------------

DistributorModel::DistributorModel(Options options)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : &kit::SystemClock::instance()),
      tasks_(options_.executor ? options_.executor : asio::any_io_executor(kit::mainthread::executor())) {
  if (!options_.executor) options_.executor = tasks_.executor();
  if (!options_.blockingPool) options_.blockingPool = options_.executor;
  if (!options_.hubExecutor) options_.hubExecutor = options_.executor;
  if (!options_.secrets) {
    options_.secrets = kit::makeSecretServiceItemStore(DistributorConfigurationFile::kSecretService);
  }
  const auto base = options_.root ? *options_.root : nodeDefaultBase();
  root_ = base / kFolderName;
  kit::ensureDirectory(root_);

  configurationFile_ = std::make_unique<DistributorConfigurationFile>(
      root_ / DistributorConfigurationFile::kFileName, options_.secrets, options_.blockingPool);
  // A document that cannot be read fails the construction, named by its file; the file stays as it is.
  const auto unreadable = [](const std::exception& error) {
    return kit::Error("configuration", std::string(DistributorConfigurationFile::kFileName) +
                                           " 无法读取，文件保持原样：" + error.what());
  };
  std::optional<DistributorConfiguration> stored;
  try {
    stored = configurationFile_->loadNow(false);
  } catch (const kit::json::Error& error) {
    throw unreadable(error);
  } catch (const kit::FileError& error) {
    throw unreadable(error);
  }
  configuration.set(stored ? std::move(*stored) : DistributorConfiguration());
  storedSecrets_ = secretsOf(configuration.get());

  journal_ = std::make_unique<DistributorJournal>(root_ / kJournalFileName, *clock_);
  journal_->recover();
  drawClock_ = std::make_unique<DistributorDrawClock>(options_.clockRuntimes, *clock_, options_.executor);

  refresh();

  // A missing, unreadable or malformed file leaves the map empty and the file untouched. A member that
  // is no control ID (not a text) is a newer program's: left to it, and kept when the file is written.
  try {
    if (auto bytes = kit::readFileIfPresent(root_ / kAccountControlsFileName, kNodeAccountControlsMaxBytes)) {
      const auto json = kit::json::parse(*bytes);
      std::map<std::string, std::string> ids;
      for (const auto& [key, value] : json.asObject()) {
        if (value.isString()) ids.emplace(key, value.asString());
      }
      accountControlIDs_ = std::move(ids);
    }
  } catch (...) {
    accountControlIDs_.clear();
  }
}

DistributorModel::~DistributorModel() {
  tasks_.close();
  timer_.cancel();
  refreshTask_.cancel();
  for (auto& [id, task] : timeouts_) task.cancel();
}

std::string DistributorModel::secretsOf(const DistributorConfiguration& value) {
  std::string secrets = value.token;
  for (const auto& proxy : value.proxies) secrets += '\0' + proxy.id.upperString() + '\0' + proxy.password;
  return secrets;
}

void DistributorModel::start() {
  if (!canStart()) throw DistributorWireError::unavailable();
  if (running.get()) return;
  executionGeneration_ = kit::Uuid::random();
  running = true;
  progress = std::string(acceptsAssignedPlans ? "等待计划" : "等待策略计划");
  expireStaleWaitingPlans();
  dispatchWaitingRuntimePlan(true);
  auto payload = statusPayload(true, lastAttention_,
                               acceptsAssignedPlans ? "调度已开始，等待计划" : "分销已开始，等待策略计划");
  // The report goes through whichever client exists when the task runs.
  tasks_.spawn(this, "distributor.startStatus", [](Self self, JSONObject data) -> asio::awaitable<void> {
    if (!self || !self->client_) co_return;
    co_await nodeSendQuietly(self->client_, HubMessage("status", std::nullopt, std::move(data)));
  }, std::move(payload));
}

void DistributorModel::stop(std::optional<std::string> reason) {
  const bool wasRunning = running.get();
  if (wasRunning && stopTrace) stopTrace(callTrace());
  executionGeneration_ = kit::Uuid::random();
  running = false;
  for (const auto& [period, entry] : plans_) {
    try {
      journal_->skip(entry.second, "分销已停止，本期不补发");
    } catch (...) {
      // The next cycle is still handled.
    }
  }
  if (wasRunning) expireWaitingPlans("调度已停止，未发送", [](const DistributorCycleRecord&) { return true; });
  plans_.clear();
  pending_.clear();
  reports_.clear();
  requestedTargets_.clear();
  failedTargets_.clear();
  for (auto& [id, task] : timeouts_) task.cancel();
  timeouts_.clear();
  progress = reason.value_or("已停止");
  refresh();
  auto client = client_;
  const std::string statusText =
      reason.value_or(acceptsAssignedPlans ? std::string("调度已停止") : std::string("分销已停止"));
  if (client) {
    tasks_.start(nodeSendQuietly(std::move(client),
                             HubMessage("status", std::nullopt, statusPayload(false, lastAttention_, statusText))),
                 "distributor.stopStatus");
  }
}

asio::awaitable<void> DistributorModel::shutdown() {
  const auto life = tasks_.token();
  stop();
  epoch_ = kit::Uuid::random();
  timer_.cancel();
  timer_ = kit::Task();
  if (auto client = client_) {
    co_await client->stop();
    if (!life) co_return;
  }
  client_.reset();
  connected = false;
  roster = std::vector<hub::HubPeer>{};
  nodeStatuses = std::map<std::string, std::string>{};
  connectionText = std::string("未连接");
  co_await drawClock_->stop();
}

std::string DistributorModel::callTrace() {
  void* frames[16];
  const int count = ::backtrace(frames, 16);
  char** symbols = ::backtrace_symbols(frames, count);
  if (!symbols) return {};
  std::string trace;
  int kept = 0;
  // The first frame is this function: the trace starts at its caller.
  for (int i = 1; i < count && kept < 12; ++i, ++kept) {
    std::string line = symbols[i];
    // glibc writes "module(symbol+offset) [address]": keep the symbol and offset when there are any.
    const auto open = line.find('(');
    const auto close = line.find(')', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos && close > open + 1) {
      line = line.substr(open + 1, close - open - 1);
    } else {
      std::istringstream words(line);
      std::vector<std::string> fields;
      for (std::string word; words >> word;) fields.push_back(word);
      line.clear();
      for (std::size_t f = fields.size() > 3 ? 3 : 0; f < fields.size(); ++f) {
        if (!line.empty()) line += ' ';
        line += fields[f];
      }
    }
    if (!trace.empty()) trace += " | ";
    trace += line;
  }
  std::free(symbols);
  return trace;
}

// ---------------------------------------------------------------------------------------------------
// Hub link, roster and readiness
// ---------------------------------------------------------------------------------------------------

asio::awaitable<void> DistributorModel::connect(bool startCollection) {
  const auto life = tasks_.token();
  co_await shutdown();
  if (!life) co_return;
  epoch_ = kit::Uuid::random();
  const kit::Uuid generation = epoch_;

  if (startCollection && !options_.clockSource) {
    std::exception_ptr failure;
    try {
      co_await drawClock_->start(root_, configuration.get());
    } catch (...) {
      failure = std::current_exception();
    }
    if (!life) co_return;
    if (failure) notice = std::string("开奖采集未连接，请检查设置中的网络方式和节点。");
  }

  const DistributorConfiguration& settings = configuration.get();
  const std::string token = sessionBinding ? sessionBinding->password : settings.token;
  if (!token.empty()) {
    hub::HubClientConfiguration hubConfiguration(settings.host, settings.port, settings.group,
                                                 hub::HubRole::distributor, settings.node, token,
                                                 registerBeforeHello);
    const auto cursor = settings.cursors.find(settings.group);
    const std::int64_t lastID = cursor == settings.cursors.end() ? 0 : cursor->second;
    auto client = hub::HubClient::create(options_.hubExecutor, std::move(hubConfiguration), lastID,
                                         options_.hubEnvironment);
    client_ = client;

    const auto ref = tasks_.ref(this);
    const auto executor = options_.executor;
    auto onMessage = [ref, executor, generation](HubMessage message) -> asio::awaitable<void> {
      if (!ref) co_return;
      co_await kit::callOn(executor, [](Self self, HubMessage m, kit::Uuid g) -> asio::awaitable<void> {
        if (!self) co_return;
        co_await self->receive(std::move(m), g);
      }(ref, std::move(message), generation));
    };
    auto onRoster = [ref, executor, generation](std::vector<hub::HubPeer> peers) -> asio::awaitable<void> {
      if (!ref) co_return;
      co_await kit::callOn(executor, [](Self self, std::vector<hub::HubPeer> p, kit::Uuid g) -> asio::awaitable<void> {
        if (self) self->setRoster(std::move(p), g);
        co_return;
      }(ref, std::move(peers), generation));
    };
    auto onState = [ref, executor, generation](hub::HubConnectionState state) -> asio::awaitable<void> {
      if (!ref) co_return;
      co_await kit::callOn(executor, [](Self self, hub::HubConnectionState s, kit::Uuid g) -> asio::awaitable<void> {
        if (self) self->setConnection(s, g);
        co_return;
      }(ref, std::move(state), generation));
    };
    co_await client->setHandlers(std::move(onMessage), std::move(onRoster), std::move(onState), {}, {});
    if (!life || epoch_ != generation) co_return;
    co_await client->start();
    if (!life || epoch_ != generation) co_return;
  }

  timer_ = kit::Task::start(options_.executor, tickLoop(tasks_.ref(this), generation), "distributor.tick");
}

asio::awaitable<void> DistributorModel::tickLoop(Self self, kit::Uuid generation) {
  for (;;) {
    if (!self) co_return;
    co_await self->tick(generation);
    if (!self) co_return;
    kit::Clock* clock = self->clock_;
    co_await clock->sleepFor(kNodeTickPause);
  }
}

void DistributorModel::setRoster(std::vector<hub::HubPeer> peers, const kit::Uuid& generation) {
  if (generation != epoch_) return;
  roster = std::move(peers);
  if (running.get() && !canStart()) progress = std::string("等待配对连线");
  if (running.get() && canStart()) dispatchWaitingRuntimePlan(false);
}

void DistributorModel::setConnection(const hub::HubConnectionState& state, const kit::Uuid& generation) {
  using Kind = hub::HubConnectionState::Kind;
  if (generation != epoch_) return;
  connected = state.kind == Kind::connected;
  switch (state.kind) {
    case Kind::connecting:
      connectionText = std::string("连接中");
      break;
    case Kind::connected: {
      connectionText = std::string("已连线");
      executionStatus_.clear();
      accountsSignature_.reset();
      pendingAccounts_.reset();
      replacedByAnotherMachine_ = false;
      nextResultFlush_.reset();
      tasks_.spawn(this, "distributor.connected", [](Self self) -> asio::awaitable<void> {
        if (!self) co_return;
        if (auto request = self->accountRosterRequested) {
          co_await request();
          if (!self) co_return;
        }
        co_await self->flushResults();
      });
      auto payload = statusPayload(running.get(), lastAttention_, running.get() ? "调度已开始" : "调度未开始");
      if (auto client = client_) {
        tasks_.start(nodeSendQuietly(std::move(client), HubMessage("status", std::nullopt, std::move(payload))),
                     "distributor.connectedStatus");
      }
      break;
    }
    case Kind::disconnected:
      connectionText = std::string(replacedByAnotherMachine_ ? "已在另一台电脑登录" : "未连线");
      roster = std::vector<hub::HubPeer>{};
      break;
  }
  if (running.get() && !connected.get()) progress = std::string("等待中转站恢复");
}

bool DistributorModel::canStart() const {
  if (!connected.get()) return false;
  const auto& peers = roster.get();
  const auto count = [&](std::string_view role) {
    return std::count_if(peers.begin(), peers.end(), [&](const hub::HubPeer& p) { return p.role == role; });
  };
  const std::string& own = configuration->node;
  const bool ownDistributor = std::any_of(peers.begin(), peers.end(), [&](const hub::HubPeer& p) {
    return p.role == "distributor" && p.node == own;
  });
  if (acceptsAssignedPlans) return count("distributor") == 1 && ownDistributor;
  if (localExecution || externalPlanHandler) {
    return count("strategy") == 1 && count("distributor") == 1 && ownDistributor;
  }
  return DistributorWireAllocation::canStart(connected.get(), peers, own);
}

asio::awaitable<void> DistributorModel::saveConfiguration(DistributorConfiguration next, bool startCollection,
                                                          bool connectAfterSave) {
  const auto life = tasks_.token();
  next.validate();
  if (!running.get() && sending_.empty()) {
    configuration = std::move(next);
    persist();
    if (connectAfterSave) co_await connect(startCollection);
    co_return;
  }
  const DistributorConfiguration& current = configuration.get();
  if (next.host == current.host && next.port == current.port && next.group == current.group &&
      next.node == current.node && next.token == current.token) {
    configuration = std::move(next);
    persist();
    co_return;
  }
  throw DistributorWireError::invalid(acceptsAssignedPlans ? "请先点「调度停止」，再修改中转站连接"
                                                           : "请先停止分销，再修改中转站连接");
}

void DistributorModel::persist() {
  // The document never holds a secret: the token and the proxy passwords live in the secret store,
  // written only when they changed (the cursor of every handled message writes the document alone).
  // Under a session binding the token belongs to the hub login and is not stored at all.
  const DistributorConfiguration& value = configuration.get();
  const std::string secrets = secretsOf(value);
  if (secrets != storedSecrets_) {
    configurationFile_->saveNow(value, sessionBinding.has_value());
    storedSecrets_ = secrets;
    return;
  }
  configurationFile_->writeDocumentNow(value);
}

asio::awaitable<std::optional<hub::HubLinkHealth>> DistributorModel::linkHealth() {
  auto client = client_;
  if (!client) co_return std::nullopt;
  auto snapshot = co_await client->snapshot();
  co_return snapshot.health;
}

asio::awaitable<std::optional<std::string>> DistributorModel::currentServerID() {
  auto client = client_;
  if (!client) co_return std::nullopt;
  auto snapshot = co_await client->snapshot();
  if (!snapshot.currentServer) co_return std::nullopt;
  co_return snapshot.currentServer->id;
}

// ---------------------------------------------------------------------------------------------------
// Hub message dispatch
// ---------------------------------------------------------------------------------------------------

asio::awaitable<void> DistributorModel::receive(HubMessage message, kit::Uuid generation) {
  const auto life = tasks_.token();
  if (generation != epoch_) co_return;

  if (message.type == "replaced" && (!message.group || *message.group == configuration->group) &&
      (!message.role || *message.role == "hub")) {
    replacedByAnotherMachine_ = true;
    connectionText = std::string("已在另一台电脑登录");
    const std::string reason = nodeText(message.data, "reason").value_or("");
    if (running.get()) {
      stop(std::string(replacedStopText));
    } else {
      progress = std::string(replacedStopText);
    }
    if (onReplaced) onReplaced(reason);
    co_return;
  }
  if (!message.group || *message.group != configuration->group) co_return;
  if (localExecution && message.type != "plan" && message.type != "status" && message.type != "quota_report" &&
      message.type != "plan_receipt_ack") {
    co_return;
  }

  std::exception_ptr failure;
  try {
    co_await handle(message, generation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!life) co_return;
  if (!failure) {
    try {
      advanceCursor(message.id);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) notice = nodeDescribe(failure);
}

void DistributorModel::advanceCursor(std::optional<std::int64_t> id) {
  if (!id) return;
  configuration.modify([&](DistributorConfiguration& value) {
    auto& cursor = value.cursors[value.group];
    cursor = std::max(cursor, *id);
  });
  persist();
}

// The sender checks below rest on the role and node the hub relays for each message, as each peer
// declared them in its hello (our own envelopes carry none): they are only as strong as the peers'
// honesty and the hub's relaying.
asio::awaitable<void> DistributorModel::handle(const HubMessage& message, const kit::Uuid& generation) {
  const auto life = tasks_.token();
  const bool fromHub = message.role == "hub" && message.node == "hub";
  const std::string& group = configuration->group;
  const std::string& type = message.type;

  if (type == "plan_receipt_ack") {
    if (!fromHub) co_return;
    const auto receiptID = nodeText(message.data, "receipt_id");
    if (!receiptID) co_return;
    const auto planID = journal_->acknowledgeResult(*receiptID, group);
    if (planID && receivedPlanID_ == planID) planReceiptStatus = std::optional<std::string>("回传成功");
    refresh();
  } else if (type == "accounts_ack") {
    if (!acceptsAssignedPlans || !fromHub) co_return;
    const auto snapshotID = nodeText(message.data, "snapshot_id");
    const std::optional<std::string> pendingID =
        pendingAccounts_ ? std::optional<std::string>(pendingAccounts_->id) : std::nullopt;
    if (snapshotID == pendingID) {
      accountsSignature_ =
          pendingAccounts_ ? std::optional<std::string>(pendingAccounts_->signature) : std::nullopt;
      pendingAccounts_.reset();
    }
  } else if (type == "account_control") {
    if (!acceptsAssignedPlans || !fromHub) co_return;
    auto handler = accountControlHandler;
    if (!handler) co_return;
    std::exception_ptr failure;
    try {
      co_await handler(message);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!life) co_return;
    if (failure) {
      accountsSignature_.reset();
      std::rethrow_exception(failure);
    }
  } else if (type == "plan") {
    co_await handlePlan(message, generation);
  } else if (type == "quota_report") {
    handleQuotaReport(message, generation);
  } else if (type == "status") {
    if (!message.node) co_return;
    const auto& peers = roster.get();
    const bool known = std::any_of(peers.begin(), peers.end(), [&](const hub::HubPeer& p) {
      return p.node == *message.node && message.role && p.role == *message.role;
    });
    const auto statusText = nodeText(message.data, "text");
    if (!known || !statusText) co_return;
    nodeStatuses.modify([&](auto& statuses) { statuses[*message.node] = *statusText; });
  } else if (type == "receipt") {
    if (!message.node) co_return;
    journal_->appendReceipt(message, *message.node);
    refresh();
  }
}

asio::awaitable<void> DistributorModel::handlePlan(const HubMessage& message, const kit::Uuid& generation) {
  const auto life = tasks_.token();
  (void)generation;
  // Sender: the hub itself in assigned-plan mode, else the paired strategy peer.
  if (acceptsAssignedPlans) {
    if (message.role != "hub" || message.node != "hub" || nodeText(message.data, "source") != "hub_aggregate") co_return;
  } else {
    if (message.role != "strategy" || !message.node) co_return;
    const auto& peers = roster.get();
    if (std::none_of(peers.begin(), peers.end(), [&](const hub::HubPeer& p) {
          return p.role == "strategy" && p.node == *message.node;
        })) {
      co_return;
    }
  }
  const auto planID = nodeText(message.data, "plan_id");
  if (!message.period || !planID) co_return;
  showRuntimePlan(message);
  const std::string group = configuration->group;
  const auto cycle = journal_->accept(group, *planID, *message.period);
  if (!cycle) co_return;

  if (externalPlanHandler || acceptsAssignedPlans) {
    if (isStalePlan(message.period)) {
      journal_->skip(cycle->id, "过期未发送");
      co_await sendPlanReceipt(message, 0, failedReceiptTotal(message), "过期未发送");
      if (!life) co_return;
      refresh();
      co_return;
    }
    journal_->stageRuntime(cycle->id, message, acceptsAssignedPlans);
    dispatchWaitingRuntimePlan(false);
    refresh();
    co_return;
  }

  // The classic path (dormant in assigned-plan mode and with a plan hook).
  const std::string& period = *message.period;
  if (!maySend(period)) {
    journal_->skip(cycle->id, running.get() ? "未到可发送期或未全部连线" : "分销未开始，本期不补发");
  } else if (const auto failed = failedTargets_.find(period); failed != failedTargets_.end()) {
    journal_->skip(cycle->id, failed->second);
  } else if (plans_.count(period) != 0) {
    journal_->skip(cycle->id, "本期已有计划正在处理");
  } else {
    plans_.emplace(period, std::make_pair(message, cycle->id));
  }
  refresh();
}

void DistributorModel::handleQuotaReport(const HubMessage& message, const kit::Uuid& generation) {
  if (message.role != "scheduler") return;
  const auto requestID = nodeText(message.data, "request_id");
  if (!requestID) return;
  const auto found = pending_.find(*requestID);
  if (found == pending_.end()) return;
  const Pending& p = found->second;
  if (p.generation != generation || message.node != p.schedulerNode || message.period != p.request.sourcePeriod() ||
      nodeText(message.data, "target_period") != p.request.targetPeriod()) {
    return;
  }
  const kit::Instant received = now();
  const kit::Instant deadline =
      p.request.requestedAt().plus(static_cast<double>(p.request.deadlineMilliseconds()) / 1000.0);
  if (received <= deadline) {
    Pending kept = p;
    pending_.erase(found);
    if (auto timeout = timeouts_.find(*requestID); timeout != timeouts_.end()) {
      timeout->second.cancel();
      timeouts_.erase(timeout);
    }
    const std::string target = kept.request.targetPeriod();
    reports_.insert_or_assign(target, Report{std::move(kept), message, received});
  } else {
    expire(*requestID, generation);
  }
}

// ---------------------------------------------------------------------------------------------------
// Waiting plans and hand-off
// ---------------------------------------------------------------------------------------------------

bool DistributorModel::isStalePlan(const std::optional<std::string>& period) const {
  const auto plan = nodeInteger(period);
  const auto current = nodeInteger(clock->period);
  return plan && current && *plan < *current;
}

std::int64_t DistributorModel::failedReceiptTotal(const HubMessage& plan) const {
  if (!acceptsAssignedPlans) return 0;
  const auto* items = nodeArray(plan.data, "items");
  return items ? static_cast<std::int64_t>(items->size()) : 0;
}

void DistributorModel::showRuntimePlan(const HubMessage& plan) {
  if (!plan.period) return;
  currentStrategyName = nodeText(plan.data, "strategy_name").value_or(nodeText(plan.data, "strategy_id").value_or("未命名策略"));
  std::string content;
  if (const auto* items = nodeArray(plan.data, "items")) {
    for (const auto& item : *items) {
      const auto* members = item.object();
      const JSONObject empty;
      const JSONObject& fields = members ? *members : empty;
      const std::string key = nodeText(fields, "item_key").value_or("");
      std::string name;
      if (auto entry = strategy::StrategyPlayCatalog::entryByOddsKey(key)) {
        name = entry->displayName;
      } else {
        name = nodeText(fields, "play_id").value_or(key);
      }
      if (!content.empty()) content += "；";
      content += name + " " + nodeText(fields, "amount").value_or("—");
    }
  }
  receivedPlanPeriod_ = plan.period;
  receivedPlanID_ = nodeText(plan.data, "plan_id");
  std::optional<DistributorCycleRecord> cycle;
  try {
    cycle = journal_->cycle(plan.group.value_or(""), receivedPlanID_.value_or(""));
  } catch (...) {
    cycle.reset();
  }
  if (!cycle || !cycle->planReceiptState) {
    planReceiptStatus = std::optional<std::string>();
  } else {
    planReceiptStatus = std::optional<std::string>(*cycle->planReceiptState == DistributorPlanReceiptState::sent
                                                       ? "回传成功"
                                                       : "等待回传");
  }
  receivedPlanContent = "第 " + *plan.period + " 期 ｜ " + (content.empty() ? std::string("无明细") : content);
}

void DistributorModel::dispatchWaitingRuntimePlan(bool manualStart) {
  if (!running.get() || !canStart() || !externalPlanHandler) return;
  expireStaleWaitingPlans();
  // One pass per plan handed over: in assigned-plan mode the next account's plan goes at once.
  for (;;) {
    try {
      const auto waiting = journal_->waitingCycles(configuration->group);
      const DistributorCycleRecord* chosen = nullptr;
      for (const auto& cycle : waiting) {
        const std::string key =
            cycle.runtimePlan ? nodeText(cycle.runtimePlan->data, "account_id").value_or("") : std::string();
        if (!acceptsAssignedPlans || assignedRuntimeBusy_.count(key) == 0) {
          chosen = &cycle;
          break;
        }
      }
      if (!chosen || !chosen->runtimePlan) return;
      const kit::Uuid noteEpoch = epoch_;
      const kit::Uuid noteGeneration = executionGeneration_;
      journal_->beginRuntime(chosen->id);
      const std::string key = nodeText(chosen->runtimePlan->data, "account_id").value_or("");
      if (acceptsAssignedPlans) assignedRuntimeBusy_.insert(key);
      tasks_.start(handOff(tasks_.ref(this), key, noteEpoch, noteGeneration, chosen->id, externalPlanHandler,
                           *chosen->runtimePlan, manualStart),
                   "distributor.handOff");
      refresh();
    } catch (...) {
      notice = "计划交接失败：" + nodeDescribe(std::current_exception());
      return;
    }
    if (!acceptsAssignedPlans) return;
  }
}

asio::awaitable<void> DistributorModel::handOff(Self self, std::string accountKey, kit::Uuid epoch,
                                                kit::Uuid generation, std::string cycleID, PlanHandler hook,
                                                HubMessage plan, bool manualStart) {
  if (!self) co_return;
  std::optional<std::string> error;
  const auto current = [&] {
    return epoch == self->epoch_ && generation == self->executionGeneration_ && self->running.get() &&
           self->canStart();
  };
  if (current()) {
    std::exception_ptr failure;
    std::string result;
    try {
      result = co_await hook(plan, manualStart);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return;
    if (!failure) {
      try {
        self->journal_->finishRuntime(cycleID, result);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (failure) error = nodeDescribe(failure);
  } else {
    constexpr const char* note = "运行状态已变化，未交给执行核心";
    try {
      self->journal_->finishRuntime(cycleID, note);
      // The plan was taken from the waiting ones but never run: the strategy end learns it failed,
      // as it does for an expired plan.
      self->queueFailedReceipt(plan, self->failedReceiptTotal(plan), note);
    } catch (...) {
      error = nodeDescribe(std::current_exception());
    }
  }
  if (error) {
    try {
      self->journal_->finishRuntime(cycleID, "计划处理结束：" + *error);
    } catch (...) {
      // The plan stays as it is; the note was the only thing lost.
    }
    if (epoch == self->epoch_ && generation == self->executionGeneration_) {
      self->notice = "计划未处理：" + *error;
      co_await self->sendPlanReceipt(plan, 0, self->failedReceiptTotal(plan), "计划未提交：" + *error);
      if (!self) co_return;
    }
  }
  self->refresh();
  if (self->acceptsAssignedPlans) {
    self->assignedRuntimeBusy_.erase(accountKey);
    self->dispatchWaitingRuntimePlan(false);
  }
}

void DistributorModel::queueFailedReceipt(HubMessage plan, std::int64_t total, std::string reason) {
  tasks_.spawn(this, "distributor.failedReceipt",
               [](Self self, HubMessage p, std::int64_t n, std::string r) -> asio::awaitable<void> {
                 if (!self) co_return;
                 co_await self->sendPlanReceipt(std::move(p), 0, n, std::move(r));
               },
               std::move(plan), total, std::move(reason));
}

void DistributorModel::expireWaitingPlans(const std::string& note,
                                          const std::function<bool(const DistributorCycleRecord&)>& where) {
  if (!externalPlanHandler && !acceptsAssignedPlans) return;
  std::vector<DistributorCycleRecord> waiting;
  try {
    waiting = journal_->waitingCycles(configuration->group);
  } catch (...) {
    return;
  }
  bool changed = false;
  for (const auto& cycle : waiting) {
    if (!where(cycle)) continue;
    bool expired = false;
    try {
      expired = journal_->expireWaiting(cycle.id, note);
    } catch (...) {
      expired = false;
    }
    if (!expired) continue;
    changed = true;
    if (cycle.runtimePlan) queueFailedReceipt(*cycle.runtimePlan, failedReceiptTotal(*cycle.runtimePlan), note);
  }
  if (changed) refresh();
}

void DistributorModel::expireStaleWaitingPlans() {
  expireWaitingPlans("过期未发送", [this](const DistributorCycleRecord& cycle) { return isStalePlan(cycle.period); });
}

void DistributorModel::acceptLocalReceipt(const HubMessage& receipt) {
  if (!localExecution) throw DistributorWireError::wrongSource();
  journal_->appendReceipt(receipt, receipt.node.value_or(localExecution->node));
  refresh();
}

void DistributorModel::perform(std::function<asio::awaitable<void>()> operation) {
  tasks_.spawn(this, "distributor.perform",
               [](Self self, std::function<asio::awaitable<void>()> op) -> asio::awaitable<void> {
                 std::exception_ptr failure;
                 try {
                   co_await op();
                 } catch (...) {
                   failure = std::current_exception();
                 }
                 if (failure && self && !kit::isOperationAborted(failure)) self->notice = nodeDescribe(failure);
               },
               std::move(operation));
}

// ---------------------------------------------------------------------------------------------------
// Plan receipts and the result outbox
// ---------------------------------------------------------------------------------------------------

asio::awaitable<void> DistributorModel::sendPlanReceipt(HubMessage plan, std::int64_t accountsOK,
                                                        std::int64_t accountsTotal, std::string reason) {
  const auto life = tasks_.token();
  const auto planID = nodeText(plan.data, "plan_id");
  if (!planID) co_return;
  const std::string group = configuration->group;
  if (!plan.group || *plan.group != group) co_return;
  const std::int64_t total = std::max<std::int64_t>(0, accountsTotal);
  const std::int64_t ok = std::min(std::max<std::int64_t>(0, accountsOK), total);
  const char* state = ok < 1 ? "failed" : ok == total ? "submitted" : "partial";
  JSONObject data;
  data["plan_id"] = *planID;
  const auto strategy = plan.data.find("strategy_id");
  data["strategy_id"] = strategy == plan.data.end() ? JSONValue("") : strategy->second;
  data["state"] = state;
  data["accounts_ok"] = std::to_string(ok);
  data["accounts_total"] = std::to_string(total);
  data["message"] = std::string(state) == "submitted" ? std::string() : reason;
  const HubMessage receipt("plan_receipt", plan.period, std::move(data));

  bool queued = false;
  try {
    queued = journal_->enqueueResult(receipt, group, *planID);
    if (receivedPlanID_ == planID) {
      const auto cycle = journal_->cycle(group, *planID);
      planReceiptStatus = std::optional<std::string>(
          cycle && cycle->planReceiptState == DistributorPlanReceiptState::sent ? "回传成功" : "等待回传");
    }
  } catch (...) {
    notice = "提交结果保存失败：" + nodeDescribe(std::current_exception());
    refresh();
    co_return;
  }
  if (queued) nextResultFlush_.reset();
  co_await flushResults();
  if (!life) co_return;
  refresh();
}

asio::awaitable<void> DistributorModel::flushResults() {
  const auto life = tasks_.token();
  if (!connected.get() || flushingResults_) co_return;
  // Monotonic: a wall clock set back must not hold the receipts.
  const auto start = clock_->monotonicNow();
  if (nextResultFlush_ && start < *nextResultFlush_) co_return;
  auto client = client_;
  if (!client) co_return;
  flushingResults_ = true;
  nextResultFlush_ = start + kNodeResultFlushInterval;
  const kit::Uuid noted = epoch_;
  std::vector<DistributorPendingResult> batch;
  try {
    batch = journal_->pendingResults(configuration->group, lastFlushedPosition_);
  } catch (...) {
    flushingResults_ = false;
    co_return;
  }
  for (auto& row : batch) {
    if (epoch_ != noted || !connected.get()) break;
    bool sent = true;
    try {
      co_await client->send(std::move(row.message));
    } catch (...) {
      sent = false;
    }
    if (!life) co_return;
    if (!sent) break;
    // The next flush starts behind this row: rows the hub never acknowledges do not starve the rest.
    lastFlushedPosition_ = row.position;
  }
  flushingResults_ = false;
}

// ---------------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------------

void DistributorModel::refresh() {
  ++refreshRevision_;
  if (refreshTask_.valid() && refreshTask_.isRunning()) return;
  refreshTask_ = kit::Task::start(options_.executor, refreshBody(tasks_.ref(this)), "distributor.refresh");
}

asio::awaitable<void> DistributorModel::refreshBody(Self self) {
  for (;;) {
    if (!self) co_return;
    const std::int64_t startRevision = self->refreshRevision_;
    const auto path = self->journal_->path();
    const auto pool = self->options_.blockingPool;
    ++self->refreshReads_;
    std::optional<DistributorJournalPresentation> result;
    std::exception_ptr failure;
    try {
      result = co_await DistributorJournal::presentationOn(pool, path);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure && kit::isOperationAborted(failure)) std::rethrow_exception(failure);
    if (!self) co_return;
    if (result) {
      if (startRevision == self->refreshRevision_) {
        self->cycles = std::move(result->cycles);
        self->receipts = std::move(result->receipts);
        if (!self->receivedPlanID_ || self->receivedPlanID_->empty()) {
          const auto& all = self->cycles.get();
          const auto newest = std::find_if(all.begin(), all.end(), [&](const DistributorCycleRecord& c) {
            return c.group == self->configuration->group;
          });
          if (newest != all.end() && newest->runtimePlan) {
            const HubMessage plan = *newest->runtimePlan;
            self->showRuntimePlan(plan);
          }
        }
      }
    } else {
      self->notice = "分销记录读取失败：" + nodeDescribe(failure);
    }
    if (startRevision == self->refreshRevision_) co_return;
  }
}

std::string DistributorModel::accountName(std::string_view cycleID, std::string_view accountID) const {
  const auto lower = [](std::string_view value) {
    std::string out(value);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
  };
  const auto& all = cycles.get();
  const auto cycle = std::find_if(all.begin(), all.end(), [&](const auto& c) { return c.id == cycleID; });
  if (cycle != all.end() && cycle->accountNames) {
    const std::string wanted = lower(accountID);
    for (const auto& [id, name] : *cycle->accountNames) {
      if (lower(id) == wanted) return name;
    }
  }
  return std::string(accountID.size() <= 8 ? accountID : accountID.substr(accountID.size() - 8));
}

std::string DistributorModel::receiptSummary(std::string_view cycleID) const {
  const auto& all = cycles.get();
  const auto cycle = std::find_if(all.begin(), all.end(), [&](const auto& c) { return c.id == cycleID; });
  if (cycle == all.end() || !cycle->commands) return "—";
  const auto* commands = nodeArray(cycle->commands->data, "commands");
  if (!commands) return "—";
  std::map<std::string, std::string> states;
  for (const auto& receipt : receipts.get()) {
    const auto found = receipt.data.find("cycle_id");
    if (found == receipt.data.end() || found->second.kind() != JSONValue::Kind::string ||
        *found->second.string() != cycleID) {
      continue;
    }
    const std::string state = nodeText(receipt.data, "state").value_or("");
    if (const auto* items = nodeArray(receipt.data, "items")) {
      for (const auto& item : *items) {
        const auto command = item["command_id"];
        if (command && command->kind() == JSONValue::Kind::string) states[*command->string()] = state;
      }
    }
  }
  static const std::vector<std::pair<std::string, std::vector<std::string>>> labels = {
      {"成功", {"receipt_success", "manual_success"}},
      {"失败", {"explicit_failure"}},
      {"待确认", {"pending_manual"}},
      {"未发", {"not_sent"}},
      {"放弃", {"abandoned"}},
  };
  std::vector<std::string> segments;
  for (const auto& [label, members] : labels) {
    const auto count = std::count_if(states.begin(), states.end(), [&](const auto& entry) {
      return std::find(members.begin(), members.end(), entry.second) != members.end();
    });
    if (count >= 1) segments.push_back(label + " " + std::to_string(count));
  }
  const auto pendingCount = static_cast<std::int64_t>(commands->size()) - static_cast<std::int64_t>(states.size());
  if (pendingCount >= 1) segments.push_back("待回执 " + std::to_string(pendingCount));
  std::string out;
  for (const auto& segment : segments) {
    if (!out.empty()) out += " · ";
    out += segment;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Account roster, account controls and execution status
// ---------------------------------------------------------------------------------------------------

void DistributorModel::setAccountControlIDs(std::map<std::string, std::string> ids) {
  if (ids == accountControlIDs_) return;
  accountControlIDs_ = std::move(ids);
  try {
    kit::json::Value object = kit::json::Value::object();
    for (const auto& [account, control] : accountControlIDs_) object.set(account, control);
    // A newer program's members (no text) stay; an account we no longer hold goes. An unreadable file keeps nothing.
    try {
      if (auto stored = kit::readFileIfPresent(root_ / kAccountControlsFileName, kNodeAccountControlsMaxBytes)) {
        const auto previous = kit::json::parse(*stored);
        kit::json::carryUnknownMembers(object, previous, [&previous](std::string_view key) {
          const auto* member = previous.find(key);
          return member != nullptr && member->isString();
        });
      }
    } catch (const kit::json::Error&) {
    }
    kit::AtomicFile::write(root_ / kAccountControlsFileName, kit::json::write(object));
    std::filesystem::permissions(root_ / kAccountControlsFileName, std::filesystem::perms(0600));
  } catch (...) {
    notice = "账号启停同步标记保存失败：" + nodeDescribe(std::current_exception());
  }
}

asio::awaitable<void> DistributorModel::publishAccounts(std::vector<JSONValue> rows, std::string refreshRevision) {
  const auto life = tasks_.token();
  if (!acceptsAssignedPlans || !connected.get() || !client_) co_return;
  const JSONValue list{JSONValue::Array(rows)};
  const std::string signature = refreshRevision + "|" + kit::json::write(list.toJson(), {.sortKeys = true});
  if (accountsSignature_ == signature) co_return;
  // Monotonic: a wall clock set back must not hold the roster.
  const auto at = clock_->monotonicNow();
  const bool samePending = pendingAccounts_ && pendingAccounts_->signature == signature;
  if (samePending && at - pendingAccounts_->at < kNodeRosterHold) co_return;
  const std::string id = samePending ? pendingAccounts_->id : kit::Uuid::random().upperString();
  pendingAccounts_ = PendingAccounts{id, signature, at};
  JSONObject data;
  data["snapshot_id"] = id;
  data["accounts"] = JSONValue(std::move(rows));
  auto client = client_;
  std::exception_ptr failure;
  try {
    co_await client->send("accounts", std::nullopt, std::move(data));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!life) co_return;
  if (failure) {
    if (pendingAccounts_ && pendingAccounts_->id == id) pendingAccounts_.reset();
    std::rethrow_exception(failure);
  }
}

asio::awaitable<void> DistributorModel::acknowledgeAccountControl(std::string accountID, std::string controlID,
                                                                  std::string result, std::string statusText) {
  if (!connected.get() || !client_) throw DistributorWireError::unavailable();
  JSONObject data;
  data["control_id"] = std::move(controlID);
  data["account_id"] = std::move(accountID);
  data["result"] = std::move(result);
  data["text"] = std::move(statusText);
  auto client = client_;
  co_await client->send("account_control_ack", std::nullopt, std::move(data));
}

JSONObject DistributorModel::statusPayload(bool isRunning, bool attention, const std::string& statusText) {
  JSONObject data;
  data["state"] = !isRunning ? "stopped" : attention ? "needs_attention" : "running";
  data["running"] = isRunning;
  data["attention"] = attention;
  data["text"] = statusText;
  return data;
}

asio::awaitable<void> DistributorModel::reportExecutionStatus(std::string statusText, bool needsAttention) {
  const auto life = tasks_.token();
  lastAttention_ = needsAttention;
  if (!client_ || !connected.get()) co_return;
  const bool isRunning = running.get();
  auto payload = statusPayload(isRunning, needsAttention, statusText);
  const std::string key = *payload["state"].string() + "|" + (isRunning ? "true" : "false") + "|" +
                          (needsAttention ? "true" : "false") + "|" + statusText;
  if (key == executionStatus_) co_return;
  auto client = client_;
  bool sent = true;
  try {
    co_await client->send("status", std::nullopt, std::move(payload));
  } catch (...) {
    sent = false;
  }
  if (!life) co_return;
  executionStatus_ = sent ? key : std::string();
  if (running.get() && !statusText.empty()) progress = statusText;
}

// ---------------------------------------------------------------------------------------------------
// Period tick and send gate
// ---------------------------------------------------------------------------------------------------

std::int64_t DistributorModel::sealLead() const {
  return clock->sealSeconds ? *clock->sealSeconds : configuration->sealSeconds;
}

bool DistributorModel::maySend(const std::string& period) const {
  if (!running.get() || !canStart()) return false;
  const DistributorClockState& state = clock.get();
  if (!state.period || *state.period != period) return false;
  if (state.marketPhase != "正常") return false;
  if (!state.openAt) return false;
  return now() < state.openAt->plus(-static_cast<double>(sealLead()));
}

asio::awaitable<void> DistributorModel::tick(kit::Uuid generation) {
  const auto life = tasks_.token();
  if (epoch_ != generation) co_return;
  co_await flushResults();
  if (!life) co_return;

  std::optional<DistributorClockState> read;
  try {
    if (options_.clockSource) {
      read = co_await options_.clockSource();
    } else {
      read = co_await drawClock_->snapshot();
    }
  } catch (...) {
    read.reset();
  }
  if (!life) co_return;
  if (read) {
    if (epoch_ != generation) co_return;
    clock = std::move(*read);
  } else {
    clock = DistributorClockState(std::nullopt, std::nullopt, "未校准", "开奖钟暂不可用", "等待开奖数据");
  }

  // With a plan hook the tick only flushes receipts and publishes the clock; the rest is the classic
  // path, dormant in assigned-plan mode.
  if (externalPlanHandler) co_return;
  if (!running.get()) co_return;
  const auto period = clock->period;
  const auto openAt = clock->openAt;
  if (!period || !openAt) co_return;
  const std::string P = *period;
  const kit::Instant T = *openAt;
  const std::string next = nodeNextPeriod(P);
  const auto kept = [&](const std::string& key) { return key == P || key == next; };

  std::erase_if(reports_, [&](const auto& entry) { return !kept(entry.first); });
  std::erase_if(requestedTargets_, [&](const auto& key) { return !kept(key); });
  std::erase_if(failedTargets_, [&](const auto& entry) { return !kept(entry.first); });
  for (auto it = plans_.begin(); it != plans_.end();) {
    if (it->first != P) {
      try {
        journal_->skip(it->second.second, "期号已变化，本期未发送");
      } catch (...) {
      }
      it = plans_.erase(it);
    } else {
      ++it;
    }
  }

  const auto sealTime = [&] { return T.plus(-static_cast<double>(sealLead())); };
  if (configuration->preparation == "seal_prepare" && clock->marketPhase == "正常" && now() >= sealTime() &&
      nodeInteger(P)) {
    co_await requestQuota(P, next, DistributorQuotaRequest::kSealPrepare, generation);
    if (!life) co_return;
  }

  const auto entry = plans_.find(P);
  if (entry == plans_.end()) co_return;
  const HubMessage plan = entry->second.first;
  const std::string cycleID = entry->second.second;
  if (!maySend(P)) {
    if (clock->marketPhase == "正常" && now() < sealTime()) co_return;
    try {
      journal_->skip(cycleID, "已封盘或停盘，未发送");
    } catch (...) {
    }
    plans_.erase(P);
    refresh();
    co_return;
  }
  if (const auto report = reports_.find(P); report != reports_.end()) {
    co_await allocateAndSend(plan, cycleID, report->second, generation);
    co_return;
  }
  if (configuration->preparation != "new_period" || now() >= T.plus(-200.0)) {
    co_await requestQuota(P, P, DistributorQuotaRequest::kNewPeriod, generation);
    co_return;
  }
  progress = std::string("等待新期准备");
}

// ---------------------------------------------------------------------------------------------------
// Quota requests and allocation send: the classic path, dormant in assigned-plan mode and whenever a
// plan hook is installed (the tick never reaches it then).
// ---------------------------------------------------------------------------------------------------

asio::awaitable<void> DistributorModel::requestQuota(std::string source, std::string target, std::string purpose,
                                                     kit::Uuid generation) {
  const auto life = tasks_.token();
  if (epoch_ != generation || !running.get() || !canStart() || requestedTargets_.count(target) != 0 || !client_) {
    co_return;
  }
  std::optional<std::string> schedulerNode;
  const auto& peers = roster.get();
  if (localExecution) {
    if (std::any_of(peers.begin(), peers.end(), [&](const hub::HubPeer& p) {
          return p.role == "scheduler" && p.node == localExecution->node;
        })) {
      schedulerNode = localExecution->node;
    }
  } else {
    const auto peer = std::find_if(peers.begin(), peers.end(), [](const hub::HubPeer& p) { return p.role == "scheduler"; });
    if (peer != peers.end()) schedulerNode = peer->node;
  }
  if (!schedulerNode) co_return;

  std::optional<DistributorQuotaRequest> request;
  try {
    request.emplace(kit::Uuid::random().upperString(), source, target, purpose, now(),
                    DistributorQuotaRequest::kDefaultDeadlineMilliseconds);
  } catch (...) {
    failQuota(target, "额度请求未发送，本期不补发");
    co_return;
  }
  const std::string id = request->id();
  requestedTargets_.insert(target);
  pending_.insert_or_assign(id, Pending{*request, *schedulerNode, generation});
  progress = purpose == DistributorQuotaRequest::kSealPrepare ? "为 " + target + " 期预取额度"
                                                              : "读取 " + target + " 期额度";
  timeouts_.insert_or_assign(
      id, kit::Task::start(options_.executor,
                           timeoutBody(tasks_.ref(this), id, generation, request->deadlineMilliseconds()),
                           "distributor.quotaTimeout"));

  bool failed = false;
  if (localExecution) {
    auto message = request->message();
    message.group = configuration->group;
    message.role = "distributor";
    message.node = configuration->node;
    auto quota = localExecution->quota;
    std::optional<HubMessage> answer;
    try {
      answer = co_await quota(std::move(message));
    } catch (...) {
      failed = true;
    }
    if (!life) co_return;
    if (answer) {
      co_await receive(std::move(*answer), generation);
      if (!life) co_return;
    }
  } else {
    auto client = client_;
    try {
      co_await client->send(request->message());
    } catch (...) {
      failed = true;
    }
    if (!life) co_return;
  }
  if (failed) failQuota(target, "额度请求未发送，本期不补发");
}

asio::awaitable<void> DistributorModel::timeoutBody(Self self, std::string requestID, kit::Uuid generation,
                                                    std::int64_t milliseconds) {
  if (!self) co_return;
  kit::Clock* clock = self->clock_;
  co_await clock->sleepFor(std::chrono::milliseconds(milliseconds));
  if (!self) co_return;
  self->expire(requestID, generation);
}

void DistributorModel::expire(const std::string& requestID, const kit::Uuid& generation) {
  if (generation != epoch_) return;
  const auto found = pending_.find(requestID);
  if (found == pending_.end()) return;
  const std::string target = found->second.request.targetPeriod();
  pending_.erase(found);
  // The task that called this ends right after it: letting it go changes nothing.
  if (auto timeout = timeouts_.find(requestID); timeout != timeouts_.end()) {
    timeouts_.erase(timeout);
  }
  failQuota(target, "额度读取超过 5 秒，本期排除");
}

void DistributorModel::failQuota(const std::string& target, const std::string& note) {
  failedTargets_[target] = note;
  if (const auto plan = plans_.find(target); plan != plans_.end()) {
    const std::string cycleID = plan->second.second;
    plans_.erase(plan);
    try {
      journal_->skip(cycleID, note);
    } catch (...) {
    }
  }
  progress = note;
  refresh();
}

asio::awaitable<void> DistributorModel::allocateAndSend(HubMessage plan, std::string cycleID, Report report,
                                                        kit::Uuid generation) {
  const auto life = tasks_.token();
  if (epoch_ != generation || !plan.period || !maySend(*plan.period) || !client_) co_return;
  if (!sending_.insert(cycleID).second) co_return;
  const std::string period = *plan.period;
  plans_.erase(period);
  reports_.erase(period);

  std::exception_ptr failure;
  try {
    // The scheduler end must still be the one that answered.
    const std::string& schedulerNode = report.pending.schedulerNode;
    const bool local = localExecution && localExecution->node == schedulerNode;
    const auto& peers = roster.get();
    if (!local && std::none_of(peers.begin(), peers.end(), [&](const hub::HubPeer& p) {
          return p.role == "scheduler" && p.node == schedulerNode;
        })) {
      throw DistributorWireError::wrongSource();
    }
    if (!plan.node) throw DistributorWireError::wrongSource();
    const auto options = configuration->allocationOptions();
    const auto result = DistributorWireAllocation::allocate(
        plan, report.message, configuration->group, period, *plan.node, schedulerNode, cycleID,
        report.pending.request, report.receivedAt, now(), options);
    std::vector<std::string> unallocated;
    for (const auto& outcome : result.output.outcomes) {
      if (const auto* failed = std::get_if<distribution::DistributionAllocationFailure>(&outcome)) {
        unallocated.push_back(failed->cellStableKey + "：" + std::string(distribution::toString(failed->reason)));
      }
    }
    const auto join = [](const std::vector<std::string>& parts) {
      std::string out;
      for (const auto& part : parts) out += (out.empty() ? "" : "；") + part;
      return out;
    };
    const auto* commands = nodeArray(result.message.data, "commands");
    if (!commands || commands->empty()) {
      journal_->skip(cycleID, unallocated.empty() ? std::string("本期没有可发送的命令") : join(unallocated));
      progress = std::string("本期未分配");
    } else {
      std::map<std::string, std::string> names;
      if (const auto* accounts = nodeArray(report.message.data, "accounts")) {
        for (const auto& account : *accounts) {
          const auto id = account["account_id"];
          const auto name = account["name"];
          if (id && name && id->string() && name->string()) names[*id->string()] = *name->string();
        }
      }
      journal_->freeze(cycleID, result.message, std::move(names));
      if (epoch_ != generation || !maySend(period)) {
        journal_->skip(cycleID, "冻结后期号或连线已变化，未发送");
      } else {
        // The send boundary is on disk before anything leaves the node; nothing is ever resent.
        HubMessage frozen = journal_->markSending(cycleID);
        bool delivered = true;
        try {
          if (localExecution) {
            frozen.group = configuration->group;
            frozen.role = "distributor";
            frozen.node = configuration->node;
            auto submit = localExecution->submit;
            co_await submit(std::move(frozen));
          } else {
            auto client = client_;
            if (!client) throw DistributorWireError::unavailable();
            co_await client->send(std::move(frozen));
          }
        } catch (...) {
          delivered = false;
        }
        if (!life) co_return;
        if (delivered) {
          try {
            journal_->finishSending(cycleID, true);
            progress = period + " 期已发送，等待回执";
          } catch (...) {
            delivered = false;
          }
        }
        if (!delivered) {
          journal_->finishSending(cycleID, false);
          progress = std::string("发送结果不明，请查看回执");
        }
        if (!unallocated.empty()) notice = "部分玩法未分配：" + join(unallocated);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!life) co_return;
  if (failure) {
    try {
      journal_->skip(cycleID, nodeDescribe(failure));
    } catch (...) {
    }
    notice = nodeDescribe(failure);
  }
  sending_.erase(cycleID);
  refresh();
}

}  // namespace orv::distributor
