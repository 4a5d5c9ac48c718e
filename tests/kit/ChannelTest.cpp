#include "kit/Channel.h"

#include "AsyncTestSupport.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace orv::kit {
namespace {

using test::spawn;

template <class T>
asio::awaitable<std::optional<T>> receiveOne(Channel<T>& ch) {
  co_return co_await ch.receive();
}

template <class T>
asio::awaitable<void> sendAll(Channel<T>& ch, std::vector<T> items, std::vector<std::string>& log) {
  for (auto& item : items) {
    co_await ch.send(item);
    log.push_back("sent");
  }
}

class ChannelTest : public ::testing::Test {
 protected:
  void run() {
    io.restart();
    io.poll();
  }
  asio::io_context io;
};

TEST_F(ChannelTest, DeliversEveryItemInOrder) {
  Channel<int> ch;
  EXPECT_EQ(ch.capacity(), Channel<int>::kUnbounded);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(ch.trySend(i));
  EXPECT_EQ(ch.size(), 5u);
  std::vector<int> got;
  for (int i = 0; i < 5; ++i) {
    auto r = spawn(io.get_executor(), receiveOne(ch));
    run();
    ASSERT_TRUE(r->value.has_value());
    got.push_back(**r->value);
  }
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(ch.tryReceive(), std::nullopt);
}

TEST_F(ChannelTest, ReceiverWaitsForTheNextItem) {
  Channel<std::string> ch;
  auto r = spawn(io.get_executor(), receiveOne(ch));
  run();
  EXPECT_FALSE(r->done);
  std::string item = "bet 1";
  EXPECT_TRUE(ch.trySend(std::move(item)));
  run();
  EXPECT_EQ(r->value, std::optional<std::optional<std::string>>("bet 1"));
}

TEST_F(ChannelTest, BoundedSendWaitsWhileFull) {
  Channel<int> ch(2);
  std::vector<std::string> log;
  auto s = spawn(io.get_executor(), sendAll(ch, std::vector<int>{1, 2, 3, 4}, log));
  run();
  EXPECT_EQ(log.size(), 2u);  // the third send waits for room
  EXPECT_EQ(ch.size(), 2u);
  EXPECT_FALSE(s->done);

  int extra = 9;
  EXPECT_FALSE(ch.trySend(std::move(extra)));  // full: refused, item left with the caller
  EXPECT_EQ(extra, 9);

  EXPECT_EQ(ch.tryReceive(), 1);
  run();
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(ch.tryReceive(), 2);
  EXPECT_EQ(ch.tryReceive(), 3);
  run();
  EXPECT_TRUE(s->done);
  EXPECT_EQ(ch.tryReceive(), 4);
}

TEST_F(ChannelTest, CloseDrainsQueuedItemsThenEnds) {
  Channel<int> ch;
  EXPECT_TRUE(ch.trySend(1));
  EXPECT_TRUE(ch.trySend(2));
  ch.close();
  EXPECT_TRUE(ch.isClosed());
  EXPECT_FALSE(ch.trySend(3));

  std::vector<std::optional<int>> got;
  for (int i = 0; i < 3; ++i) {
    auto r = spawn(io.get_executor(), receiveOne(ch));
    run();
    ASSERT_TRUE(r->done);
    got.push_back(*r->value);
  }
  EXPECT_EQ(got, (std::vector<std::optional<int>>{1, 2, std::nullopt}));

  std::vector<std::string> log;
  auto s = spawn(io.get_executor(), sendAll(ch, std::vector<int>{4}, log));
  run();
  ASSERT_TRUE(s->done);
  EXPECT_THROW(std::rethrow_exception(s->error), ChannelClosed);
}

TEST_F(ChannelTest, CloseWakesWaitingReceiverAndWaitingSender) {
  Channel<int> empty;
  auto r = spawn(io.get_executor(), receiveOne(empty));
  Channel<int> full(1);
  std::vector<std::string> log;
  auto s = spawn(io.get_executor(), sendAll(full, std::vector<int>{1, 2}, log));
  run();
  EXPECT_FALSE(r->done);
  EXPECT_FALSE(s->done);
  empty.close();
  full.close();
  run();
  EXPECT_EQ(r->value, std::optional<std::optional<int>>(std::optional<int>()));
  ASSERT_TRUE(s->done);
  try {
    std::rethrow_exception(s->error);
  } catch (const ChannelClosed& e) {
    EXPECT_EQ(e.code(), "channelClosed");
  }
  EXPECT_EQ(full.tryReceive(), 1);  // what was queued before close() stays receivable
}

TEST_F(ChannelTest, CancelledReceiverTakesNothing) {
  Channel<int> ch;
  asio::cancellation_signal cancel;
  auto r = spawn(io.get_executor(), receiveOne(ch), cancel);
  run();
  cancel.emit(asio::cancellation_type::terminal);
  run();
  EXPECT_TRUE(r->aborted());

  EXPECT_TRUE(ch.trySend(11));
  auto again = spawn(io.get_executor(), receiveOne(ch));
  run();
  EXPECT_EQ(again->value, std::optional<std::optional<int>>(11));
}

TEST_F(ChannelTest, CancelledSenderPutsNothing) {
  Channel<int> ch(1);
  EXPECT_TRUE(ch.trySend(1));
  std::vector<std::string> log;
  asio::cancellation_signal cancel;
  auto s = spawn(io.get_executor(), sendAll(ch, std::vector<int>{2}, log), cancel);
  run();
  cancel.emit(asio::cancellation_type::terminal);
  run();
  EXPECT_TRUE(s->aborted());
  EXPECT_EQ(ch.tryReceive(), 1);
  EXPECT_EQ(ch.tryReceive(), std::nullopt);
}

TEST_F(ChannelTest, MoveOnlyItems) {
  Channel<std::unique_ptr<int>> ch(1);
  EXPECT_TRUE(ch.trySend(std::make_unique<int>(3)));
  auto refused = std::make_unique<int>(4);
  EXPECT_FALSE(ch.trySend(std::move(refused)));
  ASSERT_NE(refused, nullptr);  // NOLINT(bugprone-use-after-move): not moved from when refused
  auto got = ch.tryReceive();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(**got, 3);
}

TEST_F(ChannelTest, ZeroCapacityIsRefused) { EXPECT_THROW(Channel<int>(0), std::invalid_argument); }

asio::awaitable<std::vector<std::pair<int, int>>> receiveAll(Channel<std::pair<int, int>>& ch) {
  std::vector<std::pair<int, int>> got;
  while (auto item = co_await ch.receive()) got.push_back(*item);
  co_return got;
}

asio::awaitable<void> produce(Channel<std::pair<int, int>>& ch, int producer, int count) {
  for (int i = 0; i < count; ++i) co_await ch.send({producer, i});
}

TEST_F(ChannelTest, ManyProducersOnManyThreadsOneConsumer) {
  Channel<std::pair<int, int>> ch(16);  // bounded: producers wait for the consumer
  auto consumer = spawn(io.get_executor(), receiveAll(ch));
  std::thread consumerThread([this] { io.run(); });

  static constexpr int kProducers = 4, kItems = 2000;
  std::vector<std::unique_ptr<asio::io_context>> producerIos;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producerIos.push_back(std::make_unique<asio::io_context>());
    auto& pio = *producerIos.back();
    spawn(pio.get_executor(), produce(ch, p, kItems));
    producers.emplace_back([&pio] { pio.run(); });
  }
  std::thread rawSender([&ch] {  // plus a non-coroutine producer
    for (int i = 0; i < kItems;) {
      if (ch.trySend({kProducers, i})) ++i;
      else std::this_thread::yield();
    }
  });
  for (auto& t : producers) t.join();
  rawSender.join();
  ch.close();
  consumerThread.join();

  ASSERT_TRUE(consumer->value.has_value());
  const auto& got = *consumer->value;
  EXPECT_EQ(got.size(), static_cast<std::size_t>((kProducers + 1) * kItems));
  std::map<int, int> nextOf;
  for (const auto& [producer, i] : got) {
    EXPECT_EQ(nextOf[producer], i) << "producer " << producer;
    nextOf[producer] = i + 1;
  }
}

}  // namespace
}  // namespace orv::kit
