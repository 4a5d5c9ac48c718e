#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hub/HubClientConfiguration.h"
#include "hub/HubLink.h"
#include "hub/HubMessage.h"
#include "hub/HubTypes.h"
#include "kit/Actor.h"
#include "kit/Channel.h"
#include "kit/Clock.h"
#include "kit/Task.h"

namespace orv::hub {

// What a hub client needs of its surroundings. The clock (and the monitor) must outlive the client.
struct HubClientEnvironment {
  kit::Clock* clock = nullptr;                   // none: the system clock
  HubLinkFactory linkFactory;                    // none: sockets
  std::shared_ptr<HubPathMonitor> pathMonitor;  // none: no path events
};

// One end's connection to the relay hub: one link at a time, one JSON envelope per line, handshake,
// ordered hand-over of numbered messages, heartbeat, redirects and reconnects. An actor: every
// operation runs on its strand. Made by create() and held by a shared pointer; every timer and task
// holds it weakly, so a client that is let go (after stop()) leaves nothing running that touches it.
// A call in progress holds it until the call ends.
class HubClient : public kit::Actor, public std::enable_shared_from_this<HubClient> {
 public:
  using MessageHandler = std::function<asio::awaitable<void>(HubMessage)>;
  using RosterHandler = std::function<asio::awaitable<void>(std::vector<HubPeer>)>;
  using StateHandler = std::function<asio::awaitable<void>(HubConnectionState)>;
  using DisconnectHandler = std::function<asio::awaitable<void>(HubDisconnectEvent)>;
  using ReplacedHandler = std::function<asio::awaitable<void>(HubReplacement)>;

  using Environment = HubClientEnvironment;

  // The longest time a busy receive path holds off the silence check.
  static constexpr double maxBusyGrace = 30.0;

  static std::shared_ptr<HubClient> create(asio::any_io_executor executor, HubClientConfiguration configuration,
                                           std::int64_t lastID = 0, Environment environment = {});
  ~HubClient() override;

  // The process-wide sink of disconnect log lines; may be called from any thread.
  static void setEventLog(std::function<void(const std::string&)> sink);

  // A handler given replaces the installed one; an empty one leaves it as it is.
  asio::awaitable<void> setHandlers(MessageHandler onMessage, RosterHandler onRoster, StateHandler onState,
                                    DisconnectHandler onDisconnect, ReplacedHandler onReplaced);
  asio::awaitable<void> start();
  asio::awaitable<void> stop();

  asio::awaitable<void> send(std::string type, std::optional<std::string> period, JSONObject data);
  asio::awaitable<void> send(HubMessage message);
  asio::awaitable<std::vector<std::string>> listUsers(double timeout);

  struct Snapshot {
    std::int64_t lastID = 0;
    HubConnectionState state;
    std::vector<HubPeer> roster;
    std::vector<HubServerAddress> servers;
    std::optional<HubServerAddress> currentServer;
    std::optional<std::string> connectedServerID;
    std::int64_t serverIndex = 0;
    std::optional<HubReplacement> replacement;
    std::optional<HubDisconnectEvent> lastDisconnect;
    HubLinkHealth health;
    bool running = false;
    double backoff = 0;
    bool isConnected() const { return state.kind == HubConnectionState::Kind::connected; }
    bool isReplaced() const { return replacement.has_value(); }
  };
  asio::awaitable<Snapshot> snapshot();
  asio::awaitable<void> setLastID(std::int64_t lastID);
  const HubClientConfiguration& configuration() const { return configuration_; }

 private:
  HubClient(asio::any_io_executor executor, HubClientConfiguration configuration, std::int64_t lastID,
            Environment environment);
  using TimePoint = kit::Clock::TimePoint;
  using Notification = std::function<asio::awaitable<void>()>;

  // Owner operations on the strand.
  asio::awaitable<void> doSetHandlers(MessageHandler onMessage, RosterHandler onRoster, StateHandler onState,
                                      DisconnectHandler onDisconnect, ReplacedHandler onReplaced);
  asio::awaitable<void> doStart();
  asio::awaitable<void> doStop();
  asio::awaitable<void> doSend(HubMessage message);
  asio::awaitable<std::vector<std::string>> doListUsers(double timeout);
  asio::awaitable<Snapshot> doSnapshot();
  asio::awaitable<void> doSetLastID(std::int64_t lastID);

  // Connection and handshake.
  void open();
  void pathLost(std::int64_t gen, std::string reason);
  void handshakeExpired(std::int64_t gen);
  void connectExpired(std::int64_t gen);
  void connectFailed(std::int64_t gen, const HubLinkError& error);
  asio::awaitable<void> connectionReady(std::int64_t gen);
  HubMessage helloMessage() const;
  asio::awaitable<void> write(HubMessage message, std::shared_ptr<HubLink> link);

  // Reception.
  void bytesArrived(std::int64_t gen);
  // False when the link of `gen` has ended while the line was handled.
  asio::awaitable<bool> handleLine(std::int64_t gen, std::string line);
  void streamEnded(std::int64_t gen, const HubLinkError& error);
  asio::awaitable<void> handleWelcome(HubMessage message);
  void handlePong(const HubMessage& message);
  asio::awaitable<void> handleRegistered(const HubMessage& message);
  void handleError(const HubMessage& message);
  void handleRedirect(const HubMessage& message);
  asio::awaitable<void> handleReplaced(HubMessage message);
  void adoptServers(std::vector<HubServerAddress> servers);
  void markHeard();
  void timeoutUsersWaiters();

  // Heartbeat.
  void startHeartbeat();
  void heartbeatTick();
  void heartbeatWriteFailed(const std::shared_ptr<HubLink>& link);

  // Teardown and reconnect.
  void tearDown(HubDisconnectCause cause, std::string reason);
  void reportDisconnect(HubDisconnectCause cause, const std::string& detail);
  void advanceServer();
  void scheduleReconnect(std::optional<double> delay);
  void reconnectNow();
  void enqueueNotification(Notification operation);
  void setState(HubConnectionState state);

  // Task bodies: they hold the client weakly.
  static asio::awaitable<void> connectBody(std::weak_ptr<HubClient> weak, std::shared_ptr<HubLink> link,
                                           std::int64_t gen);
  static asio::awaitable<void> receiveBody(std::weak_ptr<HubClient> weak, std::shared_ptr<HubLink> link,
                                           std::int64_t gen);
  static asio::awaitable<void> timerBody(std::weak_ptr<HubClient> weak, kit::Clock* clock, double seconds,
                                         std::function<void(HubClient&)> action);
  static asio::awaitable<void> usersTimerBody(std::weak_ptr<HubClient> weak, kit::Clock* clock, double seconds);
  static asio::awaitable<void> heartbeatBody(std::weak_ptr<HubClient> weak, kit::Clock* clock, double tick);
  static asio::awaitable<void> pingBody(std::weak_ptr<HubClient> weak, kit::Clock* clock, double timeout,
                                        std::shared_ptr<HubLink> link, std::string line);
  static asio::awaitable<void> drainNotifications(std::shared_ptr<kit::Channel<Notification>> channel);

  struct UsersWaiter;

  const HubClientConfiguration configuration_;
  kit::Clock& clock_;
  HubLinkFactory linkFactory_;
  std::shared_ptr<HubPathMonitor> pathMonitor_;
  asio::any_io_executor executor_;

  std::int64_t lastID_;
  HubConnectionState state_;
  std::vector<HubPeer> roster_;
  std::vector<HubServerAddress> servers_;
  std::optional<HubServerAddress> currentServer_;
  std::optional<std::string> connectedServerID_;
  std::int64_t serverIndex_ = 0;
  std::optional<HubServerAddress> forcedPrimary_;
  MessageHandler onMessage_;
  RosterHandler onRoster_;
  StateHandler onState_;
  DisconnectHandler onDisconnect_;
  ReplacedHandler onReplaced_;
  std::optional<HubReplacement> replacement_;
  std::optional<HubDisconnectEvent> lastDisconnect_;
  bool running_ = false;
  std::int64_t generation_ = 0;
  std::shared_ptr<HubLink> connection_;
  double backoff_;
  // Heartbeat times are monotonic: a wall clock set back must not keep a dead link "alive".
  TimePoint lastPong_;
  TimePoint lastHeard_;
  std::optional<TimePoint> busySince_;
  std::optional<TimePoint> pingSentAt_;
  std::optional<TimePoint> lastPingAt_;  // none: the distant past
  HubLinkHealth health_;
  bool everConnected_ = false;
  std::optional<std::vector<std::uint8_t>> pinnedCertificate_;
  std::string lastLoggedKey_;
  std::optional<TimePoint> lastLoggedAt_;  // none: the distant past
  std::vector<std::shared_ptr<UsersWaiter>> usersWaiters_;
  std::shared_ptr<void> pathWatch_;

  // The connect and receive coroutines of a link are not tasks: they end with their link (teardown
  // closes it), and cancelling one would also cancel an owner's handler that it is awaiting.
  kit::Task heartbeat_;
  kit::Task reconnectTask_;
  kit::Task handshakeTask_;
  kit::Task connectDeadline_;
  std::int64_t connectedGeneration_ = 0;  // the generation whose link finished connecting
  std::shared_ptr<kit::Channel<Notification>> notifications_;
  kit::Task notificationTask_;
};

}  // namespace orv::hub
