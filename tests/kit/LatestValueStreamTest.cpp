#include "kit/LatestValueStream.h"

#include "AsyncTestSupport.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace orv::kit {
namespace {

using test::spawn;
using Sub = LatestValueStream<int>::Subscription;

asio::awaitable<std::optional<int>> nextOf(Sub& sub) { co_return co_await sub.next(); }

class LatestValueStreamTest : public ::testing::Test {
 protected:
  void run() {
    io.restart();
    io.poll();
  }
  asio::io_context io;
};

TEST_F(LatestValueStreamTest, SubscriberSeesTheNewestValueNotABacklog) {
  LatestValueStream<int> stream;
  auto sub = stream.subscribe();
  auto first = spawn(io.get_executor(), nextOf(sub));
  run();
  EXPECT_FALSE(first->done);  // nothing published yet

  stream.publish(1);
  stream.publish(2);
  stream.publish(3);
  run();
  EXPECT_EQ(first->value, std::optional<int>(3));

  auto second = spawn(io.get_executor(), nextOf(sub));
  run();
  EXPECT_FALSE(second->done);  // 3 was seen: waits for a newer one
  stream.publish(4);
  run();
  EXPECT_EQ(second->value, std::optional<int>(4));
  EXPECT_EQ(stream.current(), 4);
}

TEST_F(LatestValueStreamTest, LateSubscriberGetsTheCurrentValueFirst) {
  LatestValueStream<std::string> stream("idle");
  stream.publish("running");
  auto sub = stream.subscribe();
  EXPECT_EQ(sub.tryNext(), std::optional<std::string>("running"));
  EXPECT_EQ(sub.tryNext(), std::nullopt);

  auto late = stream.subscribe();
  struct Local {
    static asio::awaitable<std::optional<std::string>> next(LatestValueStream<std::string>::Subscription& s) {
      co_return co_await s.next();
    }
  };
  auto r = spawn(io.get_executor(), Local::next(late));
  run();
  EXPECT_EQ(r->value, std::optional<std::optional<std::string>>(std::optional<std::string>("running")));
}

TEST_F(LatestValueStreamTest, EverySubscriberIsWoken) {
  LatestValueStream<int> stream;
  auto a = stream.subscribe();
  auto b = stream.subscribe();
  auto ra = spawn(io.get_executor(), nextOf(a));
  auto rb = spawn(io.get_executor(), nextOf(b));
  run();
  stream.publish(7);
  run();
  EXPECT_EQ(ra->value, std::optional<int>(7));
  EXPECT_EQ(rb->value, std::optional<int>(7));
}

TEST_F(LatestValueStreamTest, CloseEndsSubscribersAfterTheirLastUnseenValue) {
  LatestValueStream<int> stream;
  auto waiting = stream.subscribe();
  auto r = spawn(io.get_executor(), nextOf(waiting));
  run();
  stream.close();
  run();
  ASSERT_TRUE(r->done);
  EXPECT_EQ(r->value, std::optional<std::optional<int>>(std::optional<int>()));

  LatestValueStream<int> other;
  auto behind = other.subscribe();
  other.publish(1);
  other.publish(2);
  other.close();
  other.publish(3);  // ignored after close
  EXPECT_TRUE(other.isClosed());
  auto last = spawn(io.get_executor(), nextOf(behind));
  run();
  EXPECT_EQ(last->value, std::optional<std::optional<int>>(2));
  auto end = spawn(io.get_executor(), nextOf(behind));
  run();
  EXPECT_EQ(end->value, std::optional<std::optional<int>>(std::optional<int>()));
}

TEST_F(LatestValueStreamTest, SubscriptionOutlivesTheStream) {
  auto stream = std::make_unique<LatestValueStream<int>>();
  auto sub = stream->subscribe();
  auto r = spawn(io.get_executor(), nextOf(sub));
  run();
  stream.reset();  // closes
  run();
  EXPECT_EQ(r->value, std::optional<std::optional<int>>(std::optional<int>()));
}

TEST_F(LatestValueStreamTest, CancelledWaitLosesNothing) {
  LatestValueStream<int> stream;
  auto sub = stream.subscribe();
  asio::cancellation_signal cancel;
  auto r = spawn(io.get_executor(), nextOf(sub), cancel);
  run();
  cancel.emit(asio::cancellation_type::terminal);
  run();
  EXPECT_TRUE(r->aborted());
  stream.publish(5);
  auto again = spawn(io.get_executor(), nextOf(sub));
  run();
  EXPECT_EQ(again->value, std::optional<int>(5));
}

asio::awaitable<std::vector<int>> drain(Sub sub) {
  std::vector<int> seen;
  while (auto v = co_await sub.next()) seen.push_back(*v);
  co_return seen;
}

TEST_F(LatestValueStreamTest, PublishFromAnotherThread) {
  LatestValueStream<int> stream;
  auto r = spawn(io.get_executor(), drain(stream.subscribe()));
  std::thread consumer([this] { io.run(); });  // the waiting subscriber keeps run() going
  std::thread producer([&stream] {
    for (int i = 1; i <= 20000; ++i) stream.publish(i);
    stream.close();
  });
  producer.join();
  consumer.join();
  ASSERT_TRUE(r->done);
  ASSERT_TRUE(r->value.has_value());
  const auto& seen = *r->value;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 20000);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
}

}  // namespace
}  // namespace orv::kit
