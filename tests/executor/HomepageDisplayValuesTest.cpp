#include <gtest/gtest.h>

#include <set>
#include <string>

#include "executor/ExecutorTestSupport.h"
#include "executor/HomepageDisplayConnection.h"
#include "executor/HomepageDisplayPolicy.h"
#include "executor/HomepageDisplaySnapshot.h"
#include "executor/HomepageUICommand.h"
#include "foundation/VocabularyFixtures.h"

namespace orv::executor {
namespace {

using foundation::AccountID;
using foundation::ActionID;
using foundation::fixtures::decimal;
using foundation::fixtures::period;
using foundation::fixtures::uuid;
using test::executor::failureOf;
using test::executor::runAlone;

AccountCardPresentationSnapshot homepageValuesCard(bool enabled, bool assistance) {
  return AccountCardPresentationSnapshot{AccountID(uuid(1)), "甲", "A", "10", "1,000", "900", "0", "0", "0", "在线",
                                         AccountCardVisualState::online, enabled, assistance, false, false,
                                         "直连（本地网络）", account_card_proxy::Direct{}};
}

DistributionManagementCommandContext homepageValuesContext(std::vector<ActionID> lines) {
  return {AccountID(uuid(1)), period("3281234"), std::move(lines)};
}

TEST(HomepageDisplayValues, enumerationsParseOnlyTheirExactWords) {
  EXPECT_EQ(parseAccountCardVisualState("online"), AccountCardVisualState::online);
  EXPECT_EQ(parseHomepageCollectionVisualState("officialBreak"), HomepageCollectionVisualState::officialBreak);
  EXPECT_EQ(parseStrategyDisplayRole("muted"), StrategyDisplayRole::muted);
  EXPECT_EQ(parseDistributionAmountMode("四舍五入"), DistributionAmountMode::halfUp);
  EXPECT_EQ(parseDistributionAmountMode("按实际金额分销"), DistributionAmountMode::actual);
  EXPECT_EQ(parseHomepageWorkspacePage("strategyOverview"), HomepageWorkspacePage::strategyOverview);
  EXPECT_EQ(parseRightSidebarPlacement("rightToolbar"), RightSidebarPlacement::rightToolbar);
  for (const auto mode : kAllDistributionAmountModes) EXPECT_EQ(parseDistributionAmountMode(toString(mode)), mode);
  // One character off, another case, blanks: no value.
  EXPECT_FALSE(parseAccountCardVisualState("Online"));
  EXPECT_FALSE(parseHomepageCollectionVisualState("officialbreak"));
  EXPECT_FALSE(parseDistributionAmountMode("去除小数"));
  EXPECT_FALSE(parseDistributionAmountMode("向上取整"));
  EXPECT_FALSE(parseDistributionAmountMode(" 四舍五入"));
  EXPECT_FALSE(parseStrategyDisplayRole(""));
  EXPECT_FALSE(parseHomepageWorkspacePage("PeriodDetails"));
}

TEST(HomepageDisplayValues, aSnapshotOfDefaultsAndItsDistributionReplacement) {
  const auto snapshot = HomepageDisplaySnapshot::make(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(snapshot.homepage, HomepageUISnapshot::empty());
  EXPECT_EQ(snapshot.homepage.distribution.state, distribution::DistributionRuntimeState::stopped);
  EXPECT_TRUE(snapshot.accounts.empty() && snapshot.managementAccounts.empty() && snapshot.strategyDisplayItems.empty());
  EXPECT_TRUE(snapshot.manualAssistanceAccountIDs.empty());
  const DistributionHistorySnapshot& history = snapshot.submissionHistory;
  EXPECT_TRUE(history.entries.empty() && history.totals.empty() && history.accounts.empty());
  EXPECT_FALSE(history.hasPrevious || history.hasNext);
  EXPECT_EQ(history.pageIndex, 1);
  EXPECT_EQ(snapshot, HomepageDisplaySnapshot::make(std::nullopt, std::nullopt, std::nullopt, std::nullopt));

  EXPECT_EQ(snapshot.replacingDistribution(snapshot.homepage.distribution), snapshot);
  distribution::DistributionRuntimeSnapshot running{distribution::DistributionRuntimeState::running, "collecting",
                                                    period("3281234")};
  auto withAccount = snapshot;
  withAccount.manualAssistanceAccountIDs.insert(AccountID(uuid(7)));
  const auto replaced = withAccount.replacingDistribution(running);
  EXPECT_EQ(replaced.homepage.distribution, running);
  auto back = replaced;
  back.homepage.distribution = withAccount.homepage.distribution;
  EXPECT_EQ(back, withAccount);
}

TEST(HomepageDisplayValues, equalityFollowsEveryField) {
  using namespace account_card_proxy;
  EXPECT_NE(AccountCardProxyStatus(Connected{120}), AccountCardProxyStatus(Connected{121}));
  EXPECT_NE(AccountCardProxyStatus(Direct{}), AccountCardProxyStatus(NotChecked{}));
  EXPECT_EQ(AccountCardProxyStatus(Failed{"超时"}), AccountCardProxyStatus(Failed{"超时"}));
  EXPECT_NE(homepageValuesCard(true, false), homepageValuesCard(true, true));

  // Amounts compare by value: 2.5 equals 2.50; absent and present plan amounts differ.
  DistributionManagementTotalsSnapshot a{period("1"), decimal("2.5"), decimal("1"), decimal("0")};
  DistributionManagementTotalsSnapshot b{period("1"), decimal("2.50"), decimal("1.00"), decimal("0.0")};
  EXPECT_EQ(a, b);
  b.planAmount.reset();
  EXPECT_NE(a, b);

  // The named factories put the values where the fields are.
  const auto row = DistributionManagementRowSnapshot::make(ActionID(uuid(3)), AccountID(uuid(1)), "甲", period("9"),
                                                           "大 @ 2.05", "10", "0", "已提交", "待核验", true, "奥凡网盘");
  EXPECT_EQ(row.productText, "奥凡网盘");
  EXPECT_EQ(row.playAndOddsText, "大 @ 2.05");
  EXPECT_TRUE(row.isConfirmedComplete);
  const auto section = DistributionManagementAccountSnapshot::make(AccountID(uuid(1)), "甲", period("9"), "10", "0",
                                                                   "s", "v", false, true, {}, {row}, true, false);
  EXPECT_TRUE(section.actionInFlight);
  EXPECT_TRUE(section.canAbandon);
  EXPECT_FALSE(section.requiresManualAssistance);
  EXPECT_EQ(section.rows.size(), 1u);
}

TEST(HomepageDisplayValues, commandsCompareByCaseAndPayload) {
  const ActionID x(uuid(0x10)), y(uuid(0x11));
  EXPECT_NE(HomepageUICommand(ui_command::RetrySelected{homepageValuesContext({x, y})}),
            HomepageUICommand(ui_command::RetrySelected{homepageValuesContext({y, x})}));
  EXPECT_EQ(HomepageUICommand(ui_command::RetrySelected{homepageValuesContext({x, y})}),
            HomepageUICommand(ui_command::RetrySelected{homepageValuesContext({x, y})}));
  EXPECT_NE(HomepageUICommand(ui_command::RetrySelected{homepageValuesContext({x})}),
            HomepageUICommand(ui_command::RetryEntirePlan{homepageValuesContext({x})}));
  EXPECT_NE(HomepageUICommand(ui_command::SetAccountEnabled{AccountID(uuid(1)), true}),
            HomepageUICommand(ui_command::SetAccountEnabled{AccountID(uuid(1)), false}));
  EXPECT_NE(HomepageUICommand(ui_command::RequestPlatformVerification{AccountID(uuid(1)), period("1")}),
            HomepageUICommand(ui_command::RequestPlatformVerification{AccountID(uuid(1)), period("2")}));
  EXPECT_EQ(HomepageUICommand(ui_command::OpenAbout{}), HomepageUICommand(ui_command::OpenAbout{}));

  // The cases the homepage model handles itself; the others go through the connection.
  EXPECT_TRUE(isLocal(ui_command::SelectStatisticsDay{}));
  EXPECT_TRUE(isLocal(ui_command::SelectStatisticsMonth{}));
  EXPECT_FALSE(isLocal(ui_command::ChooseStrategy{foundation::StrategyID(uuid(1))}));
  EXPECT_EQ(caseName(ui_command::ChooseStrategy{foundation::StrategyID(uuid(1))}), "chooseStrategy");
  EXPECT_EQ(caseName(ui_command::ClearDistributionHistory{}), "clearDistributionHistory");
  for (const HomepageUICommand& command :
       {HomepageUICommand(ui_command::CreateAccount{}), HomepageUICommand(ui_command::ImportStrategy{}),
        HomepageUICommand(ui_command::OpenDistributionManagement{}), HomepageUICommand(ui_command::ExitApplication{})}) {
    EXPECT_TRUE(isLocal(command)) << caseName(command);
  }
  for (const HomepageUICommand& command :
       {HomepageUICommand(ui_command::ToggleDrawSound{}), HomepageUICommand(ui_command::StartDistribution{}),
        HomepageUICommand(ui_command::CreateDistributionPlan{}), HomepageUICommand(ui_command::OpenMonitorConfirmation{}),
        HomepageUICommand(ui_command::ClearDistributionHistory{})}) {
    EXPECT_FALSE(isLocal(command)) << caseName(command);
  }
}

TEST(HomepageDisplayValues, launchpadSidebarAndAuxiliaryWindows) {
  const std::vector<std::pair<std::int64_t, std::optional<HomepageUICommand>>> launchpad = {
      {0, ui_command::OpenDistributionSettings{}}, {1, ui_command::OpenDistributionManagement{}},
      {2, ui_command::StartDistribution{}},        {3, ui_command::StopDistribution{}},
      {4, std::nullopt},                           {-1, std::nullopt},
  };
  for (const auto& [index, command] : launchpad) {
    EXPECT_EQ(HomepageDisplayPolicy::commandForLaunchpad(index), command) << index;
  }
  EXPECT_FALSE(HomepageDisplayPolicy::userEnabledAfterAssistanceClears(homepageValuesCard(false, true)));
  EXPECT_TRUE(HomepageDisplayPolicy::userEnabledAfterAssistanceClears(homepageValuesCard(true, true)));
  EXPECT_TRUE(HomepageDisplayPolicy::userEnabledAfterAssistanceClears(homepageValuesCard(true, false)));

  RightSidebarVisibilityState sidebar{false};
  EXPECT_EQ(sidebar.togglePlacement(), RightSidebarPlacement::centerToolbar);
  sidebar.toggle();
  EXPECT_EQ(sidebar.togglePlacement(), RightSidebarPlacement::rightToolbar);

  AuxiliaryWindowState windows;
  windows.close(AuxiliaryWindowKind::distributionManagement);
  EXPECT_EQ(windows, AuxiliaryWindowState{});
  windows.present(AuxiliaryWindowKind::distributionSettings);
  windows.present(AuxiliaryWindowKind::distributionSettings);
  EXPECT_EQ(windows.created, std::set{AuxiliaryWindowKind::distributionSettings});
  EXPECT_EQ(windows.visible, windows.created);
  EXPECT_EQ(windows.focusCount.at(AuxiliaryWindowKind::distributionSettings), 2u);
  windows.close(AuxiliaryWindowKind::distributionSettings);
  EXPECT_TRUE(windows.visible.empty());
  EXPECT_EQ(windows.created.size(), 1u);
  EXPECT_EQ(windows.focusCount.at(AuxiliaryWindowKind::distributionSettings), 2u);
  auto other = windows;
  other.focusCount[AuxiliaryWindowKind::distributionSettings] = 3;
  EXPECT_NE(other, windows);
}

TEST(HomepageDisplayConnectionPort, disconnectedAndFixedPorts) {
  const auto& port = HomepageDisplayConnection::disconnected();
  EXPECT_EQ(&port, &HomepageDisplayConnection::disconnected());
  EXPECT_FALSE(port.isConnected());
  EXPECT_FALSE(port.sessionUserID());
  EXPECT_FALSE(runAlone(port.hasUnfinishedWork()));
  failureOf<HomepageDisplayConnectionError>(port.send(ui_command::OpenAbout{}));
  for (int i = 0; i < 2; ++i) {
    auto snapshots = port.snapshots();
    EXPECT_FALSE(runAlone(snapshots.next()));
    auto announcements = port.assistanceAnnouncements();
    EXPECT_FALSE(runAlone(announcements.next()));
  }

  int sent = 0;
  int asked = 0;
  auto sender = [&sent](HomepageUICommand) -> asio::awaitable<void> {
    ++sent;
    co_return;
  };
  auto provider = [&asked]() -> asio::awaitable<bool> {
    ++asked;
    co_return true;
  };
  auto none = [] { return HomepageDisplaySnapshotStream::finished(); };
  const auto connectedWithout = HomepageDisplayConnection::fixed(uuid(1), true, none, std::nullopt, sender);
  failureOf<HomepageDisplayConnectionError>(connectedWithout.hasUnfinishedWork());
  const auto offline = HomepageDisplayConnection::fixed(uuid(1), false, none, provider, sender);
  EXPECT_FALSE(runAlone(offline.hasUnfinishedWork()));
  EXPECT_EQ(asked, 0);
  runAlone(offline.send(ui_command::StartDistribution{}));
  EXPECT_EQ(sent, 1);

  bool live = true;
  const HomepageDisplayConnection probed(uuid(2), [&live] { return live; }, none,
                                         [] { return ManualAssistanceAnnouncementStream::finished(); }, provider,
                                         sender);
  EXPECT_TRUE(runAlone(probed.hasUnfinishedWork()));
  live = false;
  EXPECT_FALSE(probed.isConnected());
  EXPECT_FALSE(runAlone(probed.hasUnfinishedWork()));
  EXPECT_EQ(asked, 1);
}

TEST(HomepageDisplayConnectionPort, streamsRunTheirTerminationOnce) {
  int ended = 0;
  {
    auto source = std::make_shared<kit::LatestValueStream<int>>();
    auto stream = HomepageStream<int>::latest(source, [&ended] { ++ended; });
    source->publish(1);
    source->publish(2);
    EXPECT_EQ(runAlone(stream.next()), 2);
    source->close();
    EXPECT_FALSE(runAlone(stream.next()));
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(runAlone(stream.next()));
  }  // dropped after it ended: no second run
  EXPECT_EQ(ended, 1);
  {
    auto channel = std::make_shared<kit::Channel<int>>();
    auto stream = HomepageStream<int>::queued(channel, [&ended] { ++ended; });
    channel->trySend(1);
    channel->trySend(2);
    EXPECT_EQ(runAlone(stream.next()), 1);
    auto moved = std::move(stream);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(runAlone(moved.next()), 2);
  }  // dropped unread
  EXPECT_EQ(ended, 2);
}

TEST(HomepageDisplayConnectionPort, uiBoundaryDeclaresTheFourRuntimeModules) {
  using foundation::V3ModuleName;
  EXPECT_EQ(orvane28UIBoundary().module, V3ModuleName::ui);
  EXPECT_EQ(orvane28UIBoundary().directDependencies,
            (std::set{V3ModuleName::foundation, V3ModuleName::accountRuntime, V3ModuleName::strategyRuntime,
                      V3ModuleName::distributionRuntime}));
  EXPECT_EQ(runAlone(HomepageUIBoundary::disconnected().latestSnapshot()), HomepageUISnapshot::empty());
  failureOf<HomepageDisplayConnectionError>(HomepageUIBoundary::disconnected().send(ui_command::StopDistribution{}));
}

}  // namespace
}  // namespace orv::executor
