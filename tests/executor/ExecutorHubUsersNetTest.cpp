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

namespace orv::executor {
namespace {

using namespace std::chrono_literals;
using scheduler::smodeltest::kSmodelUser;

// The root with real temporary hub clients against the local test hub; the clients' timers run on the
// fixture's virtual clock, their sockets for real on its io_context.
class ExecutorHubUsersNetTest : public scheduler::smodeltest::SchedulerModelFixture {
 protected:
  void SetUp() override {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    ExecutorRoot::Options o;
    o.support = temp.path() / "support";
    o.executor = io.get_executor();
    o.clock = &clock;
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
  }
  void TearDown() override {
    if (root && root->distributor) run(root->distributor->shutdown());
    root.reset();
    for (int i = 0; i < 20; ++i) io.run_for(5ms);
    hub::HubServerDirectory::setShared(std::nullopt);
    hub::useHubSettings(nullptr);
  }

  void startHub(test::LocalTestHub::Options o = {}) {
    o.plain = true;
    hub = std::make_unique<test::LocalTestHub>(o);
    run(root->saveEndpoint("127.0.0.1", hub->port()));
  }

  // Runs `operation` to its end, moving the virtual clock 100 ms at a time while the sockets work.
  template <class T>
  T pumped(asio::awaitable<T> operation, std::function<void()> onStep = {},
           std::chrono::milliseconds realLimit = 20s) {
    struct State {
      bool done = false;
      std::exception_ptr error;
      std::optional<T> value;
    };
    auto state = std::make_shared<State>();
    auto wrapped = [](asio::awaitable<T> op, std::shared_ptr<State> s) -> asio::awaitable<void> {
      try {
        s->value.emplace(co_await std::move(op));
      } catch (...) {
        s->error = std::current_exception();
      }
      s->done = true;
    };
    asio::co_spawn(io, wrapped(std::move(operation), state), asio::detached);
    const auto end = std::chrono::steady_clock::now() + realLimit;
    while (!state->done && std::chrono::steady_clock::now() < end) {
      io.run_for(5ms);
      if (onStep) onStep();
      clock.advance(100ms);
    }
    if (!state->done) throw std::logic_error("the operation did not finish");
    if (state->error) std::rethrow_exception(state->error);
    return std::move(*state->value);
  }

  std::shared_ptr<kit::SecretItemStore> nodeSecrets = std::make_shared<test::MemorySecretItemStore>();
  std::unique_ptr<test::LocalTestHub> hub;
  std::shared_ptr<ExecutorRoot> root;
};

TEST_F(ExecutorHubUsersNetTest, RegistrationAcceptedOrNothingListening) {
  startHub();
  EXPECT_EQ(pumped(root->registerAtHub("alice", "pw")), std::nullopt);

  run(root->saveEndpoint("127.0.0.1", test::unusedLocalPort()));
  const auto started = clock.monotonicNow();
  EXPECT_EQ(pumped(root->registerAtHub("alice", "pw")), std::optional<std::string>(ExecutorRoot::kHubSilentText));
  EXPECT_GE(clock.monotonicNow() - started, 5s);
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
