#include "distributor/DistributorConfigurationFile.h"

#include <gtest/gtest.h>

#include "SettingsTestRun.h"
#include "kit/SecretItemStore.h"
#include "support/FileTestHelpers.h"
#include "support/SecretServiceSession.h"
#include "support/TempDir.h"

namespace orv::distributor {
namespace {

constexpr const char* kDistributorKeyringSchema = "orvane28.distributor.secret";

// The configuration's secrets on a real gnome-keyring: a second process on the same keyring reads
// them back, and the document never holds them.
TEST(DistributorConfigurationFileNetTest, SecretsRoundTripThroughGnomeKeyring) {
  test::SecretServiceSession session;
  test::TempDir root;
  const auto path = root.path() / "configuration.json";
  DistributorConfiguration configuration;
  configuration.token = "keyring-token-5d1e";
  DistributorProxy proxy;
  proxy.host = "proxy.example";
  proxy.password = "keyring-pass-90c2";
  configuration.proxies.push_back(proxy);

  EXPECT_EQ(session.runInChild([&]() -> std::string {
    boost::asio::io_context io;
    DistributorConfigurationFile file(path, kit::makeSecretServiceItemStore(kDistributorKeyringSchema),
                                      io.get_executor());
    settingstest::runToEnd(io, file.save(configuration, false));
    return "";
  }),
            "");
  const std::string text = test::slurp(path);
  EXPECT_EQ(text.find("keyring-token-5d1e"), std::string::npos);
  EXPECT_EQ(text.find("keyring-pass-90c2"), std::string::npos);

  EXPECT_EQ(session.runInChild([&]() -> std::string {
    boost::asio::io_context io;
    DistributorConfigurationFile file(path, kit::makeSecretServiceItemStore(kDistributorKeyringSchema),
                                      io.get_executor());
    const auto read = settingstest::runToEnd(io, file.load(false));
    if (!read) return "no configuration";
    if (read->token != "keyring-token-5d1e") return "the token did not come back";
    if (read->proxies.at(0).password != "keyring-pass-90c2") return "the password did not come back";
    return *read == configuration ? "" : "another configuration";
  }),
            "");
}

TEST(DistributorConfigurationFileNetTest, ALockedKeyringFailsTheSaveAndWritesNothing) {
  test::SecretServiceSession session(test::SecretServiceSession::Keyring::notUnlocked);
  test::TempDir root;
  const auto path = root.path() / "configuration.json";
  EXPECT_EQ(session.runInChild([&]() -> std::string {
    boost::asio::io_context io;
    DistributorConfigurationFile file(path, kit::makeSecretServiceItemStore(kDistributorKeyringSchema),
                                      io.get_executor());
    DistributorConfiguration configuration;
    configuration.token = "never-stored";
    try {
      settingstest::runToEnd(io, file.save(configuration, false));
    } catch (const kit::SecretItemError&) {
      return "";
    }
    return "the save went through";
  }),
            "");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace orv::distributor
