#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

#include "executor/ExecutorTestSupport.h"
#include "executor/HomepageStrategyConnection.h"
#include "foundation/VocabularyFixtures.h"

namespace orv::executor {
namespace {

using foundation::fixtures::uuid;
using strategy::StrategyRunState;
using test::executor::failureOf;
using test::executor::runAlone;
namespace strategyCmd = strategy_command;

const HomepageStrategyAssetReference kStrategyRef{uuid(0x21), 3};

std::vector<HomepageStrategyCommand> strategyConnectionEveryCase() {
  return {strategyCmd::Use{kStrategyRef, 4},
          strategyCmd::EditMetadata{kStrategyRef, "名", "注", 4},
          strategyCmd::Delete{kStrategyRef, 4},
          strategyCmd::ImportFile{"/tmp/none.strategy", "名", "注", 4},
          strategyCmd::ReplaceScript{kStrategyRef, "/tmp/none.js", 4},
          strategyCmd::SetMonitorConfirmation{true},
          strategyCmd::SetCardMonitor{kStrategyRef, true},
          strategyCmd::SetCardEnabled{kStrategyRef, true},
          strategyCmd::SetRunValue{"1000"},
          strategyCmd::SetAmountMode{"profit"},
          strategyCmd::SetRunConfiguration{"1000", "软件停盘"},
          strategyCmd::SetProduct{"orvane_disk"},
          strategyCmd::SetRebateMarket{"B盘"},
          strategyCmd::ContinueStrategy{"1000", "官方停盘"},
          strategyCmd::RestartStrategy{kStrategyRef, "1000", "软件停盘", 4},
          strategyCmd::ClearRecords{kStrategyRef, 4},
          strategyCmd::ReleaseHeldPlan{true, "1000", "软件停盘", uuid(0x21)},
          strategyCmd::SelectStatisticsDay{"2026-12-17"},
          strategyCmd::SelectStatisticsMonth{"2026-12"},
          strategyCmd::StartMachine{},
          strategyCmd::StopMachine{}};
}

TEST(HomepageStrategyConnectionPort, disconnectedRefusesEveryCase) {
  const auto& port = HomepageStrategyConnection::disconnected();
  EXPECT_EQ(&port, &HomepageStrategyConnection::disconnected());
  EXPECT_FALSE(port.isConnected());
  auto first = port.snapshots();
  auto second = port.snapshots();
  EXPECT_FALSE(runAlone(first.next()));
  EXPECT_FALSE(runAlone(second.next()));
  const auto commands = strategyConnectionEveryCase();
  ASSERT_EQ(commands.size(), 21u);
  for (const auto& command : commands) {
    const auto error = failureOf<HomepageStrategyConnectionError>(port.send(command));
    EXPECT_EQ(error.kind(), HomepageStrategyConnectionError::Kind::unavailable) << caseName(command);
  }
  const auto error = failureOf<HomepageStrategyConnectionError>(port.inspectImport("/nonexistent/file.strategy"));
  EXPECT_EQ(error.kind(), HomepageStrategyConnectionError::Kind::unavailable);
}

TEST(HomepageStrategyConnectionPort, connectivityIsAskedOnEveryRead) {
  bool live = false;
  const HomepageStrategyConnection port(
      [&live] { return live; }, [] { return HomepageStrategySnapshotStream::finished(); },
      [](HomepageStrategyCommand) -> asio::awaitable<HomepageStrategyCommandReceipt> { co_return HomepageStrategyCommandReceipt{9}; },
      [](std::filesystem::path) -> asio::awaitable<HomepageStrategyImportInspection> {
        co_return HomepageStrategyImportInspection{kStrategyRef, "n", "o", {}};
      });
  EXPECT_FALSE(port.isConnected());
  live = true;
  EXPECT_TRUE(port.isConnected());
  EXPECT_EQ(runAlone(port.send(strategyCmd::StartMachine{})), HomepageStrategyCommandReceipt{9});
  EXPECT_EQ(runAlone(port.inspectImport("x")).reference, kStrategyRef);
}

TEST(HomepageStrategyConnectionValues, defaultsFactoriesAndEquality) {
  const auto snapshot = HomepageStrategySnapshot::make(7, StrategyRunState::stopped, {}, {}, false);
  EXPECT_EQ(snapshot.amountMode, "payout");
  EXPECT_EQ(snapshot.runValueText, "1000");
  EXPECT_EQ(snapshot.stopModeText, "软件停盘");
  EXPECT_EQ(snapshot.productText, "orvane20");
  EXPECT_EQ(snapshot.rebateMarketText, "A盘");
  EXPECT_FALSE(snapshot.progress || snapshot.heldPlan || snapshot.heldCardID);
  EXPECT_TRUE(snapshot.cardDisplayItems.empty() && snapshot.cardMonitor.empty() && snapshot.cardStates.empty());
  EXPECT_EQ(snapshot, HomepageStrategySnapshot::make(7, StrategyRunState::stopped, {}, {}, false));
  auto other = snapshot;
  other.cardStates[uuid(1)] = StrategyRunState::running;
  EXPECT_NE(other, snapshot);

  const auto item = HomepageStrategyLibraryItem::make(kStrategyRef, "n", "", {}, false, false, "初始金额", "k",
                                                      "orvane20", "A盘", false, "profit");
  EXPECT_FALSE(item.isEnabled);
  EXPECT_EQ(item.amountMode, "profit");

  EXPECT_EQ(parseHomepageStrategyDisplayItemKind("field"), HomepageStrategyDisplayItemKind::field);
  EXPECT_EQ(parseHomepageStrategyDisplayItemKind("list"), HomepageStrategyDisplayItemKind::list);
  for (std::string_view text : {"Field", "", "lists"}) EXPECT_FALSE(parseHomepageStrategyDisplayItemKind(text)) << text;

  const HomepageStrategyAssetReference v1{uuid(0x21), 1}, v2{uuid(0x21), 2};
  EXPECT_NE(v1, v2);
  EXPECT_EQ(HomepageStrategyAssetReference(v1.runtimeIdentity()), v1);
  const strategy::StrategyAssetIdentity identity{strategy::StrategyAssetID{uuid(5)}, 8};
  EXPECT_EQ(HomepageStrategyAssetReference(identity).runtimeIdentity(), identity);

  const HomepageStrategyConnectionError unavailable(HomepageStrategyConnectionError::Kind::unavailable);
  const HomepageStrategyConnectionError mismatch(HomepageStrategyConnectionError::Kind::userScopeMismatch);
  EXPECT_NE(unavailable, mismatch);
  EXPECT_EQ(std::hash<HomepageStrategyConnectionError>{}(unavailable), std::hash<int>{}(0));
  EXPECT_EQ(std::hash<HomepageStrategyConnectionError>{}(mismatch), std::hash<int>{}(1));
}

TEST(HomepageStrategyConnectionValues, commandsCompareAndDescribeThemselves) {
  EXPECT_NE(HomepageStrategyCommand(strategyCmd::Use{kStrategyRef, 4}), HomepageStrategyCommand(strategyCmd::Use{kStrategyRef, 5}));
  EXPECT_NE(HomepageStrategyCommand(strategyCmd::SetCardMonitor{kStrategyRef, true}),
            HomepageStrategyCommand(strategyCmd::SetCardEnabled{kStrategyRef, true}));
  EXPECT_NE(HomepageStrategyCommand(strategyCmd::ReleaseHeldPlan{false, "1", "软件停盘", std::nullopt}),
            HomepageStrategyCommand(strategyCmd::ReleaseHeldPlan{false, "1", "软件停盘", uuid(1)}));
  EXPECT_EQ(HomepageStrategyCommand(strategyCmd::StartMachine{}), HomepageStrategyCommand(strategyCmd::StartMachine{}));

  // Every case and payload shows in the text, so distinct commands give distinct texts.
  std::set<std::string> texts;
  for (const auto& command : strategyConnectionEveryCase()) {
    const std::string text = describe(command);
    EXPECT_EQ(text.rfind(std::string(caseName(command)), 0), 0u) << text;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), 21u);
  EXPECT_NE(describe(strategyCmd::Use{kStrategyRef, 4}), describe(strategyCmd::Use{kStrategyRef, 5}));
  EXPECT_NE(describe(strategyCmd::Use{kStrategyRef, 4}), describe(strategyCmd::Use{{uuid(0x21), 4}, 4}));
  EXPECT_NE(describe(strategyCmd::EditMetadata{kStrategyRef, "a\", note: \"b", "", 1}),
            describe(strategyCmd::EditMetadata{kStrategyRef, "a", "b", 1}));
  EXPECT_EQ(describe(strategyCmd::ReleaseHeldPlan{true, "5", "官方停盘", std::nullopt}),
            describe(strategyCmd::ReleaseHeldPlan{true, "5", "官方停盘", std::nullopt}));
}

}  // namespace
}  // namespace orv::executor
