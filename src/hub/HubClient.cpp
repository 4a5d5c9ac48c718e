#include "hub/HubClient.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "kit/AsyncNotifier.h"
#include "kit/TaskSet.h"

namespace orv::hub {

namespace {

constexpr double kTcpConnectTimeout = 3.0;

std::mutex& eventLogMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(const std::string&)>& eventLogSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

void writeEventLog(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(eventLogMutex());
    sink = eventLogSink();
  }
  if (sink) sink(line);
}

// One write, shared by the writer and whoever waits for it: the write is never cancelled (that would
// break the stream), only no longer waited for after the time-out.
struct WriteOnce {
  bool done = false;
  std::exception_ptr error;
  kit::AsyncNotifier changed;
};

asio::awaitable<void> runWrite(std::shared_ptr<HubLink> link, std::string line, std::shared_ptr<WriteOnce> once) {
  try {
    co_await link->writeLine(std::move(line));
  } catch (...) {
    once->error = std::current_exception();
  }
  once->done = true;
  once->changed.notifyAll();
}

asio::awaitable<void> waitForWrite(std::shared_ptr<WriteOnce> once) {
  for (;;) {
    auto seen = once->changed.generation();
    if (once->done) co_return;
    co_await once->changed.waitChange(seen);
  }
}

// Hands `line` to the link at once (so lines go out in the order their writes began) and waits for
// it at most `timeout` seconds. Runs on the client's strand.
asio::awaitable<void> writeLineWithin(kit::Clock& clock, double timeout, std::shared_ptr<HubLink> link,
                                      std::string line) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  auto once = std::make_shared<WriteOnce>();
  asio::co_spawn(executor, runWrite(std::move(link), std::move(line), once), asio::detached);
  auto outcome = co_await (waitForWrite(once) || clock.sleepFor(kit::durationFromSeconds(timeout)));
  if (outcome.index() == 1) throw HubClientError(HubClientErrorCode::timeout);
  if (once->error) std::rethrow_exception(once->error);
}

std::string encodeLine(const HubMessage& message) {
  try {
    return message.toLine();
  } catch (const HubDecodingError&) {
    throw HubClientError(HubClientErrorCode::encodingFailed);
  }
}

std::optional<JSONValue> dataValue(const HubMessage& message, std::string_view key) {
  auto found = message.data.find(key);
  if (found == message.data.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> dataText(const HubMessage& message, std::string_view key) {
  auto value = dataValue(message, key);
  return value ? value->string() : std::nullopt;
}

std::optional<std::int64_t> dataInteger(const HubMessage& message, std::string_view key) {
  auto value = dataValue(message, key);
  return value ? value->integer() : std::nullopt;
}

bool isUnsequencedType(std::string_view type) {
  static constexpr std::string_view kTypes[] = {"password_changed", "account_control", "accounts_ack",
                                                "plan_receipt_ack", "plan_ack",        "plan_skip_ack",
                                                "cards_ack"};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

std::string formatSeconds(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
  return buffer;
}

}  // namespace

struct HubClient::UsersWaiter {
  bool done = false;
  std::vector<std::string> names;
  std::optional<HubClientErrorCode> error;
  kit::AsyncNotifier changed;
  void finish(std::vector<std::string> result) {
    if (done) return;
    done = true;
    names = std::move(result);
    changed.notifyAll();
  }
  void fail(HubClientErrorCode code) {
    if (done) return;
    done = true;
    error = code;
    changed.notifyAll();
  }
};

void HubClient::setEventLog(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(eventLogMutex());
  eventLogSink() = std::move(sink);
}

std::shared_ptr<HubClient> HubClient::create(asio::any_io_executor executor, HubClientConfiguration configuration,
                                             std::int64_t lastID, Environment environment) {
  std::shared_ptr<HubClient> client(
      new HubClient(std::move(executor), std::move(configuration), lastID, std::move(environment)));
  client->notificationTask_ =
      kit::Task::start(client->executor_, drainNotifications(client->notifications_), "hub.notifications");
  return client;
}

HubClient::HubClient(asio::any_io_executor executor, HubClientConfiguration configuration, std::int64_t lastID,
                     Environment environment)
    : kit::Actor(executor),
      configuration_(std::move(configuration)),
      clock_(environment.clock ? *environment.clock : kit::SystemClock::instance()),
      linkFactory_(environment.linkFactory ? std::move(environment.linkFactory) : socketLinkFactory()),
      pathMonitor_(std::move(environment.pathMonitor)),
      executor_(std::move(executor)),
      lastID_(lastID),
      backoff_(configuration_.reconnectMin),
      lastPong_(clock_.monotonicNow()),
      lastHeard_(lastPong_),
      notifications_(std::make_shared<kit::Channel<Notification>>()) {
  if (!configuration_.servers.empty()) {
    servers_ = configuration_.servers;
    pinnedCertificate_ = configuration_.certificateDER;
  } else if (auto directory = HubServerDirectory::shared(); directory && !directory->servers.empty()) {
    servers_ = directory->orderedServers();
    pinnedCertificate_ = directory->certificateData();
  } else {
    servers_ = {HubServerAddress{std::nullopt, configuration_.host, configuration_.port, std::nullopt}};
    pinnedCertificate_ = configuration_.certificateDER;
  }
}

HubClient::~HubClient() {
  // Pending reads and writes of the link end now; their coroutines find the client gone.
  if (connection_) connection_->close();
  notifications_->close();
}

// ---- Owner operations ------------------------------------------------------------------------

asio::awaitable<void> HubClient::setHandlers(MessageHandler onMessage, RosterHandler onRoster, StateHandler onState,
                                             DisconnectHandler onDisconnect, ReplacedHandler onReplaced) {
  return kit::holding(shared_from_this(),
                      onStrand(doSetHandlers(std::move(onMessage), std::move(onRoster), std::move(onState),
                                             std::move(onDisconnect), std::move(onReplaced))));
}

asio::awaitable<void> HubClient::doSetHandlers(MessageHandler onMessage, RosterHandler onRoster, StateHandler onState,
                                               DisconnectHandler onDisconnect, ReplacedHandler onReplaced) {
  if (onMessage) onMessage_ = std::move(onMessage);
  if (onRoster) onRoster_ = std::move(onRoster);
  if (onState) onState_ = std::move(onState);
  if (onDisconnect) onDisconnect_ = std::move(onDisconnect);
  if (onReplaced) onReplaced_ = std::move(onReplaced);
  co_return;
}

asio::awaitable<void> HubClient::start() { return kit::holding(shared_from_this(), onStrand(doStart())); }

asio::awaitable<void> HubClient::doStart() {
  if (running_) co_return;
  running_ = true;
  replacement_.reset();
  backoff_ = configuration_.reconnectMin;
  open();
}

asio::awaitable<void> HubClient::stop() { return kit::holding(shared_from_this(), onStrand(doStop())); }

asio::awaitable<void> HubClient::doStop() {
  running_ = false;
  reconnectTask_.cancel();
  reconnectTask_ = kit::Task();
  tearDown(HubDisconnectCause::stopped, "已停止");
  co_return;
}

asio::awaitable<void> HubClient::send(std::string type, std::optional<std::string> period, JSONObject data) {
  return send(HubMessage(std::move(type), std::move(period), std::move(data)));
}

asio::awaitable<void> HubClient::send(HubMessage message) {
  return kit::holding(shared_from_this(), onStrand(doSend(std::move(message))));
}

asio::awaitable<void> HubClient::doSend(HubMessage message) {
  if (state_.kind != HubConnectionState::Kind::connected || !connection_) {
    throw HubClientError(HubClientErrorCode::notConnected);
  }
  co_await write(std::move(message), connection_);
}

asio::awaitable<std::vector<std::string>> HubClient::listUsers(double timeout) {
  return kit::holding(shared_from_this(), onStrand(doListUsers(timeout)));
}

asio::awaitable<std::vector<std::string>> HubClient::doListUsers(double timeout) {
  if (state_.kind != HubConnectionState::Kind::connected || !connection_) {
    throw HubClientError(HubClientErrorCode::notConnected);
  }
  co_await write(HubMessage("users"), connection_);
  auto waiter = std::make_shared<UsersWaiter>();
  usersWaiters_.push_back(waiter);
  kit::Task timer = kit::Task::start(strand(), usersTimerBody(weak_from_this(), &clock_, timeout), "hub.users");
  for (;;) {
    auto seen = waiter->changed.generation();
    if (waiter->done) break;
    co_await waiter->changed.waitChange(seen);
  }
  timer.cancel();
  if (waiter->error) throw HubClientError(*waiter->error);
  co_return waiter->names;
}

void HubClient::timeoutUsersWaiters() {
  auto waiters = std::move(usersWaiters_);
  usersWaiters_.clear();
  for (auto& waiter : waiters) waiter->fail(HubClientErrorCode::timeout);
}

asio::awaitable<HubClient::Snapshot> HubClient::snapshot() {
  return kit::holding(shared_from_this(), onStrand(doSnapshot()));
}

asio::awaitable<HubClient::Snapshot> HubClient::doSnapshot() {
  Snapshot out;
  out.lastID = lastID_;
  out.state = state_;
  out.roster = roster_;
  out.servers = servers_;
  out.currentServer = currentServer_;
  out.connectedServerID = connectedServerID_;
  out.serverIndex = serverIndex_;
  out.replacement = replacement_;
  out.lastDisconnect = lastDisconnect_;
  out.health = health_;
  out.running = running_;
  out.backoff = backoff_;
  co_return out;
}

asio::awaitable<void> HubClient::setLastID(std::int64_t lastID) {
  return kit::holding(shared_from_this(), onStrand(doSetLastID(lastID)));
}

asio::awaitable<void> HubClient::doSetLastID(std::int64_t lastID) {
  lastID_ = lastID;
  co_return;
}

// ---- Connection and handshake ----------------------------------------------------------------

void HubClient::open() {
  if (!running_) return;
  const std::int64_t gen = ++generation_;
  setState(HubConnectionState::connecting());
  const std::size_t count = servers_.size();
  const HubServerAddress server =
      forcedPrimary_ ? *forcedPrimary_
                     : servers_[static_cast<std::size_t>(((serverIndex_ % static_cast<std::int64_t>(count)) +
                                                          static_cast<std::int64_t>(count)) %
                                                         static_cast<std::int64_t>(count))];
  currentServer_ = server;

  HubLinkTarget target;
  target.host = server.host;
  target.port = server.port;
  target.pinnedCertificate = pinnedCertificate_;
  std::weak_ptr<HubClient> weak = weak_from_this();
  connection_ = linkFactory_(strand(), target, [weak, gen](std::size_t) {
    if (auto self = weak.lock()) self->bytesArrived(gen);
  });

  handshakeTask_ = kit::Task::start(
      strand(),
      timerBody(weak, &clock_, configuration_.handshakeTimeout, [gen](HubClient& self) { self.handshakeExpired(gen); }),
      "hub.handshake");

  // The TCP connect (with TLS) has its own limit of 3 s, on the client's clock like every other wait.
  connectDeadline_ = kit::Task::start(
      strand(), timerBody(weak, &clock_, kTcpConnectTimeout, [gen](HubClient& self) { self.connectExpired(gen); }),
      "hub.connect");

  // A token and a password never travel in the clear beyond this machine: without a pinned
  // certificate only a loopback host is dialled.
  if (!pinnedCertificate_ && !isLoopbackHost(server.host)) {
    asio::post(strand(), [weak, gen] {
      if (auto self = weak.lock()) {
        self->connectFailed(gen, HubLinkError(HubLinkErrorKind::tls, "没有固定证书，不能以明文连接非本机地址"));
      }
    });
    return;
  }
  asio::co_spawn(strand(), connectBody(weak, connection_, gen), asio::detached);
}

asio::awaitable<void> HubClient::connectBody(std::weak_ptr<HubClient> weak, std::shared_ptr<HubLink> link,
                                             std::int64_t gen) {
  std::optional<HubLinkError> failure;
  try {
    co_await link->connect();
  } catch (const HubLinkError& error) {
    failure = error;
  } catch (const std::exception& error) {
    failure = HubLinkError(HubLinkErrorKind::connectFailed, error.what());
  }
  auto self = weak.lock();
  if (!self) co_return;
  if (failure) {
    self->connectFailed(gen, *failure);
    co_return;
  }
  co_await self->connectionReady(gen);
}

void HubClient::connectExpired(std::int64_t gen) {
  if (gen != generation_ || connectedGeneration_ == gen || !connection_) return;
  connectFailed(gen, HubLinkError(HubLinkErrorKind::connectFailed, "连接超时"));
}

void HubClient::connectFailed(std::int64_t gen, const HubLinkError& error) {
  if (gen != generation_ || !connection_) return;
  connectedGeneration_ = gen;
  connectDeadline_.cancel();
  switch (error.kind()) {
    case HubLinkErrorKind::networkDown:
      tearDown(HubDisconnectCause::waitingForNetwork, "等待网络：" + error.description());
      scheduleReconnect(std::nullopt);
      return;
    case HubLinkErrorKind::closed:
      // Closed by this end: cancelled while running.
      if (!running_) return;
      tearDown(HubDisconnectCause::peerClosed, "连接断开");
      scheduleReconnect(std::nullopt);
      return;
    default:
      tearDown(error.kind() == HubLinkErrorKind::tls ? HubDisconnectCause::tlsFailure
                                                     : HubDisconnectCause::connectFailed,
               "连接失败：" + error.description());
      advanceServer();
      scheduleReconnect(std::nullopt);
      return;
  }
}

asio::awaitable<void> HubClient::connectionReady(std::int64_t gen) {
  if (gen != generation_ || !connection_) co_return;
  connectedGeneration_ = gen;
  connectDeadline_.cancel();
  auto link = connection_;
  lastPong_ = clock_.monotonicNow();
  lastHeard_ = lastPong_;
  if (pathMonitor_) {
    std::weak_ptr<HubClient> weak = weak_from_this();
    auto strandCopy = strand();
    pathWatch_ = pathMonitor_->watch(link->localAndRemoteAddress(), [weak, gen, strandCopy](HubPathMonitor::Event event) {
      asio::post(strandCopy, [weak, gen, event] {
        if (auto self = weak.lock()) {
          self->pathLost(gen, event == HubPathMonitor::Event::notViable ? "网络线路不可用" : "网络换了更好的线路");
        }
      });
    });
  }
  const bool registering = configuration_.registerBeforeHello;
  HubMessage first = registering ? HubMessage("register", std::nullopt,
                                              JSONObject{{"username", configuration_.group},
                                                         {"password", configuration_.token}})
                                 : helloMessage();
  try {
    co_await write(std::move(first), link);
  } catch (const std::exception&) {
    // A link that another event has already ended (and perhaps replaced) is left to that event.
    if (gen != generation_) co_return;
    tearDown(HubDisconnectCause::writeFailed, registering ? "发送 register 失败" : "发送 hello 失败");
    scheduleReconnect(std::nullopt);
    co_return;
  }
  if (gen != generation_) co_return;
  asio::co_spawn(strand(), receiveBody(weak_from_this(), link, gen), asio::detached);
}

HubMessage HubClient::helloMessage() const {
  return HubMessage("hello", std::nullopt,
                    JSONObject{{"group", configuration_.group},
                               {"role", std::string(toString(configuration_.role))},
                               {"node", configuration_.node},
                               {"token", configuration_.token},
                               {"since", JSONValue::number(static_cast<double>(lastID_))},
                               {"instance_id", configuration_.instanceID}});
}

asio::awaitable<void> HubClient::write(HubMessage message, std::shared_ptr<HubLink> link) {
  std::string line = encodeLine(message);
  co_await writeLineWithin(clock_, configuration_.writeTimeout, std::move(link), std::move(line));
}

void HubClient::pathLost(std::int64_t gen, std::string reason) {
  if (!running_ || gen != generation_ || !connection_) return;
  tearDown(HubDisconnectCause::networkChanged, std::move(reason));
  scheduleReconnect(0.5);
}

void HubClient::handshakeExpired(std::int64_t gen) {
  if (!running_ || gen != generation_) return;
  if (state_.kind == HubConnectionState::Kind::connected) return;
  tearDown(HubDisconnectCause::handshakeTimeout, "连接握手超时");
  advanceServer();
  scheduleReconnect(std::nullopt);
}

// ---- Reception -------------------------------------------------------------------------------

asio::awaitable<void> HubClient::receiveBody(std::weak_ptr<HubClient> weak, std::shared_ptr<HubLink> link,
                                             std::int64_t gen) {
  for (;;) {
    std::string line;
    std::optional<HubLinkError> failure;
    try {
      line = co_await link->readLine();
    } catch (const HubLinkError& error) {
      failure = error;
    } catch (const std::exception& error) {
      failure = HubLinkError(HubLinkErrorKind::receive, error.what());
    }
    auto self = weak.lock();
    if (!self) co_return;
    if (failure) {
      self->streamEnded(gen, *failure);
      co_return;
    }
    if (!co_await self->handleLine(gen, std::move(line))) co_return;
  }
}

void HubClient::bytesArrived(std::int64_t gen) {
  if (gen != generation_) return;
  markHeard();
}

void HubClient::markHeard() {
  lastHeard_ = clock_.monotonicNow();
  health_.lastHeardAt = clock_.now();
}

void HubClient::streamEnded(std::int64_t gen, const HubLinkError& error) {
  if (gen != generation_) return;
  const bool wasUp = state_.kind == HubConnectionState::Kind::connected;
  switch (error.kind()) {
    case HubLinkErrorKind::closed:
      return;  // closed by this end; the teardown that closed it has done the rest
    case HubLinkErrorKind::closedByPeer:
      tearDown(HubDisconnectCause::peerClosed, "对方关闭连接");
      break;
    case HubLinkErrorKind::tls:
      tearDown(HubDisconnectCause::tlsFailure, "收数据出错：" + error.description());
      break;
    default:
      tearDown(HubDisconnectCause::receiveError, "收数据出错：" + error.description());
      break;
  }
  if (!wasUp) advanceServer();
  scheduleReconnect(std::nullopt);
}

asio::awaitable<bool> HubClient::handleLine(std::int64_t gen, std::string line) {
  if (gen != generation_) co_return false;
  if (!busySince_) busySince_ = clock_.monotonicNow();
  if (!line.empty()) {
    std::optional<HubMessage> decoded;
    try {
      decoded = HubMessage::fromLine(line);
    } catch (const HubDecodingError&) {
      // A line that is not an envelope is skipped without a word.
    }
    if (decoded) {
      HubMessage message = std::move(*decoded);
      const std::string& type = message.type;
      if (type == "welcome") {
        co_await handleWelcome(std::move(message));
      } else if (type == "redirect") {
        handleRedirect(message);
      } else if (type == "roster") {
        roster_ = peersFrom(dataValue(message, "online"));
        if (onRoster_) {
          auto handler = onRoster_;
          co_await handler(roster_);
        }
      } else if (type == "pong") {
        handlePong(message);
      } else if (type == "registered") {
        co_await handleRegistered(message);
      } else if (type == "replaced") {
        co_await handleReplaced(std::move(message));
      } else if (isUnsequencedType(type)) {
        if (onMessage_) {
          auto handler = onMessage_;
          co_await handler(std::move(message));
        }
      } else if (type == "users") {
        std::vector<std::string> names;
        if (auto list = dataValue(message, "names"); list && list->array()) {
          for (const auto& element : *list->array()) {
            if (auto name = element.string()) names.push_back(std::move(*name));
          }
        }
        auto waiters = std::move(usersWaiters_);
        usersWaiters_.clear();
        for (auto& waiter : waiters) waiter->finish(names);
      } else if (type == "error") {
        handleError(message);
      } else if (type == "hello" || type == "ping" || type == "register") {
        // Not for a client; a ping from the hub is not answered.
      } else if (message.id && *message.id > lastID_) {
        lastID_ = *message.id;
        if (onMessage_) {
          auto handler = onMessage_;
          co_await handler(std::move(message));
        }
      }
    }
  }
  if (gen != generation_) co_return false;
  busySince_.reset();
  markHeard();
  co_return true;
}

asio::awaitable<void> HubClient::handleWelcome(HubMessage message) {
  handshakeTask_.cancel();
  handshakeTask_ = kit::Task();
  backoff_ = configuration_.reconnectMin;
  lastPong_ = clock_.monotonicNow();
  lastHeard_ = lastPong_;
  roster_ = peersFrom(dataValue(message, "roster"));
  connectedServerID_ = dataText(message, "server");
  if (auto last = dataInteger(message, "last_id"); last && *last < lastID_) lastID_ = *last;
  if (everConnected_) health_.reconnects += 1;
  everConnected_ = true;
  health_.server = connectedServerID_;
  health_.lastHeardAt = clock_.now();
  forcedPrimary_.reset();
  adoptServers(parseServerList(dataValue(message, "servers")));
  serverIndex_ = 0;
  if (currentServer_) {
    for (std::size_t i = 0; i < servers_.size(); ++i) {
      if (servers_[i].host == currentServer_->host && servers_[i].port == currentServer_->port) {
        serverIndex_ = static_cast<std::int64_t>(i);
        break;
      }
    }
  }
  setState(HubConnectionState::connected());
  startHeartbeat();
  if (onRoster_) {
    auto handler = onRoster_;
    co_await handler(roster_);
  }
}

void HubClient::adoptServers(std::vector<HubServerAddress> servers) {
  if (servers.empty() || servers == servers_) return;
  servers_ = servers;
  HubServerDirectory::persistServers(servers);
  if (configuration_.onServersUpdated) configuration_.onServersUpdated(servers);
}

void HubClient::handlePong(const HubMessage& message) {
  lastPong_ = clock_.monotonicNow();
  lastHeard_ = lastPong_;
  health_.lastHeardAt = clock_.now();
  if (pingSentAt_) {
    double seconds = kit::toSeconds(lastPong_ - *pingSentAt_);
    health_.rttMs = static_cast<std::int64_t>(std::trunc(seconds * 1000.0));
  }
  if (auto schedulers = dataInteger(message, "schedulers")) {
    health_.peersAlive = schedulers;
  } else if (auto strategies = dataInteger(message, "strategies")) {
    health_.peersAlive = strategies;
  }
  if (auto server = dataText(message, "server")) health_.server = server;
  health_.readiness = HubReadiness::from(dataValue(message, "ready"));
}

asio::awaitable<void> HubClient::handleRegistered(const HubMessage& message) {
  auto ok = dataValue(message, "ok");
  if (!ok || ok->boolean() != true || !connection_) co_return;
  const std::int64_t gen = generation_;
  try {
    co_await write(helloMessage(), connection_);
  } catch (const std::exception&) {
    if (gen != generation_) co_return;
    tearDown(HubDisconnectCause::writeFailed, "发送 hello 失败");
    scheduleReconnect(std::nullopt);
  }
}

void HubClient::handleError(const HubMessage& message) {
  std::string text = dataText(message, "message").value_or(dataText(message, "code").value_or("中转站拒绝"));
  tearDown(HubDisconnectCause::rejected, "中转站拒绝：" + text);
  std::string code = dataText(message, "code").value_or("");
  if (code == "bad_token" || code == "unknown_group" || code == "bad_role") {
    scheduleReconnect(60.0);
  } else {
    scheduleReconnect(std::nullopt);
  }
}

void HubClient::handleRedirect(const HubMessage& message) {
  HubRedirect redirect(message.data);
  adoptServers(redirect.servers);
  if (redirect.primary) {
    forcedPrimary_ = redirect.primary;
    tearDown(HubDisconnectCause::redirected, "转主 → " + redirect.primary->text());
    scheduleReconnect(0.3);
  } else {
    forcedPrimary_.reset();
    advanceServer();
    tearDown(HubDisconnectCause::electing, "服务器选主中");
    scheduleReconnect(1.0);
  }
}

asio::awaitable<void> HubClient::handleReplaced(HubMessage message) {
  if (message.id && *message.id > lastID_) lastID_ = *message.id;
  std::string reason = dataText(message, "reason").value_or("");
  if (auto value = dataValue(message, "reason"); !value || value->kind() != JSONValue::Kind::string) reason.clear();
  if (onMessage_) {
    auto handler = onMessage_;
    co_await handler(std::move(message));
  }
  if (reason.empty()) reason = std::string(HubReplacement::defaultReason);
  HubReplacement replacement{reason, clock_.now()};
  replacement_ = replacement;
  running_ = false;
  reconnectTask_.cancel();
  reconnectTask_ = kit::Task();
  tearDown(HubDisconnectCause::replaced, "被顶替：" + reason);
  if (onReplaced_) {
    auto handler = onReplaced_;
    enqueueNotification([handler, replacement]() { return handler(replacement); });
  }
}

// ---- Heartbeat -------------------------------------------------------------------------------

void HubClient::startHeartbeat() {
  const double tick = std::max(0.1, std::min(configuration_.pingInterval, configuration_.pongTimeout) / 2.0);
  heartbeat_ = kit::Task::start(strand(), heartbeatBody(weak_from_this(), &clock_, tick), "hub.heartbeat");
}

asio::awaitable<void> HubClient::heartbeatBody(std::weak_ptr<HubClient> weak, kit::Clock* clock, double tick) {
  const auto period = kit::durationFromSeconds(tick);
  for (;;) {
    co_await clock->sleepFor(period);
    auto self = weak.lock();
    if (!self) co_return;
    self->heartbeatTick();
  }
}

void HubClient::heartbeatTick() {
  if (state_.kind != HubConnectionState::Kind::connected || !connection_) return;
  const TimePoint now = clock_.monotonicNow();
  const bool busy = busySince_ && kit::toSeconds(now - *busySince_) < maxBusyGrace;
  const double silence = kit::toSeconds(now - lastHeard_);
  if (!busy && silence > configuration_.pongTimeout) {
    tearDown(HubDisconnectCause::heartbeatTimeout, "心跳超时（" + formatSeconds(silence) + " 秒没收到数据）");
    scheduleReconnect(0.05);
    return;
  }
  if (lastPingAt_ && kit::toSeconds(now - *lastPingAt_) < configuration_.pingInterval - 0.05) return;
  lastPingAt_ = clock_.monotonicNow();
  if (!pingSentAt_ || *pingSentAt_ <= lastPong_) pingSentAt_ = lastPingAt_;
  JSONObject data;
  if (health_.rttMs) data.emplace("rtt_ms", JSONValue::number(static_cast<double>(*health_.rttMs)));
  std::string line;
  try {
    line = encodeLine(HubMessage("ping", std::nullopt, std::move(data)));
  } catch (const HubClientError&) {
    return;
  }
  asio::co_spawn(strand(), pingBody(weak_from_this(), &clock_, configuration_.writeTimeout, connection_, std::move(line)),
                 asio::detached);
}

asio::awaitable<void> HubClient::pingBody(std::weak_ptr<HubClient> weak, kit::Clock* clock, double timeout,
                                          std::shared_ptr<HubLink> link, std::string line) {
  try {
    co_await writeLineWithin(*clock, timeout, link, std::move(line));
    co_return;
  } catch (const std::exception&) {
  }
  if (auto self = weak.lock()) self->heartbeatWriteFailed(link);
}

void HubClient::heartbeatWriteFailed(const std::shared_ptr<HubLink>& link) {
  if (state_.kind != HubConnectionState::Kind::connected || connection_ != link) return;
  tearDown(HubDisconnectCause::writeFailed, "心跳写入失败");
  scheduleReconnect(0.05);
}

// ---- Teardown and reconnect ------------------------------------------------------------------

void HubClient::tearDown(HubDisconnectCause cause, std::string reason) {
  if (connection_) reportDisconnect(cause, reason);
  busySince_.reset();
  health_.readiness.reset();
  heartbeat_.cancel();
  heartbeat_ = kit::Task();
  handshakeTask_.cancel();
  handshakeTask_ = kit::Task();
  connectDeadline_.cancel();
  pathWatch_.reset();
  if (connection_) {
    connection_->close();
    connection_.reset();
  }
  ++generation_;
  roster_.clear();
  auto waiters = std::move(usersWaiters_);
  usersWaiters_.clear();
  for (auto& waiter : waiters) waiter->fail(HubClientErrorCode::disconnected);
  setState(HubConnectionState::disconnected(std::move(reason)));
}

void HubClient::reportDisconnect(HubDisconnectCause cause, const std::string& detail) {
  std::optional<std::string> server = currentServer_ ? std::optional(currentServer_->text()) : std::nullopt;
  const bool wasConnected = state_.kind == HubConnectionState::Kind::connected;
  HubDisconnectEvent event{cause, detail, server, wasConnected, clock_.now()};
  lastDisconnect_ = event;
  const std::string key = std::string(toString(cause)) + "|" + server.value_or("");
  const TimePoint now = clock_.monotonicNow();
  if (wasConnected || key != lastLoggedKey_ || !lastLoggedAt_ || kit::toSeconds(now - *lastLoggedAt_) > 30.0) {
    lastLoggedKey_ = key;
    lastLoggedAt_ = now;
    writeEventLog(event.logLine());
  }
  if (cause == HubDisconnectCause::replaced) {
    writeEventLog("中转连接：同一用户已在另一台电脑登录，本端停止自动重连（" + detail + "）");
  }
  if (onDisconnect_) {
    auto handler = onDisconnect_;
    enqueueNotification([handler, event]() { return handler(event); });
  }
}

void HubClient::advanceServer() {
  forcedPrimary_.reset();
  if (servers_.size() <= 1) return;
  serverIndex_ = (serverIndex_ + 1) % static_cast<std::int64_t>(servers_.size());
  if (serverIndex_ != 0) backoff_ = configuration_.reconnectMin;
}

void HubClient::scheduleReconnect(std::optional<double> delay) {
  if (!running_ || reconnectTask_.isRunning()) return;
  const double wait = delay.value_or(backoff_);
  if (!delay) backoff_ = std::min(configuration_.reconnectMax, backoff_ * 2);
  reconnectTask_ = kit::Task::start(
      strand(), timerBody(weak_from_this(), &clock_, wait, [](HubClient& self) { self.reconnectNow(); }),
      "hub.reconnect");
}

void HubClient::reconnectNow() {
  reconnectTask_ = kit::Task();
  if (running_ && !connection_) open();
}

asio::awaitable<void> HubClient::timerBody(std::weak_ptr<HubClient> weak, kit::Clock* clock, double seconds,
                                           std::function<void(HubClient&)> action) {
  co_await clock->sleepFor(kit::durationFromSeconds(seconds));
  if (auto self = weak.lock()) action(*self);
}

asio::awaitable<void> HubClient::usersTimerBody(std::weak_ptr<HubClient> weak, kit::Clock* clock, double seconds) {
  co_await clock->sleepFor(kit::durationFromSeconds(seconds));
  if (auto self = weak.lock()) self->timeoutUsersWaiters();
}

void HubClient::enqueueNotification(Notification operation) { notifications_->trySend(std::move(operation)); }

asio::awaitable<void> HubClient::drainNotifications(std::shared_ptr<kit::Channel<Notification>> channel) {
  for (;;) {
    auto operation = co_await channel->receive();
    if (!operation) co_return;
    try {
      co_await (*operation)();
    } catch (const std::exception&) {
      // An owner's handler that fails does not stop the ones after it.
    }
  }
}

void HubClient::setState(HubConnectionState state) {
  if (state_ == state) return;
  state_ = state;
  if (onState_) {
    auto handler = onState_;
    enqueueNotification([handler, state]() { return handler(state); });
  }
}

}  // namespace orv::hub
