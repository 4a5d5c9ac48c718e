#include "executor/ExecutorV3Assembly.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/V3LocalAccountRecord.h"
#include "distributor/DistributorJournal.h"
#include "distributor/DistributorModel.h"
#include "executor/ExecutorRoot.h"
#include "executor/HomepageSchedulerConnection.h"
#include "executor/V3AccountFactsHub.h"
#include "executor/V3DistributionCenter.h"
#include "executor/V3EditableSettings.h"
#include "executor/V3OddsCheckPromptPort.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/SettingsStore.h"
#include "scheduler/SchedulerModelFixture.h"
#include "support/FakeAccountSettingsBackend.h"
#include "support/FaultyFileSystem.h"
#include "support/MainLoop.h"
#include "support/MemorySecretItemStore.h"

namespace orv::executor {
namespace {

using hub::JSONValue;
using scheduler::smodeltest::kSmodelA;
using scheduler::smodeltest::kSmodelUser;

const foundation::AccountID kAdmissionDisabled(*kit::Uuid::parse("BBBBBBBB-0000-4000-8000-0000000000B2"));
const foundation::AccountID kAdmissionStranger(*kit::Uuid::parse("CCCCCCCC-0000-4000-8000-0000000000C3"));

// A plan the hub assigned to account A for period 101 (resting on draw 100), one item.
hub::HubMessage admissionPlan(const std::string& group) {
  hub::HubMessage message("plan", "101");
  message.role = "hub";
  message.node = "hub";
  message.group = group;
  message.data = {{"source", "hub_aggregate"},
                  {"account_id", kSmodelA.rawValue().lowerString()},
                  {"account_revision", "1"},
                  {"plan_id", "p-1"},
                  {"strategy_id", "s-1"},
                  {"product", "orvane20"},
                  {"items", JSONValue::Array{JSONValue::object(
                                {{"item_key", "5"}, {"play_id", "sum.5"}, {"amount", "10"}})}}};
  return message;
}

history::V3HistoryRecord admissionDraw(std::int64_t period) {
  history::V3HistoryRecord record;
  record.period = period;
  record.ball1 = 1;
  record.ball2 = 2;
  record.ball3 = 3;
  return record;
}

// The signed-in root (offline) over the scheduler model's fakes, with a real facts hub, settings
// store, ledger and distribution center (not started: it runs no plan).
class ExecutorV3AssemblyTest : public scheduler::smodeltest::SchedulerModelFixture {
 protected:
  void SetUp() override {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    ExecutorRoot::Options o;
    o.support = temp.path() / "support";
    o.executor = io.get_executor();
    o.clock = &clock;
    o.files = &faulty;
    o.checkpoint = [this](std::string_view name) {
      if (onCheckpoint) onCheckpoint(name);
    };
    o.makeScheduler = [this](const std::filesystem::path& dataRoot) {
      return std::shared_ptr<scheduler::SchedulerModel>(makeModel(dataRoot));
    };
    o.makeNode = [this](const std::filesystem::path& base, distributor::DistributorModel::ClockSource source) {
      distributor::DistributorModel::Options n;
      n.executor = io.get_executor();
      n.clock = &clock;
      n.root = base;
      n.secrets = nodeSecrets;
      n.clockSource = std::move(source);
      return std::make_shared<distributor::DistributorModel>(std::move(n));
    };
    root = ExecutorRoot::create(std::move(o));
    auto& accounts = *root->scheduler()->store();
    run(accounts.addUser(config::V3LocalUserRecord::make({kSmodelUser, "alice"})));
    for (const auto& [id, disabled] : {std::pair{kSmodelA, false}, std::pair{kAdmissionDisabled, true}}) {
      run(accounts.addAccount(config::V3LocalAccountRecord::make(config::V3LocalAccountRecord{
          kSmodelUser, id, disabled ? "乙号" : "甲号", "orvane28", disabled,
          config::V3ConfiguredAccountLifecycle::active, std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt})));
    }
    run(root->login(kSmodelUser.rawValue(), "", true, std::string("hub-token-1")));
    ASSERT_TRUE(root->distributor);
    ASSERT_EQ(root->scheduler()->accounts.get().size(), 2u);

    factsHub = V3AccountFactsHub::create(io.get_executor(), kSmodelUser, clock);
    settings = std::make_shared<V3DistributionSettingsStore>(io.get_executor(), temp.path() / "Users");
    V3DistributionCenter::Arguments arguments{kSmodelUser,
                                              *root->userRoot / "Distribution" / "ledger.sqlite",
                                              factsHub->port(),
                                              root->scheduler()->historyConnection(),
                                              V3OddsSettingsConnection::disconnected(),
                                              settings,
                                              std::nullopt,
                                              V3DistributionCenterPorts::disconnected(),
                                              V3OddsCheckPromptPort::disconnected()};
    center = V3DistributionCenter::create(io.get_executor(), clock, kit::FileSystem::real(), std::move(arguments));
    center->useAssignedPlans();
    root->distributor->running = true;
    historyFake.snapshot.latestRecord = admissionDraw(100);
    timing.snapshot = history::V3DrawTimingSnapshot{};
    timing.snapshot->currentPeriod = "101";
  }
  void TearDown() override {
    if (center) run(center->stop());
    center.reset();
    if (root && root->distributor) run(root->distributor->shutdown());
    root.reset();
    settle();
    hub::HubServerDirectory::setShared(std::nullopt);
    hub::useHubSettings(nullptr);
  }

  // The account pages as the browser runtime would answer.
  void adjustOptions(scheduler::SchedulerModel::Options& options) override {
    auto inner = options.makeBrowsers;
    options.makeBrowsers = [this, inner](auto a, auto b) {
      auto port = inner(a, b);
      port.execution.readPeriodFacts = [this](foundation::UserID, kit::Uuid) -> asio::awaitable<foundation::AccountPlatformFacts> {
        ++pages.reads;
        if (pages.fails) throw kit::Error("notOnline", "账号不在线");
        co_return scheduler::smodeltest::smodelFacts(500);
      };
      port.execution.readExecutionOdds = [this](foundation::UserID, kit::Uuid id, foundation::ProductID product,
                                                std::string period, std::vector<std::string> keys)
          -> asio::awaitable<std::map<std::string, std::string>> {
        pages.oddsAsked.push_back(id.upperString() + "|" + product.rawValue() + "|" + period + "|" + keys.at(0));
        co_return std::map<std::string, std::string>{{keys.at(0), "2.05"}};
      };
      port.execution.submitExecution = [this](foundation::UserID, kit::Uuid, platform::V3PlatformSubmissionRequest,
                                              platform::V3PlatformWritePort::Callback arm,
                                              platform::V3PlatformWritePort::Callback started)
          -> asio::awaitable<platform::V3PlatformSubmissionResult> {
        if (pages.beforeArm) pages.beforeArm();
        co_await arm(clock.now());  // the page sends nothing when the arm is refused
        ++pages.sent;
        if (pages.afterSend) pages.afterSend();
        co_await started(clock.now());
        platform::V3PlatformSubmissionResult result;
        result.sendInvoked = true;
        result.reason = "unrecognized";
        co_return result;
      };
      return port;
    };
  }
  struct Pages {
    int reads = 0;
    bool fails = false;
    std::vector<std::string> oddsAsked;
    std::function<void()> beforeArm;
    std::function<void()> afterSend;
    int sent = 0;
  } pages;
  // Replaces account A's record in the scheduler model.
  void changeA(const std::function<void(config::V3LocalAccountRecord&)>& change) {
    auto edited = root->scheduler()->accounts.get();
    for (auto& record : edited) {
      if (record.accountID == kSmodelA) change(record);
    }
    root->scheduler()->accounts = edited;
  }
  ExecutorV3Assembly::CenterSources sources(std::shared_ptr<V3AccountSettingsBackend> backend = nullptr) {
    return {root, root->scheduler(), kSmodelUser, std::move(backend), io.get_executor()};
  }

  ExecutorV3Assembly::PlanAdmission admission() {
    return {root, center, kSmodelUser, lifetime, root->scheduler()};
  }
  hub::HubMessage plan() { return admissionPlan(root->distributor->configuration->group); }
  // Runs the operation, moving the virtual clock to each next sleeper's time, until it ends.
  template <class T>
  T runAdvancing(asio::awaitable<T> op) {
    auto done = std::make_shared<std::optional<std::pair<std::exception_ptr, T>>>();
    asio::co_spawn(io, std::move(op), [done](std::exception_ptr e, T value) { done->emplace(e, std::move(value)); });
    clock.runUntilIdle();
    for (int step = 0; !*done && step < 10'000; ++step) {
      const auto due = clock.nextDueTime();
      if (!due) break;
      clock.advanceTo(std::max(*due, clock.monotonicNow()));
      clock.runUntilIdle();
    }
    if (!*done) throw std::logic_error("the operation did not finish");
    if ((*done)->first) std::rethrow_exception((*done)->first);
    return std::move((*done)->second);
  }
  // The description the call ends with, or "ok: " and its note.
  std::string outcome(hub::HubMessage message) {
    try {
      return "ok: " + runAdvancing(ExecutorV3Assembly::admitRemotePlan(admission(), std::move(message), false));
    } catch (const kit::Error& e) {
      return e.message();
    }
  }
  // The plan as the node holds it when it hands it over: a cycle of the journal in processing.
  hub::HubMessage staged(hub::HubMessage message) {
    auto& journal = root->distributor->journal();
    const auto cycle = journal.accept(*message.group, *message.data["plan_id"].string(), *message.period);
    journal.stageRuntime(cycle->id, message, true);
    journal.beginRuntime(cycle->id);
    return message;
  }
  std::vector<hub::HubMessage> queuedReceipts() {
    return root->distributor->journal().pendingResults(root->distributor->configuration->group);
  }

  // The root's log lines without their time stamps.
  std::vector<std::string> logLines() const {
    std::ifstream in(*root->userRoot / "logs" / "executor.log", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
  }
  bool logged(const std::string& line) const {
    const auto lines = logLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  test::FaultyFileSystem faulty;
  std::shared_ptr<kit::SecretItemStore> nodeSecrets = std::make_shared<test::MemorySecretItemStore>();
  std::shared_ptr<ExecutorRoot> root;
  std::shared_ptr<V3AccountFactsHub> factsHub;
  std::shared_ptr<V3DistributionSettingsStore> settings;
  std::shared_ptr<V3DistributionCenter> center;
  std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime = std::make_shared<HomepageSchedulerConnectionLifetime>();
  std::function<void(std::string_view)> onCheckpoint;
};

TEST(ExecutorV3AssemblyPeriodTest, PeriodsAreASignAndDigitsWithin64Bits) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> number;
  };
  const Case cases[] = {{"101", 101},
                        {"+7", 7},
                        {"-12", -12},
                        {"007", 7},
                        {"9223372036854775807", INT64_MAX},
                        {"-9223372036854775808", INT64_MIN},
                        {"9223372036854775808", std::nullopt},
                        {"", std::nullopt},
                        {"-", std::nullopt},
                        {" 101", std::nullopt},
                        {"101 ", std::nullopt},
                        {"1e3", std::nullopt},
                        {"１０１", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ExecutorV3Assembly::periodNumber(c.text), c.number) << c.text;
}

TEST_F(ExecutorV3AssemblyTest, AdmissionRefusesWhatNoLongerMatchesTheLocalState) {
  struct Case {
    const char* name;
    std::function<void(hub::HubMessage&)> change;
    std::string outcome;
  };
  const std::string accepted = "ok: 已停止；提交结果见管理中心";
  const Case cases[] = {
      {"no account", [](auto& m) { m.data.erase("account_id"); }, "消息字段无效：plan"},
      {"stranger", [](auto& m) { m.data["account_id"] = kAdmissionStranger.rawValue().upperString(); },
       "消息字段无效：账号不存在"},
      {"disabled", [](auto& m) { m.data["account_id"] = kAdmissionDisabled.rawValue().upperString(); },
       "消息字段无效：账号已停用"},
      {"revision 07", [](auto& m) { m.data["account_revision"] = "07"; },
       "消息字段无效：账号配置已变化或中转版本过旧，请等待同步后接收新计划"},
      {"no revision", [](auto& m) { m.data.erase("account_revision"); },
       "消息字段无效：账号配置已变化或中转版本过旧，请等待同步后接收新计划"},
      {"Round_up", [](auto& m) { m.data["virtual_rounding"] = "Round_up"; },
       "消息字段无效：虚货取整设置已变化，等待额度同步后接收新计划"},
      {"half_up", [](auto& m) { m.data["virtual_rounding"] = "half_up"; },
       "消息字段无效：虚货取整设置已变化，等待额度同步后接收新计划"},
      {"revision as a number", [](auto& m) { m.data["account_revision"] = JSONValue(std::int64_t{1}); }, accepted},
      {"round_up", [](auto& m) { m.data["virtual_rounding"] = "round_up"; }, accepted},
      {"empty rounding", [](auto& m) { m.data["virtual_rounding"] = ""; }, accepted},
  };
  for (const auto& c : cases) {
    auto message = plan();
    message.data["plan_id"] = std::string("p-") + c.name;
    c.change(message);
    EXPECT_EQ(outcome(message), c.outcome) << c.name;
  }
}

TEST_F(ExecutorV3AssemblyTest, ThePlansPeriodIsCheckedAgainstTheDrawClock) {
  struct Case {
    std::optional<std::string> current;  // none: the timing read fails
    std::string outcome;
  };
  const std::string accepted = "ok: 已停止；提交结果见管理中心";
  const Case cases[] = {{"102", "消息字段无效：过期未发送"},
                        {"101", accepted},
                        {"+102", "消息字段无效：过期未发送"},
                        {"１０２", accepted},
                        {"abc", accepted},
                        {std::nullopt, accepted}};
  int n = 0;
  for (const auto& c : cases) {
    if (c.current) {
      timing.snapshot = history::V3DrawTimingSnapshot{};
      timing.snapshot->currentPeriod = *c.current;
    } else {
      timing.snapshot.reset();
    }
    auto message = plan();
    message.data["plan_id"] = "p-" + std::to_string(++n);
    EXPECT_EQ(outcome(message), c.outcome) << c.current.value_or("failing");
  }
}

TEST_F(ExecutorV3AssemblyTest, TheWaitForTheDrawPausesAtMost25Times) {
  historyFake.snapshot.latestRecord = admissionDraw(99);
  const auto before = clock.monotonicNow();
  EXPECT_EQ(outcome(plan()), "期号不一致或已经封盘，未发送。");
  EXPECT_EQ(clock.monotonicNow() - before, std::chrono::milliseconds(25 * 200));
  // Nothing reached the center: no receipt is queued by the handler.
  EXPECT_TRUE(queuedReceipts().empty());

  // The draw arriving during the wait is taken after that pause.
  asio::co_spawn(io, [this]() -> asio::awaitable<void> {
    co_await clock.sleepFor(std::chrono::milliseconds(500));
    historyFake.snapshot.latestRecord = admissionDraw(100);
  }, asio::detached);
  const auto second = clock.monotonicNow();
  auto message = plan();
  message.data["plan_id"] = "p-2";
  EXPECT_EQ(outcome(message), "ok: 已停止；提交结果见管理中心");
  EXPECT_EQ(clock.monotonicNow() - second, std::chrono::milliseconds(600));
}

TEST_F(ExecutorV3AssemblyTest, AStopOrRestartDuringTheWaitEndsTheCallAsBusy) {
  historyFake.snapshot.latestRecord = admissionDraw(99);
  for (const bool restart : {false, true}) {
    root->distributor->running = true;
    asio::co_spawn(io, [this, restart]() -> asio::awaitable<void> {
      co_await clock.sleepFor(std::chrono::milliseconds(300));
      root->distributor->stop();
      if (restart) root->distributor->running = true;
    }, asio::detached);
    const auto before = clock.monotonicNow();
    EXPECT_EQ(outcome(plan()), "该账号正在提交，请等待结果。") << restart;
    EXPECT_EQ(clock.monotonicNow() - before, std::chrono::milliseconds(400)) << restart;
  }
}

TEST_F(ExecutorV3AssemblyTest, AnAccountChangedDuringTheWaitIsNotHandedOver) {
  historyFake.snapshot.latestRecord = admissionDraw(99);
  asio::co_spawn(io, [this]() -> asio::awaitable<void> {
    co_await clock.sleepFor(std::chrono::milliseconds(300));
    auto edited = root->scheduler()->accounts.get();
    edited[0].revision = 2;
    root->scheduler()->accounts = edited;
    historyFake.snapshot.latestRecord = admissionDraw(100);
  }, asio::detached);
  EXPECT_EQ(outcome(plan()), "消息字段无效：等待期间账号配置已变化，未提交");
}

TEST_F(ExecutorV3AssemblyTest, TheReceiptCarriesTheCentersAnswerAndALogoutAfterTheHandOverStillQueuesIt) {
  EXPECT_EQ(outcome(staged(plan())), "ok: 已停止；提交结果见管理中心");
  auto receipts = queuedReceipts();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].data["plan_id"].string(), "p-1");
  EXPECT_EQ(receipts[0].data["state"].string(), "failed");
  EXPECT_EQ(receipts[0].data["accounts_total"].string(), "1");
  // The center ran nothing: its reason names the plan as not submitted.
  EXPECT_EQ(receipts[0].data["message"].string().value_or("").rfind("计划未提交：", 0), 0u);

  // A logout between the center's answer and the receipt: the call is refused, the receipt queued.
  onCheckpoint = [this](std::string_view name) {
    if (name == ExecutorV3Assembly::kHandedOverCheckpoint) lifetime->invalidate();
  };
  auto message = plan();
  message.data["plan_id"] = "p-2";
  EXPECT_EQ(outcome(staged(message)), "账号尚未登录或配置不可用。");
  receipts = queuedReceipts();
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_EQ(receipts[1].data["plan_id"].string(), "p-2");
  EXPECT_EQ(receipts[1].data["message"], receipts[0].data["message"]);

  // From then on every call ends at the entry guard.
  message.data["plan_id"] = "p-3";
  EXPECT_EQ(outcome(staged(message)), "账号尚未登录或配置不可用。");
  EXPECT_EQ(queuedReceipts().size(), 2u);
}

TEST_F(ExecutorV3AssemblyTest, TracesAndRuntimeLogLinesReachTheLogInOrder) {
  ExecutorV3Assembly::controlTrace(root)("stop 原因=界面点停止");
  ExecutorV3Assembly::distributorStopTrace(root)("a | b");
  const auto sink = ExecutorV3Assembly::runtimeLogSink(root);
  std::vector<std::string> expected = {"diag control stop 原因=界面点停止", "diag 分销器停止 栈=a | b"};
  for (int i = 0; i < 20; ++i) {
    sink("facts 第 " + std::to_string(i) + " 行");
    expected.push_back("diag facts 第 " + std::to_string(i) + " 行");
  }
  // The posted lines wait for the main loop.
  EXPECT_FALSE(logged(expected[2]));
  ASSERT_TRUE(test::runUntil([&] { return logged(expected.back()); }));
  std::vector<std::string> diagnostics;
  for (const auto& line : logLines()) {
    if (line.rfind("diag control stop", 0) == 0 || line.rfind("diag 分销器", 0) == 0 ||
        line.rfind("diag facts 第", 0) == 0) {
      diagnostics.push_back(line);
    }
  }
  EXPECT_EQ(diagnostics, expected);

  // A line for a root that is gone is dropped.
  ExecutorV3Assembly::runtimeLogSink(std::weak_ptr<ExecutorRoot>())("never");
  test::runFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(logged("diag never"));
}

TEST_F(ExecutorV3AssemblyTest, LowQuotaNoticesGoToThePresenterWhileTheSignInIsCurrent) {
  const browser::V3LowQuotaNotice notice{kSmodelA.rawValue(), "甲号", kit::Decimal(50), kit::Decimal(100)};
  const auto hook = ExecutorV3Assembly::lowQuotaNoticeHook(root, lifetime);

  // Without a presenter: dropped, with a line.
  run(hook({notice}));
  EXPECT_TRUE(logged("diag 低额度停用提醒无处显示，已丢弃：甲号"));

  std::vector<std::vector<browser::V3LowQuotaNotice>> shown;
  std::function<bool()> isCurrent;
  root->lowQuotaPresenter = [&](std::vector<browser::V3LowQuotaNotice> notices, std::function<bool()> current) {
    shown.push_back(std::move(notices));
    isCurrent = std::move(current);
  };
  run(hook({notice}));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], std::vector<browser::V3LowQuotaNotice>{notice});
  EXPECT_TRUE(isCurrent());

  // After sign-out the presenter's test fails and new notices never reach it.
  lifetime->invalidate();
  EXPECT_FALSE(isCurrent());
  run(hook({notice}));
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(ExecutorV3AssemblyTest, TheRunIntentWriterNeverLeavesAStartBehindAFailedStop) {
  const auto writer = ExecutorV3Assembly::runIntentWriter(root, *root->userRoot);
  const auto file = *root->userRoot / "run-intent.json";
  writer(true);
  EXPECT_EQ(scheduler::smodeltest::smodelRead(file), R"({"running":true})");
  EXPECT_TRUE(readRunIntent(*root->userRoot));

  // A stop that cannot be written removes the file: the next sign-in does not start by itself.
  faulty.fail(kit::FileOp::write, EIO);
  writer(false);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(readRunIntent(*root->userRoot));
  bool traced = false;
  for (const auto& line : logLines()) {
    traced |= line.rfind("diag control 运行意图保存失败：", 0) == 0 &&
              line.find("已删除 run-intent.json") != std::string::npos;
  }
  EXPECT_TRUE(traced);
}

TEST_F(ExecutorV3AssemblyTest, TheAccountMutationGuardRefusesOnceTheSignInEnded) {
  const auto guard = ExecutorV3Assembly::accountMutationGuard(lifetime, center);
  EXPECT_NO_THROW(run(guard(kSmodelA)));
  lifetime->invalidate();
  try {
    run(guard(kSmodelA));
    ADD_FAILURE() << "admitted";
  } catch (const scheduler::SchedulerError& e) {
    EXPECT_EQ(e.kind(), scheduler::SchedulerError::Kind::accountUnavailable);
  }
  EXPECT_FALSE(ExecutorV3Assembly::currencyTest(lifetime)());
}

TEST_F(ExecutorV3AssemblyTest, TheProjectionIsTheEmptySnapshotWithTheRuntimeAndAccounts) {
  distribution::DistributionRuntimeSnapshot runtime;
  runtime.statusText = "运行中";
  const auto projected = run(ExecutorV3Assembly::snapshotProjector().project(runtime, {}));
  HomepageDisplaySnapshot expected;
  expected.homepage.distribution = runtime;
  EXPECT_EQ(projected, expected);
}

TEST_F(ExecutorV3AssemblyTest, TimingProvidersFallBackAndTheMinimumQuotaDoesNot) {
  const auto ports = ExecutorV3Assembly::centerProviders(sources(), V3DistributionCenterPorts::disconnected());
  timing.snapshot.reset();  // the timing runtime fails
  EXPECT_EQ(run(ports.sealInfo()), (V3SealInfo{std::nullopt, 36, "停盘"}));
  EXPECT_EQ(run(ports.currentMarketPeriod()), std::nullopt);
  EXPECT_EQ(run(ports.phaseAt(clock.now())), "停盘");
  EXPECT_EQ(run(ports.submissionDelay()), 1000);
  EXPECT_THROW(run(ports.minimumActualQuota()), kit::Error);

  history::V3DrawTimingSnapshot snapshot;
  snapshot.scheduledOpenAt = kit::Instant{1000.0};
  snapshot.marketPhase = "正常";
  snapshot.currentPeriod = "3300101";
  snapshot.submissionDelayMilliseconds = 250;
  snapshot.minimumActualQuota = foundation::DecimalAmount(kit::Decimal(300));
  timing.snapshot = snapshot;
  EXPECT_EQ(run(ports.sealInfo()), (V3SealInfo{kit::Instant{1000.0}, 36, "正常"}));
  timing.snapshot->sealSeconds = 45;
  EXPECT_EQ(run(ports.sealInfo()), (V3SealInfo{kit::Instant{1000.0}, 45, "正常"}));
  EXPECT_EQ(run(ports.currentMarketPeriod()), "3300101");
  EXPECT_EQ(run(ports.phaseAt(clock.now())), "正常");
  EXPECT_EQ(run(ports.submissionDelay()), 250);
  EXPECT_EQ(run(ports.minimumActualQuota()), kit::Decimal(300));
}

TEST_F(ExecutorV3AssemblyTest, AccountProvidersReadThePagesAndTheSettingsBackend) {
  auto backend = std::make_shared<test::FakeAccountSettingsBackend>();
  const auto ports = ExecutorV3Assembly::centerProviders(sources(backend), V3DistributionCenterPorts::disconnected());

  backend->accounts.resize(1);
  EXPECT_EQ(run(ports.accountsProvider()).size(), 1u);
  backend->script.failWith("listAccounts", kit::Error("unavailable", "不可用"));
  EXPECT_TRUE(run(ports.accountsProvider()).empty());

  run(ports.disableAccount(kSmodelA));
  const auto disables = backend->script.callsOf("setEnabled");
  ASSERT_EQ(disables.size(), 1u);
  EXPECT_EQ(disables[0].id, kSmodelA.rawValue());
  EXPECT_EQ(disables[0].flags, std::vector<bool>{false});

  // The reader reads only when called; without a center on the root its facts come undecorated.
  const auto reader = ports.sessionReader(kSmodelA);
  const auto quota = [&]() -> asio::awaitable<kit::Decimal> { co_return (co_await reader()).platformQuota.value(); };
  EXPECT_EQ(pages.reads, 0);
  EXPECT_EQ(run(quota()), kit::Decimal(500));
  root->v3Center = center;
  EXPECT_EQ(run(quota()), kit::Decimal(500));
  EXPECT_EQ(pages.reads, 2);
  root->v3Center.reset();
  pages.fails = true;
  EXPECT_THROW(run(quota()), kit::Error);

  const auto odds = run(ports.oddsReader(kSmodelA, *foundation::ProductID::make("orvane20"), "101", {"sum.5"}));
  EXPECT_EQ(odds, (std::map<std::string, std::string>{{"sum.5", "2.05"}}));
  EXPECT_EQ(pages.oddsAsked, std::vector<std::string>{kSmodelA.rawValue().upperString() + "|orvane20|101|sum.5"});
}

TEST_F(ExecutorV3AssemblyTest, TheSubmitterArmsThePageOnlyForTheRecordItBeganWith) {
  const auto ports = ExecutorV3Assembly::centerProviders(sources(), V3DistributionCenterPorts::disconnected());
  int centerArms = 0;
  const V3DistributionCenterPorts::BoundaryCallback arm = [&](kit::Instant) -> asio::awaitable<void> {
    ++centerArms;
    co_return;
  };
  const V3DistributionCenterPorts::BoundaryCallback crossed = [](kit::Instant) -> asio::awaitable<void> { co_return; };
  const auto submit = [&] {
    try {
      const auto result = run(ports.platformSubmitter(kSmodelA, platform::V3PlatformSubmissionRequest("orvane20", "101", {}, "c", 5000), arm, crossed));
      return "result " + result.reason;
    } catch (const kit::Error& e) {
      return e.message();
    }
  };

  // Unchanged: the page's result comes back as it is, unrecognised included.
  EXPECT_EQ(submit(), "result unrecognized");
  EXPECT_EQ(centerArms, 1);
  // A change after the send boundary is not the bridge's concern.
  pages.afterSend = [&] { changeA([](auto& r) { r.revision = 5; }); };
  EXPECT_EQ(submit(), "result unrecognized");
  pages.afterSend = nullptr;

  struct Case {
    const char* name;
    std::function<void(config::V3LocalAccountRecord&)> change;
  };
  const Case cases[] = {{"revision", [](auto& r) { r.revision += 1; }}, {"disabled", [](auto& r) { r.userDisabled = true; }}};
  for (const auto& c : cases) {
    changeA([](auto& r) { r.userDisabled = false; });
    const int sent = pages.sent;
    const int arms = centerArms;
    pages.beforeArm = [&] { changeA(c.change); };
    EXPECT_EQ(submit(), "账号尚未登录或配置不可用。") << c.name;
    EXPECT_EQ(pages.sent, sent) << c.name;
    EXPECT_EQ(centerArms, arms) << c.name;
  }
  // Disabled from the start: the page is never asked.
  pages.beforeArm = [] { ADD_FAILURE() << "the page was asked"; };
  EXPECT_EQ(submit(), "账号尚未登录或配置不可用。");
}

}  // namespace
}  // namespace orv::executor
