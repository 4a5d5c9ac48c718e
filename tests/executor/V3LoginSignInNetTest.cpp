// The sign-in with the application's store on a data root, the real session files and a local HTTPS
// hub that shares a pinned test certificate.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "executor/ExecutorTestSupport.h"
#include "executor/LoginTestFakes.h"
#include "executor/V3LoginSignIn.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/Base64.h"
#include "kit/SettingsStore.h"
#include "support/LocalHttpsServer.h"
#include "support/MemorySecretItemStore.h"
#include "support/TempDir.h"
#include "support/TestCertificate.h"

namespace orv::executor {
namespace {

using test::executor::runOn;

// Any file under `root` whose bytes hold `text`.
std::optional<std::filesystem::path> fileHolding(const std::filesystem::path& root, const std::string& text) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.find(text) != std::string::npos) return entry.path();
  }
  return std::nullopt;
}

std::string hubAnswer(const std::string& username, const std::string& userID) {
  return R"({"user_id":")" + userID + R"(","username":")" + username +
         R"(","display_name":"D","role":"user","status":"","token":"tok-)" + username +
         R"(","expires_at":1900000000.5,"has_password":true})";
}

class V3LoginSignInNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory directory;
    directory.servers = {{std::nullopt, server->host(), static_cast<std::uint16_t>(server->port() - 1), std::nullopt}};
    directory.certificateDER = kit::base64::encode(certificate.der());
    hub::HubServerDirectory::setShared(directory);
  }
  void TearDown() override {
    hub::HubServerDirectory::setShared(std::nullopt);
    blocking.join();
  }

  std::optional<V3LoginEntry> login(std::optional<kit::Uuid> userID, std::string name, std::string password) {
    return runOn(io, signIn->performLogin(stage, userID, std::move(name), std::move(password), true));
  }

  test::TempDir dir;
  test::TestCertificate certificate;
  std::unique_ptr<test::LocalHttpsServer> server = std::make_unique<test::LocalHttpsServer>(certificate);
  boost::asio::io_context io;
  boost::asio::thread_pool blocking{2};
  test::MemorySecretItemStore secrets;
  test::login::LocalLoginUsers local{io, dir.path()};
  std::shared_ptr<V3LoginHubPort> hubPort =
      V3LoginHubPort::create(dir.path(), secrets, io.get_executor(), blocking.get_executor());
  std::shared_ptr<V3LoginSignIn> signIn = V3LoginSignIn::create(local.users, hubPort, dir.path());
  std::shared_ptr<test::login::FakeLoginStage> stage = std::make_shared<test::login::FakeLoginStage>();
};

TEST_F(V3LoginSignInNetTest, APasswordSignInAtTheHubThenTheLocalCheckWhenTheHubIsGone) {
  const std::string canary = "Canary-7f3e!pw";
  test::HttpRoute route;
  route.status = 200;
  route.headers = {{"Content-Type", "application/json"}};
  route.body = hubAnswer("u1", "hub-u1");
  server->route("/login/password", route);

  testing::internal::CaptureStderr();
  const auto first = login(std::nullopt, "u1", canary);
  ASSERT_TRUE(first);
  const auto users = runOn(io, local.users->users());
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(*first, (V3LoginEntry{users[0].id, "u1", "tok-u1", std::string("hub-u1")}));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / hub::HubSession::fileName));
  EXPECT_EQ(fileHolding(dir.path(), "tok-u1"), std::nullopt);  // the token lives in the secret store
  EXPECT_TRUE(hubPort->loadSession("U1"));

  // The hub is gone: the saved session cannot be refreshed, the password sign-in finds no server, and
  // the local check lets the user in without a hub token; the saved session stays.
  server.reset();
  const auto second = login(users[0].id, "u1", canary);
  ASSERT_TRUE(second) << testing::PrintToString(stage->shown);
  EXPECT_EQ(*second, (V3LoginEntry{users[0].id, "u1", canary, std::nullopt}));
  EXPECT_TRUE(hubPort->loadSession("u1"));
  EXPECT_EQ(runOn(io, local.users->rememberedPassword(users[0].id)), std::optional<std::string>(canary));

  // A mirrored user (as a Google sign-in makes one) has a local password nobody knows: typing its hub
  // user id with the hub unreachable does not pass the local check.
  const auto mirrored = runOn(io, ensureLocalUser(local.users, "g1", V3LoginSignIn::mirroredUserPassword()));
  EXPECT_FALSE(login(mirrored.id, "g1", test::login::kHubUserID));
  EXPECT_EQ(stage->shown.back(), "error:用户或密码不正确。");

  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.find(canary), std::string::npos);
  EXPECT_EQ(fileHolding(dir.path(), canary), std::nullopt);  // the vault keeps it, not in the clear
}

TEST_F(V3LoginSignInNetTest, ARefusedSavedSessionIsDeletedFromTheFiles) {
  test::HttpRoute ok;
  ok.status = 200;
  ok.headers = {{"Content-Type", "application/json"}};
  ok.body = hubAnswer("u1", "hub-u1");
  server->route("/login/password", ok);
  ASSERT_TRUE(login(std::nullopt, "u1", "pw"));
  test::HttpRoute refused;
  refused.status = 401;
  refused.headers = {{"Content-Type", "application/json"}};
  refused.body = R"({"error":"token_expired","message":"登录已失效"})";
  server->route("/login/refresh", refused);
  EXPECT_FALSE(login(std::nullopt, "u1", ""));
  EXPECT_EQ(stage->shown.back(), std::string("notice!:") + V3LoginSignIn::kSessionExpired);
  EXPECT_FALSE(hubPort->loadSession("u1"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / hub::HubSession::fileName));
}

}  // namespace
}  // namespace orv::executor
