// TlsLineSocket against a local TLS line server on loopback.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>

#include "kit/TlsLineSocket.h"
#include "support/LocalPorts.h"
#include "support/LocalTlsLineServer.h"
#include "support/LoopbackServer.h"
#include "support/TestCertificate.h"
#include "support/Patience.h"

namespace orv::kit {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::LocalTlsLineServer;
using test::TestCertificate;
using test::TlsLineScript;
using SteadyClock = std::chrono::steady_clock;

// Runs one test coroutine on a single-threaded io_context in this thread; rethrows its exception.
void runCoroutine(const std::function<asio::awaitable<void>(asio::io_context&)>& body) {
  asio::io_context io;
  std::exception_ptr failure;
  bool finished = false;
  asio::co_spawn(io, body(io), [&](std::exception_ptr error) {
    failure = error;
    finished = true;
  });
  io.run_for(20s);
  ASSERT_TRUE(finished) << "the test coroutine did not finish";
  if (failure) std::rethrow_exception(failure);
}

template <class T>
asio::awaitable<TlsLineErrorCode> errorOf(asio::awaitable<T> operation) {
  try {
    co_await std::move(operation);
  } catch (const TlsLineError& error) {
    co_return error.kind();
  }
  ADD_FAILURE() << "expected a TlsLineError";
  co_return TlsLineErrorCode::ioFailed;
}

asio::awaitable<void> sleepFor(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(duration);
  co_await timer.async_wait(asio::use_awaitable);
}

class TlsLineSocketNetTest : public ::testing::Test {
 protected:
  TlsLineOptions pinned() const {
    TlsLineOptions options;
    options.pinnedLeafDer = certificate.der();
    options.connectTimeout = 5s;
    return options;
  }

  TestCertificate certificate;
  TestCertificate otherCertificate;
};

TEST_F(TlsLineSocketNetTest, LinesRoundTrip) {
  LocalTlsLineServer server(certificate,
                            TlsLineScript().sendLine("welcome").echoLines(3).sendRaw("a\nb\n\nc\n"));
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    co_await socket.connect("127.0.0.1", server.port(), pinned());
    EXPECT_TRUE(socket.isOpen());
    EXPECT_EQ(co_await socket.readLine(), "welcome");
    for (std::string line : {"x", "y y", "{\"z\":1}"}) {
      co_await socket.writeLine(line);
      EXPECT_EQ(co_await socket.readLine(), line);
    }
    EXPECT_EQ(co_await socket.readLine(), "a");
    EXPECT_EQ(co_await socket.readLine(), "b");
    EXPECT_EQ(co_await socket.readLine(), "");
    EXPECT_EQ(co_await socket.readLine(), "c");
    socket.close();
    EXPECT_FALSE(socket.isOpen());
  });
  EXPECT_EQ(server.receivedLines(), (std::vector<std::string>{"x", "y y", "{\"z\":1}"}));
}

TEST_F(TlsLineSocketNetTest, LineSplitAcrossTwoWritesIsReassembled) {
  LocalTlsLineServer server(certificate, TlsLineScript()
                                             .sendSplitLine("hello split world", 5)
                                             .sendSplitLine("newline comes alone", 19)
                                             .sendSplitLine("中文也行", 4));  // inside a UTF-8 character
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    co_await socket.connect("127.0.0.1", server.port(), pinned());
    EXPECT_EQ(co_await socket.readLine(), "hello split world");
    EXPECT_EQ(co_await socket.readLine(), "newline comes alone");
    EXPECT_EQ(co_await socket.readLine(), "中文也行");
  });
}

TEST_F(TlsLineSocketNetTest, OverLongLineIsItsOwnErrorAndClosesTheConnection) {
  LocalTlsLineServer server(
      certificate, TlsLineScript().sendLine(std::string(1024, 'a')).sendLongLine(5000).sendLine("after"));
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    TlsLineOptions options = pinned();
    options.maxLineBytes = 1024;
    co_await socket.connect("127.0.0.1", server.port(), options);
    EXPECT_EQ((co_await socket.readLine()).size(), 1024u);  // exactly the limit is fine
    EXPECT_EQ(co_await errorOf(socket.readLine()), TlsLineErrorCode::lineTooLong);
    EXPECT_FALSE(socket.isOpen());
    EXPECT_EQ(co_await errorOf(socket.readLine()), TlsLineErrorCode::notConnected);
    EXPECT_EQ(co_await errorOf(socket.writeLine("x")), TlsLineErrorCode::notConnected);
  });
  EXPECT_TRUE(server.waitForConnectionsEnded(1, ::orv::test::kPatience));
}

TEST_F(TlsLineSocketNetTest, EndlessLineWithoutNewlineIsRefusedAtTheLimit) {
  // No "\n" ever comes: the socket must not wait for one nor buffer more than the limit.
  LocalTlsLineServer server(certificate, TlsLineScript().sendRaw(std::string(3000, 'x')));
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    TlsLineOptions options = pinned();
    options.maxLineBytes = 1000;
    co_await socket.connect("127.0.0.1", server.port(), options);
    EXPECT_EQ(co_await errorOf(socket.readLine()), TlsLineErrorCode::lineTooLong);
  });
}

TEST_F(TlsLineSocketNetTest, WrongPinFailsTheHandshake) {
  LocalTlsLineServer server(certificate, TlsLineScript().sendLine("secret"));
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    TlsLineOptions options = pinned();
    options.pinnedLeafDer = otherCertificate.der();
    EXPECT_EQ(co_await errorOf(socket.connect("127.0.0.1", server.port(), options)),
              TlsLineErrorCode::pinMismatch);
    EXPECT_FALSE(socket.isOpen());
    // A CA that trusts the server does not rescue a wrong pin.
    options.caPem = certificate.certificatePem();
    EXPECT_EQ(co_await errorOf(socket.connect("localhost", server.port(), options)),
              TlsLineErrorCode::pinMismatch);
  });
  EXPECT_TRUE(server.waitForConnectionsEnded(2, ::orv::test::kPatience));
  EXPECT_EQ(server.failedHandshakes(), 2u);
}

TEST_F(TlsLineSocketNetTest, TrustByCaChecksTheHostName) {
  LocalTlsLineServer server(certificate, TlsLineScript().sendLine("hi"));
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    TlsLineOptions options;
    options.caPem = certificate.certificatePem();
    co_await socket.connect("localhost", server.port(), options);
    EXPECT_EQ(co_await socket.readLine(), "hi");
    socket.close();

    co_await socket.connect("127.0.0.1", server.port(), options);  // the certificate's IP entry
    EXPECT_EQ(co_await socket.readLine(), "hi");
    socket.close();

    options.serverName = "elsewhere.test";
    EXPECT_EQ(co_await errorOf(socket.connect("127.0.0.1", server.port(), options)),
              TlsLineErrorCode::tlsFailed);

    options.serverName.reset();
    options.caPem = otherCertificate.certificatePem();
    EXPECT_EQ(co_await errorOf(socket.connect("localhost", server.port(), options)),
              TlsLineErrorCode::tlsFailed);

    options.caPem.reset();  // the system's store does not know a self-signed test certificate
    EXPECT_EQ(co_await errorOf(socket.connect("localhost", server.port(), options)),
              TlsLineErrorCode::tlsFailed);
  });
}

TEST_F(TlsLineSocketNetTest, PinWithoutCaIgnoresTheName) {
  TestCertificate elsewhere("elsewhere.test", {"DNS:elsewhere.test"});
  LocalTlsLineServer server(elsewhere, TlsLineScript().sendLine("pinned"));
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    TlsLineOptions options;
    options.pinnedLeafDer = elsewhere.der();
    co_await socket.connect("127.0.0.1", server.port(), options);
    EXPECT_EQ(co_await socket.readLine(), "pinned");
    socket.close();
    options.caPem = elsewhere.certificatePem();  // with a CA, the name must match as well
    EXPECT_EQ(co_await errorOf(socket.connect("127.0.0.1", server.port(), options)),
              TlsLineErrorCode::tlsFailed);
  });
}

TEST_F(TlsLineSocketNetTest, PeerCloseIsReported) {
  LocalTlsLineServer server(certificate, TlsLineScript().sendLine("bye").sendRaw("partial").close());
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    co_await socket.connect("127.0.0.1", server.port(), pinned());
    EXPECT_EQ(co_await socket.readLine(), "bye");
    EXPECT_EQ(co_await errorOf(socket.readLine()), TlsLineErrorCode::closedByPeer);
    EXPECT_FALSE(socket.isOpen());
  });
}

TEST_F(TlsLineSocketNetTest, PeerAbortWithoutCloseNotifyIsReported) {
  LocalTlsLineServer server(certificate, TlsLineScript().sendLine("bye").abort());
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    co_await socket.connect("127.0.0.1", server.port(), pinned());
    EXPECT_EQ(co_await socket.readLine(), "bye");
    EXPECT_EQ(co_await errorOf(socket.readLine()), TlsLineErrorCode::closedByPeer);
  });
}

TEST_F(TlsLineSocketNetTest, IdleReadTimeoutInRealTime) {
  LocalTlsLineServer server(certificate, TlsLineScript().sendLine("one"));  // then silence
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    TlsLineOptions options = pinned();
    options.idleReadTimeout = 300ms;
    co_await socket.connect("127.0.0.1", server.port(), options);
    EXPECT_EQ(co_await socket.readLine(), "one");
    auto start = SteadyClock::now();
    EXPECT_EQ(co_await errorOf(socket.readLine()), TlsLineErrorCode::readTimeout);
    auto elapsed = SteadyClock::now() - start;
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 2s);
    EXPECT_FALSE(socket.isOpen());
  });
}

TEST_F(TlsLineSocketNetTest, ConnectTimeoutInRealTime) {
  test::SilentListener silent;  // TCP connects, TLS never answers
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    TlsLineOptions options = pinned();
    options.connectTimeout = 300ms;
    auto start = SteadyClock::now();
    EXPECT_EQ(co_await errorOf(socket.connect("127.0.0.1", silent.port(), options)),
              TlsLineErrorCode::connectTimeout);
    auto elapsed = SteadyClock::now() - start;
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 2s);
  });
}

TEST_F(TlsLineSocketNetTest, NothingListeningIsAConnectFailure) {
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    EXPECT_EQ(co_await errorOf(socket.connect("127.0.0.1", test::unusedLocalPort(), pinned())),
              TlsLineErrorCode::connectFailed);
  });
}

TEST_F(TlsLineSocketNetTest, ConcurrentWritesAreSerialised) {
  constexpr int kWriters = 20;
  constexpr std::size_t kLength = 20'000;  // several TLS records each
  LocalTlsLineServer server(certificate, TlsLineScript());
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    co_await socket.connect("127.0.0.1", server.port(), pinned());
    int done = 0;
    for (int i = 0; i < kWriters; ++i) {
      asio::co_spawn(io, socket.writeLine(std::string(kLength, static_cast<char>('A' + i))),
                     [&](std::exception_ptr error) {
                       EXPECT_FALSE(error);
                       ++done;
                     });
    }
    while (done < kWriters) co_await sleepFor(5ms);
    EXPECT_TRUE(server.waitForLines(kWriters, ::orv::test::kPatience));
    socket.close();
  });
  auto lines = server.receivedLines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters));
  for (int i = 0; i < kWriters; ++i) {
    EXPECT_EQ(lines[static_cast<std::size_t>(i)],
              std::string(kLength, static_cast<char>('A' + i)));  // whole, in order
  }
}

TEST_F(TlsLineSocketNetTest, ReadAndWriteAtTheSameTime) {
  LocalTlsLineServer server(certificate, TlsLineScript().readLines(1).pause(100ms).sendLine("late"));
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    co_await socket.connect("127.0.0.1", server.port(), pinned());
    std::string got;
    bool read = false;
    asio::co_spawn(io, socket.readLine(), [&](std::exception_ptr error, std::string line) {
      EXPECT_FALSE(error);
      got = line;
      read = true;
    });
    co_await socket.writeLine("ping");  // while the read waits
    while (!read) co_await sleepFor(5ms);
    EXPECT_EQ(got, "late");
    EXPECT_EQ(co_await errorOf(socket.writeLine("two\nlines")), TlsLineErrorCode::ioFailed);
  });
  EXPECT_EQ(server.receivedLines(), std::vector<std::string>{"ping"});
}

TEST_F(TlsLineSocketNetTest, CloseEndsAPendingRead) {
  LocalTlsLineServer server(certificate, TlsLineScript());  // never sends
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    co_await socket.connect("127.0.0.1", server.port(), pinned());
    std::optional<TlsLineErrorCode> code;
    asio::co_spawn(io, errorOf(socket.readLine()), [&](std::exception_ptr, TlsLineErrorCode c) { code = c; });
    co_await sleepFor(50ms);
    socket.close();
    while (!code) co_await sleepFor(5ms);
    EXPECT_EQ(*code, TlsLineErrorCode::notConnected);
  });
  EXPECT_TRUE(server.waitForConnectionsEnded(1, ::orv::test::kPatience));
}

// A plain TCP peer: sends two halves of one line with a pause between them, then echoes one line.
TEST(TlsLineSocketPlainNetTest, PlainTcpCarriesLinesAndReportsEveryChunk) {
  test::LoopbackServer server;
  server.start([](asio::ip::tcp::socket socket) {
    auto shared = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
    asio::co_spawn(
        shared->get_executor(),
        [shared]() -> asio::awaitable<void> {
          co_await asio::async_write(*shared, asio::buffer(std::string("hal")), asio::as_tuple(asio::use_awaitable));
          co_await sleepFor(100ms);
          co_await asio::async_write(*shared, asio::buffer(std::string("f\n")), asio::as_tuple(asio::use_awaitable));
          std::string line;
          co_await asio::async_read_until(*shared, asio::dynamic_buffer(line), '\n', asio::as_tuple(asio::use_awaitable));
          co_await asio::async_write(*shared, asio::buffer(line), asio::as_tuple(asio::use_awaitable));
        },
        asio::detached);
  });
  std::vector<std::size_t> chunks;
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    TlsLineOptions options;
    options.plainTcp = true;
    options.pinnedLeafDer = std::vector<std::uint8_t>{1, 2, 3};  // ignored without TLS
    options.keepAlive = TcpKeepAlive{};
    options.onBytesReceived = [&](std::size_t count) { chunks.push_back(count); };
    co_await socket.connect("127.0.0.1", server.port(), options);
    auto endpoints = socket.endpoints();
    EXPECT_TRUE(endpoints.has_value());
    if (endpoints) EXPECT_EQ(endpoints->remoteAddress, "127.0.0.1");
    EXPECT_EQ(co_await socket.readLine(), "half");
    co_await socket.writeLine("echo");
    EXPECT_EQ(co_await socket.readLine(), "echo");
  });
  // The half line was reported when it arrived, before the line was complete.
  EXPECT_EQ(chunks, (std::vector<std::size_t>{3, 2, 5}));
  server.stop();
}

TEST(TlsLineSocketPlainNetTest, RefusedPlainConnectIsConnectFailed) {
  std::uint16_t port = 0;
  {
    test::LoopbackServer closed;
    closed.start([](asio::ip::tcp::socket) {});
    port = closed.port();
    closed.stop();
  }
  runCoroutine([&](asio::io_context& io) -> asio::awaitable<void> {
    TlsLineSocket socket(io.get_executor());
    TlsLineOptions options;
    options.plainTcp = true;
    EXPECT_EQ(co_await errorOf(socket.connect("127.0.0.1", port, options)), TlsLineErrorCode::connectFailed);
  });
}

}  // namespace
}  // namespace orv::kit
