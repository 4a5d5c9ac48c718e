#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "distributor/DistributorModel.h"
#include "executor/ExecutorHubUsers.h"
#include "executor/ExecutorRoot.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "config/V3LocalConfigurationError.h"
#include "kit/Json.h"
#include "kit/SettingsStore.h"
#include "scheduler/SchedulerModelFixture.h"
#include "support/LocalPorts.h"
#include "support/LocalTestHub.h"
#include "support/MemorySecretItemStore.h"
#include "ExecutorRootNetFixture.h"

namespace orv::executor {
namespace {

using namespace std::chrono_literals;
using scheduler::smodeltest::kSmodelUser;

using ExecutorHubUsersNetTest = roottest::ExecutorRootNetFixture;

TEST_F(ExecutorHubUsersNetTest, RegistrationAcceptedOrNothingListening) {
  startHub();
  EXPECT_EQ(pumped(root->registerAtHub("alice", "pw")), std::nullopt);

  run(root->saveEndpoint("127.0.0.1", test::unusedLocalPort()));
  const auto started = clock.monotonicNow();
  EXPECT_EQ(pumped(root->registerAtHub("alice", "pw")), std::optional<std::string>(ExecutorRoot::kHubSilentText));
  EXPECT_GE(clock.monotonicNow() - started, 5s);
}

TEST_F(ExecutorHubUsersNetTest, RegistrationRefusedByTheHubIsReportedAndTouchesNoLocalUser) {
  test::LocalTestHub::Options o;
  o.answerRegistered = false;
  startHub(o);
  const auto before = run(root->users().users()).size();
  // The hub knows the name with another password: it answers the "register" with an error.
  bool answered = false;
  auto refuse = [&] {
    if (answered || hub->linesOfType("register").empty()) return;
    test::LocalTestHub::Envelope error;
    error.type = "error";
    error.data = R"({"code":"bad_token","message":"用户名已被占用"})";
    hub->sendEnvelope(error);
    answered = true;
  };
  const auto started = clock.monotonicNow();
  EXPECT_EQ(pumped(root->registerAtHub("alice", "another-pw"), refuse),
            std::optional<std::string>(ExecutorRoot::kHubRefusedText));
  EXPECT_TRUE(answered);
  EXPECT_LT(clock.monotonicNow() - started, 5s);
  const auto registers = hub->linesOfType("register");
  ASSERT_EQ(registers.size(), 1u);
  const auto data = kit::json::parse(registers[0]).at("data");
  EXPECT_EQ(data.at("username").asString(), "alice");
  EXPECT_EQ(data.at("password").asString(), "another-pw");
  EXPECT_TRUE(hub->linesOfType("hello").empty());
  EXPECT_EQ(run(root->users().users()).size(), before);
}

asio::awaitable<kit::Uuid> hubUsersRegister(ExecutorRoot& root, std::string name, std::string password) {
  co_return (co_await root.users().registerUser(std::move(name), std::move(password))).userID.rawValue();
}

asio::awaitable<bool> hubUsersDone(asio::awaitable<void> operation) {
  co_await std::move(operation);
  co_return true;
}

TEST_F(ExecutorHubUsersNetTest, AnUnconfirmedPasswordChangeIsUnavailableAfterTwoAttempts) {
  startHub();
  const auto alice = run(hubUsersRegister(*root, "alice", "old-pw"));
  run(root->login(alice, "", true, std::string("hub-token")));

  // A wrong current password fails before the root is stopped.
  EXPECT_THROW(pumped(hubUsersDone(root->changeUserPassword("wrong", "new-pw"))), config::V3LocalConfigurationException);
  EXPECT_EQ(root->username, "alice");

  // The hub never answers "password_changed": two attempts of six seconds, then unavailable.
  const auto started = clock.monotonicNow();
  try {
    pumped(hubUsersDone(root->changeUserPassword("old-pw", "new-pw")));
    ADD_FAILURE() << "an unconfirmed change passed";
  } catch (const ExecutorHubUserError& e) {
    EXPECT_EQ(e.kind(), ExecutorHubUserError::Kind::unavailable);
  }
  EXPECT_GE(clock.monotonicNow() - started, 12s);
  EXPECT_LT(clock.monotonicNow() - started, 14s);
  EXPECT_EQ(root->username, "");  // stopped before the hub was asked
  EXPECT_EQ(run(root->users().authenticate(alice, "old-pw")), "alice");
}

TEST_F(ExecutorHubUsersNetTest, NoUserOrAnEmptyPasswordIsUnavailableAndEqualPasswordsMakeOneAttempt) {
  startHub();
  auto unavailable = [&](std::string current, std::string replacement) {
    try {
      pumped(hubUsersDone(root->changeUserPassword(std::move(current), std::move(replacement))));
    } catch (const ExecutorHubUserError& e) {
      return e.kind() == ExecutorHubUserError::Kind::unavailable;
    }
    return false;
  };
  EXPECT_TRUE(unavailable("pw", "new-pw"));  // nobody signed in
  const auto alice = run(hubUsersRegister(*root, "alice", "same-pw"));
  run(root->login(alice, "", true, std::string("hub-token")));
  EXPECT_TRUE(unavailable("same-pw", ""));
  EXPECT_EQ(root->username, "alice") << "refused before the root was stopped";
  EXPECT_TRUE(hub->linesOfType("change_password").empty());

  // The same password twice: one attempt of six seconds with the current password.
  const auto started = clock.monotonicNow();
  EXPECT_TRUE(unavailable("same-pw", "same-pw"));
  EXPECT_GE(clock.monotonicNow() - started, 6s);
  EXPECT_LT(clock.monotonicNow() - started, 8s);
  EXPECT_EQ(hub->linesOfType("change_password").size(), 1u);
  EXPECT_EQ(root->username, "");
}

TEST_F(ExecutorHubUsersNetTest, ASecondAttemptConfirmedChangesTheLocalPassword) {
  startHub();
  testing::internal::CaptureStderr();
  const auto alice = run(hubUsersRegister(*root, "alice", "CANARY-old"));
  run(root->login(alice, "", true, std::string("hub-token")));

  // The hub refuses the first request and confirms the second (sent over the new password's link).
  std::size_t answered = 0;
  auto answer = [&] {
    const auto requests = hub->linesOfType("change_password");
    while (answered < requests.size()) {
      const auto request = kit::json::parse(requests[answered]);
      const auto& data = request.at("data");
      EXPECT_EQ(data.at("current_password").asString(), "CANARY-old");
      EXPECT_EQ(data.at("new_password").asString(), "CANARY-new");
      const bool ok = answered == 1;
      test::LocalTestHub::Envelope reply;
      reply.type = "password_changed";
      reply.data = std::string(R"({"request_id":")") + data.at("request_id").asString() + R"(","ok":)" +
                   (ok ? "true" : "false") + "}";
      hub->sendEnvelope(reply);
      ++answered;
    }
  };
  pumped(hubUsersDone(root->changeUserPassword("CANARY-old", "CANARY-new")), answer);
  EXPECT_EQ(answered, 2u);
  EXPECT_EQ(run(root->users().authenticate(alice, "CANARY-new")), "alice");

  // Neither password reached standard error, the log or any file of the data root in the clear.
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("CANARY"), std::string::npos);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root->dataRoot())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("CANARY"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace orv::executor
