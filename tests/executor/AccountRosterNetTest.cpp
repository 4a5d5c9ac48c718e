// The account roster and the hub account control between a real root and the local test hub: the
// node sends a roster once per signature, again after 3 s under the same snapshot id while it is not
// acknowledged, and no more once it is.

#include "executor/AccountRosterFixture.h"

#include <chrono>
#include <vector>

#include "kit/Json.h"
#include "support/LocalTestHub.h"
#include "support/Patience.h"

namespace orv::executor::rostertest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRosterNode = "alice-账号调度";

class AccountRosterNetTest : public RosterRootFixture {
 protected:
  void SetUp() override {
    RosterRootFixture::SetUp();
    test::LocalTestHub::Options o;
    o.plain = true;
    testHub = std::make_unique<test::LocalTestHub>(o);
  }
  void TearDown() override {
    if (root && root->distributor) runNet(root->distributor->shutdown());
    RosterRootFixture::TearDown();
    testHub.reset();
  }

  // Runs the io_context for real (the hub's sockets) until `predicate` holds.
  template <class Predicate>
  bool pump(Predicate predicate, std::chrono::milliseconds limit = test::kPatience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
      if (std::chrono::steady_clock::now() > end) return false;
      io.restart();
      io.run_for(2ms);
    }
    clock.runUntilIdle();
    return true;
  }
  void quiet() { pump([] { return false; }, 60ms); }
  void runNet(asio::awaitable<void> operation) {
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e) {
      failure = e;
      done = true;
    });
    ASSERT_TRUE(pump([&] { return done; }));
    if (failure) std::rethrow_exception(failure);
  }
  // The virtual clock forward in steps, reading the sockets between them.
  void forward(kit::Clock::Duration d) {
    const auto step = std::chrono::duration_cast<kit::Clock::Duration>(250ms);
    while (d > kit::Clock::Duration::zero()) {
      const auto s = std::min(d, step);
      clock.advance(s);
      d -= s;
      io.restart();
      io.poll();
    }
  }

  void connectNode() {
    auto node = root->distributor;
    node->acceptsAssignedPlans = true;
    node->sessionBinding = distributor::DistributorSessionBinding{"alice", "hub-token"};
    node->registerBeforeHello = false;
    auto c = node->configuration.get();
    c.host = "127.0.0.1";
    c.port = testHub->port();
    c.group = "alice";
    c.node = kRosterNode;
    c.token = "";
    runNet(node->saveConfiguration(c, false, false));
    runNet(node->connect(false));
    ASSERT_TRUE(pump([&] { return node->connected.get(); }));
    testHub->sendRoster({{"distributor", kRosterNode}});
    ASSERT_TRUE(pump([&] { return node->roster->size() == 1; }));
  }

  std::vector<kit::json::Value> sent(const std::string& type) const {
    std::vector<kit::json::Value> out;
    for (const auto& line : testHub->linesOfType(type)) out.push_back(kit::json::parse(line));
    return out;
  }
  static std::string text(const kit::json::Value& value, const std::string& key) {
    const auto* found = value.find(key);
    return found && found->isString() ? found->asString() : std::string("(none)");
  }

  std::unique_ptr<test::LocalTestHub> testHub;
};

TEST_F(AccountRosterNetTest, RosterIsSentOncePerSignatureResentUnacknowledgedAndNotAfterTheAck) {
  login();
  installFactsHub();
  account(kSmodelA, "甲号", false, std::string("5"));
  online(kSmodelA, rosterFullFacts("1000"));
  connectNode();
  const auto before = sent("accounts").size();  // the node may ask for nothing on its own

  runNet(root->publishAccountRoster());
  ASSERT_TRUE(pump([&] { return sent("accounts").size() == before + 1; }));
  const auto first = sent("accounts").back();
  const auto& data = first.at("data");
  const auto& rows = data.at("accounts");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(text(rows.at(std::size_t{0}), "account_id"), kSmodelA.rawValue().upperString());
  EXPECT_EQ(text(rows.at(std::size_t{0}), "balance"), "500");
  EXPECT_EQ(text(rows.at(std::size_t{0}), "platform_quota"), "1000");
  EXPECT_EQ(text(rows.at(std::size_t{0}), "state"), "online");
  EXPECT_EQ(text(rows.at(std::size_t{0}), "share"), "5");
  const std::string snapshot = text(data, "snapshot_id");

  // Unchanged, within 3 s: not sent again.
  forward(1s);
  runNet(root->publishAccountRoster());
  quiet();
  EXPECT_EQ(sent("accounts").size(), before + 1);

  // 3 s after the send, still unacknowledged: sent again under the same snapshot id.
  forward(2s);
  runNet(root->publishAccountRoster());
  ASSERT_TRUE(pump([&] { return sent("accounts").size() == before + 2; }));
  EXPECT_EQ(text(sent("accounts").back().at("data"), "snapshot_id"), snapshot);

  // Acknowledged: no more.
  testHub->sendEnvelope({"accounts_ack", "alice", "hub", "hub", std::nullopt, std::nullopt,
                         R"({"snapshot_id":")" + snapshot + "\"}"});
  quiet();
  forward(4s);
  runNet(root->publishAccountRoster());
  quiet();
  EXPECT_EQ(sent("accounts").size(), before + 2);
}

TEST_F(AccountRosterNetTest, ControlOfAnAccountNotHereIsAnsweredNotLocal) {
  login();
  installFactsHub();
  account(kSmodelA, "甲号");
  connectNode();
  const auto handler = accountControlHandler(root->v3Lifetime, root, kSmodelUser);
  runNet(handler(hub::HubMessage("account_control", std::nullopt,
                                 {{"account_id", " not-a-uuid"}, {"enabled", true}, {"control_id", "ctl-7"}})));
  ASSERT_TRUE(pump([&] { return sent("account_control_ack").size() == 1; }));
  const auto ack = sent("account_control_ack")[0];
  const auto& data = ack.at("data");
  EXPECT_EQ(text(data, "account_id"), " not-a-uuid");
  EXPECT_EQ(text(data, "control_id"), "ctl-7");
  EXPECT_EQ(text(data, "result"), "not_local");
  EXPECT_EQ(text(data, "text"), "不在本机");
  EXPECT_NE(executorLog().find("diag 账号控制 a-uuid 不在本机，回确认"), std::string::npos) << executorLog();
}

}  // namespace
}  // namespace orv::executor::rostertest
