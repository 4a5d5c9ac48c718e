// The runtime assembly after sign-in on a real root (temporary data root, real scheduler model with its
// page seam scripted, real node, ledger, unified scheduler, distribution center and facts hub).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "distribution/DistributionRuntimeSnapshot.h"
#include "distribution/UnifiedDistributionScheduler.h"
#include "executor/AccountRosterFixture.h"
#include "executor/DistributionSettingsStore.h"
#include "executor/ExecutorDistributionControl.h"
#include "executor/ExecutorV3Assembly.h"
#include "executor/V3AccountFactsHubSupport.h"
#include "executor/V3DistributionCenter.h"
#include "kit/LatestValueStream.h"
#include "scheduler/SchedulerError.h"
#include <boost/asio/detached.hpp>
#include "support/MainLoop.h"

namespace orv::executor {
namespace {

using rostertest::RosterRootFixture;
using scheduler::SchedulerError;
using scheduler::smodeltest::kSmodelA;
using scheduler::smodeltest::kSmodelUser;

constexpr const char* kRestoredLine = "diag control 恢复上次的调度开始意图：连上中转后自动开始";

TEST(ExecutorV3InstallDraftTest, TheSeededSettingsFollowTheNodesConfiguration) {
  using distribution::DistributionInputAmountMode;
  using distribution::DistributionVirtualRoundingRule;
  using distribution::DistributionWeightingMethod;
  struct Case {
    const char* name;
    std::function<void(distributor::DistributorConfiguration&)> change;
    DistributionSettingsDraft draft;
  };
  const DistributionSettingsDraft defaults{1,       DistributionAmountMode::actual, "向上去整", "预设赔率", "A盘", "A盘",
                                           "随机摇摆", "封盘准备",                     "提交后核对"};
  const auto with = [&](std::function<void(DistributionSettingsDraft&)> edit) {
    auto draft = defaults;
    edit(draft);
    return draft;
  };
  const Case cases[] = {
      {"defaults", [](auto&) {}, defaults},
      {"new_period", [](auto& c) { c.preparation = "new_period"; }, with([](auto& d) { d.preparationText = "新期准备"; })},
      {"Seal_prepare", [](auto& c) { c.preparation = "Seal_prepare"; },
       with([](auto& d) { d.preparationText = "新期准备"; })},
      {"no orvane_disk market",
       [](auto& c) { c.markets = {{"orvane20", "B"}}; },
       with([](auto& d) { d.orvane20RebateText = "B盘"; })},
      {"truncate, half up, equal",
       [](auto& c) {
         c.inputMode = DistributionInputAmountMode::truncate;
         c.rounding = DistributionVirtualRoundingRule::halfUp;
         c.weighting = DistributionWeightingMethod::equal;
       },
       with([](auto& d) {
         d.amountMode = DistributionAmountMode::truncate;
         d.finalRoundingText = "四舍五入";
         d.methodText = "额度均分";
       })},
      {"half up, round up, truncate rounding",
       [](auto& c) {
         c.inputMode = DistributionInputAmountMode::roundUp;
         c.rounding = DistributionVirtualRoundingRule::truncate;
         c.oddsCheck = "不进行核对";
       },
       with([](auto& d) {
         d.amountMode = DistributionAmountMode::ceil;
         d.finalRoundingText = "祛除小数";
         d.oddsCheckText = "不进行核对";
       })},
      {"half up input", [](auto& c) { c.inputMode = DistributionInputAmountMode::halfUp; },
       with([](auto& d) { d.amountMode = DistributionAmountMode::halfUp; })},
  };
  for (const auto& c : cases) {
    distributor::DistributorConfiguration configuration;
    c.change(configuration);
    EXPECT_EQ(ExecutorV3Assembly::seededDistributionSettings(configuration), c.draft) << c.name;
  }
}

class ExecutorV3InstallTest : public RosterRootFixture {
 protected:
  void SetUp() override {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    auto options = roottest::rootTestOptions(
        temp.path() / "support", io.get_executor(), clock,
        [this](const std::filesystem::path& dataRoot) { return makeModel(dataRoot); }, nodeSecrets);
    options.checkpoint = [this](std::string_view name) {
      if (checkpoints) checkpoints(name);
    };
    root = ExecutorRoot::create(std::move(options));
    run(sched()->store()->addUser(config::V3LocalUserRecord::make({kSmodelUser, "alice"})));
  }
  void TearDown() override {
    if (root && root->v3Lifetime->isActive() && root->scheduler()->userID.get()) {
      try {
        run(root->stop());
      } catch (...) {
      }
    }
    RosterRootFixture::TearDown();
    V3DistributionCenter::setLogSink(nullptr);
    distribution::UnifiedDistributionScheduler::setPhaseTrace(nullptr);
    setV3FactsLogSink(nullptr);
    test::runFor(std::chrono::milliseconds(20));
  }

  // The model's draw history also streams its snapshots (the center's draw task reads them).
  void adjustOptions(scheduler::SchedulerModel::Options& options) override {
    RosterRootFixture::adjustOptions(options);
    auto inner = options.makeHistory;
    options.makeHistory = [this, inner](auto a, auto b, auto c) {
      auto port = inner(a, b, c);
      port->connection.snapshots = [draws = draws] { return history::V3HistorySnapshotStream::over(draws); };
      return port;
    };
  }
  std::shared_ptr<kit::LatestValueStream<history::V3HistoryRuntimeSnapshot>> draws =
      std::make_shared<kit::LatestValueStream<history::V3HistoryRuntimeSnapshot>>();

  std::filesystem::path settingsFile() const { return *root->userRoot / "Global" / "Distribution" / "settings.json"; }
  std::filesystem::path intentFile() const { return *root->userRoot / "run-intent.json"; }
  void install() { run(root->installV3Runtime()); }
  int logCount(const std::string& line) const {
    const auto text = executorLog();
    int count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
  }
  std::function<void(std::string_view)> checkpoints;
  distribution::DistributionRuntimeState schedulerState() {
    return run(root->v3Center->scheduler()->runtimeSnapshot()).state;
  }
};

TEST_F(ExecutorV3InstallTest, InstallsTheRuntimeAndEveryHookOfTheSignedInUser) {
  login();
  account(kSmodelA, "甲号", false, "5");
  auto configuration = root->distributor->configuration.get();
  configuration.preparation = "new_period";
  configuration.weighting = distribution::DistributionWeightingMethod::equal;
  configuration.markets = {{"orvane20", "B"}};
  run(root->distributor->saveConfiguration(configuration, false, false));
  const auto previous = root->v3Lifetime;
  install();

  ASSERT_TRUE(root->v3Center);
  EXPECT_NE(root->v3Lifetime, previous);
  EXPECT_TRUE(root->v3Lifetime->isActive());
  EXPECT_TRUE(root->v3Center->assignedPlansOnly());
  EXPECT_EQ(root->v3Center->userID(), kSmodelUser);
  EXPECT_EQ(root->v3Center->reportDirectory(), *root->userRoot / "exports" / "分销记录");
  EXPECT_TRUE(std::filesystem::exists(*root->userRoot / "Global" / "Distribution" / "ledger.sqlite"));
  ASSERT_TRUE(root->v3Hub);
  EXPECT_TRUE(root->v3Hub->displayFacts && root->v3Hub->syncFailed && root->v3Hub->factsStatusText);
  EXPECT_TRUE(root->distributionControl);
  EXPECT_TRUE(root->distributionControl->trace && root->distributionControl->persistIntent);
  EXPECT_FALSE(root->distributionControl->wantsRunning());
  EXPECT_TRUE(root->v3Commands && root->v3Commands->isActive());
  EXPECT_TRUE(root->maintainV3 && root->syncV3Accounts && root->accountRosterPublisher);
  const auto& node = *root->distributor;
  EXPECT_FALSE(node.localExecution);
  EXPECT_TRUE(node.externalPlanHandler && node.accountControlHandler && node.accountRosterRequested && node.stopTrace);
  EXPECT_TRUE(sched()->usesV3DistributionRuntime);
  EXPECT_TRUE(sched()->allowsLiveProfileEdits);
  EXPECT_TRUE(sched()->accountMutationCheck && sched()->accountsDidChange);
  EXPECT_TRUE(V3DistributionCenter::logSink());

  // The settings document was seeded from the node's configuration, through the store the center reads.
  ASSERT_TRUE(std::filesystem::exists(settingsFile()));
  const auto values = run(root->v3Center->settings()->values(kSmodelUser));
  EXPECT_EQ(values.revision, 2u);  // the seed saved over revision 1 of the missing document
  EXPECT_EQ(values.amountModeText, "按实际金额分销");
  EXPECT_EQ(values.finalRoundingText, "向上去整");
  EXPECT_EQ(values.orvane20RebateText, "B盘");
  EXPECT_EQ(values.orvaneDiskRebateText, "A盘");
  EXPECT_EQ(values.method(), "额度均分");
  EXPECT_EQ(values.preparation(), "新期准备");
  EXPECT_EQ(values.oddsCheck(), "提交后核对");

  // A second call while the runtime is installed is refused and changes nothing.
  const auto lifetime = root->v3Lifetime;
  const auto center = root->v3Center;
  try {
    install();
    ADD_FAILURE() << "a second installation was accepted";
  } catch (const SchedulerError& error) {
    EXPECT_EQ(error.kind(), SchedulerError::Kind::busy);
  }
  EXPECT_EQ(root->v3Lifetime, lifetime);
  EXPECT_EQ(root->v3Center, center);
  EXPECT_TRUE(lifetime->isActive());

  // The root's stop ends it all; a later sign-in installs anew.
  run(root->stop());
  EXPECT_FALSE(lifetime->isActive());
  EXPECT_FALSE(root->v3Center || root->v3Hub || root->distributionControl || root->v3Commands);
  EXPECT_FALSE(root->maintainV3 || root->syncV3Accounts || root->accountRosterPublisher);
  login();
  install();
  EXPECT_TRUE(root->v3Center);
  EXPECT_NE(root->v3Center, center);
}

TEST_F(ExecutorV3InstallTest, AnExistingSettingsDocumentIsLeftAsItIs) {
  login();
  auto configuration = root->distributor->configuration.get();
  configuration.preparation = "new_period";
  run(root->distributor->saveConfiguration(configuration, false, false));
  DistributionSettingsValues values;
  values.revision = 4;
  values.methodText = "额度均分";
  const auto bytes = encodeDistributionSettingsDocument(kSmodelUser.rawValue(), values);
  std::filesystem::create_directories(settingsFile().parent_path());
  std::ofstream(settingsFile(), std::ios::binary) << bytes;
  install();
  std::ifstream in(settingsFile(), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), bytes);
}

TEST_F(ExecutorV3InstallTest, NoSignedInUserIsRefusedWithNothingTouched) {
  const auto lifetime = root->v3Lifetime;
  try {
    install();
    ADD_FAILURE() << "installed without a user";
  } catch (const SchedulerError& error) {
    EXPECT_EQ(error.kind(), SchedulerError::Kind::accountUnavailable);
    EXPECT_EQ(error.message(), "账号尚未登录或配置不可用。");
  }
  EXPECT_EQ(root->v3Lifetime, lifetime);
  EXPECT_TRUE(lifetime->isActive());
  EXPECT_FALSE(root->v3Center || root->v3Hub || root->distributionControl || root->maintainV3);
  EXPECT_FALSE(sched()->usesV3DistributionRuntime);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "support" / ExecutorRoot::kDataRootName / "Users" /
                                       kSmodelUser.rawValue().upperString() / "Global"));
}

TEST_F(ExecutorV3InstallTest, TheStoredRunIntentIsRestoredOnlyForRunningTrue) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no file
    bool restored;
  };
  const Case cases[] = {{"running", R"({"running":true})", true},
                        {"missing", std::nullopt, false},
                        {"empty", "", false},
                        {"garbage", "{running", false},
                        {"stopped", R"({"running":false})", false},
                        {"not an object", "[true]", false}};
  for (const auto& c : cases) {
    login();
    std::filesystem::remove(intentFile());
    if (c.bytes) std::ofstream(intentFile(), std::ios::binary) << *c.bytes;
    const int before = logCount(kRestoredLine);
    install();
    EXPECT_EQ(root->distributionControl->wantsRunning(), c.restored) << c.name;
    EXPECT_EQ(logCount(kRestoredLine) - before, c.restored ? 1 : 0) << c.name;
    // Restoring starts nothing.
    EXPECT_EQ(schedulerState(), distribution::DistributionRuntimeState::stopped) << c.name;
    run(root->stop());
  }
}

// The upkeep runs once a second from the sign-in on; the intent must not reach it before the center
// has recovered its ledger, or its repair would start the scheduler in the middle of the recovery.
TEST_F(ExecutorV3InstallTest, TheUpkeepDoesNotRepairBeforeTheCenterHasStarted) {
  login();
  std::ofstream(intentFile(), std::ios::binary) << R"({"running":true})";
  bool seen = false;
  bool wantedBeforeStart = true;
  std::vector<distribution::DistributionRuntimeState> statesDuringStart;
  checkpoints = [&](std::string_view name) {
    if (name != ExecutorRoot::kInstallCenterStartCheckpoint) return;
    seen = true;
    wantedBeforeStart = root->distributionControl->wantsRunning();
    // A pass of the upkeep while the center starts.
    asio::co_spawn(io, root->maintainV3(), asio::detached);
  };
  install();
  ASSERT_TRUE(seen);
  EXPECT_FALSE(wantedBeforeStart);
  EXPECT_EQ(logCount(kRestoredLine), 1);
  EXPECT_TRUE(root->distributionControl->wantsRunning());
  // The pass ran to its end without repairing anything.
  EXPECT_EQ(logCount("状态不一致，按用户意图恢复运行"), 0);
  EXPECT_EQ(schedulerState(), distribution::DistributionRuntimeState::stopped);
  // The next pass repairs: the user's intent is to run.
  run(root->maintainV3());
  EXPECT_EQ(logCount("状态不一致，按用户意图恢复运行"), 1);
  EXPECT_EQ(schedulerState(), distribution::DistributionRuntimeState::running);
}

TEST_F(ExecutorV3InstallTest, ASecondCallWhileTheFirstIsUnderWayIsRefused) {
  login();
  std::exception_ptr second;
  bool secondDone = false;
  std::shared_ptr<HomepageSchedulerConnectionLifetime> firstLifetime;
  checkpoints = [&](std::string_view name) {
    if (name != ExecutorRoot::kInstallCenterStartCheckpoint || firstLifetime) return;
    firstLifetime = root->v3Lifetime;
    asio::co_spawn(io, root->installV3Runtime(), [&](std::exception_ptr e) {
      second = e;
      secondDone = true;
    });
  };
  install();
  ASSERT_TRUE(secondDone);
  ASSERT_TRUE(second);
  try {
    std::rethrow_exception(second);
  } catch (const SchedulerError& error) {
    EXPECT_EQ(error.kind(), SchedulerError::Kind::busy);
  }
  EXPECT_EQ(root->v3Lifetime, firstLifetime);
  EXPECT_TRUE(firstLifetime->isActive());
}

TEST_F(ExecutorV3InstallTest, AFailedInstallationLeavesWhatItBuiltForTheStop) {
  login();
  // The ledger cannot be opened: a folder stands where its file goes.
  const auto ledger = *root->userRoot / "Global" / "Distribution" / "ledger.sqlite";
  std::filesystem::create_directories(ledger);
  EXPECT_ANY_THROW(install());
  EXPECT_FALSE(root->v3Center);
  EXPECT_TRUE(std::filesystem::exists(settingsFile()));
  EXPECT_TRUE(sched()->usesV3DistributionRuntime);
  run(root->stop());
  EXPECT_FALSE(root->v3Lifetime->isActive());
  // The folder gone, the next sign-in installs.
  std::filesystem::remove_all(ledger);
  login();
  install();
  EXPECT_TRUE(root->v3Center);
}

}  // namespace
}  // namespace orv::executor

namespace orv::executor {
namespace {

// A plan the hub assigned to account A for period 101 (resting on draw 100), staged in the node's
// journal as the node holds a plan it hands over.
hub::HubMessage installedPlan(distributor::DistributorModel& node) {
  hub::HubMessage message("plan", "101");
  message.role = "hub";
  message.node = "hub";
  message.group = node.configuration->group;
  message.data = {{"source", "hub_aggregate"},
                  {"account_id", kSmodelA.rawValue().lowerString()},
                  {"account_revision", "1"},
                  {"plan_id", "p-installed"},
                  {"strategy_id", "s-1"},
                  {"product", "orvane20"},
                  {"items", hub::JSONValue::Array{hub::JSONValue::object(
                                {{"item_key", "5"}, {"play_id", "sum.5"}, {"amount", "10"}})}}};
  auto& journal = node.journal();
  const auto cycle = journal.accept(*message.group, "p-installed", *message.period);
  journal.stageRuntime(cycle->id, message, true);
  journal.beginRuntime(cycle->id);
  return message;
}

TEST_F(ExecutorV3InstallTest, TheNodesPlansReachTheCenterThroughTheInstalledHandler) {
  login();
  account(kSmodelA, "甲号", false, "5");
  install();
  auto& node = *root->distributor;
  node.running = true;
  history::V3HistoryRecord draw;
  draw.period = 100;
  draw.ball1 = 1;
  draw.ball2 = 2;
  draw.ball3 = 3;
  historyFake.snapshot.latestRecord = draw;

  std::string note;
  std::exception_ptr failure;
  asio::co_spawn(io, node.externalPlanHandler(installedPlan(node), false),
                 [&](std::exception_ptr e, std::string text) {
                   failure = e;
                   note = std::move(text);
                 });
  settle();
  ASSERT_FALSE(failure);
  EXPECT_TRUE(note.ends_with("；提交结果见管理中心")) << note;
  // The center answered for the plan and the node queued its receipt.
  const auto receipts = node.journal().pendingResults(node.configuration->group);
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].data.at("plan_id").string(), "p-installed");
  EXPECT_EQ(receipts[0].data.at("accounts_total").string(), "1");
}

}  // namespace
}  // namespace orv::executor
