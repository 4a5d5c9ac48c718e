// TlsWebSocket against a local TLS WebSocket server on loopback.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>

#include "AsyncTestSupport.h"
#include "kit/TlsWebSocket.h"
#include "support/FakeDrawFeedServer.h"
#include "support/TestCertificate.h"

namespace orv::kit {
namespace {

using test::FakeDrawFeedServer;
using test::TestCertificate;

// Runs one operation on a fresh io_context to its end (real sockets: io.run() returns when it is done).
template <class T>
T runSocket(boost::asio::io_context& io, boost::asio::awaitable<T> op) {
  auto outcome = orv::test::spawn(io.get_executor(), std::move(op));
  io.restart();
  io.run();
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

TlsWebSocketOptions pinning(const TestCertificate& certificate) {
  TlsWebSocketOptions options;
  options.pinnedLeaves = {certificate.der()};
  return options;
}

std::optional<TlsWebSocketErrorCode> connectError(const TestCertificate& presented, const TestCertificate& pinned,
                                                  std::string host = "127.0.0.1") {
  FakeDrawFeedServer server(presented);
  boost::asio::io_context io;
  TlsWebSocket socket(io.get_executor());
  try {
    runSocket(io, socket.connect(std::move(host), server.port(), "/feed", pinning(pinned)));
    return std::nullopt;
  } catch (const TlsWebSocketError& e) {
    return e.kind();
  }
}

TEST(TlsWebSocketNetTest, OnlyThePinnedLeafValidForTheHostIsTrusted) {
  TestCertificate pinned;
  EXPECT_EQ(connectError(pinned, pinned), std::nullopt);
  EXPECT_EQ(connectError(pinned, pinned, "localhost"), std::nullopt);

  // Expired, though pinned exactly.
  const auto expired = TestCertificate::expired();
  EXPECT_EQ(connectError(*expired, *expired), TlsWebSocketErrorCode::tlsFailed);
  // Pinned exactly, but issued for another host.
  TestCertificate otherHost("feed.example.test", {"DNS:feed.example.test"});
  EXPECT_EQ(connectError(otherHost, otherHost), TlsWebSocketErrorCode::tlsFailed);
  // Issued by the pinned certificate's own key, yet not the pin itself.
  const auto issued = TestCertificate::signedBy(pinned);
  EXPECT_EQ(connectError(*issued, pinned), TlsWebSocketErrorCode::tlsFailed);
  // Another certificate entirely, and no pin at all.
  TestCertificate other;
  EXPECT_EQ(connectError(other, pinned), TlsWebSocketErrorCode::tlsFailed);
  FakeDrawFeedServer server(pinned);
  boost::asio::io_context io;
  TlsWebSocket socket(io.get_executor());
  EXPECT_THROW(runSocket(io, socket.connect("127.0.0.1", server.port(), "/", TlsWebSocketOptions{})),
               TlsWebSocketError);
}

TEST(TlsWebSocketNetTest, FramesBothWaysTheSizeLimitAndTheGoingAwayClose) {
  TestCertificate certificate;
  FakeDrawFeedServer server(certificate);
  boost::asio::io_context io;
  TlsWebSocket socket(io.get_executor());
  runSocket(io, socket.connect("127.0.0.1", server.port(), "/feed", pinning(certificate)));

  runSocket(io, socket.writeBinary(R"({"type":"hello"})"));
  ASSERT_TRUE(server.waitForFrames(1));
  EXPECT_EQ(server.frames().front(), R"({"type":"hello"})");

  server.sendText(R"({"type":"status"})");
  auto text = runSocket(io, socket.read());
  EXPECT_EQ(text.data, R"({"type":"status"})");
  EXPECT_FALSE(text.binary);
  server.sendBinary(R"({"type":"ready"})");
  auto binary = runSocket(io, socket.read());
  EXPECT_EQ(binary.data, R"({"type":"ready"})");
  EXPECT_TRUE(binary.binary);

  server.sendBinary(std::string(1024 * 1024, 'x'));
  EXPECT_EQ(runSocket(io, socket.read()).data.size(), 1024u * 1024u);

  runSocket(io, socket.close());
  ASSERT_TRUE(server.waitForClose());
  EXPECT_EQ(server.lastCloseCode(), 1001);
  EXPECT_FALSE(socket.isOpen());
}

TEST(TlsWebSocketNetTest, AMessageAboveTheLimitOrADroppedConnectionEndsTheRead) {
  TestCertificate certificate;
  FakeDrawFeedServer server(certificate);
  boost::asio::io_context io;
  TlsWebSocket socket(io.get_executor());
  runSocket(io, socket.connect("127.0.0.1", server.port(), "/feed", pinning(certificate)));
  ASSERT_TRUE(server.waitForConnections(1));
  server.sendBinary(std::string(1024 * 1024 + 1, 'x'));
  try {
    (void)runSocket(io, socket.read());
    ADD_FAILURE() << "read a message above the limit";
  } catch (const TlsWebSocketError& e) {
    EXPECT_EQ(e.kind(), TlsWebSocketErrorCode::messageTooLarge) << e.what();
  }
  EXPECT_FALSE(socket.isOpen());

  runSocket(io, socket.connect("127.0.0.1", server.port(), "/feed", pinning(certificate)));
  ASSERT_TRUE(server.waitForConnections(2));  // the server has taken the new connection as its newest
  server.dropConnection();
  try {
    (void)runSocket(io, socket.read());
    ADD_FAILURE() << "read from a dropped connection";
  } catch (const TlsWebSocketError& e) {
    EXPECT_TRUE(e.kind() == TlsWebSocketErrorCode::closedByPeer || e.kind() == TlsWebSocketErrorCode::ioFailed)
        << e.what();
  }
}

}  // namespace
}  // namespace orv::kit
