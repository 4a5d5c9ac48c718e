#include "history/HedgedBCLCTransport.h"

#include <gtest/gtest.h>

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>

#include "../kit/AsyncTestSupport.h"
#include "ScriptedBCLCTransport.h"
#include "kit/VirtualClock.h"

namespace orv::history {
namespace {

using test::answerAfter;
using test::failAfter;
using test::nextDrawText;
using test::ScriptedBCLCTransport;

std::string pageWith(std::int64_t period) {
  std::string numbers;
  for (int i = 1; i <= 20; ++i) numbers += (i > 1 ? "," : "") + std::to_string(i);
  return R"([{"drawNbr":)" + std::to_string(period) +
         R"(,"drawDate":"Jan 2, 2025","drawTime":"01:02:03 PM","drawNbrs":[)" + numbers + "]}]";
}

std::string repeatedNumbers(std::int64_t period) {
  std::string text = "<draw>" + std::to_string(period) + "</draw>";
  for (int i = 0; i < 20; ++i) text += "<num>" + std::to_string(i == 19 ? 1 : i + 1) + "</num>";
  return text;
}

class HedgedBCLCTransportTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedBCLCTransport> node(std::vector<test::ScriptedAnswer> answers) {
    auto transport = std::make_shared<ScriptedBCLCTransport>(clock);
    transport->script(std::move(answers));
    nodes.push_back(transport);
    return transport;
  }

  HedgedBCLCTransport hedged() {
    return HedgedBCLCTransport(
        std::vector<std::shared_ptr<BCLCTransport>>(nodes.begin(), nodes.end()), 0.8,
        [this](const HedgeObservation& observation) { observations.push_back(observation); },
        [this](int index, const BCLCResponseValidationError& error) { rejections.emplace_back(index, error); }, clock);
  }

  // Runs the operation on the virtual clock until it ends (at most a minute of virtual time).
  template <class T>
  std::shared_ptr<orv::test::Outcome<T>> run(asio::awaitable<T> operation) {
    auto outcome = orv::test::spawn(io.get_executor(), std::move(operation));
    clock.runUntilIdle();
    for (int i = 0; i < 600 && !outcome->done; ++i) clock.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(outcome->done);
    return outcome;
  }

  template <class E, class T>
  static E errorOf(const orv::test::Outcome<T>& outcome) {
    try {
      if (outcome.error) std::rethrow_exception(outcome.error);
    } catch (const E& error) {
      return error;
    }
    ADD_FAILURE() << "expected another error";
    throw std::logic_error("no such error");
  }

  asio::io_context io;
  kit::VirtualClock clock{io};
  std::vector<std::shared_ptr<ScriptedBCLCTransport>> nodes;
  std::vector<HedgeObservation> observations;
  std::vector<std::pair<int, BCLCResponseValidationError>> rejections;
};

TEST_F(HedgedBCLCTransportTest, SummariesOfRaces) {
  struct Case {
    std::vector<std::vector<test::ScriptedAnswer>> nodes;
    std::string summary;
    int winner;
    int failed;
    std::vector<std::size_t> started;  // requests each node made
  };
  const auto good = nextDrawText(100);
  const auto slow = answerAfter(5, good);
  const auto timeout = BCLCURLError(BCLCURLErrorCode::timedOut);
  const std::vector<Case> cases = {
      {{{answerAfter(0.43, good)}, {slow}, {slow}}, "主节点·0.4s", 0, 0, {1, 0, 0}},
      {{{answerAfter(1.1, good)}, {slow}}, "主节点·1.1s·对冲触发", 0, 0, {1, 1}},
      {{{slow}, {answerAfter(0.5, good)}, {slow}}, "备用1·1.3s·对冲触发", 1, 0, {1, 1, 0}},
      {{{failAfter(0.1, timeout)}, {answerAfter(0.4, good)}}, "备用1·1.2s·对冲触发", 1, 1, {1, 1}},
      {{{failAfter(2.5, timeout)}, {failAfter(0.1, timeout)}, {failAfter(0.1, timeout)}}, "全部失败·3/3节点·2.5s", -1, 3,
       {1, 1, 1}},
      {{{answerAfter(0.2, "not a draw")}, {answerAfter(0.3, good)}}, "备用1·1.1s·对冲触发", 1, 1, {1, 1}},
  };
  for (const auto& c : cases) {
    nodes.clear();
    observations.clear();
    for (const auto& answers : c.nodes) node(answers);
    auto transport = hedged();
    auto outcome = run(transport.nextDrawXML());
    ASSERT_EQ(observations.size(), 1u) << c.summary;
    EXPECT_EQ(observations[0].summary(), c.summary);
    EXPECT_EQ(observations[0].winnerIndex, c.winner) << c.summary;
    EXPECT_EQ(observations[0].failedNodeCount, c.failed) << c.summary;
    EXPECT_EQ(observations[0].nodeCount, static_cast<int>(c.nodes.size()));
    EXPECT_EQ(observations[0].operation, HedgeOperation::realtime);
    for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->startedAt.size(), c.started[i]) << c.summary;
    if (c.winner >= 0) {
      EXPECT_EQ(outcome->value, good);
    } else {
      EXPECT_EQ(errorOf<BCLCURLError>(*outcome).urlCode(), BCLCURLErrorCode::cannotConnectToHost);
    }
  }
}

TEST_F(HedgedBCLCTransportTest, AFailingPrimaryDoesNotStartTheBackupEarly) {
  node({failAfter(0.1, BCLCURLError(BCLCURLErrorCode::timedOut))});
  auto backup = node({answerAfter(0.4, nextDrawText(7))});
  auto transport = hedged();
  run(transport.nextDrawXML(7));
  ASSERT_EQ(backup->startedAt.size(), 1u);
  EXPECT_NEAR(backup->startedAt[0], 0.8, 1e-6);
}

TEST_F(HedgedBCLCTransportTest, TheLoserIsCancelledAndNotCounted) {
  auto primary = node({answerAfter(1.0, nextDrawText(7))});
  auto backup = node({answerAfter(5, nextDrawText(7))});
  auto transport = hedged();
  auto outcome = run(transport.nextDrawXML(7));
  EXPECT_TRUE(outcome->value);
  EXPECT_EQ(backup->cancelled, 1);
  EXPECT_EQ(backup->finished, 0);
  ASSERT_EQ(observations.size(), 1u);
  EXPECT_TRUE(observations[0].hedgeFired);
  EXPECT_EQ(observations[0].failedNodeCount, 0);
}

TEST_F(HedgedBCLCTransportTest, WhichErrorAFailedRaceThrows) {
  // Every node rejected the answer: invalidNumbers wins over stalePeriod, whatever the order.
  node({answerAfter(0.1, nextDrawText(9))});  // stale for 10
  node({answerAfter(0.1, repeatedNumbers(10))});
  auto transport = hedged();
  auto outcome = run(transport.nextDrawXML(10));
  EXPECT_EQ(errorOf<BCLCResponseValidationError>(*outcome), BCLCResponseValidationError::invalidNumbers(10));
  ASSERT_EQ(rejections.size(), 2u);
  EXPECT_EQ(rejections[0].first, 0);
  EXPECT_EQ(rejections[0].second, BCLCResponseValidationError::stalePeriod(10, 9));
  EXPECT_EQ(rejections[1].first, 1);
  ASSERT_EQ(observations.size(), 1u);
  EXPECT_FALSE(observations[0].succeeded);

  // One node failed otherwise: the race gives cannotConnectToHost.
  nodes.clear();
  rejections.clear();
  node({answerAfter(0.1, nextDrawText(9))});
  node({failAfter(0.1, BCLCURLError(BCLCURLErrorCode::timedOut))});
  transport = hedged();
  outcome = run(transport.nextDrawXML(10));
  EXPECT_EQ(errorOf<BCLCURLError>(*outcome).urlCode(), BCLCURLErrorCode::cannotConnectToHost);
  EXPECT_EQ(rejections.size(), 1u);

  // A single node: a stale answer is reported to the rejection observer and thrown as it is.
  nodes.clear();
  rejections.clear();
  node({answerAfter(0.1, nextDrawText(9))});
  transport = hedged();
  outcome = run(transport.nextDrawXML(10));
  EXPECT_EQ(errorOf<BCLCResponseValidationError>(*outcome), BCLCResponseValidationError::stalePeriod(10, 9));
  ASSERT_EQ(rejections.size(), 1u);
  EXPECT_EQ(rejections[0].first, 0);
}

TEST_F(HedgedBCLCTransportTest, ASingleNodePassesItsOwnErrorOn) {
  node({failAfter(0.3, BCLCURLError(BCLCURLErrorCode::timedOut))});
  auto transport = hedged();
  auto outcome = run(transport.nextDrawXML());
  EXPECT_EQ(errorOf<BCLCURLError>(*outcome).urlCode(), BCLCURLErrorCode::timedOut);
  ASSERT_EQ(observations.size(), 1u);
  EXPECT_EQ(observations[0].winnerIndex, -1);
  EXPECT_EQ(observations[0].failedNodeCount, 1);
  EXPECT_FALSE(observations[0].hedgeFired);

  nodes[0]->script({answerAfter(0.2, nextDrawText(3))});
  outcome = run(transport.nextDrawXML());
  EXPECT_TRUE(outcome->value);
  EXPECT_EQ(observations.back().summary(), "主节点·0.2s");
}

TEST_F(HedgedBCLCTransportTest, ACancelledCallerGetsNoObservation) {
  auto primary = node({answerAfter(5, nextDrawText(7))});
  auto backup = node({answerAfter(5, nextDrawText(7))});
  auto transport = hedged();
  asio::cancellation_signal signal;
  auto outcome = orv::test::spawn(io.get_executor(), transport.nextDrawXML(7), signal);
  clock.runUntilIdle();
  clock.advance(std::chrono::seconds(1));  // both running now
  signal.emit(asio::cancellation_type::terminal);
  clock.runUntilIdle();
  ASSERT_TRUE(outcome->done);
  EXPECT_TRUE(outcome->aborted());
  EXPECT_TRUE(observations.empty());
  EXPECT_EQ(primary->cancelled + backup->cancelled, 2);

  // Cancelled while the backup still sleeps: it never starts.
  nodes.clear();
  primary = node({answerAfter(5, nextDrawText(7))});
  backup = node({answerAfter(5, nextDrawText(7))});
  transport = hedged();
  asio::cancellation_signal early;
  outcome = orv::test::spawn(io.get_executor(), transport.nextDrawXML(), early);
  clock.advance(std::chrono::milliseconds(300));
  early.emit(asio::cancellation_type::terminal);
  clock.runUntilIdle();
  ASSERT_TRUE(outcome->done);
  EXPECT_TRUE(outcome->aborted());
  EXPECT_TRUE(backup->startedAt.empty());
  EXPECT_TRUE(observations.empty());
}

TEST_F(HedgedBCLCTransportTest, PagesWithoutAPeriodGoFromNodeToNode) {
  auto first = node({failAfter(0.5, BCLCURLError(BCLCURLErrorCode::cancelled))});  // a request cancelled: a failure
  auto second = node({answerAfter(0.5, "not json")});
  auto third = node({answerAfter(0.2, pageWith(5))});
  auto transport = hedged();
  auto outcome = run(transport.latestPageJSON(10, 0));
  EXPECT_EQ(outcome->value, pageWith(5));
  ASSERT_EQ(third->startedAt.size(), 1u);
  EXPECT_NEAR(third->startedAt[0], 1.0, 1e-6);  // only after the second had failed
  ASSERT_EQ(observations.size(), 1u);
  EXPECT_EQ(observations[0].winnerIndex, 2);
  EXPECT_EQ(observations[0].failedNodeCount, 2);
  EXPECT_FALSE(observations[0].hedgeFired);
  EXPECT_EQ(observations[0].summary(), "备用2·1.2s");
  EXPECT_EQ(observations[0].operation, HedgeOperation::backfill);

  // A page with the period races; a page that lacks it is a rejection.
  observations.clear();
  first->script({answerAfter(0.1, pageWith(4))});
  second->script({answerAfter(0.1, pageWith(5))});
  third->script({answerAfter(0.1, pageWith(5))});
  outcome = run(transport.latestPageJSON(10, 0, 5));
  EXPECT_EQ(outcome->value, pageWith(5));
  EXPECT_EQ(observations.back().winnerIndex, 1);
  ASSERT_EQ(rejections.size(), 1u);
  EXPECT_EQ(rejections[0].second, BCLCResponseValidationError::missingPeriod(5));

  // Without an observer nothing is reported and the answer is the same.
  HedgedBCLCTransport quiet(std::vector<std::shared_ptr<BCLCTransport>>(nodes.begin(), nodes.end()), 0.8, nullptr,
                            nullptr, clock);
  observations.clear();
  outcome = run(quiet.latestPageJSON(10, 0, 5));
  EXPECT_EQ(outcome->value, pageWith(5));
  EXPECT_TRUE(observations.empty());
}

TEST_F(HedgedBCLCTransportTest, WarmUpReachesEveryNodeAndObservesNothing) {
  node({});
  node({});
  node({});
  auto transport = hedged();
  auto outcome = run(transport.warmUpConnection());
  EXPECT_TRUE(outcome->value);
  for (const auto& n : nodes) EXPECT_EQ(n->warmUps, 1);
  EXPECT_TRUE(observations.empty());
  EXPECT_EQ(parseHedgeOperation("realtime"), HedgeOperation::realtime);
  EXPECT_EQ(parseHedgeOperation("Realtime"), std::nullopt);
}

TEST(HedgedBCLCTransportDeathTest, AHedgeWithoutNodesStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(HedgedBCLCTransport({}, 0.8, nullptr, nullptr), "对冲传输至少要 1 个节点");
}

}  // namespace
}  // namespace orv::history
