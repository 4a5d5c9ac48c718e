#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HistoryTestSupport.h"
#include "history/Orvane2HistoryStore.h"
#include "history/V3HistoryRuntime.h"
#include "history/V3HistoryRuntimeConnection.h"
#include "support/TempDir.h"
#include "kit/VirtualClock.h"

namespace orv::history {
namespace {

using test::await;

template <class Op>
std::optional<V3HistoryRuntimeFailure> portFailureOf(Op&& op) {
  try {
    op();
  } catch (const V3HistoryRuntimeException& e) {
    return e.failure();
  }
  return std::nullopt;
}

template <class Op>
bool manualDrawUnavailable(Op&& op) {
  try {
    op();
  } catch (const V3ManualDrawException& e) {
    return e.failure() == V3ManualDrawFailure::unavailable;
  }
  return false;
}

class HistoryConnectionTest : public ::testing::Test {
 protected:
  HistoryConnectionTest() {
    V3HistoryRuntimeDependencies deps;
    deps.proxyNodes = [](kit::Uuid) -> asio::awaitable<std::vector<V3HistoryProxyEndpoint>> { co_return std::vector<V3HistoryProxyEndpoint>{}; };
    deps.publishOfficialDraw = [](V3HistoryRecord) -> asio::awaitable<V3HistoryOfficialDrawPublishOutcome> {
      co_return V3HistoryOfficialDrawPublishOutcome::accepted;
    };
    auto selections = std::make_shared<V3HistoryFileSelectionStore>(io.get_executor(), dir.path() / "selection.json");
    runtime = V3HistoryRuntime::create(io.get_executor(), io.get_executor(), clock, dir.path() / "History", selections,
                                       deps);
  }

  std::vector<std::int64_t> periods(const std::vector<V3HistoryRecord>& records) {
    std::vector<std::int64_t> result;
    for (const auto& r : records) result.push_back(r.period);
    return result;
  }
  std::optional<V3HistoryRuntimeSnapshot> firstOf(V3HistorySnapshotStream stream) {
    return await(io, stream.next());
  }

  orv::test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  std::shared_ptr<V3HistoryRuntime> runtime;
};

TEST_F(HistoryConnectionTest, ARuntimesPortsLeadToItAndPassItsAnswersOn) {
  auto store = Orvane2HistoryStore::open(io.get_executor(), dir.path() / "History" / "history.sqlite");
  await(io, store->insert(test::drawRecords(1001, 1005)));

  const auto port = runtime->connection();
  const auto other = runtime->connection();
  EXPECT_EQ(port.scopeID, runtime->connectionScopeID());
  EXPECT_EQ(other.scopeID, port.scopeID);
  EXPECT_NE(V3HistoryRuntimeConnection::disconnected().scopeID, port.scopeID);
  EXPECT_TRUE(port.isConnected());

  EXPECT_EQ(periods(await(io, port.latest(2))), (std::vector<std::int64_t>{1005, 1004}));
  ASSERT_TRUE(port.periodRange);
  EXPECT_EQ(periods(await(io, port.periodRange(1002, 1003))), (std::vector<std::int64_t>{1003, 1002}));
  EXPECT_EQ(await(io, port.allRecordsForExport()).size(), 5u);
  auto forged = await(io, port.latest(1));
  forged[0].sum += 1;
  EXPECT_EQ(await(io, port.verify(forged)), 1);
  EXPECT_EQ(await(io, port.currentSnapshot()), firstOf(port.snapshots()));

  // The runtime's own errors pass through unchanged: no user yet.
  EXPECT_EQ(portFailureOf([&] { await(io, port.start()); }), V3HistoryRuntimeFailure::noActiveUser);
  EXPECT_EQ(portFailureOf([&] { await(io, port.selectNetworkMode(V3HistoryCollectionNetworkMode::followSystem)); }),
            V3HistoryRuntimeFailure::noActiveUser);
  EXPECT_EQ(portFailureOf([&] { await(io, port.saveServerAddress("feed.example.net")); }),
            V3HistoryRuntimeFailure::noActiveUser);
  EXPECT_EQ(await(io, port.serverAddress()), std::nullopt);
  EXPECT_TRUE(manualDrawUnavailable([&] { await(io, port.beginManualDraw()); }));
}

TEST_F(HistoryConnectionTest, APortWithoutItsRuntimeAndTheDisconnectedPortAnswerEmptyOrFail) {
  struct Case {
    const char* name;
    V3HistoryRuntimeConnection port;
    V3HistoryRuntimeFailure controls;  // start, resume, route commands
    V3HistoryRuntimeFailure addressSave;
    bool hasPeriodRange;
  };
  auto released = runtime->connection();
  auto stream = released.snapshots();
  runtime.reset();
  // An open stream ends with its runtime, after at most the snapshot it had not read yet.
  int read = 0;
  while (await(io, stream.next())) ++read;
  EXPECT_LE(read, 1);

  const std::vector<Case> cases = {
      {"released", released, V3HistoryRuntimeFailure::superseded, V3HistoryRuntimeFailure::superseded, true},
      {"disconnected", V3HistoryRuntimeConnection::disconnected(), V3HistoryRuntimeFailure::noActiveUser,
       V3HistoryRuntimeFailure::storeUnavailable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& port = c.port;
    EXPECT_FALSE(port.isConnected());
    EXPECT_EQ(firstOf(port.snapshots()), std::nullopt);  // ends at once
    EXPECT_EQ(await(io, port.currentSnapshot()), V3HistoryRuntimeConnection::disconnectedSnapshot());
    EXPECT_TRUE(await(io, port.latest(10)).empty());
    EXPECT_TRUE(await(io, port.records({"2025-06-01"})).empty());
    EXPECT_TRUE(await(io, port.allRecordsForExport()).empty());
    EXPECT_EQ(await(io, port.verify(std::vector<V3HistoryRecord>(3))), 3);  // all count as failing
    EXPECT_EQ(static_cast<bool>(port.periodRange), c.hasPeriodRange);
    if (port.periodRange) EXPECT_TRUE(await(io, port.periodRange(1, 9)).empty());

    EXPECT_EQ(portFailureOf([&] { await(io, port.start()); }), c.controls);
    EXPECT_EQ(portFailureOf([&] { await(io, port.resume()); }), c.controls);
    EXPECT_EQ(portFailureOf([&] { await(io, port.selectNetworkMode(V3HistoryCollectionNetworkMode::serverPush)); }),
              c.controls);
    EXPECT_EQ(portFailureOf([&] { await(io, port.selectProxyNodes({})); }), c.controls);
    EXPECT_EQ(portFailureOf([&] { await(io, port.saveServerAddress("feed.example.net")); }), c.addressSave);
    await(io, port.pause());
    await(io, port.stop());
    await(io, port.acknowledgeError());
    EXPECT_EQ(await(io, port.serverAddress()), std::nullopt);
    EXPECT_TRUE(manualDrawUnavailable([&] { await(io, port.beginManualDraw()); }));
    EXPECT_TRUE(manualDrawUnavailable([&] { await(io, port.submitManualDraw(V3ManualDrawTicket{}, {1, 2, 3})); }));
  }
}

TEST_F(HistoryConnectionTest, TheDisconnectedPortIsOneForTheProcessAndShowsNotConnected) {
  EXPECT_EQ(V3HistoryRuntimeConnection::disconnected().scopeID, V3HistoryRuntimeConnection::disconnected().scopeID);
  const auto s = V3HistoryRuntimeConnection::disconnectedSnapshot();
  V3HistoryRuntimeSnapshot expected;
  expected.phase = V3HistoryRuntimePhase::error(V3HistoryRuntimeErrorSeverity::data, "history_not_connected",
                                                "历史运行时未接线");
  expected.pendingDataError = "历史运行时未接线";
  EXPECT_EQ(s, expected);
  EXPECT_FALSE(s.isCollecting);
  EXPECT_EQ(s.activeUserID, std::nullopt);
}

}  // namespace
}  // namespace orv::history
