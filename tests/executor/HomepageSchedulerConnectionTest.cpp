#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "distribution/UnifiedSchedulerFixtures.h"
#include "executor/HomepageSchedulerConnection.h"
#include "kit/VirtualClock.h"

namespace orv::executor {
namespace {

using distribution::DistributionCommandID;
using distribution::FrozenDistributionCycleContext;
using distribution::scheduler_fixtures::SchedulerFixture;
namespace adapterFacts = distribution::facts_fixtures;
using AdapterKind = HomepageSchedulerConnectionError::Kind;

constexpr std::string_view kAdapterPeriod = "3281234";

// ---- The lifetime, the errors and the small ports

TEST(HomepageSchedulerLifetime, invalidationRunsHandlersThenFinishersOnce) {
  HomepageSchedulerConnectionLifetime lifetime;
  std::vector<std::string> ran;
  ASSERT_TRUE(lifetime.registerStream(kit::Uuid::random(), [&] { ran.push_back("finish"); }));
  ASSERT_TRUE(lifetime.registerInvalidationHandler([&] { ran.push_back("handler"); }));
  const kit::Uuid removed = kit::Uuid::random();
  ASSERT_TRUE(lifetime.registerStream(removed, [&] { ran.push_back("removed"); }));
  lifetime.removeStream(removed);
  EXPECT_TRUE(lifetime.isActive());
  lifetime.invalidate();
  EXPECT_FALSE(lifetime.isActive());
  EXPECT_EQ(ran, (std::vector<std::string>{"handler", "finish"}));
  EXPECT_FALSE(lifetime.registerInvalidationHandler([&] { ran.push_back("late"); }));
  EXPECT_FALSE(lifetime.registerStream(kit::Uuid::random(), [&] { ran.push_back("late"); }));
  lifetime.invalidate();
  EXPECT_EQ(ran.size(), 2u);
}

TEST(HomepageSchedulerLifetime, aFinisherMayCallBackIntoTheLifetime) {
  auto lifetime = std::make_shared<HomepageSchedulerConnectionLifetime>();
  const kit::Uuid token = kit::Uuid::random();
  int finished = 0;
  ASSERT_TRUE(lifetime->registerStream(token, [&, lifetime] {
    ++finished;
    lifetime->removeStream(token);  // would deadlock if run under the lock
  }));
  lifetime->invalidate();
  EXPECT_EQ(finished, 1);
}

TEST(HomepageSchedulerErrors, textsByCaseAndCode) {
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"period_changed", "已封盘，无法处理！"},
      {"locally_sealed", "已封盘，无法处理！"},
      {"missing_write_port", "没有找到这条记录的提交通道（记录可能已归档），原记录已保留。"},
      {"session_unavailable", "当前账号会话不可用，请登录后再重试；原记录已保留。"},
      {"market_not_open", "当前盘口未开盘，不能重新提交；原记录已保留。"},
      {"not_sent", "本次未能重新提交（not_sent），原记录已保留。"},
  };
  for (const auto& [code, text] : refusals) {
    EXPECT_EQ(HomepageSchedulerConnectionError::retryUnavailable(code).message(), text) << code;
  }
  // 65 code points of three bytes each: cut to 64 code points, never inside one.
  std::string longCode;
  for (int i = 0; i < 65; ++i) longCode += "码";
  const auto cut = HomepageSchedulerConnectionError::retryUnavailable(longCode);
  EXPECT_EQ(cut.payload(), longCode.substr(0, 64 * 3));
  EXPECT_EQ(HomepageSchedulerConnectionError::earlierAssistancePending("3281233").message(),
            "该账号 3281233 期仍有待确认记录，请先在提交历史处理该期记录。");
  EXPECT_EQ(HomepageSchedulerConnectionError::plain(AdapterKind::emptySelection).message(), "请先选择需要重新提交的明细。");
  EXPECT_NE(HomepageSchedulerConnectionError::retryUnavailable("a"), HomepageSchedulerConnectionError::retryUnavailable("b"));
}

TEST(HomepageSchedulerPorts, resolversAndTheUnavailablePorts) {
  std::vector<std::optional<distribution::DistributionCycleID>> asked;
  const auto byCycle = HomepageRetryWritePortResolver::resolvingCycle(
      [&](foundation::AccountID, std::optional<distribution::DistributionCycleID> cycle)
          -> asio::awaitable<HomepageRetryWritePortResolver::Port> {
        asked.push_back(cycle);
        co_return std::nullopt;
      });
  const distribution::DistributionCycleID cycle(adapterFacts::filledUuid(9));
  test::executor::runAlone(byCycle.resolve(adapterFacts::accountA()));
  test::executor::runAlone(byCycle.resolve(adapterFacts::accountA(), cycle));
  EXPECT_EQ(asked, (std::vector<std::optional<distribution::DistributionCycleID>>{std::nullopt, cycle}));
  int accountCalls = 0;
  const auto byAccount = HomepageRetryWritePortResolver::resolvingAccount(
      [&](foundation::AccountID) -> asio::awaitable<HomepageRetryWritePortResolver::Port> {
        ++accountCalls;
        co_return foundation::AccountPlatformWritePort::disconnected(adapterFacts::session());
      });
  EXPECT_TRUE(test::executor::runAlone(byAccount.resolve(adapterFacts::accountA(), cycle)));
  EXPECT_EQ(accountCalls, 1);
  EXPECT_FALSE(test::executor::runAlone(HomepageRetryWritePortResolver::unavailable().resolve(adapterFacts::accountA(), cycle)));
  const auto error = test::executor::failureOf<HomepageSchedulerConnectionError>(
      HomepageSupplementalCommandPort::unavailable().send(ui_command::OpenAbout{}));
  EXPECT_EQ(error.message(), "此操作尚未接入可用接口。");
}

// ---- The adapter over a real ledger, snapshot store and scheduler

// What the fake write port was asked: per submission, its attempt and its item identifiers.
struct HomepageAdapterPortLog {
  std::vector<std::pair<foundation::ActionID, std::vector<std::string>>> submissions;
};

class HomepageAdapterTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    signIn(session_);
  }

  // A frozen cycle of A for the period with one command per key (product orvane20 unless given).
  FrozenDistributionCycleContext freezeLines(std::string seed, std::vector<std::string> keys,
                                             std::vector<std::string> products = {}) {
    const auto context = test::ledger::sampleContext(seed, kAdapterPeriod);
    std::vector<distribution::FrozenDistributionCommand> commands;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto command = test::ledger::sampleCommand(context, session_.accountID, session_.generation,
                                                 session_.sessionInstanceID, keys[i]);
      if (i < products.size()) command.productID = *foundation::ProductID::make(products[i]);
      commands.push_back(std::move(command));
    }
    run(ledger_->createDraftCycle(context));
    run(ledger_->freezeCycle(context, commands, std::nullopt));
    return context;
  }

  std::shared_ptr<HomepageSchedulerConnectionAdapter> makeAdapter(HomepageSchedulerAdapterOptions options = {}) {
    auto calls = projectorCalls_;
    auto failing = projectorFails_;
    HomepageSchedulerSnapshotProjector projector(
        [calls, failing](distribution::DistributionRuntimeSnapshot runtime,
                         std::vector<distribution::AccountDistributionSnapshot> accounts)
            -> asio::awaitable<HomepageDisplaySnapshot> {
          if (*failing) throw kit::Error("projector_failed", "投影失败");
          auto snapshot = HomepageDisplaySnapshot::make(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
          snapshot.homepage.distribution = std::move(runtime);
          for (const auto& account : accounts) {
            if (account.manualAssistance) snapshot.manualAssistanceAccountIDs.insert(account.identity.accountID);
          }
          snapshot.homepage.accounts = std::move(accounts);
          snapshot.submissionHistory.pageIndex = ++*calls;  // tells the snapshots apart
          co_return snapshot;
        });
    return HomepageSchedulerConnectionAdapter::create(io_.get_executor(), adapterFacts::theUser(), scheduler_, ledger_, store_,
                                                      std::move(projector), clock_, std::move(options));
  }

  foundation::AccountPlatformWritePort recordingPort(std::shared_ptr<HomepageAdapterPortLog> log) {
    return {session_, [this, log](foundation::AccountSubmissionCommand command,
                                  foundation::AccountPlatformWritePort::BoundaryCallback crossed) {
              return recordUnknown(this, log, std::move(command), std::move(crossed));
            }};
  }
  // Crosses the boundary and then hears nothing usable: the attempt waits for a person again.
  static asio::awaitable<foundation::AccountPlatformWriteResult> recordUnknown(
      HomepageAdapterTest* test, std::shared_ptr<HomepageAdapterPortLog> log, foundation::AccountSubmissionCommand command,
      foundation::AccountPlatformWritePort::BoundaryCallback crossed) {
    std::vector<std::string> items;
    for (const auto& item : command.items) items.push_back(item.itemID);
    log->submissions.emplace_back(command.identity.actionID, std::move(items));
    co_await crossed(test->clock_.now());
    co_return foundation::AccountPlatformWriteResult::OutcomeUnknown{command.identity, "receipt_timed_out"};
  }
  HomepageRetryWritePortResolver recordingResolver(std::shared_ptr<HomepageAdapterPortLog> log) {
    return HomepageRetryWritePortResolver::resolvingAccount(
        [this, log](foundation::AccountID) -> asio::awaitable<HomepageRetryWritePortResolver::Port> {
          co_return recordingPort(log);
        });
  }

  void settle() {
    io_.restart();
    clock_.runUntilIdle();
  }
  HomepageDisplaySnapshot nextSnapshot(HomepageDisplaySnapshotStream& stream) {
    auto value = run(stream.next());
    if (!value) throw std::logic_error("the stream ended");
    return *value;
  }
  DistributionManagementCommandContext contextOf(std::vector<DistributionCommandID> lines) {
    std::vector<foundation::ActionID> ids;
    for (const auto& line : lines) ids.emplace_back(line.rawValue());
    return {session_.accountID, adapterFacts::period(kAdapterPeriod), std::move(ids)};
  }
  template <class E>
  E sendFails(HomepageSchedulerConnectionAdapter& adapter, HomepageUICommand command) {
    try {
      run(adapter.send(std::move(command)));
    } catch (const E& e) {
      return e;
    }
    throw std::logic_error("the command did not fail as expected");
  }

  const foundation::AccountSessionIdentity session_ = adapterFacts::session(1);
  std::shared_ptr<int> projectorCalls_ = std::make_shared<int>(0);
  std::shared_ptr<bool> projectorFails_ = std::make_shared<bool>(false);
};

TEST_F(HomepageAdapterTest, aStoreOrSchedulerOfAnotherUserIsRefused) {
  auto otherStore = makeStore(adapterFacts::otherUser());
  HomepageSchedulerSnapshotProjector projector(
      [](distribution::DistributionRuntimeSnapshot, std::vector<distribution::AccountDistributionSnapshot>)
          -> asio::awaitable<HomepageDisplaySnapshot> { co_return HomepageDisplaySnapshot{}; });
  try {
    HomepageSchedulerConnectionAdapter::create(io_.get_executor(), adapterFacts::theUser(), scheduler_, ledger_, otherStore,
                                               projector, clock_);
    ADD_FAILURE() << "created";
  } catch (const HomepageSchedulerConnectionError& e) {
    EXPECT_EQ(e.kind(), AdapterKind::userScopeMismatch);
    EXPECT_EQ(e.message(), "当前用户与该记录不一致，请重新打开管理中心。");
  }
  EXPECT_THROW(HomepageSchedulerRuntimeDependencies::make(scheduler_, ledger_, otherStore, projector, {},
                                                          HomepageRetryWritePortResolver::unavailable(),
                                                          HomepageSupplementalCommandPort::unavailable()),
               HomepageSchedulerConnectionError);
  EXPECT_THROW(HomepageSchedulerConnectionAdapter::create(io_.get_executor(), adapterFacts::otherUser(), scheduler_, ledger_,
                                                          store_, projector, clock_),
               HomepageSchedulerConnectionError);
}

// The whole road of a resubmission of chosen lines, as a window sees it.
TEST_F(HomepageAdapterTest, aPendingAttemptIsShownAnnouncedOnceAndTwoChosenLinesAreResubmitted) {
  const auto context = freezeLines("homepage/main", {"K1", "K2", "K3"});
  const auto lines = commandIDs(context);
  ASSERT_EQ(lines.size(), 3u);
  pendingManual(adapterFacts::actionNumber(12), context, session_);
  run(scheduler().start());
  auto log = std::make_shared<HomepageAdapterPortLog>();
  HomepageSchedulerAdapterOptions options;
  options.retryPorts = recordingResolver(log);
  auto adapter = makeAdapter(std::move(options));
  auto port = adapter->connection();
  EXPECT_TRUE(port.isConnected());
  EXPECT_EQ(port.sessionUserID(), adapterFacts::theUser().rawValue());

  auto first = port.snapshots();
  auto second = port.snapshots();
  auto announcements = port.assistanceAnnouncements();
  settle();
  // Each stream's own registration refreshed: no command was needed.
  const auto shown = nextSnapshot(first);
  EXPECT_EQ(shown.manualAssistanceAccountIDs, std::set{session_.accountID});
  (void)nextSnapshot(second);
  for (int i = 0; i < 3; ++i) run(adapter->refresh());
  const auto announcement = run(announcements.next());
  ASSERT_TRUE(announcement);
  EXPECT_EQ(announcement->accountID, session_.accountID);
  EXPECT_EQ(announcement->attemptID, adapterFacts::actionNumber(12));
  EXPECT_EQ(announcement->targetPeriod, adapterFacts::period(kAdapterPeriod));

  // An unread stream holds only the newest of several refreshes.
  const int before = *projectorCalls_;
  EXPECT_EQ(nextSnapshot(first).submissionHistory.pageIndex, before);

  // Lines 3 and 1 chosen, in that order: one resubmission of lines 1 and 3, in ledger order.
  run(port.send(ui_command::RetrySelected{contextOf({lines[2], lines[0]})}));
  ASSERT_EQ(log->submissions.size(), 1u);
  EXPECT_EQ(log->submissions[0].second,
            (std::vector<std::string>{lines[0].rawValue().lowerString(), lines[2].rawValue().lowerString()}));
  EXPECT_NE(log->submissions[0].first, adapterFacts::actionNumber(12));
  // A preparation refresh and a closing one, and the closing one reached both streams.
  EXPECT_EQ(*projectorCalls_, before + 2);
  EXPECT_EQ(nextSnapshot(first).submissionHistory.pageIndex, before + 2);
  EXPECT_EQ(nextSnapshot(second).submissionHistory.pageIndex, before + 2);
  // The resubmission waits for a person again: a new pause, a new announcement.
  const auto again = run(announcements.next());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->attemptID, log->submissions[0].first);

  adapter->invalidate();
  settle();
  EXPECT_FALSE(port.isConnected());
  EXPECT_FALSE(run(first.next()));
  EXPECT_FALSE(run(announcements.next()));
  const auto refused = sendFails<HomepageDisplayConnectionError>(*adapter, ui_command::StopDistribution{});
  (void)refused;
  auto late = port.snapshots();
  EXPECT_FALSE(run(late.next()));
}

TEST_F(HomepageAdapterTest, managementCommandsAgainstLedgerFixtures) {
  const auto one = freezeLines("homepage/one", {"K1", "K2"});
  const auto two = freezeLines("homepage/two", {"K3"});
  pendingManual(adapterFacts::actionNumber(12), one, session_);
  pendingManual(adapterFacts::actionNumber(13), two, session_);
  auto adapter = makeAdapter();

  // The selection must not be empty, but only once the session check passed.
  EXPECT_EQ(sendFails<HomepageSchedulerConnectionError>(*adapter, ui_command::RetrySelected{contextOf({})}).kind(),
            AdapterKind::retryRequiresRunningScheduler);
  run(scheduler().start());
  EXPECT_EQ(sendFails<HomepageSchedulerConnectionError>(*adapter, ui_command::RetrySelected{contextOf({})}).kind(),
            AdapterKind::emptySelection);
  // No port for the whole plan: the scheduler is still asked and its refusal shown.
  const auto missing =
      sendFails<HomepageSchedulerConnectionError>(*adapter, ui_command::RetryEntirePlan{contextOf({})});
  EXPECT_EQ(missing.message(), "没有找到这条记录的提交通道（记录可能已归档），原记录已保留。");
  EXPECT_EQ(missing.payload(), "missing_write_port");

  // Confirming binds both attempts: two requests with their own identifiers, then one closing refresh.
  const int before = *projectorCalls_;
  run(adapter->send(ui_command::ConfirmPlatformVerification{contextOf({})}));
  const auto facts = run(ledger_->manualActionFacts());
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_NE(facts[0].actionID, facts[1].actionID);
  EXPECT_EQ(*projectorCalls_, before + 2);
  EXPECT_FALSE(shownPause(session_.accountID));
  EXPECT_EQ(sendFails<HomepageSchedulerConnectionError>(*adapter, ui_command::AbandonPeriod{contextOf({})}).kind(),
            AdapterKind::assistanceMissing);
}

TEST_F(HomepageAdapterTest, aClosedWindowRefusesBeforeAnyRefresh) {
  const auto context = freezeLines("homepage/closed", {"K1"});
  pendingManual(adapterFacts::actionNumber(12), context, session_);
  HomepageSchedulerAdapterOptions options;
  options.manualProcessingClock = [this]() -> asio::awaitable<void> {
    (void)co_await ledger_->synchronizeManualProcessingWindow(adapterFacts::period(kAdapterPeriod), clock_.now().plus(-1),
                                                              clock_.now());
  };
  auto adapter = makeAdapter(std::move(options));
  for (const HomepageUICommand& command :
       {HomepageUICommand(ui_command::ConfirmPlatformVerification{contextOf({})}),
        HomepageUICommand(ui_command::RetryEntirePlan{contextOf({})})}) {
    const auto error = sendFails<distribution::LedgerManualProcessingError>(*adapter, command);
    EXPECT_EQ(error.message(), "已封盘，无法处理！");
  }
  EXPECT_EQ(*projectorCalls_, 0);
  // Other commands: a refresh, then the unavailable supplemental port, and no closing refresh.
  EXPECT_EQ(sendFails<HomepageSchedulerConnectionError>(*adapter, ui_command::CreateDistributionPlan{}).kind(),
            AdapterKind::unavailableCommand);
  EXPECT_EQ(*projectorCalls_, 1);
  sendFails<HomepageSchedulerConnectionError>(
      *adapter, ui_command::RequestPlatformVerification{session_.accountID, adapterFacts::period(kAdapterPeriod)});
  EXPECT_EQ(*projectorCalls_, 1);
}

TEST_F(HomepageAdapterTest, neverSentLinesOfTwoProductsAreMaterialisedApart) {
  const auto context = freezeLines("homepage/unsent", {"K1", "K2", "K3"}, {"orvane20", "orvane_disk", "orvane20"});
  const auto lines = commandIDs(context);
  run(scheduler().start());
  auto adapter = makeAdapter();
  run(adapter->send(ui_command::AbandonPeriod{contextOf(lines)}));
  // Two new attempts, one per product, each asked for review and then abandoned.
  const auto facts = run(ledger_->manualActionFacts());
  EXPECT_EQ(facts.size(), 2u);
  for (const auto& fact : run(ledger_->commandFacts(context.cycleID))) {
    EXPECT_EQ(fact.state, distribution::LedgerCommandState::abandoned);
  }
}

TEST_F(HomepageAdapterTest, aFailingProjectorEndsEveryStream) {
  auto adapter = makeAdapter();
  auto port = adapter->connection();
  auto first = port.snapshots();
  auto announcements = port.assistanceAnnouncements();
  settle();
  ASSERT_TRUE(run(first.next()));
  *projectorFails_ = true;
  auto second = port.snapshots();  // its own first refresh fails: nobody hears of it, everything ends
  settle();
  EXPECT_FALSE(port.isConnected());
  EXPECT_FALSE(run(first.next()));
  EXPECT_FALSE(run(second.next()));
  EXPECT_FALSE(run(announcements.next()));
  // The scheduler still answers after the adapter ended.
  EXPECT_FALSE(run(port.hasUnfinishedWork()));
}

TEST_F(HomepageAdapterTest, pendingAnnouncementsGoToTheFirstListenerOnly) {
  const auto context = freezeLines("homepage/pending", {"K1"});
  pendingManual(adapterFacts::actionNumber(12), context, session_);
  auto adapter = makeAdapter();
  run(adapter->refresh());
  run(adapter->refresh());
  auto port = adapter->connection();
  auto first = port.assistanceAnnouncements();
  settle();
  auto second = port.assistanceAnnouncements();
  settle();
  EXPECT_EQ(*projectorCalls_, 2);  // opening an announcement stream does not refresh
  const auto announced = run(first.next());
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->attemptID, adapterFacts::actionNumber(12));
  adapter->invalidate();
  settle();
  EXPECT_FALSE(run(first.next()));
  EXPECT_FALSE(run(second.next()));
}

// A pause set and lifted on the account's snapshot: announced once while it lasts, again when it returns.
TEST_F(HomepageAdapterTest, aPauseThatEndsAndReturnsIsAnnouncedAgain) {
  auto adapter = makeAdapter();
  auto port = adapter->connection();
  auto announcements = port.assistanceAnnouncements();
  settle();
  const auto pause = adapterFacts::pauseOf(session_, kAdapterPeriod, clock_.now(), 40);
  const auto setPause = [&] {
    const auto snapshot = run(store_->snapshot(session_.accountID));
    ASSERT_TRUE(snapshot);
    ASSERT_TRUE(run(store_->applyManualAssistance(
        {session_, pause, snapshot->manualAssistanceRevision + 1, clock_.now()})));
  };
  setPause();
  run(adapter->refresh());
  run(adapter->refresh());
  const auto first = run(announcements.next());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->attemptID, adapterFacts::actionNumber(40));
  EXPECT_EQ(first->reasonCode, "submission_pending_manual");

  const auto snapshot = run(store_->snapshot(session_.accountID));
  (void)run(store_->clearManualAssistance({session_, pause.identity,
                                           {adapterFacts::period(kAdapterPeriod), distribution::DistributionFreezeState::collecting},
                                           snapshot->manualAssistanceRevision + 1, clock_.now()}));
  ASSERT_FALSE(shownPause(session_.accountID));
  run(adapter->refresh());
  setPause();
  run(adapter->refresh());
  const auto again = run(announcements.next());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->attemptID, adapterFacts::actionNumber(40));
  adapter->invalidate();
  settle();
  EXPECT_FALSE(run(announcements.next()));
}

TEST_F(HomepageAdapterTest, registrationLifetimeEndsTheAdapterFromOutside) {
  auto registration = std::make_shared<HomepageSchedulerConnectionLifetime>();
  HomepageSchedulerAdapterOptions options;
  options.registrationLifetime = registration;
  auto adapter = makeAdapter(std::move(options));
  auto port = adapter->connection();
  auto stream = port.snapshots();
  settle();
  ASSERT_TRUE(run(stream.next()));
  registration->invalidate();
  EXPECT_FALSE(adapter->isActive());
  EXPECT_FALSE(port.isConnected());
  EXPECT_FALSE(run(stream.next()));
  EXPECT_THROW(run(adapter->refresh()), HomepageDisplayConnectionError);
  // Released adapter: the port refuses without it.
  std::weak_ptr<HomepageSchedulerConnectionAdapter> weak = adapter;
  adapter.reset();
  stream = HomepageDisplaySnapshotStream::finished();
  settle();
  EXPECT_TRUE(weak.expired());
  EXPECT_THROW(run(port.send(ui_command::StartDistribution{})), HomepageDisplayConnectionError);
}

// Streams open and end on one thread while another invalidates: every stream ends, nothing leaks.
TEST_F(HomepageAdapterTest, invalidationFromAnotherThreadWhileStreamsComeAndGo) {
  for (int round = 0; round < 20; ++round) {
    auto adapter = makeAdapter();
    auto port = adapter->connection();
    std::atomic<bool> go{false};
    std::thread other([&] {
      while (!go.load()) std::this_thread::yield();
      adapter->invalidate();
    });
    std::vector<HomepageDisplaySnapshotStream> kept;
    for (int i = 0; i < 30; ++i) {
      if (i == 10) go = true;
      auto stream = port.snapshots();
      auto announcements = port.assistanceAnnouncements();
      if (i % 2 == 0) kept.push_back(std::move(stream));
    }
    other.join();
    settle();
    EXPECT_FALSE(port.isConnected());
    for (auto& stream : kept) EXPECT_FALSE(run(stream.next()));
  }
}

}  // namespace
}  // namespace orv::executor
