// The homepage display model against fake ports: observers, command routing with one send in flight per
// command, error texts, account order, strategy commands, hub users, run control and the draw sound.
// The GLib main loop stands in for the main thread; no GTK.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/HomepageDisplayConnection.h"
#include "history/V3DrawTimingRuntime.h"
#include "kit/Channel.h"
#include "kit/MainThread.h"
#include "strategy/StrategyAssetError.h"
#include "support/MainLoop.h"
#include "ui/V3HomepageDisplayModel.h"

namespace orv::ui {
namespace {

using executor::AccountCardPresentationSnapshot;
using executor::AccountCardVisualState;
using executor::HomepageDisplaySnapshot;
using executor::HomepageHeaderSnapshot;
using executor::HomepageUICommand;
namespace cmd = executor::ui_command;
namespace scmd = executor::strategy_command;

// What a fake send answers: nothing (success) or the text of its failure.
using HomepageFakeReply = std::optional<std::string>;

// A display port whose sends wait for a reply the test gives, in order.
struct HomepageFakeDisplayPort {
  std::shared_ptr<bool> connected = std::make_shared<bool>(true);
  std::shared_ptr<kit::Channel<HomepageDisplaySnapshot>> snapshots = std::make_shared<kit::Channel<HomepageDisplaySnapshot>>();
  std::shared_ptr<std::vector<HomepageUICommand>> sent = std::make_shared<std::vector<HomepageUICommand>>();
  std::shared_ptr<kit::Channel<HomepageFakeReply>> replies = std::make_shared<kit::Channel<HomepageFakeReply>>();
  std::shared_ptr<int> unfinishedAsks = std::make_shared<int>(0);

  executor::HomepageDisplayConnection connection() const {
    auto sentList = sent;
    auto replyChannel = replies;
    auto asks = unfinishedAsks;
    auto channel = snapshots;
    return executor::HomepageDisplayConnection(
        kit::Uuid::random(), [flag = connected] { return *flag; },
        [channel] { return executor::HomepageDisplaySnapshotStream::queued(channel); },
        [] { return executor::ManualAssistanceAnnouncementStream::finished(); },
        executor::HomepageDisplayConnection::UnfinishedWorkProvider([asks]() -> asio::awaitable<bool> {
          ++*asks;
          co_return true;
        }),
        [sentList, replyChannel](HomepageUICommand command) -> asio::awaitable<void> {
          sentList->push_back(command);
          auto reply = co_await replyChannel->receive();
          if (reply && *reply) throw kit::Error("fakeSendFailed", **reply);
        });
  }
  void reply(HomepageFakeReply value = std::nullopt) { replies->trySend(std::move(value)); }
};

// Awaits `body` on the main thread, turning the loop until it ends.
template <class T>
T homepageAwait(asio::awaitable<T> body) {
  auto result = std::make_shared<std::optional<T>>();
  auto failure = std::make_shared<std::exception_ptr>();
  auto done = std::make_shared<bool>(false);
  asio::co_spawn(kit::mainthread::executor(),
                 [](asio::awaitable<T> inner, auto result, auto failure, auto done) -> asio::awaitable<void> {
                   try {
                     result->emplace(co_await std::move(inner));
                   } catch (...) {
                     *failure = std::current_exception();
                   }
                   *done = true;
                 }(std::move(body), result, failure, done),
                 asio::detached);
  EXPECT_TRUE(test::runUntil([&] { return *done; }));
  if (*failure) std::rethrow_exception(*failure);
  return std::move(**result);
}

AccountCardPresentationSnapshot homepageCard(std::string name, AccountCardVisualState state, bool enabled = true,
                                             std::optional<kit::Uuid> id = std::nullopt) {
  return AccountCardPresentationSnapshot{foundation::AccountID(id.value_or(kit::Uuid::random())),
                                         std::move(name), "A", "", "", "", "", "", "", "", state, enabled, false, false,
                                         false, "", executor::account_card_proxy::NotChecked{}};
}

foundation::AccountID homepageAccount(int n) {
  return foundation::AccountID(*kit::Uuid::parse("00000000-0000-4000-8000-00000000000" + std::to_string(n)));
}

class HomepageModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model = V3HomepageDisplayModel::create(port.connection());
    token = model->observe([this](const std::optional<HomepageDisplaySnapshot>&) { ++calls; });
    calls = 0;
  }
  // Lets queued work run.
  void settle() { test::runFor(std::chrono::milliseconds(30)); }

  HomepageFakeDisplayPort port;
  std::shared_ptr<V3HomepageDisplayModel> model;
  kit::Uuid token;
  int calls = 0;
};

TEST_F(HomepageModelTest, AnObserverIsCalledAtOnceWithNoneThenOncePerSnapshotUntilRemoved) {
  std::vector<std::optional<HomepageDisplaySnapshot>> seen;
  const auto second = model->observe([&](const std::optional<HomepageDisplaySnapshot>& s) { seen.push_back(s); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].has_value());
  EXPECT_EQ(model->observerCount(), 2u);

  auto snapshot = HomepageDisplaySnapshot{};
  snapshot.accounts.push_back(homepageCard("one", AccountCardVisualState::online));
  port.snapshots->trySend(snapshot);
  ASSERT_TRUE(test::runUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[1], snapshot);
  EXPECT_EQ(model->snapshot(), snapshot);

  model->removeObserver(std::nullopt);
  model->removeObserver(kit::Uuid::random());
  EXPECT_EQ(model->observerCount(), 2u);
  model->removeObserver(second);
  model->removeObserver(second);
  EXPECT_EQ(model->observerCount(), 1u);
  model->apply(std::nullopt);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(HomepageModelTest, AFinishedDisplayStreamKeepsTheLastSnapshotAndCallsNoObserver) {
  auto snapshot = HomepageDisplaySnapshot{};
  snapshot.accounts.push_back(homepageCard("kept", AccountCardVisualState::online));
  port.snapshots->trySend(snapshot);
  ASSERT_TRUE(test::runUntil([&] { return calls == 1; }));
  port.snapshots->close();
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(model->snapshot(), snapshot);
}

TEST_F(HomepageModelTest, TheSameRemoteCommandTwiceStartsOneSendUntilTheFirstEnds) {
  const HomepageUICommand start = cmd::StartDistribution{};
  EXPECT_TRUE(model->canSend(start));
  EXPECT_TRUE(model->send(start));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(model->isCommandInFlight(start));
  EXPECT_FALSE(model->canSend(start));
  EXPECT_FALSE(model->send(start));  // a second quick click
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(model->lastErrorText());
  ASSERT_TRUE(test::runUntil([&] { return port.sent->size() == 1; }));
  settle();
  EXPECT_EQ(port.sent->size(), 1u);  // the display port got it once

  port.reply();
  ASSERT_TRUE(test::runUntil([&] { return !model->isCommandInFlight(start); }));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(model->lastErrorText());
  EXPECT_TRUE(model->send(start));
  ASSERT_TRUE(test::runUntil([&] { return port.sent->size() == 2; }));
  port.reply();
}

TEST_F(HomepageModelTest, CommandsOfOneCaseForTwoAccountsAreInFlightTogether) {
  const HomepageUICommand first = cmd::Login{homepageAccount(1)};
  const HomepageUICommand second = cmd::Login{homepageAccount(2)};
  EXPECT_TRUE(model->send(first));
  EXPECT_TRUE(model->send(second));
  EXPECT_TRUE(model->isCommandInFlight(first));
  EXPECT_TRUE(model->isCommandInFlight(second));
  ASSERT_TRUE(test::runUntil([&] { return port.sent->size() == 2; }));
  port.reply();
  port.reply();
  ASSERT_TRUE(test::runUntil([&] { return !model->isCommandInFlight(first) && !model->isCommandInFlight(second); }));
}

TEST_F(HomepageModelTest, AFailedSendShowsItsTextAndReleasesTheCommand) {
  model->apply(std::nullopt);
  const HomepageUICommand stop = cmd::StopDistribution{};
  ASSERT_TRUE(model->send(stop));
  ASSERT_TRUE(test::runUntil([&] { return port.sent->size() == 1; }));
  port.reply(std::string("调度中心忙"));
  ASSERT_TRUE(test::runUntil([&] { return !model->isCommandInFlight(stop); }));
  EXPECT_EQ(model->lastErrorText(), "操作失败：调度中心忙");
  // A new remote command clears the text when it starts.
  ASSERT_TRUE(model->send(stop));
  EXPECT_FALSE(model->lastErrorText());
  ASSERT_TRUE(test::runUntil([&] { return port.sent->size() == 2; }));
  port.reply();
}

TEST_F(HomepageModelTest, LocalCommandsGoToTheHandlerWhateverThePort) {
  *port.connected = false;
  const HomepageUICommand settings = cmd::OpenUserSettings{};
  const HomepageUICommand day = cmd::SelectStatisticsDay{kit::Instant::fromSecondsSince1970(1.7e9)};
  EXPECT_TRUE(model->canSend(settings));
  EXPECT_TRUE(model->canSend(day));

  EXPECT_FALSE(model->send(settings));  // no handler
  EXPECT_EQ(model->lastErrorText(), "本地界面命令未接线，操作未执行。");
  EXPECT_EQ(calls, 1);

  std::vector<HomepageUICommand> handled;
  bool accept = false;
  model->localCommandHandler = [&](const HomepageUICommand& command) {
    handled.push_back(command);
    return accept;
  };
  model->apply(std::nullopt);
  EXPECT_FALSE(model->send(day));  // the handler declined
  EXPECT_EQ(model->lastErrorText(), "本地界面命令未接线，操作未执行。");
  accept = true;
  EXPECT_TRUE(model->send(settings));
  EXPECT_EQ(handled, (std::vector<HomepageUICommand>{day, settings}));
  EXPECT_TRUE(port.sent->empty());
}

TEST_F(HomepageModelTest, ARemoteCommandWithoutAConnectedPortFailsAtOnce) {
  *port.connected = false;
  EXPECT_FALSE(model->canSend(cmd::StartDistribution{}));
  EXPECT_FALSE(model->send(cmd::StartDistribution{}));
  EXPECT_EQ(model->lastErrorText(), "主页命令端口未接线，操作未执行。");
  EXPECT_EQ(calls, 1);
  settle();
  EXPECT_TRUE(port.sent->empty());
}

TEST_F(HomepageModelTest, TheDrawSoundToggleTakesAConnectedTimingPortEvenWithTheDisplayPortDown) {
  *port.connected = false;
  const HomepageUICommand toggle = cmd::ToggleDrawSound{};
  // Timing port down, display port down: the remote rule and its text.
  EXPECT_FALSE(model->canSend(toggle));
  EXPECT_FALSE(model->send(toggle));
  EXPECT_EQ(model->lastErrorText(), "主页命令端口未接线，操作未执行。");

  auto toggles = std::make_shared<int>(0);
  auto fail = std::make_shared<bool>(false);
  auto timing = history::V3DrawTimingConnection::disconnected();
  timing.isConnected = true;
  timing.toggleSound = [toggles, fail]() -> asio::awaitable<void> {
    ++*toggles;
    if (*fail) throw kit::Error("soundToggleFailed", "声音开关未保存");
    co_return;
  };
  model->bindPublicDraw(V3PublicDrawConnection(timing, [] { return HomepageHeaderSnapshotStream::finished(); }));
  EXPECT_FALSE(model->canSend(toggle));  // canSend keeps to the remote rule
  EXPECT_TRUE(model->send(toggle));
  ASSERT_TRUE(test::runUntil([&] { return *toggles == 1; }));
  EXPECT_FALSE(model->isCommandInFlight(toggle));

  *fail = true;
  model->apply(std::nullopt);
  EXPECT_TRUE(model->send(toggle));
  ASSERT_TRUE(test::runUntil([&] { return model->lastErrorText() == std::optional<std::string>("声音开关未保存"); }));
  EXPECT_TRUE(port.sent->empty());
}

TEST_F(HomepageModelTest, AccountsShowByStateRankThenNameIgnoringCaseThenIdentifier) {
  HomepageDisplaySnapshot snapshot;
  snapshot.accounts = {homepageCard("e", AccountCardVisualState::offline),
                       homepageCard("d", AccountCardVisualState::online, false),
                       homepageCard("c", AccountCardVisualState::loggedOut),
                       homepageCard("b", AccountCardVisualState::online),
                       homepageCard("A", AccountCardVisualState::online)};
  std::swap(snapshot.accounts[0], snapshot.accounts[3]);  // b, d, c, e, A
  model->apply(snapshot);
  std::vector<std::string> names;
  for (const auto& card : model->displayedAccounts()) names.push_back(card.displayName);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c", "d", "e"}));
  EXPECT_EQ(model->snapshot()->accounts[0].displayName, "b");  // the stored snapshot keeps its order

  // Ranks: disabled with help needed after disabled; names equal up to case by identifier text.
  const auto low = *kit::Uuid::parse("0A000000-0000-4000-8000-000000000000");
  const auto high = *kit::Uuid::parse("0b000000-0000-4000-8000-000000000000");
  snapshot.accounts = {homepageCard("x", AccountCardVisualState::needsAssistance),
                       homepageCard("Same", AccountCardVisualState::disabled, true, high),
                       homepageCard("same", AccountCardVisualState::disabled, true, low)};
  model->apply(snapshot);
  const auto shown = model->displayedAccounts();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].id.rawValue(), low);
  EXPECT_EQ(shown[1].id.rawValue(), high);
  EXPECT_EQ(shown[2].displayName, "x");

  model->apply(std::nullopt);
  EXPECT_TRUE(model->displayedAccounts().empty());
}

TEST_F(HomepageModelTest, StopForExitBypassesTheInFlightSetAndUnfinishedWorkAsksThePort) {
  ASSERT_TRUE(model->send(cmd::StopDistribution{}));
  ASSERT_TRUE(test::runUntil([&] { return port.sent->size() == 1; }));
  port.reply();  // for whichever send asks first
  port.reply();
  homepageAwait([](std::shared_ptr<V3HomepageDisplayModel> m) -> asio::awaitable<bool> {
    co_await m->stopDistributionForExit();
    co_return true;
  }(model));
  EXPECT_EQ(port.sent->size(), 2u);
  EXPECT_TRUE(homepageAwait(model->hasUnfinishedWork()));
  EXPECT_EQ(*port.unfinishedAsks, 1);
  *port.connected = false;
  EXPECT_FALSE(homepageAwait(model->hasUnfinishedWork()));
  EXPECT_EQ(*port.unfinishedAsks, 1);
}

TEST_F(HomepageModelTest, ASendThatEndsAfterTheModelIsGoneChangesNothing) {
  ASSERT_TRUE(model->send(cmd::StartDistribution{}));
  ASSERT_TRUE(test::runUntil([&] { return port.sent->size() == 1; }));
  model.reset();
  port.reply(std::string("late"));
  settle();
  EXPECT_EQ(calls, 1);
}

TEST_F(HomepageModelTest, AnObserverMayLetTheModelGoWhileItIsTold) {
  bool second = false;
  model->observe([&](const std::optional<HomepageDisplaySnapshot>& s) {
    if (s) model.reset();  // the window that held it closes
  });
  model->observe([&](const auto&) { second = true; });
  second = false;
  V3HomepageDisplayModel* raw = model.get();
  raw->apply(HomepageDisplaySnapshot{});
  EXPECT_FALSE(model);
  EXPECT_TRUE(second);  // the others are still told
}

TEST(HomepageModelKeyTest, KeysTellEveryCaseAndPayloadApart) {
  const auto account = homepageAccount(1);
  const auto period = *foundation::PeriodID::make("3300001");
  executor::DistributionSettingsDraft draft;
  draft.methodText = "a\",\"b";
  executor::DistributionSettingsDraft other;
  other.methodText = "a";
  other.preparationText = "b";
  const std::vector<HomepageUICommand> distinct = {
      cmd::Login{account},
      cmd::Login{homepageAccount(2)},
      cmd::LogOutAccount{account},
      cmd::SetAccountEnabled{account, true},
      cmd::SetAccountEnabled{account, false},
      cmd::SelectStatisticsDay{kit::Instant::fromSecondsSince1970(1.5)},
      cmd::SelectStatisticsDay{kit::Instant::fromSecondsSince1970(1.5000001)},
      cmd::SelectStatisticsMonth{kit::Instant::fromSecondsSince1970(1.5)},
      cmd::RetrySelected{{account, period, {}}},
      cmd::RetrySelected{{account, period, {foundation::ActionID(kit::Uuid::random())}}},
      cmd::RetryEntirePlan{{account, period, {}}},
      cmd::SaveDistributionSettings{draft},
      cmd::SaveDistributionSettings{other},
      cmd::LoadDistributionHistory{executor::DistributionHistoryPageDirection::next},
      cmd::LoadDistributionHistory{executor::DistributionHistoryPageDirection::previous},
      cmd::StartDistribution{},
      cmd::StopDistribution{},
  };
  std::set<std::string> keys;
  for (const auto& command : distinct) keys.insert(V3HomepageDisplayModel::key(command));
  EXPECT_EQ(keys.size(), distinct.size());
  EXPECT_EQ(V3HomepageDisplayModel::key(cmd::SaveDistributionSettings{draft}),
            V3HomepageDisplayModel::key(cmd::SaveDistributionSettings{draft}));
  EXPECT_EQ(V3HomepageDisplayModel::key(executor::HomepageStrategyCommand{scmd::StartMachine{}}).rfind("strategy-", 0), 0u);
}

TEST(HomepageModelKeyTest, OnlyTheSchedulerMachinesIdentifierIsQuorvel) {
  EXPECT_TRUE(V3HomepageDisplayModel::isQuorvelApplicationID("com.velk.orvane28.split.quorvel"));
  EXPECT_FALSE(V3HomepageDisplayModel::isQuorvelApplicationID("com.velk.orvane28.split.distributor"));
  EXPECT_FALSE(V3HomepageDisplayModel::isQuorvelApplicationID(nullptr));
  // A test program has no default application.
  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  EXPECT_FALSE(model->isQuorvel());
  // A new application becomes the default one.
  GApplication* application = g_application_new("com.velk.orvane28.split.quorvel", G_APPLICATION_DEFAULT_FLAGS);
  ASSERT_EQ(g_application_get_default(), application);
  EXPECT_TRUE(V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected())->isQuorvel());
  g_object_unref(application);
}

// --- Strategy commands -----------------------------------------------------------------------------

struct HomepageFakeStrategyPort {
  std::shared_ptr<bool> connected = std::make_shared<bool>(true);
  std::shared_ptr<kit::Channel<std::exception_ptr>> replies = std::make_shared<kit::Channel<std::exception_ptr>>();
  std::shared_ptr<int> sends = std::make_shared<int>(0);

  executor::HomepageStrategyConnection connection() const {
    return executor::HomepageStrategyConnection(
        [flag = connected] { return *flag; }, [] { return executor::HomepageStrategySnapshotStream::finished(); },
        [replyChannel = replies, count = sends](executor::HomepageStrategyCommand) -> asio::awaitable<executor::HomepageStrategyCommandReceipt> {
          ++*count;
          auto reply = co_await replyChannel->receive();
          if (reply && *reply) std::rethrow_exception(*reply);
          co_return executor::HomepageStrategyCommandReceipt{7};
        },
        [](std::filesystem::path file) -> asio::awaitable<executor::HomepageStrategyImportInspection> {
          co_return executor::HomepageStrategyImportInspection{
              executor::HomepageStrategyAssetReference(kit::Uuid::random(), 1), file.filename().string(), "", {}};
        });
  }
};

TEST(HomepageModelStrategyTest, AnUnwiredStrategyPortRefusesWithItsTextAndNeverCallsTheCompletion) {
  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  int calls = 0;
  model->observe([&](const auto&) { ++calls; });
  bool completed = false;
  EXPECT_FALSE(model->strategyIsConnected());
  EXPECT_FALSE(model->sendStrategy(scmd::StartMachine{}, [&](auto) { completed = true; }));
  EXPECT_EQ(model->lastErrorText(), "策略库未接线，操作未执行。");
  EXPECT_EQ(calls, 2);
  EXPECT_THROW(homepageAwait(model->inspectStrategyImport("/tmp/x.json")), executor::HomepageStrategyConnectionError);
  test::runFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(completed);
  EXPECT_TRUE(model->currentStrategyDisplayItems().empty());
}

TEST(HomepageModelStrategyTest, OneStrategySendPerCommandAndFailuresInTheLibrarysWords) {
  HomepageFakeStrategyPort port;
  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected(), port.connection());
  std::vector<std::string> outcomes;
  auto record = [&](std::variant<executor::HomepageStrategyCommandReceipt, std::exception_ptr> outcome) {
    if (auto* receipt = std::get_if<executor::HomepageStrategyCommandReceipt>(&outcome)) {
      outcomes.push_back("receipt " + std::to_string(receipt->sourceRevision));
    } else {
      outcomes.push_back(V3HomepageDisplayModel::strategyErrorText(std::get<std::exception_ptr>(outcome)));
    }
  };
  const executor::HomepageStrategyCommand use = scmd::SetRunValue{"1000"};
  EXPECT_TRUE(model->sendStrategy(use, record));
  EXPECT_FALSE(model->sendStrategy(use, [&](auto) { outcomes.push_back("second"); }));
  EXPECT_TRUE(model->sendStrategy(scmd::SetRunValue{"2000"}, record));
  ASSERT_TRUE(test::runUntil([&] { return *port.sends == 2; }));
  port.replies->trySend(nullptr);
  port.replies->trySend(std::make_exception_ptr(strategy::StrategyAssetError(strategy::StrategyAssetError::Kind::assetNotFound)));
  ASSERT_TRUE(test::runUntil([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"receipt 7", "策略已被删除或不存在。"}));
  EXPECT_EQ(model->lastErrorText(), "策略已被删除或不存在。");
  EXPECT_EQ(homepageAwait(model->inspectStrategyImport("/tmp/plan.json")).originalName, "plan.json");

  // The completion runs also when the model has gone.
  EXPECT_TRUE(model->sendStrategy(use, record));
  ASSERT_TRUE(test::runUntil([&] { return *port.sends == 3; }));
  model.reset();
  port.replies->trySend(nullptr);
  ASSERT_TRUE(test::runUntil([&] { return outcomes.size() == 3; }));
}

TEST(HomepageModelStrategyTest, StrategyErrorTexts) {
  using Kind = strategy::StrategyAssetError::Kind;
  const std::vector<std::pair<strategy::StrategyAssetError, std::string>> cases = {
      {strategy::StrategyAssetError::unsupportedAssetVersion(2), "策略合同版本不受支持。"},
      {strategy::StrategyAssetError::unsupportedProduct(*foundation::ProductID::make("orvane20")), "策略不支持当前产品。"},
      {strategy::StrategyAssetError(Kind::invalidProduct), "策略不支持当前产品。"},
      {strategy::StrategyAssetError::staleLibraryRevision(1, 2), "策略库已经更新，请按当前内容重新操作。"},
      {strategy::StrategyAssetError(Kind::invalidJSON), "策略文件格式不正确。"},
      {strategy::StrategyAssetError(Kind::invalidMetadata), "策略名称或备注不符合要求。"},
      {strategy::StrategyAssetError(Kind::invalidSchema), "策略合同或展示定义不兼容。"},
      {strategy::StrategyAssetError(Kind::duplicateIdentityWithDifferentContent), "策略身份与已有资产冲突。"},
      {strategy::StrategyAssetError(Kind::assetNotFound), "策略已被删除或不存在。"},
      {strategy::StrategyAssetError::unsupportedLibraryVersion(3), "策略操作失败：unsupportedLibraryVersion"},
      {strategy::StrategyAssetError(Kind::persistenceFailure), "策略操作失败：persistenceFailure"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(V3HomepageDisplayModel::strategyErrorText(std::make_exception_ptr(error)), text) << error.code();
  }
  EXPECT_EQ(V3HomepageDisplayModel::strategyErrorText(std::make_exception_ptr(kit::Error("x", "磁盘已满"))),
            "策略操作失败：磁盘已满");
}

TEST(HomepageModelStrategyTest, DisplayItemsComeFromTheStrategySnapshotElseTheDisplaySnapshot) {
  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  HomepageDisplaySnapshot snapshot;
  snapshot.strategyDisplayItems = {{"id1", "盈亏", "+5", executor::StrategyDisplayRole::positive}};
  model->apply(snapshot);
  const auto items = model->currentStrategyDisplayItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (executor::HomepageStrategyDisplayItem{"id1", executor::HomepageStrategyDisplayItemKind::field,
                                                             "盈亏", "+5", {}, executor::StrategyDisplayRole::positive,
                                                             std::nullopt}));
  executor::HomepageStrategySnapshot strategySnapshot;
  strategySnapshot.displayItems = {{"s", executor::HomepageStrategyDisplayItemKind::list, "L", "V", {"a"},
                                    executor::StrategyDisplayRole::muted, std::string("k")}};
  model->applyStrategy(strategySnapshot);
  EXPECT_EQ(model->currentStrategyDisplayItems(), strategySnapshot.displayItems);
}

// --- Hub users, card bindings, run control ---------------------------------------------------------

TEST(HomepageModelStateTest, HubUsersAreKeptWithoutNotifying) {
  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  int calls = 0;
  model->observe([&](const auto&) { ++calls; });
  std::optional<V3HomepageDisplayModel::HubUsers> answer;
  model->refreshHubUsers([&](V3HomepageDisplayModel::HubUsers users) { answer = users; });
  ASSERT_TRUE(answer.has_value());  // before it returned
  EXPECT_FALSE(answer->has_value());

  answer.reset();
  model->onListHubUsers = []() -> asio::awaitable<V3HomepageDisplayModel::HubUsers> {
    co_return std::vector<std::string>{"alice", "bob"};
  };
  model->refreshHubUsers([&](V3HomepageDisplayModel::HubUsers users) { answer = users; });
  EXPECT_FALSE(answer.has_value());
  ASSERT_TRUE(test::runUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(model->hubUsers(), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(calls, 1);
}

TEST(HomepageModelStateTest, RunControlAndCardBindingsNotifyOnlyOnChangeAndLampOrderCounts) {
  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  int calls = 0;
  model->observe([&](const auto&) { ++calls; });
  calls = 0;
  EXPECT_EQ(model->runControl(), V3RunControlState{});
  EXPECT_EQ(model->runControl().hubText, "中转站：未连接");
  EXPECT_EQ(model->runControl().progressText, "—");
  model->applyRunControl(V3RunControlState{});
  EXPECT_EQ(calls, 0);

  V3RunControlState state;
  state.lamps = V3ReadinessLamp::disconnected("调度机", "未连接");
  model->applyRunControl(state);
  EXPECT_EQ(calls, 1);
  model->applyRunControl(state);
  EXPECT_EQ(calls, 1);
  std::swap(state.lamps[0], state.lamps[2]);
  model->applyRunControl(state);
  EXPECT_EQ(calls, 2);

  const auto card = kit::Uuid::random();
  model->applyCardBindings({{card, "alice"}});
  model->applyCardBindings({{card, "alice"}});
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(model->cardBindings().at(card), "alice");
}

// --- Public draw header and draw sound -------------------------------------------------------------

class HomepageCountingSound : public V3DrawSound {
 public:
  void play() override { ++plays; }
  int plays = 0;
};

class HomepageDrawSoundTest : public ::testing::Test {
 protected:
  void SetUp() override { previous = V3HomepageDisplayModel::installDrawSound(sound); }
  void TearDown() override { V3HomepageDisplayModel::installDrawSound(previous); }

  // Binds a new header stream to the model; returns its channel.
  std::shared_ptr<kit::Channel<HomepageHeaderSnapshot>> bind() {
    auto channel = std::make_shared<kit::Channel<HomepageHeaderSnapshot>>();
    model->bindPublicDraw(V3PublicDrawConnection(history::V3DrawTimingConnection::disconnected(),
                                                 [channel] { return HomepageHeaderSnapshotStream::queued(channel); }));
    return channel;
  }
  void feed(const std::shared_ptr<kit::Channel<HomepageHeaderSnapshot>>& channel, const std::string& period,
            bool soundOn = true) {
    HomepageHeaderSnapshot header;
    header.currentPeriodText = period;
    header.isDrawSoundEnabled = soundOn;
    const int before = headers;
    channel->trySend(header);
    ASSERT_TRUE(test::runUntil([&] { return headers == before + 1; }));
    EXPECT_EQ(model->publicHeader()->currentPeriodText, period);
  }

  std::shared_ptr<HomepageCountingSound> sound = std::make_shared<HomepageCountingSound>();
  std::shared_ptr<V3DrawSound> previous;
  std::shared_ptr<V3HomepageDisplayModel> model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  int headers = 0;
  kit::Uuid token = model->observe([this](const auto&) { if (model->publicHeader()) ++headers; });
};

TEST_F(HomepageDrawSoundTest, TheSoundPlaysForEachStepOfExactlyOnePeriodWhileSwitchedOn) {
  struct Case {
    std::vector<std::pair<std::string, bool>> headers;
    int plays;
  };
  const std::string largest = std::to_string(std::numeric_limits<std::int64_t>::max());
  const std::vector<Case> cases = {
      {{{"1000", true}, {"1001", true}, {"1002", true}}, 2},
      {{{"1000", true}, {"1001", true}}, 1},  // headers 1000 then 1001: one sound
      {{{"1000", true}, {"1002", true}}, 0},
      {{{"1000", true}, {"1002", true}, {"1003", true}}, 1},
      {{{"1000", true}, {"--", true}, {"1001", true}}, 1},
      {{{"1000", true}, {"1000", true}}, 0},
      {{{"1000", true}, {"1001", false}, {"1002", true}}, 1},
      {{{"abc", true}, {"1", true}}, 0},
      {{{"0999", true}, {"+1000", true}}, 1},
      {{{largest, true}, {"-9223372036854775808", true}}, 0},
  };
  for (const auto& c : cases) {
    sound->plays = 0;
    auto channel = bind();
    for (const auto& [period, on] : c.headers) feed(channel, period, on);
    EXPECT_EQ(sound->plays, c.plays) << c.headers.front().first << " … " << c.headers.back().first;
  }
}

TEST_F(HomepageDrawSoundTest, ANewBindClearsTheHeaderAndThePeriodAndDropsTheOldStream) {
  auto first = bind();
  feed(first, "1000");
  auto second = bind();
  EXPECT_FALSE(model->publicHeader());
  HomepageHeaderSnapshot stale;
  stale.currentPeriodText = "1001";
  stale.isDrawSoundEnabled = true;
  first->trySend(stale);
  feed(second, "1001");  // the first header after a bind never plays
  EXPECT_EQ(sound->plays, 0);
  feed(second, "1002");
  EXPECT_EQ(sound->plays, 1);
  // A finished stream keeps the last header.
  second->close();
  test::runFor(std::chrono::milliseconds(20));
  EXPECT_EQ(model->publicHeader()->currentPeriodText, "1002");
}

}  // namespace
}  // namespace orv::ui
