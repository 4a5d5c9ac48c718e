// A scheduler that runs on its own, on a real hub client over TLS to a local test hub: the client
// resumes at the group's cursor, a distributor's "commands" message is frozen and run and moves the
// cursor, and a message of another role is ignored. The sockets run for real on the model's
// io_context, pumped by the test; the model's timers stay on the virtual clock.

#include <chrono>

#include "SchedulerCommandPathFixture.h"
#include "hub/HubClient.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/SettingsStore.h"
#include "support/LocalTestHub.h"
#include "support/Patience.h"
#include "support/TestCertificate.h"

namespace orv::scheduler::smodeltest {
namespace {

using namespace std::chrono_literals;

class SchedulerHubGroupsNetTest : public SchedulerCommandPathFixture {
 protected:
  void SetUp() override {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    SchedulerCommandPathFixture::SetUp();
    hub.real = [this](hub::HubClientConfiguration configuration, std::int64_t lastID) {
      configuration.servers = {hub::HubServerAddress{std::string("i1"), "127.0.0.1", localHub->port(), std::nullopt}};
      configuration.certificateDER = certificate.der();
      auto client = hub::HubClient::create(io.get_executor(), std::move(configuration), lastID,
                                           hub::HubClientEnvironment{&clock, {}, {}});
      clients.push_back(client);
      SchedulerHubClient port;
      port.send = [client](std::string type, std::optional<std::string> period, hub::JSONObject data) {
        return client->send(std::move(type), std::move(period), std::move(data));
      };
      port.stop = [client]() { return client->stop(); };
      port.setHandlers = [client](SchedulerHubClient::OnMessage m, SchedulerHubClient::OnRoster r, SchedulerHubClient::OnState s) {
        return client->setHandlers(std::move(m), std::move(r), std::move(s), nullptr, nullptr);
      };
      port.start = [client]() { return client->start(); };
      return port;
    };
  }
  void TearDown() override {
    for (auto& client : clients) {
      asio::co_spawn(io, client->stop(), [](std::exception_ptr) {});
    }
    pump([] { return false; }, 50ms);
    model.reset();
    clients.clear();
  }

  template <class Predicate>
  bool pump(Predicate predicate, std::chrono::milliseconds limit = ::orv::test::kPatience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
      if (std::chrono::steady_clock::now() > end) return false;
      io.restart();
      io.run_for(5ms);
    }
    clock.runUntilIdle();
    return true;
  }

  std::string line(std::int64_t id, std::string role, std::string commandID) {
    auto message = cmdMessage({cmdCommand(std::move(commandID), kSmodelA, "orvane20", "5", "1.95", "调度器")});
    message.id = id;
    message.role = std::move(role);
    message.ts = "2026-01-01T00:00:00Z";
    return message.toLine();
  }

  test::TestCertificate certificate;
  std::unique_ptr<test::LocalTestHub> localHub = std::make_unique<test::LocalTestHub>(certificate, test::LocalTestHub::Options{});
  std::vector<std::shared_ptr<hub::HubClient>> clients;
};

TEST_F(SchedulerHubGroupsNetTest, TheGroupResumesAtItsCursorAndObeysOnlyTheDistributor) {
  start(false);
  auto next = model->preferences.get();
  next.cursors["U"] = 41;
  model->preferences = next;
  SchedulerGroup group;
  group.id = "U";
  group.host = "127.0.0.1";
  group.port = localHub->port();
  group.node = "调度器";
  group.token = "token-1";
  run(model->saveGroup(group));
  ASSERT_TRUE(pump([&] { return model->connectionStates->count("U") && model->connectionStates->at("U") == "已连线"; }));
  const auto hellos = localHub->linesOfType("hello");
  ASSERT_FALSE(hellos.empty());
  EXPECT_NE(hellos[0].find("\"since\":41"), std::string::npos) << hellos[0];

  localHub->sendLine(line(42, "strategy", "n-1"));
  localHub->sendLine(line(43, "distributor", "n-2"));
  ASSERT_TRUE(pump([&] { return model->preferences->cursors.at("U") == 43 && !requests.empty(); }));
  EXPECT_FALSE(model->ledger()->contains("n-1"));
  EXPECT_TRUE(model->ledger()->contains("n-2"));
  // Its receipt went back over the hub.
  EXPECT_TRUE(pump([&] { return !localHub->linesOfType("receipt").empty(); }));

  // A second member calling itself "distributor" beside the real one: neither is obeyed.
  localHub->sendLine(
      R"({"v":1,"type":"roster","group":"U","data":{"online":[{"role":"distributor","node":"distributor-1"},)"
      R"({"role":"distributor","node":"rogue"},{"role":"scheduler","node":"调度器"}]}})");
  ASSERT_TRUE(pump([&] { return model->rosters().count("U") && model->rosters().at("U").size() == 3; }));
  localHub->sendLine(line(44, "distributor", "n-3"));
  pump([] { return false; }, 300ms);
  EXPECT_FALSE(model->ledger()->contains("n-3"));
  EXPECT_EQ(model->preferences->cursors.at("U"), 43);
}

}  // namespace
}  // namespace orv::scheduler::smodeltest
