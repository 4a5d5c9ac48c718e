// The hub client on virtual time, over scripted in-memory links.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>

#include "hub/HubClient.h"
#include "hub/HubSettings.h"
#include "hub/ScriptedHubLink.h"
#include "kit/VirtualClock.h"
#include "support/TempDir.h"

namespace orv::hub {
namespace {

using scripted::ScriptedLink;
using scripted::ScriptedLinks;

HubServerAddress address(std::string id, std::string host) {
  return HubServerAddress{std::move(id), std::move(host), 28290, std::nullopt};
}

class FakePathMonitor : public HubPathMonitor {
 public:
  std::shared_ptr<void> watch(std::optional<std::pair<std::string, std::string>>,
                              std::function<void(Event)> onEvent) override {
    current = std::make_shared<std::function<void(Event)>>(std::move(onEvent));
    return current;
  }
  void fire(Event event) {
    if (current) (*current)(event);
  }
  std::shared_ptr<std::function<void(Event)>> current;
};

class HubClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useHubSettings(std::make_shared<kit::SettingsStore>());
    HubServerDirectory::setShared(std::nullopt);
    HubClient::setEventLog([this](const std::string& line) { logs.push_back(line); });
    start = clock.monotonicNow();
  }
  void TearDown() override {
    if (client) run(client->stop());
    client.reset();
    clock.runUntilIdle();
    HubClient::setEventLog(nullptr);
  }

  HubClientConfiguration configuration(std::vector<HubServerAddress> servers = {address("i1", "hub-a.test")}) {
    HubClientConfiguration c("127.0.0.1", 28290, "group1", HubRole::scheduler, "node1", "token1");
    c.servers = std::move(servers);
    c.certificateDER = std::vector<std::uint8_t>{1, 2, 3};
    c.instanceID = "inst";
    return c;
  }

  void make(HubClientConfiguration c, std::int64_t lastID = 0) {
    HubClientEnvironment environment{&clock, links.factory(), monitor};
    client = HubClient::create(io.get_executor(), std::move(c), lastID, environment);
    run(client->setHandlers(
        [this](HubMessage m) -> asio::awaitable<void> {
          notes.push_back("message:" + m.type + ":" + (m.id ? std::to_string(*m.id) : "-"));
          if (messageDelay > 0) co_await clock.sleepFor(kit::durationFromSeconds(messageDelay));
        },
        [this](std::vector<HubPeer> peers) -> asio::awaitable<void> {
          notes.push_back("roster:" + std::to_string(peers.size()));
          co_return;
        },
        [this](HubConnectionState s) -> asio::awaitable<void> {
          static const char* kinds[] = {"disconnected", "connecting", "connected"};
          notes.push_back(std::string("state:") + kinds[static_cast<int>(s.kind)] + (s.reason ? ":" + *s.reason : ""));
          co_return;
        },
        [this](HubDisconnectEvent e) -> asio::awaitable<void> {
          notes.push_back("disconnect:" + std::string(toString(e.cause)) + ":" + e.detail);
          co_return;
        },
        [this](HubReplacement r) -> asio::awaitable<void> {
          notes.push_back("replaced:" + r.reason);
          co_return;
        }));
  }

  template <class T>
  T run(asio::awaitable<T> operation) {
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e, T value) {
      failure = e;
      if (!e) result = std::move(value);
      done = true;
    });
    clock.runUntilIdle();
    EXPECT_TRUE(done);
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
  void run(asio::awaitable<void> operation) {
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e) {
      failure = e;
      done = true;
    });
    clock.runUntilIdle();
    EXPECT_TRUE(done);
    if (failure) std::rethrow_exception(failure);
  }
  HubClient::Snapshot snap() { return run(client->snapshot()); }
  void advance(double seconds) { clock.advance(kit::durationFromSeconds(seconds)); }
  void advanceTo(double seconds) { clock.advanceTo(start + kit::durationFromSeconds(seconds)); }
  double now() const { return kit::toSeconds(clock.monotonicNow() - start); }
  void welcome(ScriptedLink& link, std::string data = "{}") {
    link.pushLine(R"({"type":"welcome","data":)" + data + "}");
    clock.runUntilIdle();
  }
  std::vector<std::string> pingsOf(const ScriptedLink& link) {
    std::vector<std::string> out;
    for (const auto& line : link.written) {
      if (HubMessage::fromLine(line).type == "ping") out.push_back(line);
    }
    return out;
  }
  // Advances in small steps until `predicate` holds or `limit` seconds have passed; returns the time.
  template <class Predicate>
  double advanceUntil(Predicate predicate, double limit, double step = 0.05) {
    const double end = now() + limit;
    while (!predicate() && now() < end - 1e-9) advance(step);
    return now();
  }

  asio::io_context io;
  kit::VirtualClock clock{io};
  kit::Clock::TimePoint start;
  ScriptedLinks links;
  std::shared_ptr<FakePathMonitor> monitor = std::make_shared<FakePathMonitor>();
  std::shared_ptr<HubClient> client;
  std::vector<std::string> notes;
  std::vector<std::string> logs;
  double messageDelay = 0;
};

TEST_F(HubClientTest, HelloCarriesTheIdentityAndSinceAsANumber) {
  make(configuration(), 0);
  run(client->start());
  ASSERT_EQ(links.links.size(), 1u);
  ASSERT_EQ(links.last().written.size(), 1u);
  auto hello = HubMessage::fromLine(links.last().written[0]);
  EXPECT_EQ(hello.type, "hello");
  EXPECT_EQ(hello.data.at("group"), JSONValue("group1"));
  EXPECT_EQ(hello.data.at("role"), JSONValue("scheduler"));
  EXPECT_EQ(hello.data.at("node"), JSONValue("node1"));
  EXPECT_EQ(hello.data.at("token"), JSONValue("token1"));
  EXPECT_EQ(hello.data.at("instance_id"), JSONValue("inst"));
  EXPECT_EQ(hello.data.at("since").kind(), JSONValue::Kind::number);
  EXPECT_EQ(hello.data.at("since"), JSONValue(0));

  // A second start changes nothing.
  run(client->start());
  EXPECT_EQ(links.links.size(), 1u);
  // Sending before "welcome" is refused.
  EXPECT_THROW(run(client->send("plan", std::nullopt, {})), HubClientError);
  welcome(links.last(), R"({"roster":[{"role":"strategy","node":"s1"},{"role":1}],"server":"i1"})");
  auto s = snap();
  EXPECT_TRUE(s.isConnected());
  EXPECT_EQ(s.roster, (std::vector<HubPeer>{{"strategy", "s1"}}));
  EXPECT_EQ(s.health.server, "i1");
  // The roster is awaited by the receive path; states come through the ordered notification chain.
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<std::string>{"roster:1", "state:connected", "state:connecting"}));
}

TEST_F(HubClientTest, RegisterComesBeforeHelloAndOnlyAnOkRegistrationSendsIt) {
  auto c = configuration({address("i1", "hub-a.test"), address("i2", "hub-b.test")});
  c.registerBeforeHello = true;
  make(c);
  run(client->start());
  auto& first = links.last();
  ASSERT_EQ(first.written.size(), 1u);
  auto request = HubMessage::fromLine(first.written[0]);
  EXPECT_EQ(request.type, "register");
  EXPECT_EQ(request.data.at("username"), JSONValue("group1"));
  EXPECT_EQ(request.data.at("password"), JSONValue("token1"));
  first.pushLine(R"({"type":"registered","data":{"ok":false}})");
  first.pushLine(R"({"type":"registered","data":{"ok":"true"}})");
  clock.runUntilIdle();
  EXPECT_EQ(first.written.size(), 1u);
  // No welcome: the handshake ends at 3 s and the next attempt goes to the next server.
  advanceTo(2.9);
  EXPECT_EQ(links.links.size(), 1u);
  advanceTo(3.0);
  EXPECT_TRUE(first.closed);
  EXPECT_EQ(snap().lastDisconnect->detail, "连接握手超时");
  advanceTo(4.0);  // the next server is tried after the shortest wait
  ASSERT_EQ(links.links.size(), 2u);
  EXPECT_EQ(links.last().target.host, "hub-b.test");
  links.last().pushLine(R"({"type":"registered","data":{"ok":true}})");
  clock.runUntilIdle();
  ASSERT_EQ(links.last().written.size(), 2u);
  EXPECT_EQ(HubMessage::fromLine(links.last().written[1]).type, "hello");
}

TEST_F(HubClientTest, HeartbeatPingsAndDropsASilentLinkOnMonotonicTime) {
  make(configuration());
  run(client->start());
  auto& link = links.last();
  welcome(link);
  // Ticks every 0.5 s; a ping on the first tick and then whenever 0.95 s have passed.
  advanceTo(1.9);
  EXPECT_EQ(pingsOf(link).size(), 2u);  // at 0.5 and 1.5
  // The user sets the machine's clock back an hour: silence is still measured as it passes.
  clock.setWallTime(clock.now().plus(-3600));
  advanceTo(2.45);
  EXPECT_FALSE(link.closed);
  advanceTo(2.5);
  EXPECT_TRUE(link.closed);
  auto s = snap();
  EXPECT_EQ(s.lastDisconnect->cause, HubDisconnectCause::heartbeatTimeout);
  EXPECT_EQ(s.lastDisconnect->detail, "心跳超时（2.5 秒没收到数据）");
  EXPECT_TRUE(s.lastDisconnect->wasConnected);
  advanceTo(2.54);
  EXPECT_EQ(links.links.size(), 1u);
  advanceTo(2.55);
  EXPECT_EQ(links.links.size(), 2u);
  EXPECT_EQ(links.last().target.host, "hub-a.test");
}

TEST_F(HubClientTest, AnyReceivedBytesKeepTheLinkAliveAndPongsMeasureTheRoundTrip) {
  make(configuration());
  run(client->start());
  auto& link = links.last();
  welcome(link);
  advanceTo(0.5);  // first ping
  advance(0.0129);
  link.pushLine(R"({"type":"pong","data":{"strategies":3,"server":"i7"}})");
  clock.runUntilIdle();
  auto s = snap();
  EXPECT_EQ(s.health.rttMs, 12);
  EXPECT_EQ(s.health.peersAlive, 3);
  EXPECT_EQ(s.health.server, "i7");
  EXPECT_FALSE(s.health.readiness);
  // Half a line now and then is enough to be alive.
  for (int i = 0; i < 6; ++i) {
    advance(1.5);
    link.push("{");
  }
  EXPECT_FALSE(link.closed);
  link.pushLine(R"("type":"pong","data":{"schedulers":5}})");  // completes the junk line: ignored
  advance(1.0);
  EXPECT_FALSE(link.closed);
  EXPECT_EQ(snap().health.peersAlive, 3);
}

TEST_F(HubClientTest, ABusyHandlerIsSparedForThirtySeconds) {
  make(configuration(), 0);
  run(client->start());
  auto& link = links.last();
  welcome(link);
  messageDelay = 10;
  link.pushLine(R"({"type":"plan","id":1})");
  clock.runUntilIdle();
  advanceTo(10.5);
  EXPECT_FALSE(link.closed);
  EXPECT_GE(pingsOf(link).size(), 9u);  // pings go on meanwhile

  messageDelay = 60;
  link.pushLine(R"({"type":"plan","id":2})");
  clock.runUntilIdle();
  double dropped = advanceUntil([&] { return link.closed; }, 40);
  EXPECT_GE(dropped, 10.5 + 30 - 1e-6);
  EXPECT_LE(dropped, 10.5 + 30.5 + 1e-6);
}

TEST_F(HubClientTest, BackoffDoublesToTheLimitAndWelcomeResetsIt) {
  links.autoConnect = false;
  make(configuration());
  run(client->start());
  std::vector<double> openedAt;
  for (int i = 0; i < 7; ++i) {
    advanceUntil([&] { return links.links.size() > openedAt.size(); }, 20, 0.25);
    openedAt.push_back(now());
    links.last().fail(HubLinkErrorKind::connectFailed, "refused");
    clock.runUntilIdle();
  }
  EXPECT_EQ(openedAt, (std::vector<double>{0, 1, 3, 7, 15, 25, 35}));
  EXPECT_EQ(snap().lastDisconnect->cause, HubDisconnectCause::connectFailed);
  EXPECT_EQ(snap().lastDisconnect->detail, "连接失败：refused");
  // The next attempt connects and is welcomed: the wait after the next loss is 1 s again.
  advanceUntil([&] { return links.links.size() == 8; }, 20, 0.25);
  links.last().succeed();
  clock.runUntilIdle();
  welcome(links.last());
  const double lost = now();
  links.last().end();
  clock.runUntilIdle();
  advanceUntil([&] { return links.links.size() == 9; }, 20, 0.25);
  EXPECT_DOUBLE_EQ(now() - lost, 1.0);
}

TEST_F(HubClientTest, RepeatedHandshakeFailuresAreLoggedOncePerThirtySeconds) {
  auto c = configuration();
  c.reconnectMin = 0.5;
  c.reconnectMax = 0.5;
  c.handshakeTimeout = 100;
  make(c);
  run(client->start());
  int disconnects = 0;
  for (double at : {0.0, 10.0, 25.0, 31.0}) {
    advanceTo(at);
    links.last().end();  // the hub closes before its welcome
    clock.runUntilIdle();
    ++disconnects;
  }
  ASSERT_EQ(logs.size(), 2u);
  for (const auto& line : logs) {
    EXPECT_EQ(line, "中转连接断开［对端关闭］i1 hub-a.test:28290：对方关闭连接（握手阶段）");
  }
  int reported = 0;
  for (const auto& note : notes) reported += note.rfind("disconnect:", 0) == 0;
  EXPECT_EQ(reported, disconnects);
  // The loss of an established link is always logged, without the suffix.
  advanceTo(32.0);
  welcome(links.last());
  links.last().end();
  clock.runUntilIdle();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[2], "中转连接断开［对端关闭］i1 hub-a.test:28290：对方关闭连接");
}

TEST_F(HubClientTest, ReplacedStopsForGoodAndNotifiesInOrder) {
  make(configuration(), 40);
  run(client->start());
  welcome(links.last());
  notes.clear();
  links.last().pushLine(R"({"type":"replaced","id":50,"data":{"reason":""}})");
  clock.runUntilIdle();
  auto s = snap();
  EXPECT_TRUE(s.isReplaced());
  EXPECT_EQ(s.lastID, 50);
  EXPECT_FALSE(s.running);
  const std::string reason = "同一用户已在另一台电脑登录";
  EXPECT_EQ(notes, (std::vector<std::string>{"message:replaced:50",
                                             "disconnect:同一用户在别处登录，被顶替:被顶替：" + reason,
                                             "state:disconnected:被顶替：" + reason, "replaced:" + reason}));
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[1], "中转连接：同一用户已在另一台电脑登录，本端停止自动重连（被顶替：" + reason + "）");
  advance(120);
  EXPECT_EQ(links.links.size(), 1u);
  // start() clears the replacement and connects again.
  run(client->start());
  EXPECT_FALSE(snap().isReplaced());
  EXPECT_EQ(links.links.size(), 2u);
}

TEST_F(HubClientTest, PlainTcpGoesOnlyToThisMachine) {
  auto c = configuration({address("i1", "hub.example"), address("i2", "127.0.0.1")});
  c.certificateDER.reset();
  make(c);
  run(client->start());
  ASSERT_GE(links.links.size(), 1u);
  EXPECT_EQ(links.links[0]->connectCalls, 0);  // nothing resolved, nothing written
  EXPECT_TRUE(links.links[0]->written.empty());
  auto s = snap();
  EXPECT_EQ(s.lastDisconnect->cause, HubDisconnectCause::tlsFailure);
  EXPECT_EQ(s.lastDisconnect->detail.rfind("连接失败：", 0), 0u);
  EXPECT_EQ(s.serverIndex, 1);
  advanceTo(1.0);  // the next server after the shortest wait, and a loopback host may go plain
  ASSERT_EQ(links.links.size(), 2u);
  EXPECT_EQ(links.last().target.host, "127.0.0.1");
  EXPECT_FALSE(links.last().target.pinnedCertificate);
  EXPECT_EQ(links.last().connectCalls, 1);
  EXPECT_EQ(links.last().written.size(), 1u);
  for (const char* host : {"localhost", "127.8.9.10", "::1", "::ffff:127.0.0.1"}) EXPECT_TRUE(isLoopbackHost(host));
  for (const char* host : {"hub.example", "128.0.0.1", "10.0.0.1", "::2", "localhost.example"}) {
    EXPECT_FALSE(isLoopbackHost(host)) << host;
  }
}

TEST_F(HubClientTest, RedirectsAndElections) {
  auto c = configuration({address("i1", "hub-a.test"), address("i2", "hub-b.test"), address("i3", "hub-c.test")});
  std::vector<std::vector<HubServerAddress>> announced;
  c.onServersUpdated = [&](const std::vector<HubServerAddress>& list) { announced.push_back(list); };
  make(c);
  run(client->start());
  welcome(links.last());
  // A primary: the next attempt goes there 0.3 s later; the lines after it are not handled.
  links.last().push(R"({"type":"redirect","data":{"primary":{"id":"p","host":"primary.test","port":9}}})"
                    "\n"
                    R"({"type":"plan","id":5})"
                    "\n");
  clock.runUntilIdle();
  auto s = snap();
  EXPECT_EQ(s.lastDisconnect->cause, HubDisconnectCause::redirected);
  EXPECT_EQ(s.lastDisconnect->detail, "转主 → p primary.test:9");
  EXPECT_EQ(s.lastID, 0);
  EXPECT_TRUE(announced.empty());
  const double at = now();
  advance(0.29);
  EXPECT_EQ(links.links.size(), 1u);
  advance(0.01);
  ASSERT_EQ(links.links.size(), 2u);
  EXPECT_EQ(links.last().target.host, "primary.test");
  // An election with a new list: the list is adopted and the rotation moves on, 1 s later.
  std::string list = R"([{"id":"j1","host":"x.test","port":1},{"id":"j2","host":"y.test","port":2}])";
  links.last().pushLine(R"({"type":"redirect","data":{"servers":)" + list + "}}");
  clock.runUntilIdle();
  EXPECT_EQ(snap().lastDisconnect->detail, "服务器选主中");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].size(), 2u);
  advance(1.0);
  ASSERT_EQ(links.links.size(), 3u);
  EXPECT_EQ(links.last().target.host, "y.test");
  (void)at;
}

TEST_F(HubClientTest, ErrorFromTheHubWaitsLongerForABadToken) {
  make(configuration());
  run(client->start());
  welcome(links.last());
  links.last().pushLine(R"({"type":"error","data":{"code":"bad_token"}})");
  clock.runUntilIdle();
  EXPECT_EQ(snap().lastDisconnect->detail, "中转站拒绝：bad_token");
  EXPECT_TRUE(snap().running);
  advance(59.9);
  EXPECT_EQ(links.links.size(), 1u);
  advance(0.1);
  EXPECT_EQ(links.links.size(), 2u);
  welcome(links.last());
  links.last().pushLine(R"({"type":"error","data":{}})");
  clock.runUntilIdle();
  EXPECT_EQ(snap().lastDisconnect->detail, "中转站拒绝：中转站拒绝");
  advance(1.0);
  EXPECT_EQ(links.links.size(), 3u);
}

TEST_F(HubClientTest, StopBeforeStartTellsTheStateOnce) {
  make(configuration());
  run(client->stop());
  run(client->stop());
  EXPECT_EQ(notes, (std::vector<std::string>{"state:disconnected:已停止"}));
  EXPECT_FALSE(snap().lastDisconnect);
}

TEST_F(HubClientTest, UserListsShareOneAnswerAndFailOnTimeoutOrLoss) {
  make(configuration());
  run(client->start());
  welcome(links.last());
  std::vector<std::vector<std::string>> answers;
  std::vector<std::string> errors;
  auto ask = [&](double timeout) {
    asio::co_spawn(io, client->listUsers(timeout), [&](std::exception_ptr e, std::vector<std::string> names) {
      if (!e) {
        answers.push_back(names);
        return;
      }
      try {
        std::rethrow_exception(e);
      } catch (const HubClientError& error) {
        errors.push_back(std::string(toString(error.kind())));
      }
    });
    clock.runUntilIdle();
  };
  ask(5);
  ask(5);
  EXPECT_EQ(HubMessage::fromLine(links.last().written.back()), HubMessage("users"));
  links.last().pushLine(R"({"type":"users","data":{"names":["a",1,null]}})");
  clock.runUntilIdle();
  EXPECT_EQ(answers, (std::vector<std::vector<std::string>>{{"a", "1"}, {"a", "1"}}));

  links.last().pushLine(R"({"type":"pong"})");  // keep the link alive while waiting
  ask(0.4);
  ask(5);
  advance(0.4);
  EXPECT_EQ(errors, (std::vector<std::string>{"timeout", "timeout"}));

  ask(5);
  links.last().end();
  clock.runUntilIdle();
  EXPECT_EQ(errors.back(), "disconnected");
}

TEST_F(HubClientTest, AWriteThatNeverCompletesTimesOutAfterEightSeconds) {
  auto c = configuration();
  c.pongTimeout = 100;
  make(c);
  run(client->start());
  welcome(links.last());
  links.last().setHoldWrites(true);
  std::optional<std::string> error;
  asio::co_spawn(io, client->send("plan", "3001", {{"url", "a/b"}}), [&](std::exception_ptr e) {
    try {
      if (e) std::rethrow_exception(e);
      error = "none";
    } catch (const HubClientError& failure) {
      error = std::string(toString(failure.kind()));
    }
  });
  clock.runUntilIdle();
  advance(7.9);
  EXPECT_FALSE(error);
  advance(0.1);
  EXPECT_EQ(error, "timeout");
  EXPECT_FALSE(links.last().closed);  // the connection itself is left alone
  links.last().setHoldWrites(false);
  clock.runUntilIdle();
  bool sent = false;
  for (const auto& line : links.last().written) sent = sent || line.find("\"a/b\"") != std::string::npos;
  EXPECT_TRUE(sent);
}

TEST_F(HubClientTest, PathEventsOfTheCurrentConnectionReconnectSoon) {
  make(configuration());
  run(client->start());
  welcome(links.last());
  auto staleWatch = monitor->current;
  monitor->fire(HubPathMonitor::Event::betterPath);
  clock.runUntilIdle();
  EXPECT_EQ(snap().lastDisconnect->detail, "网络换了更好的线路");
  advance(0.5);
  ASSERT_EQ(links.links.size(), 2u);
  EXPECT_EQ(links.last().target.host, "hub-a.test");
  welcome(links.last());
  (*staleWatch)(HubPathMonitor::Event::notViable);  // an event of the old connection
  clock.runUntilIdle();
  EXPECT_TRUE(snap().isConnected());
}

TEST_F(HubClientTest, AClientLetGoLeavesNothingRunning) {
  make(configuration());
  run(client->start());
  welcome(links.last());
  auto link = links.links.back();
  std::weak_ptr<HubClient> weak = client;
  client.reset();
  clock.runUntilIdle();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(link->closed);
  advance(30);  // no timer of the client wakes up to touch it
  EXPECT_EQ(links.links.size(), 1u);
}

TEST_F(HubClientTest, RotationResetsTheWaitOnEachNewServerAndKeepsItOnTheWrap) {
  links.autoConnect = false;
  make(configuration({address("i1", "hub-a.test"), address("i2", "hub-b.test"), address("i3", "hub-c.test")}));
  run(client->start());
  std::vector<double> openedAt;
  std::vector<std::string> hosts;
  for (int i = 0; i < 7; ++i) {
    advanceUntil([&] { return links.links.size() > openedAt.size(); }, 20, 0.25);
    openedAt.push_back(now());
    hosts.push_back(links.last().target.host);
    links.last().fail(HubLinkErrorKind::connectFailed);
    clock.runUntilIdle();
  }
  EXPECT_EQ(openedAt, (std::vector<double>{0, 1, 2, 4, 5, 6, 8}));
  EXPECT_EQ(hosts, (std::vector<std::string>{"hub-a.test", "hub-b.test", "hub-c.test", "hub-a.test", "hub-b.test",
                                             "hub-c.test", "hub-a.test"}));
}

TEST_F(HubClientTest, NoNetworkWaitsOnTheSameServer) {
  links.autoConnect = false;
  make(configuration({address("i1", "hub-a.test"), address("i2", "hub-b.test")}));
  run(client->start());
  links.last().fail(HubLinkErrorKind::networkDown, "Network is unreachable");
  clock.runUntilIdle();
  auto s = snap();
  EXPECT_EQ(s.lastDisconnect->cause, HubDisconnectCause::waitingForNetwork);
  EXPECT_EQ(s.lastDisconnect->detail, "等待网络：Network is unreachable");
  EXPECT_EQ(s.state, HubConnectionState::disconnected("等待网络：Network is unreachable"));
  advance(1.0);
  ASSERT_EQ(links.links.size(), 2u);
  EXPECT_EQ(links.last().target.host, "hub-a.test");
  // A TLS failure moves on to the next server.
  links.last().fail(HubLinkErrorKind::tls, "bad certificate");
  clock.runUntilIdle();
  EXPECT_EQ(snap().lastDisconnect->cause, HubDisconnectCause::tlsFailure);
  advance(1.0);
  ASSERT_EQ(links.links.size(), 3u);
  EXPECT_EQ(links.last().target.host, "hub-b.test");
}

TEST_F(HubClientTest, StopCancelsThePendingReconnectAndStartConnectsAtOnce) {
  make(configuration());
  run(client->start());
  links.last().end();  // closed before welcome
  clock.runUntilIdle();
  EXPECT_EQ(snap().lastDisconnect->detail, "对方关闭连接");
  run(client->stop());
  advance(20);
  EXPECT_EQ(links.links.size(), 1u);
  run(client->start());
  EXPECT_EQ(links.links.size(), 2u);
  EXPECT_EQ(snap().backoff, 1.0);
}

TEST_F(HubClientTest, TheInstalledDirectorySuppliesServersAndTakesTheAnnouncedList) {
  orv::test::TempDir dir;
  HubServerDirectory installed{{address("i1", "dir-a.test"), address("i2", "dir-b.test")}, "AAEC", "admin"};
  installed.save(dir.path());
  ASSERT_TRUE(HubServerDirectory::install(dir.path(), std::nullopt));
  HubServerDirectory::setPreferredServerID("i2");
  auto c = configuration({});
  c.certificateDER.reset();
  int updates = 0;
  c.onServersUpdated = [&](const std::vector<HubServerAddress>&) { ++updates; };
  make(c);
  run(client->start());
  EXPECT_EQ(links.last().target.host, "dir-b.test");  // the preferred server first
  EXPECT_EQ(links.last().target.pinnedCertificate, (std::vector<std::uint8_t>{0, 1, 2}));
  const std::string list = R"([{"id":"n1","host":"new-a.test","port":1},{"id":"n2","host":"dir-b.test","port":28290}])";
  welcome(links.last(), R"({"servers":)" + list + "}");
  EXPECT_EQ(updates, 1);
  auto stored = HubServerDirectory::load(dir.path());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->servers.size(), 2u);
  EXPECT_EQ(stored->servers[0].host, "new-a.test");
  EXPECT_EQ(stored->adminToken, "admin");
  EXPECT_EQ(snap().serverIndex, 1);  // the current server's place in the new list
  // The same list again changes nothing.
  links.last().end();
  clock.runUntilIdle();
  advance(1.0);
  welcome(links.last(), R"({"servers":)" + list + "}");
  EXPECT_EQ(updates, 1);
  HubServerDirectory::setShared(std::nullopt);
}

TEST_F(HubClientTest, AConnectThatHangsFailsAfterThreeSecondsOnTheClientsClock) {
  links.autoConnect = false;
  auto c = configuration({address("i1", "hub-a.test"), address("i2", "hub-b.test")});
  c.handshakeTimeout = 10;
  make(c);
  run(client->start());
  advance(2.9);
  EXPECT_FALSE(links.last().closed);
  advance(0.1);
  EXPECT_TRUE(links.last().closed);
  auto s = snap();
  EXPECT_EQ(s.lastDisconnect->cause, HubDisconnectCause::connectFailed);
  EXPECT_EQ(s.lastDisconnect->detail, "连接失败：连接超时");
  EXPECT_EQ(s.serverIndex, 1);
  // A link that connected in time is not touched by the limit.
  advance(1.0);
  links.last().succeed();
  clock.runUntilIdle();
  advance(5.0);
  EXPECT_FALSE(links.last().closed);
}

}  // namespace
}  // namespace orv::hub
