#include <gtest/gtest.h>

#include <cerrno>

#include "hub/HubClientConfiguration.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/Json.h"
#include "support/FaultyFileSystem.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::hub {
namespace {

using test::slurp;
using test::spit;

HubServerAddress server(std::string id, std::string host = "h", std::uint16_t port = 1) {
  return HubServerAddress{std::move(id), std::move(host), port, std::nullopt};
}

class HubServerDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = std::make_shared<kit::SettingsStore>();
    useHubSettings(settings);
    HubServerDirectory::setShared(std::nullopt);
  }
  void TearDown() override {
    HubServerDirectory::setShared(std::nullopt);
    useHubSettings(nullptr);
  }
  std::string fileText(const HubServerDirectory& directory) {
    return kit::json::write(toJson(directory), {.indent = true, .sortKeys = true});
  }

  std::shared_ptr<kit::SettingsStore> settings;
  test::TempDir dir;
  std::filesystem::path root = dir.path() / "data";
  std::filesystem::path file = root / "hub-servers.json";
  std::filesystem::path factory = dir.path() / "factory.json";
  HubServerDirectory factoryDirectory{{server("f1", "factory", 28290)}, "AAEC", "secret-token"};
};

TEST_F(HubServerDirectoryTest, AddressTextsAndWireForms) {
  EXPECT_EQ(server("a").text(), "a h:1");
  EXPECT_EQ((HubServerAddress{std::nullopt, "h", 1, std::nullopt}).text(), "h:1");

  auto wire = JSONValue::object({{"host", "h"}, {"port", "28290"}, {"status_port", 0}});
  auto parsed = HubServerAddress::parse(wire);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (HubServerAddress{std::nullopt, "h", 28290, std::nullopt}));
  for (int port : {0, 65536}) {
    EXPECT_FALSE(HubServerAddress::parse(JSONValue::object({{"host", "h"}, {"port", port}}))) << port;
  }
  EXPECT_EQ(HubServerAddress::parse(JSONValue::object({{"host", 5}, {"port", 1}, {"id", 3}}))->id, "3");
  EXPECT_FALSE(HubServerAddress::parseAny(kit::json::parse(R"({"host":"h","port":"28290"})")));
  auto any = HubServerAddress::parseAny(kit::json::parse(R"({"host":"h","port":28290.7,"status_port":9,"id":"x"})"));
  ASSERT_TRUE(any);
  EXPECT_EQ(*any, (HubServerAddress{"x", "h", 28290, 9}));

  auto stored = kit::json::decodeText<HubServerAddress>(R"({"host":"h","port":1,"statusPort":7})");
  EXPECT_EQ(stored.statusPort, 7);
  EXPECT_EQ(kit::json::decodeText<HubServerAddress>(R"({"host":"h","port":1,"status_port":7})").statusPort,
            std::nullopt);
}

TEST_F(HubServerDirectoryTest, ServerOrders) {
  HubServerDirectory directory{{server("i1"), server("i2"), server("i3"), server("i4")}, {}, {}};
  settings->set("hub-preferred-line", "2");
  HubServerDirectory::setPreferredServerID("i3");
  HubServerDirectory::setLastGoodServerKey("i2");
  auto ids = [](const std::vector<HubServerAddress>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(*s.id);
    return out;
  };
  EXPECT_EQ(ids(directory.orderedServers()), (std::vector<std::string>{"i3", "i1", "i2", "i4"}));
  EXPECT_EQ(ids(directory.loginOrderedServers()), (std::vector<std::string>{"i2", "i3", "i1", "i4"}));
  EXPECT_EQ(settings->string("hub-preferred-line"), std::nullopt);
  HubServerDirectory::setPreferredServerID("i9");
  EXPECT_EQ(ids(directory.orderedServers()), (std::vector<std::string>{"i1", "i2", "i3", "i4"}));

  HubServerDirectory::setShared(directory);
  HubServerDirectory::setPreferredLine(1);
  EXPECT_EQ(settings->string("hub-preferred-server"), "i2");
  EXPECT_EQ(HubServerDirectory::preferredLine(), 1);
  HubServerDirectory::setPreferredLine(7);
  EXPECT_EQ(settings->string("hub-preferred-server"), std::nullopt);
  EXPECT_EQ(HubServerDirectory::preferredLine(), std::nullopt);
}

TEST_F(HubServerDirectoryTest, CertificateIsStrictBase64) {
  HubServerDirectory directory{{server("i1")}, "AAEC", {}};
  EXPECT_EQ(directory.certificateData(), (std::vector<std::uint8_t>{0, 1, 2}));
  for (const char* text : {"AA\nEC", "AAEC\n", " AAEC", "AAE"}) {
    directory.certificateDER = text;
    EXPECT_EQ(directory.certificateData(), std::nullopt) << text;
  }
}

TEST_F(HubServerDirectoryTest, InstallUsesAValidFileAndWritesNothing) {
  HubServerDirectory mine{{server("m1")}, std::nullopt, "tok"};
  std::filesystem::create_directories(root);
  spit(file, fileText(mine));
  spit(factory, fileText(factoryDirectory));
  auto before = std::filesystem::last_write_time(file);
  EXPECT_EQ(HubServerDirectory::install(root, factory), mine);
  EXPECT_EQ(HubServerDirectory::shared(), mine);
  EXPECT_EQ(std::filesystem::last_write_time(file), before);
  EXPECT_FALSE(std::filesystem::exists(root / "hub-servers.json.broken"));
}

TEST_F(HubServerDirectoryTest, InstallFallsBackToTheFactoryList) {
  spit(factory, fileText(factoryDirectory));
  // No file: the factory list is written, private, and nothing is kept as broken.
  EXPECT_EQ(HubServerDirectory::install(root, factory), factoryDirectory);
  EXPECT_EQ(test::modeOf(file) & 0777, 0600u);
  EXPECT_EQ(HubServerDirectory::load(root), factoryDirectory);
  EXPECT_FALSE(std::filesystem::exists(root / "hub-servers.json.broken"));

  // A file without servers: kept as ".broken" (one generation), replaced by the factory list.
  for (const std::string& damaged : {std::string(R"({"servers": []})"), std::string("{broken")}) {
    spit(file, damaged);
    spit(root / "hub-servers.json.broken", "older");
    EXPECT_EQ(HubServerDirectory::install(root, factory), factoryDirectory);
    EXPECT_EQ(slurp(root / "hub-servers.json.broken"), damaged);
    EXPECT_EQ(HubServerDirectory::load(root), factoryDirectory);
  }
}

TEST_F(HubServerDirectoryTest, InstallWithoutUsableFactoryLeavesADamagedFileAlone) {
  std::filesystem::create_directories(root);
  spit(file, "{broken");
  for (std::optional<std::filesystem::path> bundled :
       {std::optional<std::filesystem::path>(), std::optional(factory)}) {
    spit(factory, R"({"servers": []})");
    EXPECT_EQ(HubServerDirectory::install(root, bundled), std::nullopt);
    EXPECT_EQ(HubServerDirectory::shared(), std::nullopt);
    EXPECT_EQ(slurp(file), "{broken");
    EXPECT_FALSE(std::filesystem::exists(root / "hub-servers.json.broken"));
  }
}

TEST_F(HubServerDirectoryTest, PersistServersRewritesOnlyANewListAndKeepsTheRest) {
  spit(factory, fileText(factoryDirectory));
  test::FaultyFileSystem fs;
  ASSERT_TRUE(HubServerDirectory::install(root, factory, fs));
  const int renames = fs.calls(kit::FileOp::rename);

  HubServerDirectory::persistServers(factoryDirectory.servers);  // unchanged
  HubServerDirectory::persistServers({});                        // empty
  EXPECT_EQ(fs.calls(kit::FileOp::rename), renames);

  std::vector<HubServerAddress> announced{server("n1", "new", 2), server("n2", "new2", 3)};
  HubServerDirectory::persistServers(announced);
  auto stored = HubServerDirectory::load(root);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->servers, announced);
  EXPECT_EQ(stored->certificateDER, "AAEC");
  EXPECT_EQ(stored->adminToken, "secret-token");

  // A failed write keeps the list in memory and the old file on disk.
  std::vector<HubServerAddress> third{server("t1")};
  fs.fail(kit::FileOp::rename, EIO);
  HubServerDirectory::persistServers(third);
  EXPECT_EQ(HubServerDirectory::shared()->servers, third);
  EXPECT_EQ(HubServerDirectory::load(root)->servers, announced);
}

TEST_F(HubServerDirectoryTest, PersistBeforeInstallDoesNothing) {
  HubServerDirectory::persistServers({server("x")});
  EXPECT_EQ(HubServerDirectory::shared(), std::nullopt);
}

TEST_F(HubServerDirectoryTest, ReadingIsCappedAndFaultsGiveNoDirectory) {
  std::filesystem::create_directories(root);
  spit(file, std::string(HubServerDirectory::kMaxFileBytes + 1, ' '));
  EXPECT_EQ(HubServerDirectory::load(root), std::nullopt);
  spit(file, fileText(factoryDirectory));
  test::FaultyFileSystem fs;
  fs.fail(kit::FileOp::read, EIO);
  EXPECT_EQ(HubServerDirectory::load(root, fs), std::nullopt);
  EXPECT_EQ(HubServerDirectory::load(root, fs), factoryDirectory);
}

TEST_F(HubServerDirectoryTest, ConfigurationDefaultsAndInstanceIdentifier) {
  HubClientConfiguration first("h", 1, "g", HubRole::scheduler, "n", "t");
  EXPECT_TRUE(first.servers.empty());
  EXPECT_FALSE(first.certificateDER);
  EXPECT_FALSE(first.onServersUpdated);
  EXPECT_FALSE(first.registerBeforeHello);
  EXPECT_EQ((std::vector<double>{first.pingInterval, first.pongTimeout, first.writeTimeout, first.handshakeTimeout,
                                 first.reconnectMin, first.reconnectMax}),
            (std::vector<double>{1.0, 2.0, 8.0, 3.0, 1.0, 10.0}));
  EXPECT_EQ(first.instanceID.size(), 36u);
  EXPECT_EQ(first.instanceID.find_first_of("ABCDEF"), std::string::npos);
  EXPECT_EQ(HubClientConfiguration("h", 1, "g", HubRole::scheduler, "n", "t").instanceID, first.instanceID);

  // Kept in the settings file across runs; an empty value is replaced, another form kept.
  auto path = dir.path() / "user-defaults.json";
  useHubSettings(std::make_shared<kit::SettingsStore>(path));
  std::string stored = HubClientConfiguration::localInstanceID();
  useHubSettings(std::make_shared<kit::SettingsStore>(path));
  EXPECT_EQ(HubClientConfiguration::localInstanceID(), stored);
  hubSettings()->set("hub-instance-id", "");
  std::string fresh = HubClientConfiguration::localInstanceID();
  EXPECT_NE(fresh, "");
  EXPECT_EQ(HubClientConfiguration::localInstanceID(), fresh);
  hubSettings()->set("hub-instance-id", "ABCDEF");
  EXPECT_EQ(HubClientConfiguration::localInstanceID(), "ABCDEF");
}

}  // namespace
}  // namespace orv::hub
