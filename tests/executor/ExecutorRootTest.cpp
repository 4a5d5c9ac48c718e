#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "distributor/DistributorModel.h"
#include "executor/ExecutorRoot.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/SettingsStore.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerModelFixture.h"
#include "support/MemorySecretItemStore.h"

namespace orv::executor {
namespace {

using scheduler::smodeltest::kSmodelUser;

std::string rootTestRead(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
void rootTestWrite(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
unsigned rootTestMode(const std::filesystem::path& path) {
  return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777u;
}

// The root over the scheduler model's scripted fakes and a real node, on the fixture's io_context and
// virtual clock.
class ExecutorRootTest : public scheduler::smodeltest::SchedulerModelFixture {
 protected:
  void SetUp() override {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
  }
  void TearDown() override {
    if (root && root->distributor) run(root->distributor->shutdown());
    root.reset();
    hub::HubServerDirectory::setShared(std::nullopt);
    hub::useHubSettings(nullptr);
  }

  ExecutorRoot::Options options(bool quorvelOnly = true) {
    ExecutorRoot::Options o;
    o.support = support;
    o.quorvelOnly = quorvelOnly;
    o.executor = io.get_executor();
    o.clock = &clock;
    o.bundledServerList = bundled;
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
    return o;
  }
  void make(bool quorvelOnly = true) { root = ExecutorRoot::create(options(quorvelOnly)); }
  void signIn() {
    run(root->scheduler()->store()->addUser(config::V3LocalUserRecord::make({kSmodelUser, "alice"})));
    run(root->scheduler()->loginTrusted(kSmodelUser, false));
    root->username = "alice";
    root->offline = true;  // nothing connects in these tests
  }
  std::filesystem::path dataRoot() const { return support / "Orvane28Quorvel"; }
  std::filesystem::path endpointFile() const { return dataRoot() / "hub-endpoint.json"; }

  std::filesystem::path support = temp.path() / "support";
  std::optional<std::filesystem::path> bundled;
  std::shared_ptr<kit::SecretItemStore> nodeSecrets = std::make_shared<test::MemorySecretItemStore>();
  std::shared_ptr<ExecutorRoot> root;
};

TEST_F(ExecutorRootTest, AFirstStartPreparesTheDataRootAndSeedsTheEndpoint) {
  const auto factory = temp.path() / "factory";
  std::filesystem::create_directories(factory);
  hub::HubServerDirectory({{std::string("f1"), "hub.example", 28290, std::nullopt}}, "AAEC", "secret-token").save(factory);
  bundled = factory / "hub-servers.json";
  make();

  EXPECT_EQ(root->dataRoot(), dataRoot());
  EXPECT_EQ(rootTestMode(dataRoot()), 0700u);
  EXPECT_EQ(rootTestRead(dataRoot() / "hub-servers.json"), rootTestRead(*bundled));
  EXPECT_TRUE(std::filesystem::is_directory(dataRoot() / "Orvane28SplitDistributor"));
  EXPECT_EQ(rootTestRead(endpointFile()), R"({"host":"127.0.0.1","port":28280})");
  EXPECT_EQ(rootTestMode(endpointFile()), 0600u);
  EXPECT_EQ(root->hubEndpoint(), (ExecutorRoot::Endpoint{"127.0.0.1", 28290}));
  EXPECT_TRUE(root->scheduler()->embedded);
  EXPECT_TRUE(root->startup().isReady());
  EXPECT_FALSE(root->userRoot);
  EXPECT_TRUE(root->username.empty());

  // A second start keeps an existing endpoint file as it is.
  rootTestWrite(endpointFile(), R"({"host":"10.0.0.9","port":7000})");
  run(root->distributor->shutdown());
  root.reset();
  make();
  EXPECT_EQ(rootTestRead(endpointFile()), R"({"host":"10.0.0.9","port":7000})");
  EXPECT_EQ(root->hubEndpoint(), (ExecutorRoot::Endpoint{"10.0.0.9", 7000}));
}

TEST_F(ExecutorRootTest, TheEndpointFileIsReadWholeOrNotAtAll) {
  make();
  const ExecutorRoot::Endpoint fallback{"127.0.0.1", 28290};
  struct Case {
    std::string content;
    ExecutorRoot::Endpoint expected;
  };
  const Case cases[] = {
      {R"({"host":"h","port":1234})", {"h", 1234}},
      {R"({"host":"hub.example","port":28280})", {"hub.example", 28290}},
      {R"({"host":"h","port":0})", {"h", 0}},
      {R"({"host":"h","port":65535})", {"h", 65535}},
      {R"({"host":"h"})", fallback},
      {R"({"port":1234})", fallback},
      {R"({"host":"h","port":65536})", fallback},
      {R"({"host":"h","port":-1})", fallback},
      {R"({"host":"h","port":"1234"})", fallback},
      {R"({"host":"h","port":12.5})", fallback},
      {R"({"host":7,"port":1234})", fallback},
      {R"(["h",1234])", fallback},
      {"garbage", fallback},
      {"", fallback},
      {R"({"host":")" + std::string(70'000, 'a') + R"(","port":1234})", fallback},
  };
  for (const auto& c : cases) {
    rootTestWrite(endpointFile(), c.content);
    EXPECT_EQ(root->hubEndpoint(), c.expected) << c.content.substr(0, 60);
    EXPECT_EQ(rootTestRead(endpointFile()), c.content);  // never rewritten by reading
  }
  std::filesystem::remove(endpointFile());
  EXPECT_EQ(root->hubEndpoint(), fallback);
}

TEST_F(ExecutorRootTest, SavingTheEndpointSignedOutAndSignedIn) {
  make();
  const std::string before = rootTestRead(endpointFile());
  for (auto [host, port] : {std::pair<std::string, std::uint16_t>{" \t ", 1234}, {"", 1234}, {"h", 0}}) {
    try {
      run(root->saveEndpoint(host, port));
      ADD_FAILURE() << "accepted [" << host << "]:" << port;
    } catch (const scheduler::SchedulerError& e) {
      EXPECT_EQ(e.kind(), scheduler::SchedulerError::Kind::invalidCommand);
    }
    EXPECT_EQ(rootTestRead(endpointFile()), before);
  }
  // Signed out only the file changes; the host keeps its blanks.
  run(root->saveEndpoint(" hub.example ", 9000));
  EXPECT_EQ(rootTestRead(endpointFile()), R"({"host":" hub.example ","port":9000})");
  EXPECT_EQ(root->distributor->configuration.get().port, 28280);

  // Signed in the node's configuration changes too; 28280 is stored but read back as 28290.
  signIn();
  run(root->saveEndpoint("10.1.1.1", 28280));
  EXPECT_EQ(root->distributor->configuration.get().host, "10.1.1.1");
  EXPECT_EQ(root->distributor->configuration.get().port, 28280);
  EXPECT_EQ(rootTestRead(endpointFile()), R"({"host":"10.1.1.1","port":28280})");
  EXPECT_EQ(root->hubEndpoint(), (ExecutorRoot::Endpoint{"10.1.1.1", 28290}));
}

TEST_F(ExecutorRootTest, SaveStoresTheUsersGroupAndMirrorsItIntoTheScheduler) {
  make();
  signIn();
  auto configuration = root->distributor->configuration.get();
  configuration.group = "someone-else";
  configuration.token = "stray-token";
  configuration.node = "alice-账号调度";
  configuration.host = "10.2.2.2";
  configuration.port = 28290;
  configuration.oddsCheck.reset();
  run(root->save(configuration));

  const auto stored = root->distributor->configuration.get();
  EXPECT_EQ(stored.group, "alice");
  EXPECT_EQ(stored.token, "");
  EXPECT_EQ(root->scheduler()->executionOddsCheck, std::optional<std::string>("提交前核对"));
  const auto& groups = root->scheduler()->preferences.get().groups;
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0], (scheduler::SchedulerGroup{"alice", "10.2.2.2", 28290, "alice-账号调度", ""}));

  configuration.oddsCheck = "不进行核对";
  run(root->save(configuration));
  EXPECT_EQ(root->scheduler()->executionOddsCheck, std::optional<std::string>("不进行核对"));
  EXPECT_EQ(root->scheduler()->preferences.get().groups.size(), 1u);
}

TEST_F(ExecutorRootTest, WithoutQuorvelOnlyTheDataRootIsTheMigratedOne) {
  make(false);
  EXPECT_EQ(root->dataRoot(), support / "Orvane28SplitExecutor");
  EXPECT_FALSE(std::filesystem::exists(dataRoot()));
  EXPECT_TRUE(std::filesystem::exists(support / "Orvane28SplitExecutor" / "hub-endpoint.json"));
}

}  // namespace
}  // namespace orv::executor
