#include "distributor/DistributorConfigurationFile.h"

#include <gtest/gtest.h>

#include "SettingsTestRun.h"
#include "support/FileTestHelpers.h"
#include "support/MemorySecretItemStore.h"
#include "support/TempDir.h"

namespace orv::distributor {
namespace {

using settingstest::runToEnd;

class DistributorConfigurationFileTest : public ::testing::Test {
 protected:
  DistributorConfigurationFile file() const {
    return DistributorConfigurationFile(root.path() / "configuration.json", secrets, io.get_executor());
  }
  static DistributorConfiguration withSecrets() {
    DistributorConfiguration configuration;
    configuration.token = "hub-token-1f9c";
    DistributorProxy proxy;
    proxy.host = "proxy.example";
    proxy.username = "user";
    proxy.password = "proxy-pass-77ab";
    configuration.proxies.push_back(proxy);
    DistributorProxy open;
    open.host = "open.example";
    configuration.proxies.push_back(open);
    return configuration;
  }

  mutable boost::asio::io_context io;
  test::TempDir root;
  std::shared_ptr<test::MemorySecretItemStore> secrets = std::make_shared<test::MemorySecretItemStore>();
};

TEST_F(DistributorConfigurationFileTest, SecretsGoToTheStoreAndComeBack) {
  EXPECT_EQ(runToEnd(io, file().load(false)), std::nullopt);
  const DistributorConfiguration configuration = withSecrets();
  runToEnd(io, file().save(configuration, false));

  const std::string text = test::slurp(file().path());
  EXPECT_EQ(text.find("hub-token-1f9c"), std::string::npos);
  EXPECT_EQ(text.find("proxy-pass-77ab"), std::string::npos);
  EXPECT_NE(text.find("\"token\":\"\""), std::string::npos);
  EXPECT_EQ(test::modeOf(file().path()), 0600u);
  EXPECT_EQ(secrets->copy("orvane28.distributor", configuration.identity.upperString()), "hub-token-1f9c");
  EXPECT_EQ(secrets->copy("orvane28.distributor", configuration.proxies[0].id.upperString()),
            "proxy-pass-77ab");
  EXPECT_EQ(secrets->size(), 2u);

  EXPECT_EQ(runToEnd(io, file().load(false)), configuration);
  // Bound to a hub login, the token is neither read nor touched.
  const auto bound = runToEnd(io, file().load(true));
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->token, "");
  EXPECT_EQ(bound->proxies[0].password, "proxy-pass-77ab");
  DistributorConfiguration changed = *bound;
  changed.token = "login-supplied";
  runToEnd(io, file().save(changed, true));
  EXPECT_EQ(secrets->copy("orvane28.distributor", configuration.identity.upperString()), "hub-token-1f9c");
  EXPECT_FALSE(secrets->contains("login-supplied"));

  // A cleared password does not come back from the store.
  changed.proxies[0].password = "";
  runToEnd(io, file().save(changed, true));
  EXPECT_EQ(runToEnd(io, file().load(true))->proxies[0].password, "");
}

TEST_F(DistributorConfigurationFileTest, AClearSecretIsReadAsItIsAndMovesOutAtTheNextSave) {
  DistributorConfiguration configuration = withSecrets();
  test::spit(file().path(), kit::json::encodeText(configuration));
  const auto read = runToEnd(io, file().load(false));
  EXPECT_EQ(read, configuration);
  EXPECT_EQ(secrets->size(), 0u);
  runToEnd(io, file().save(*read, false));
  EXPECT_EQ(test::slurp(file().path()).find("hub-token-1f9c"), std::string::npos);
  EXPECT_TRUE(secrets->contains("hub-token-1f9c"));
}

TEST_F(DistributorConfigurationFileTest, AStoreFailureFailsTheSaveAndTheFileStays) {
  const DistributorConfiguration first = withSecrets();
  runToEnd(io, file().save(first, false));
  const std::string before = test::slurp(file().path());
  DistributorConfiguration second = first;
  second.host = "hub.example";
  second.token = "another-token";
  for (const auto call :
       {test::MemorySecretItemStore::Call::update, test::MemorySecretItemStore::Call::remove}) {
    secrets->failNext(call);
    if (call == test::MemorySecretItemStore::Call::remove) second.proxies[0].password = "";
    EXPECT_THROW(runToEnd(io, file().save(second, false)), kit::SecretItemError);
    EXPECT_EQ(test::slurp(file().path()), before);
  }
  secrets->setUnavailable(true);
  EXPECT_THROW(runToEnd(io, file().load(false)), kit::SecretItemError);
  secrets->setUnavailable(false);
  EXPECT_EQ(runToEnd(io, file().load(false))->host, "127.0.0.1");
}

TEST_F(DistributorConfigurationFileTest, ADocumentThatFailsToDecodeIsLeftUntouched) {
  for (const std::string text : {"{", "{}", R"({"host":"x"})", "[]"}) {
    test::spit(file().path(), text);
    EXPECT_THROW(runToEnd(io, file().load(false)), kit::json::Error) << text;
    EXPECT_EQ(test::slurp(file().path()), text);
  }
}

}  // namespace
}  // namespace orv::distributor

namespace orv::distributor {
namespace {

// A newer program's settings beside ours: kept through every save, and an unchanged configuration
// writes nothing at all.
TEST_F(DistributorConfigurationFileTest, FieldsOfANewerProgramSurviveASaveAndAnUnchangedOneIsNotWritten) {
  DistributorConfiguration configuration = withSecrets();
  configuration.oddsCheck = "提交后核对";
  runToEnd(io, file().save(configuration, false));
  auto document = kit::json::parse(test::slurp(file().path()));
  document.set("newerSetting", kit::json::Value::array({1, "two"}));
  document.set("oddsCheck", kit::json::Value("提交前核对"));
  test::spit(file().path(), kit::json::write(document));

  auto loaded = runToEnd(io, file().load(false));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->oddsCheck, "提交前核对");
  const std::string unchanged = test::slurp(file().path());
  const auto written = std::filesystem::last_write_time(file().path());
  std::filesystem::last_write_time(file().path(), written - std::chrono::hours(1));
  runToEnd(io, file().save(*loaded, false));
  EXPECT_EQ(test::slurp(file().path()), unchanged);
  EXPECT_EQ(std::filesystem::last_write_time(file().path()), written - std::chrono::hours(1)) << "written again";

  // A change of ours is written; the unknown member stays, and a member of ours that is now absent goes.
  loaded->oddsCheck.reset();
  loaded->host = "hub.example";
  runToEnd(io, file().save(*loaded, false));
  const auto after = kit::json::parse(test::slurp(file().path()));
  EXPECT_EQ(after.at("newerSetting"), kit::json::Value::array({1, "two"}));
  EXPECT_EQ(after.at("host").asString(), "hub.example");
  EXPECT_EQ(after.find("oddsCheck"), nullptr);
  EXPECT_EQ(runToEnd(io, file().load(false)), *loaded);
}

}  // namespace
}  // namespace orv::distributor
