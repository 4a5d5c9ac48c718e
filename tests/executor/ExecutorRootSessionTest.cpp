#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/V3LocalConfigurationError.h"
#include "distributor/DistributorModel.h"
#include "executor/ExecutorDistributionControl.h"
#include "executor/ExecutorMigration.h"
#include "executor/ExecutorRoot.h"
#include "history/V3HistorySelectionStore.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/Json.h"
#include "kit/SettingsStore.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerModelFixture.h"
#include "support/MemorySecretItemStore.h"

namespace orv::executor {
namespace {

using scheduler::smodeltest::kSmodelUser;

std::string sessionTestRead(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

scheduler::SchedulerBatch sessionBatch(std::string group, std::string period, std::string state) {
  scheduler::SchedulerBatch batch;
  batch.group = std::move(group);
  batch.period = std::move(period);
  batch.state = std::move(state);
  return batch;
}

TEST(ExecutorRootStatusTest, ClassicLinesAndExecutionTexts) {
  distributor::DistributorCycleRecord done;
  done.state = "done";
  distributor::DistributorCycleRecord older;
  older.state = "failed";
  const std::vector<scheduler::SchedulerBatch> batches = {
      sessionBatch("alice", "100", "receipt_success"), sessionBatch("alice", "100", "pending_manual"),
      sessionBatch("alice", "100", "abandoned"),       sessionBatch("alice", "100", "frozen"),
      sessionBatch("bob", "100", "receipt_success"),   sessionBatch("alice", "99", "not_sent"),
  };
  const std::vector<scheduler::SchedulerBatch> settled = {sessionBatch("alice", "100", "manual_success"),
                                                          sessionBatch("alice", "100", "sending")};
  struct Case {
    std::vector<scheduler::SchedulerBatch> batches;
    std::optional<std::string> period;
    bool running;
    std::vector<distributor::DistributorCycleRecord> cycles;
    std::string line;
    std::string text;
    bool attention;
  };
  const Case cases[] = {
      {batches, std::nullopt, true, {}, "- true true 0/0 manual=0 receipts=3 cycles=0 last=-", "等待计划", false},
      {batches, "100", false, {done, older}, "100 true false 2/4 manual=1 receipts=3 cycles=2 last=done", "分销已停止",
       true},
      {batches, "100", true, {done}, "100 true true 2/4 manual=1 receipts=3 cycles=1 last=done", "需协助 1/4", true},
      {settled, "100", true, {}, "100 true true 1/2 manual=0 receipts=3 cycles=0 last=-", "执行进度 1/2", false},
      {batches, "101", true, {}, "101 true true 0/0 manual=0 receipts=3 cycles=0 last=-", "等待计划", false},
  };
  for (const auto& c : cases) {
    const auto status = ExecutorRoot::classicStatus(c.batches, c.period, "alice", true, c.running, "等待计划", 3, c.cycles);
    EXPECT_EQ(status.line, c.line);
    EXPECT_EQ(status.executionText, c.text) << c.line;
    EXPECT_EQ(status.needsAttention, c.attention) << c.line;
  }
  EXPECT_EQ(ExecutorRoot::v3StatusLine(std::nullopt, false, true, "已停止", 0),
            "v3 period=- connected=false running=true phase=已停止 manual=0");
  EXPECT_EQ(ExecutorRoot::v3StatusLine("3300100", true, false, "等待计划", 2),
            "v3 period=3300100 connected=true running=false phase=等待计划 manual=2");
}

class ExecutorRootSessionTest : public scheduler::smodeltest::SchedulerModelFixture {
 protected:
  void SetUp() override {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    root = makeRoot(true);
    run(root->scheduler()->store()->addUser(config::V3LocalUserRecord::make({kSmodelUser, "alice"})));
  }
  std::shared_ptr<ExecutorRoot> makeRoot(bool quorvelOnly) {
    ExecutorRoot::Options o;
    o.support = temp.path() / "support";
    o.quorvelOnly = quorvelOnly;
    o.executor = io.get_executor();
    o.clock = &clock;
    o.makeScheduler = [this](const std::filesystem::path& dataRoot) {
      return std::shared_ptr<scheduler::SchedulerModel>(makeModel(dataRoot));
    };
    o.makeNode = [this](const std::filesystem::path& base, distributor::DistributorModel::ClockSource source) {
      return makeNode(base, std::move(source));
    };
    return ExecutorRoot::create(std::move(o));
  }
  void TearDown() override {
    if (root && root->distributor) run(root->distributor->shutdown());
    root.reset();
    settle();
    hub::HubServerDirectory::setShared(std::nullopt);
    hub::useHubSettings(nullptr);
  }

  std::shared_ptr<distributor::DistributorModel> makeNode(const std::filesystem::path& base,
                                                          distributor::DistributorModel::ClockSource source = {}) {
    distributor::DistributorModel::Options n;
    n.executor = io.get_executor();
    n.clock = &clock;
    n.root = base;
    n.secrets = nodeSecrets;
    n.clockSource = std::move(source);
    return std::make_shared<distributor::DistributorModel>(std::move(n));
  }
  void login() { run(root->login(kSmodelUser.rawValue(), "", true, std::string("hub-token-1"))); }
  std::filesystem::path userFolder() const {
    return root->dataRoot() / "Users" / kSmodelUser.rawValue().upperString();
  }
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::istringstream in(sessionTestRead(userFolder() / "logs" / "executor.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
  }
  std::size_t count(const std::vector<std::string>& lines, const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
  }

  std::shared_ptr<kit::SecretItemStore> nodeSecrets = std::make_shared<test::MemorySecretItemStore>();
  std::shared_ptr<ExecutorRoot> root;
};

TEST_F(ExecutorRootSessionTest, AHubTokenLoginPreparesTheUsersFolderNodeAndSession) {
  login();
  EXPECT_EQ(root->username, "alice");
  EXPECT_EQ(root->userRoot, userFolder());
  EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(userFolder()).permissions()) & 0777u, 0700u);
  EXPECT_TRUE(std::filesystem::is_directory(userFolder() / "Orvane28SplitDistributor"));
  const auto configuration = root->distributor->configuration.get();
  EXPECT_EQ(configuration.group, "alice");
  EXPECT_EQ(configuration.token, "");
  EXPECT_EQ(configuration.node, "alice-账号调度");
  EXPECT_EQ(configuration.host, "127.0.0.1");
  EXPECT_EQ(configuration.port, 28290);
  ASSERT_TRUE(root->distributor->sessionBinding);
  EXPECT_EQ(root->distributor->sessionBinding->password, "hub-token-1");
  EXPECT_TRUE(root->distributor->acceptsAssignedPlans);
  EXPECT_TRUE(root->distributor->registerBeforeHello);
  EXPECT_FALSE(root->distributor->hasClient());  // offline: never connected
  EXPECT_EQ(sessionTestRead(userFolder() / "legacy-proxies-imported"), "1");
  EXPECT_TRUE(root->statusTaskRunning());
  EXPECT_EQ(logLines(), (std::vector<std::string>{"login", "state - false false 0/0 manual=0 receipts=0 cycles=0 last=-"}));

  // The same line is not written again; a changed one is, at the next second.
  advance(3);
  EXPECT_EQ(count(logLines(), "state "), 1u);
  root->distributor->connected.set(true);
  advance(1);
  EXPECT_EQ(logLines().back(), "state - true false 0/0 manual=0 receipts=0 cycles=0 last=-");
  EXPECT_EQ(count(logLines(), "state "), 2u);

  // A second login is refused while the user is signed in.
  try {
    login();
    ADD_FAILURE() << "a second login passed";
  } catch (const scheduler::SchedulerError& e) {
    EXPECT_EQ(e.kind(), scheduler::SchedulerError::Kind::busy);
  }
  EXPECT_EQ(root->username, "alice");
}

TEST_F(ExecutorRootSessionTest, AHubTokenLoginOfAnUnknownUserCreatesNothing) {
  const kit::Uuid stranger = *kit::Uuid::parse("99999999-0000-4000-8000-000000000099");
  try {
    run(root->login(stranger, "", true, std::string("token")));
    ADD_FAILURE() << "an unknown user signed in";
  } catch (const config::V3LocalConfigurationException& e) {
    EXPECT_EQ(e.error(), config::V3LocalConfigurationError::userNotFound);
  }
  EXPECT_FALSE(std::filesystem::exists(root->dataRoot() / "Users" / stranger.upperString()));
  EXPECT_FALSE(root->scheduler()->userID.get());
}

TEST_F(ExecutorRootSessionTest, TheLegacyImportRunsOnceAndSeedsTheHistorySelection) {
  // A legacy node configuration with two proxies, one with only a password.
  {
    auto legacy = makeNode(userFolder());
    auto configuration = legacy->configuration.get();
    distributor::DistributorProxy first, second;
    first.name = "一号";
    first.host = "10.0.0.1";
    second.name = "二号";
    second.socks5 = false;
    second.host = "10.0.0.2";
    second.password = "only-password";
    configuration.proxies = {first, second};
    configuration.useProxy = true;
    run(legacy->saveConfiguration(configuration, false, false));
    run(legacy->shutdown());
  }
  login();
  const auto configuration = root->distributor->configuration.get();
  ASSERT_EQ(configuration.proxies.size(), 2u);
  const auto& proxies = root->scheduler()->proxies.get();
  ASSERT_EQ(proxies.size(), 2u);
  for (const auto& proxy : configuration.proxies) {
    EXPECT_TRUE(std::any_of(proxies.begin(), proxies.end(), [&](const auto& p) { return p.proxyID == proxy.id; }));
  }
  history::V3HistoryFileSelectionStore selections(io.get_executor(),
                                                  root->dataRoot() / "Orvane28SplitScheduler" / "history-selection.json");
  const auto seeded = run(selections.selection(kSmodelUser.rawValue()));
  ASSERT_TRUE(seeded);
  EXPECT_EQ(seeded->mode(), history::V3HistoryCollectionNetworkMode::softwareProxy);
  EXPECT_EQ(seeded->softwareProxyNodeIDs(),
            (std::vector<kit::Uuid>{configuration.proxies[0].id, configuration.proxies[1].id}));

  // Signed in again with the marker present: nothing is imported or seeded again.
  run(root->stop());
  run(selections.save(history::V3HistoryNetworkSelection(history::V3HistoryCollectionNetworkMode::followSystem),
                      kSmodelUser.rawValue()));
  login();
  EXPECT_EQ(run(selections.selection(kSmodelUser.rawValue()))->mode(),
            history::V3HistoryCollectionNetworkMode::followSystem);
  EXPECT_EQ(root->scheduler()->proxies.get().size(), 2u);
}

TEST_F(ExecutorRootSessionTest, StartCopiesTheNodesPresetsToTheScheduler) {
  distributor::DistributorPresets edited;
  {
    auto legacy = makeNode(userFolder());
    auto configuration = legacy->configuration.get();
    auto& odds = configuration.presets.odds.begin()->second.begin()->second;
    odds.begin()->second = "13.5";
    configuration.presets.rebates.begin()->second.begin()->second = {"0%", "1.5%", "2", "0"};
    edited = configuration.presets;
    run(legacy->saveConfiguration(configuration, false, false));
    run(legacy->shutdown());
  }
  login();
  const auto& presets = root->scheduler()->preferences->presets;
  ASSERT_TRUE(presets);
  EXPECT_EQ(kit::json::write(scheduler::toJson(*presets)), kit::json::write(distributor::toJson(edited)));
  EXPECT_EQ(presets->odds.begin()->second.begin()->second.begin()->second, "13.5");
}

TEST_F(ExecutorRootSessionTest, AUserWhoHoldsASelectionKeepsIt) {
  history::V3HistoryFileSelectionStore selections(io.get_executor(),
                                                  root->dataRoot() / "Orvane28SplitScheduler" / "history-selection.json");
  run(selections.save(history::V3HistoryNetworkSelection(history::V3HistoryCollectionNetworkMode::followSystem),
                      kSmodelUser.rawValue()));
  {
    auto legacy = makeNode(userFolder());
    auto configuration = legacy->configuration.get();
    configuration.proxies = {distributor::DistributorProxy()};
    configuration.proxies[0].host = "10.0.0.1";
    configuration.useProxy = true;
    run(legacy->saveConfiguration(configuration, false, false));
    run(legacy->shutdown());
  }
  login();
  EXPECT_EQ(run(selections.selection(kSmodelUser.rawValue()))->mode(),
            history::V3HistoryCollectionNetworkMode::followSystem);
  EXPECT_EQ(root->scheduler()->proxies.get().size(), 1u);
}

TEST_F(ExecutorRootSessionTest, ASubmissionInFlightRefusesTheStopWithoutStoppingAnything) {
  login();
  root->scheduler()->runningAccounts.insert("account-1");
  try {
    run(root->stop());
    ADD_FAILURE() << "the stop passed";
  } catch (const scheduler::SchedulerError& e) {
    EXPECT_EQ(e.kind(), scheduler::SchedulerError::Kind::busy);
  }
  EXPECT_TRUE(root->statusTaskRunning());
  EXPECT_TRUE(root->scheduler()->userID.get());
  EXPECT_EQ(root->username, "alice");
  EXPECT_EQ(count(logLines(), "logout"), 0u);

  root->scheduler()->runningAccounts.clear();
  run(root->stop());
  EXPECT_FALSE(root->statusTaskRunning());
  EXPECT_FALSE(root->scheduler()->userID.get());
  EXPECT_EQ(root->username, "");
  EXPECT_FALSE(root->userRoot);
  EXPECT_FALSE(root->distributor->sessionBinding);
  EXPECT_FALSE(root->scheduler()->executionAllowed);
  EXPECT_EQ(logLines().back(), "logout");

  // A stop without a signed-in user writes no line and still passes.
  const auto lines = logLines().size();
  run(root->stop());
  EXPECT_EQ(logLines().size(), lines);
}

struct RootIntentNode final : ExecutorDistributorControls {
  bool running = false;
  std::vector<std::optional<std::string>> stops;
  bool canStart() const override { return true; }
  bool isRunning() const override { return running; }
  void start() override { running = true; }
  void stop(std::optional<std::string> reason) override {
    stops.push_back(std::move(reason));
    running = false;
  }
};

struct RootIntentScheduler final : ExecutorSchedulerControls {
  distribution::DistributionRuntimeState current = distribution::DistributionRuntimeState::stopped;
  int stops = 0;
  asio::awaitable<distribution::DistributionRuntimeState> state() override { co_return current; }
  asio::awaitable<void> start() override {
    current = distribution::DistributionRuntimeState::running;
    co_return;
  }
  asio::awaitable<void> stop() override {
    ++stops;
    current = distribution::DistributionRuntimeState::stopped;
    co_return;
  }
};

TEST_F(ExecutorRootSessionTest, LogoutStopsSchedulingAndKeepsTheRunIntent) {
  login();
  auto node = std::make_shared<RootIntentNode>();
  auto scheduler = std::make_shared<RootIntentScheduler>();
  auto control = ExecutorDistributionControl::create(node, scheduler, [] { return true; });
  const auto folder = userFolder();
  control->persistIntent = [folder](bool running) { writeRunIntent(folder, running, {}); };
  root->distributionControl = control;
  run(control->start());
  ASSERT_TRUE(readRunIntent(folder));

  run(root->stop());
  EXPECT_FALSE(node->running);
  EXPECT_EQ(scheduler->stops, 1);
  EXPECT_TRUE(readRunIntent(folder));  // the next sign-in resumes scheduling
  EXPECT_EQ(node->stops.size(), 1u);
  EXPECT_FALSE(root->distributionControl);
  EXPECT_FALSE(root->v3Lifetime->isActive());
}

TEST_F(ExecutorRootSessionTest, AReplacedReportWithoutARunControlWritesTheLineAndShowsTheNotice) {
  login();
  std::vector<std::string> notices;
  root->onReplacedNotice = [&](const std::string& text) { notices.push_back(text); };
  root->distributor->onReplaced("replaced");
  settle();
  EXPECT_EQ(notices, (std::vector<std::string>{"同一用户已在另一台电脑登录调度机，本机已停止"}));
  EXPECT_EQ(count(logLines(), "diag 收到 replaced：同一用户已在另一台电脑登录调度机，本机停止调度"), 1u);
}

TEST_F(ExecutorRootSessionTest, StartWithoutASignedInUserTouchesNoFile) {
  auto entries = [&] {
    return std::distance(std::filesystem::recursive_directory_iterator(root->dataRoot()),
                         std::filesystem::recursive_directory_iterator());
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Without a user, and with a user but no user folder.
    if (attempt == 1) run(root->scheduler()->loginTrusted(kSmodelUser, false));
    const auto before = entries();
    try {
      run(root->start(true));
      ADD_FAILURE() << "start passed";
    } catch (const scheduler::SchedulerError& e) {
      EXPECT_EQ(e.kind(), scheduler::SchedulerError::Kind::accountUnavailable);
      EXPECT_EQ(e.errorDescription(), "账号尚未登录或配置不可用。");
    }
    EXPECT_EQ(entries(), before);
  }
  EXPECT_FALSE(root->statusTaskRunning());
  EXPECT_FALSE(std::filesystem::exists(userFolder()));
  run(root->scheduler()->logout());
}

TEST_F(ExecutorRootSessionTest, ImportedProxiesCarryCredentialsOnlyWhenTheyHadAny) {
  {
    auto legacy = makeNode(userFolder());
    auto configuration = legacy->configuration.get();
    configuration.proxies.resize(3);
    const char* names[] = {"无凭据", "只有密码", "全有"};
    for (int i = 0; i < 3; ++i) {
      configuration.proxies[i].name = names[i];
      configuration.proxies[i].host = "10.0.0." + std::to_string(i + 1);
    }
    configuration.proxies[1].password = "only-password";
    configuration.proxies[2].username = "user";
    configuration.proxies[2].password = "both";
    run(legacy->saveConfiguration(configuration, false, false));
    run(legacy->shutdown());
  }
  login();
  std::map<std::string, bool> credentials;
  for (const auto& proxy : root->scheduler()->proxies.get()) {
    credentials[proxy.displayName] = proxy.credentialReference.has_value();
  }
  EXPECT_EQ(credentials, (std::map<std::string, bool>{{"无凭据", false}, {"只有密码", true}, {"全有", true}}));
}

TEST_F(ExecutorRootSessionTest, AFailingStartStopsTheRootAndReportsTheStartsOwnError) {
  // The legacy history selection cannot be stored: a folder stands where its file goes.
  std::filesystem::create_directories(root->dataRoot() / "Orvane28SplitScheduler" / "history-selection.json" / "x");
  EXPECT_ANY_THROW(login());
  EXPECT_FALSE(root->scheduler()->userID.get());
  EXPECT_FALSE(root->userRoot);
  EXPECT_FALSE(root->statusTaskRunning());
  EXPECT_FALSE(std::filesystem::exists(userFolder() / "legacy-proxies-imported"));

  // Also when the stop itself is refused, the caller hears of the start's failure, not of the stop's.
  root->scheduler()->runningAccounts.insert("account-1");
  try {
    login();
    ADD_FAILURE() << "the login passed";
  } catch (const scheduler::SchedulerError& e) {
    ADD_FAILURE() << "the stop's error reached the caller: " << e.what();
  } catch (...) {
  }
  root->scheduler()->runningAccounts.clear();
  run(root->stop());
}

TEST_F(ExecutorRootSessionTest, TheMigratedUserTakesTheSharedNodeFolderOnlyWhenItHasNone) {
  // The migrated single-user data's owner, taken over by the first registration.
  const foundation::UserID legacyUser(ExecutorMigration::user());
  run(root->scheduler()->store()->addUser(config::V3LocalUserRecord::make({legacyUser, "legacy"})));
  auto takeOver = [](ExecutorUserAccess& users) -> asio::awaitable<bool> {
    co_await users.registerUser("旧用户", "legacy-pw");
    co_return true;
  };
  run(takeOver(root->users()));
  const auto ownFolder = root->dataRoot() / "Users" / ExecutorMigration::user().upperString();
  auto nodeNamed = [&](const std::filesystem::path& base, const std::string& proxyName) {
    auto node = makeNode(base);
    auto configuration = node->configuration.get();
    configuration.proxies.resize(1);
    configuration.proxies[0].name = proxyName;
    configuration.proxies[0].host = "10.0.0.1";
    run(node->saveConfiguration(configuration, false, false));
    run(node->shutdown());
  };
  auto signInLegacy = [&] { run(root->login(ExecutorMigration::user(), "", true, std::string("token"))); };

  // No shared node folder: nothing is copied.
  signInLegacy();
  EXPECT_TRUE(root->distributor->configuration.get().proxies.empty());
  run(root->stop());
  std::filesystem::remove_all(ownFolder);

  // A shared node folder is copied into a user folder that has none.
  nodeNamed(root->dataRoot(), "共享");
  signInLegacy();
  ASSERT_EQ(root->distributor->configuration.get().proxies.size(), 1u);
  EXPECT_EQ(root->distributor->configuration.get().proxies[0].name, "共享");
  run(root->stop());

  // The user's own node folder is never overwritten.
  nodeNamed(ownFolder, "自己");
  signInLegacy();
  EXPECT_EQ(root->distributor->configuration.get().proxies.at(0).name, "自己");
  run(root->stop());

  // Another user never takes the shared folder.
  login();
  EXPECT_TRUE(root->distributor->configuration.get().proxies.empty());
}

TEST_F(ExecutorRootSessionTest, ARootForTheOlderLayoutNamesItsNodeAsAnExecutorAndBridgesLocally) {
  run(root->distributor->shutdown());
  root.reset();
  root = makeRoot(false);
  run(root->scheduler()->store()->addUser(config::V3LocalUserRecord::make({kSmodelUser, "alice"})));
  login();
  EXPECT_EQ(root->dataRoot().filename(), "Orvane28SplitExecutor");
  EXPECT_EQ(root->distributor->configuration.get().node, "alice-执行器");
  EXPECT_FALSE(root->distributor->acceptsAssignedPlans);
  ASSERT_TRUE(root->distributor->localExecution);
  EXPECT_EQ(root->distributor->localExecution->node, "local-executor");
}

}  // namespace
}  // namespace orv::executor
