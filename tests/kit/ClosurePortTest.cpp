#include "kit/ClosurePort.h"

#include "AsyncTestSupport.h"
#include "kit/Actor.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <string>

namespace orv::kit {
namespace {

// A tiny port: what a caller needs from a greeting service, without linking to it.
struct GreeterPort {
  std::function<asio::awaitable<std::string>(std::string)> greet;
  std::function<asio::awaitable<void>()> reset;
  std::function<asio::awaitable<int>()> count;

  static GreeterPort disconnected() {
    return {disconnectedOperation<std::string, std::string>("greeterDisconnected", "问候服务未连接"),
            disconnectedOperation<void>("greeterDisconnected", "问候服务未连接"),
            kit::disconnected<std::function<asio::awaitable<int>()>>("greeterDisconnected", "问候服务未连接")};
  }
};

// The service behind it: an actor.
class Greeter : public Actor {
 public:
  using Actor::Actor;
  asio::awaitable<std::string> greet(std::string name) { return onStrand(doGreet(std::move(name))); }
  asio::awaitable<void> reset() { return onStrand(doReset()); }
  asio::awaitable<int> count() { return onStrand(doCount()); }

  // Connects a port to this greeter: plain lambdas that return the actor's awaitables.
  GreeterPort port() {
    return {[this](std::string name) { return greet(std::move(name)); }, [this] { return reset(); },
            [this] { return count(); }};
  }

 private:
  asio::awaitable<std::string> doGreet(std::string name) {
    ++count_;
    co_return "你好，" + name;
  }
  asio::awaitable<void> doReset() {
    count_ = 0;
    co_return;
  }
  asio::awaitable<int> doCount() { co_return count_; }
  int count_ = 0;
};

asio::awaitable<std::string> useGreeter(GreeterPort port) {
  std::string out = co_await port.greet("小明");
  out += " / " + co_await port.greet("小红");
  out += " / " + std::to_string(co_await port.count());
  co_await port.reset();
  out += " / " + std::to_string(co_await port.count());
  co_return out;
}

TEST(ClosurePortTest, ConnectedPortCallsTheService) {
  asio::io_context io;
  Greeter greeter(io.get_executor());
  auto r = test::spawn(io.get_executor(), useGreeter(greeter.port()));
  io.run();
  EXPECT_EQ(r->value, std::optional<std::string>("你好，小明 / 你好，小红 / 2 / 0"));
}

template <class T>
std::string failureOf(const std::shared_ptr<test::Outcome<T>>& outcome) {
  if (!outcome->done || !outcome->error) return "no failure";
  try {
    std::rethrow_exception(outcome->error);
  } catch (const ClosurePortError& e) {
    return e.code() + "|" + e.message();
  } catch (...) {
    return "other exception";
  }
}

TEST(ClosurePortTest, DisconnectedOperationsFailWithTheFixedCodeAndMessage) {
  asio::io_context io;
  auto r = test::spawn(io.get_executor(), useGreeter(GreeterPort::disconnected()));
  io.run();
  EXPECT_EQ(failureOf(r), "greeterDisconnected|问候服务未连接");

  auto port = GreeterPort::disconnected();
  auto reset = test::spawn(io.get_executor(), port.reset());
  auto count = test::spawn(io.get_executor(), port.count());
  io.restart();
  io.run();
  EXPECT_EQ(failureOf(reset), "greeterDisconnected|问候服务未连接");
  EXPECT_EQ(failureOf(count), "greeterDisconnected|问候服务未连接");
}

TEST(ClosurePortTest, DisconnectedOperationFailsWhenAwaitedNotWhenCalled) {
  asio::io_context io;
  asio::awaitable<std::string> pending = [] {
    auto port = GreeterPort::disconnected();
    return port.greet("x");  // no throw here; the port is gone before the awaitable runs
  }();
  auto r = test::spawn(io.get_executor(), std::move(pending));
  io.run();
  EXPECT_EQ(failureOf(r), "greeterDisconnected|问候服务未连接");
}

}  // namespace
}  // namespace orv::kit
