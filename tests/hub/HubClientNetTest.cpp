// The hub client over real TLS (and plain TCP) sockets to local test hubs. Timers run on a virtual
// clock; the sockets run for real on the same io_context, pumped by the test.
#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>

#include "hub/HubClient.h"
#include "hub/HubSettings.h"
#include "kit/VirtualClock.h"
#include "support/LocalTestHub.h"
#include "support/TestCertificate.h"
#include "support/Patience.h"

namespace orv::hub {
namespace {

using namespace std::chrono_literals;
using orv::test::LocalTestHub;
using orv::test::TestCertificate;

class HubClientNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useHubSettings(std::make_shared<kit::SettingsStore>());
    HubServerDirectory::setShared(std::nullopt);
    start = clock.monotonicNow();
  }
  void TearDown() override {
    if (client) run(client->stop());
    client.reset();
    pump([] { return false; }, 50ms);
  }

  HubServerAddress serverOf(const LocalTestHub& hub, std::string id) {
    return HubServerAddress{std::move(id), "127.0.0.1", hub.port(), std::nullopt};
  }

  HubClientConfiguration configuration(std::vector<HubServerAddress> servers, bool pinned = true) {
    HubClientConfiguration c("127.0.0.1", 1, "group1", HubRole::scheduler, "node1", "token1");
    c.servers = std::move(servers);
    if (pinned) c.certificateDER = certificate.der();
    return c;
  }

  void make(HubClientConfiguration c, std::int64_t lastID = 0) {
    client = HubClient::create(io.get_executor(), std::move(c), lastID, HubClientEnvironment{&clock, {}, {}});
    run(client->setHandlers(
        [this](HubMessage m) -> asio::awaitable<void> {
          messages.push_back(m.type + ":" + (m.id ? std::to_string(*m.id) : "-"));
          co_return;
        },
        {}, {},
        [this](HubDisconnectEvent e) -> asio::awaitable<void> {
          disconnects.push_back(e);
          co_return;
        },
        {}));
  }

  // Runs the io_context for real until `predicate` holds (or `limit` passes).
  template <class Predicate>
  bool pump(Predicate predicate, std::chrono::milliseconds limit = ::orv::test::kPatience) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
      if (std::chrono::steady_clock::now() > end) return false;
      io.restart();
      io.run_for(5ms);
    }
    clock.runUntilIdle();
    return true;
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
    EXPECT_TRUE(pump([&] { return done; }));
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
    EXPECT_TRUE(pump([&] { return done; }));
    if (failure) std::rethrow_exception(failure);
  }
  HubClient::Snapshot snap() { return run(client->snapshot()); }
  bool connected() { return snap().isConnected(); }
  double now() const { return kit::toSeconds(clock.monotonicNow() - start); }
  void advance(double seconds) { clock.advance(kit::durationFromSeconds(seconds)); }
  bool waitLines(LocalTestHub& hub, const std::string& type, std::size_t count) {
    return pump([&] { return hub.linesOfType(type).size() >= count; });
  }

  asio::io_context io;
  kit::VirtualClock clock{io};
  kit::Clock::TimePoint start;
  TestCertificate certificate;
  std::shared_ptr<HubClient> client;
  std::vector<std::string> messages;
  std::vector<HubDisconnectEvent> disconnects;
};

TEST_F(HubClientNetTest, RegistersBeforeHelloAndSendsSinceAsANumber) {
  LocalTestHub hub(certificate, {});
  auto c = configuration({serverOf(hub, "i1")});
  c.registerBeforeHello = true;
  make(c, 0);
  run(client->start());
  ASSERT_TRUE(pump([&] { return connected(); }));
  auto lines = hub.lines();
  ASSERT_GE(lines.size(), 2u);
  auto request = HubMessage::fromLine(lines[0]);
  EXPECT_EQ(request.type, "register");
  EXPECT_EQ(request.data.at("username"), JSONValue("group1"));
  EXPECT_EQ(request.data.at("password"), JSONValue("token1"));
  EXPECT_EQ(HubMessage::fromLine(lines[1]).type, "hello");
  EXPECT_NE(lines[1].find("\"since\":0"), std::string::npos);
}

TEST_F(HubClientNetTest, APinOneByteOffIsATlsFailure) {
  LocalTestHub hub(certificate, {});
  auto c = configuration({serverOf(hub, "i1")});
  auto pin = certificate.der();
  pin[pin.size() / 2] ^= 0x01;
  c.certificateDER = pin;
  make(c);
  run(client->start());
  ASSERT_TRUE(pump([&] { return !disconnects.empty(); }));
  EXPECT_EQ(disconnects[0].cause, HubDisconnectCause::tlsFailure);
  EXPECT_EQ(disconnects[0].detail.rfind("连接失败：", 0), 0u);
  EXPECT_TRUE(hub.lines().empty());
}

TEST_F(HubClientNetTest, NoWelcomeEndsTheHandshakeAtThreeSecondsAndTriesTheNextServer) {
  LocalTestHub silent(certificate, {.answerWelcome = false});
  LocalTestHub good(certificate, {});
  make(configuration({serverOf(silent, "i1"), serverOf(good, "i2")}));
  run(client->start());
  ASSERT_TRUE(waitLines(silent, "hello", 1));
  advance(2.9);
  EXPECT_TRUE(disconnects.empty());
  advance(0.1);
  ASSERT_TRUE(pump([&] { return !disconnects.empty(); }));
  EXPECT_EQ(disconnects[0].cause, HubDisconnectCause::handshakeTimeout);
  EXPECT_EQ(disconnects[0].detail, "连接握手超时");
  EXPECT_FALSE(disconnects[0].wasConnected);
  advance(1.0);
  ASSERT_TRUE(pump([&] { return connected(); }));
  EXPECT_EQ(snap().currentServer->port, good.port());
}

TEST_F(HubClientNetTest, NumberedMessagesAreHandedOnOnceInOrder) {
  LocalTestHub hub(certificate, {});
  make(configuration({serverOf(hub, "i1")}), 120);
  run(client->start());
  ASSERT_TRUE(pump([&] { return connected(); }));
  EXPECT_NE(hub.linesOfType("hello")[0].find("\"since\":120"), std::string::npos);
  hub.sendLine(R"({"type":"plan","id":121})");
  hub.sendLine(R"({"type":"plan","id":121})");
  hub.sendLine(R"({"type":"plan","id":125})");
  hub.sendLine(R"({"type":"status"})");
  hub.sendLine(R"({"type":"plan_ack"})");
  hub.sendLine(R"({"type":"plan","id":124})");
  hub.sendLine(R"({"type":"quota_report","id":126})");
  ASSERT_TRUE(pump([&] { return messages.size() >= 4; }));
  pump([] { return false; }, 100ms);
  EXPECT_EQ(messages, (std::vector<std::string>{"plan:121", "plan:125", "plan_ack:-", "quota_report:126"}));
  EXPECT_EQ(snap().lastID, 126);
}

TEST_F(HubClientNetTest, WelcomeCanLowerTheLastIdButNeverRaiseIt) {
  struct Case {
    const char* welcome;
    std::int64_t expected;
  };
  for (const Case& c : {Case{R"({"last_id":0})", 0}, Case{R"({"last_id":130})", 120}, Case{R"({"last_id":"x"})", 120}}) {
    LocalTestHub hub(certificate, {.welcomeData = c.welcome});
    make(configuration({serverOf(hub, "i1")}), 120);
    run(client->start());
    ASSERT_TRUE(pump([&] { return connected(); }));
    EXPECT_EQ(snap().lastID, c.expected) << c.welcome;
    run(client->stop());
    client.reset();
  }
}

TEST_F(HubClientNetTest, BadFramingIsSurvived) {
  LocalTestHub hub(certificate, {});
  make(configuration({serverOf(hub, "i1")}));
  run(client->start());
  ASSERT_TRUE(pump([&] { return connected(); }));
  hub.sendSplit(R"({"type":"plan","id":1,"data":{"text":"中文"}})", 20);
  ASSERT_TRUE(pump([&] { return messages.size() == 1; }));
  hub.sendRaw(R"({"type":"plan","id":2})" "\n" R"({"type":"plan","id":3})" "\r\n" "\n" "not json\n" "[1,2]\n"
              R"({"type":"plan","id":4})" "\n");
  ASSERT_TRUE(pump([&] { return messages.size() == 4; }));
  EXPECT_EQ(messages, (std::vector<std::string>{"plan:1", "plan:2", "plan:3", "plan:4"}));
  // A half line, then the connection is reset: the half line is dropped and the client reconnects.
  hub.sendRaw(R"({"type":"plan","id":5})");
  pump([] { return false; }, 50ms);
  hub.reset();
  ASSERT_TRUE(pump([&] { return !disconnects.empty(); }));
  EXPECT_TRUE(disconnects[0].cause == HubDisconnectCause::receiveError ||
              disconnects[0].cause == HubDisconnectCause::peerClosed);
  EXPECT_TRUE(disconnects[0].wasConnected);
  advance(1.0);
  ASSERT_TRUE(pump([&] { return connected(); }));
  EXPECT_EQ(messages.size(), 4u);
  EXPECT_EQ(hub.connections(), 2u);
}

TEST_F(HubClientNetTest, LinesAfterARedirectOrAnErrorInOneChunkAreNotHandled) {
  for (const char* ending : {R"({"type":"redirect","data":{}})", R"({"type":"error","data":{"code":"x"}})"}) {
    LocalTestHub hub(certificate, {});
    make(configuration({serverOf(hub, "i1")}));
    run(client->start());
    ASSERT_TRUE(pump([&] { return connected(); }));
    messages.clear();
    disconnects.clear();
    hub.sendRaw(std::string(R"({"type":"plan","id":1})") + "\n" + ending + "\n" + R"({"type":"plan","id":2})" + "\n");
    ASSERT_TRUE(pump([&] { return !disconnects.empty(); }));
    pump([] { return false; }, 50ms);
    EXPECT_EQ(messages, (std::vector<std::string>{"plan:1"})) << ending;
    EXPECT_EQ(snap().lastID, 1);
    run(client->stop());
    client.reset();
  }
}

TEST_F(HubClientNetTest, AnOverlongLineIsAReceiveError) {
  LocalTestHub hub(certificate, {});
  make(configuration({serverOf(hub, "i1")}));
  run(client->start());
  ASSERT_TRUE(pump([&] { return connected(); }));
  hub.sendRaw(std::string(4 * 1024 * 1024 + 1, 'x') + "\n");
  ASSERT_TRUE(pump([&] { return !disconnects.empty(); }));
  EXPECT_EQ(disconnects[0].cause, HubDisconnectCause::receiveError);
  EXPECT_EQ(disconnects[0].detail.rfind("收数据出错：", 0), 0u);
}

TEST_F(HubClientNetTest, AHubThatStoppedReadingTimesAWriteOutAtEightSeconds) {
  LocalTestHub hub(certificate, {});
  auto c = configuration({serverOf(hub, "i1")});
  c.pongTimeout = 1000;  // the hub keeps quiet; only the write is under test
  make(c);
  run(client->start());
  ASSERT_TRUE(pump([&] { return connected(); }));
  hub.setReading(false);
  std::string big(1024 * 1024, 'p');
  std::optional<std::string> failure;
  int sent = 0;
  bool sending = true;
  auto sender = [&]() -> asio::awaitable<void> {
    while (sent < 200) {
      try {
        co_await client->send("plan", std::nullopt, {{"blob", big}});
        ++sent;
      } catch (const HubClientError& error) {
        failure = std::string(toString(error.kind()));
        break;
      }
    }
    sending = false;
  };
  asio::co_spawn(io, sender(), asio::detached);
  // Wait until the socket buffers are full and a write hangs.
  int last = -1;
  while (last != sent) {
    last = sent;
    pump([] { return false; }, 200ms);
  }
  ASSERT_LT(sent, 200);
  advance(7.9);
  pump([] { return false; }, 20ms);
  EXPECT_FALSE(failure);
  advance(0.1);
  ASSERT_TRUE(pump([&] { return failure.has_value(); }));
  EXPECT_EQ(failure, "timeout");
  EXPECT_TRUE(connected());  // the connection itself is left alone
  (void)sending;
}

TEST_F(HubClientNetTest, APlainHubOnThisMachineNeedsNoCertificate) {
  LocalTestHub hub(LocalTestHub::Options{});
  make(configuration({serverOf(hub, "i1")}, false));
  run(client->start());
  ASSERT_TRUE(pump([&] { return connected(); }));
  hub.sendLine(R"({"type":"plan","id":1})");
  ASSERT_TRUE(pump([&] { return messages.size() == 1; }));
}

// Two hubs, the first withholding welcome: the second is opened 4 s after start (3 s handshake, 1 s
// back-off), id 121 is handed on once, and when that hub falls silent the client drops the link
// within 2.5 s and reconnects 0.05 s later.
TEST_F(HubClientNetTest, FailsOverToTheSecondHubAndRecoversFromSilence) {
  LocalTestHub first(certificate, {.answerWelcome = false});
  LocalTestHub second(certificate, {});
  make(configuration({serverOf(first, "i1"), serverOf(second, "i2")}), 120);
  run(client->start());
  ASSERT_TRUE(waitLines(first, "hello", 1));
  for (double t = 0.5; t <= 3.95; t += 0.5) {
    advance(0.5);
    pump([] { return false; }, 5ms);
  }
  EXPECT_EQ(second.connections(), 0u);
  advance(0.5);  // t = 4.0
  ASSERT_TRUE(waitLines(second, "hello", 1));
  EXPECT_NEAR(now(), 4.0, 1e-6);
  ASSERT_TRUE(pump([&] { return connected(); }));
  second.sendLine(R"({"type":"plan","id":121})");
  second.sendLine(R"({"type":"plan","id":121})");
  ASSERT_TRUE(pump([&] { return !messages.empty(); }));
  pump([] { return false; }, 50ms);
  EXPECT_EQ(messages, (std::vector<std::string>{"plan:121"}));

  // The hub falls silent: no more pongs, nothing at all.
  second.setAnswerPong(false);
  const double silentFrom = now();
  const std::size_t disconnectsBefore = disconnects.size();
  while (disconnects.size() == disconnectsBefore && now() < silentFrom + 5) {
    advance(0.5);
    pump([&] { return disconnects.size() > disconnectsBefore; }, 20ms);
  }
  ASSERT_GT(disconnects.size(), disconnectsBefore);
  EXPECT_LE(now() - silentFrom, 2.5 + 1e-9);
  EXPECT_EQ(disconnects.back().cause, HubDisconnectCause::heartbeatTimeout);
  const double droppedAt = now();
  const std::size_t connectionsBefore = second.connections();
  advance(0.049);
  pump([] { return false; }, 20ms);
  EXPECT_EQ(second.connections(), connectionsBefore);
  advance(0.001);
  ASSERT_TRUE(pump([&] { return second.connections() == connectionsBefore + 1; }));
  EXPECT_NEAR(now() - droppedAt, 0.05, 1e-6);
  ASSERT_TRUE(pump([&] { return connected(); }));
  EXPECT_NE(second.linesOfType("hello").back().find("\"since\":121"), std::string::npos);
}

TEST_F(HubClientNetTest, PongsReportRoundTripPeersAndReadiness) {
  const std::string part = R"({"ok":true,"total":2,"ready":2})";
  LocalTestHub hub(certificate, {});
  hub.setAnswerPong(true, R"({"schedulers":4,"server":"i9","ready":{"scheduler":)" + part + R"(,"distribution":)" +
                              part + R"(,"strategy":)" + part + "}}");
  make(configuration({serverOf(hub, "i1")}));
  run(client->start());
  ASSERT_TRUE(pump([&] { return connected(); }));
  clock.advance(kit::durationFromSeconds(0.5));  // the first ping
  ASSERT_TRUE(pump([&] { return snap().health.readiness.has_value(); }));
  auto health = snap().health;
  EXPECT_EQ(health.peersAlive, 4);
  EXPECT_EQ(health.server, "i9");
  EXPECT_EQ(health.rttMs, 0);  // no virtual time passed between ping and pong
  EXPECT_TRUE(health.readiness->allReady());
  // A partial report clears the readiness.
  hub.setAnswerPong(true, R"({"ready":{"scheduler":)" + part + "}}");
  clock.advance(kit::durationFromSeconds(1.0));
  ASSERT_TRUE(pump([&] { return !snap().health.readiness.has_value(); }));
  EXPECT_EQ(snap().health.peersAlive, 4);
}

}  // namespace
}  // namespace orv::hub
