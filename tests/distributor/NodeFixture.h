#pragma once

// A distributor node over a temporary data folder, on a single-threaded io_context with a virtual
// clock for its ticks, deadlines and holds; the hub client's sockets (and its heartbeat, on the system
// clock) run for real on the same io_context, pumped by the test. The test plays the hub.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "distributor/DistributorJournal.h"
#include "distributor/DistributorModel.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/Json.h"
#include "kit/SettingsStore.h"
#include "kit/VirtualClock.h"
#include "support/LocalTestHub.h"
#include "support/MemorySecretItemStore.h"
#include "support/Patience.h"
#include "support/TempDir.h"

namespace orv::distributor::nodetest {

using namespace std::chrono_literals;

// 2025-01-01T12:00:00Z.
inline constexpr kit::Instant kNodeNoon{1735732800.0};
inline constexpr const char* kNodeGroup = "alice";
inline constexpr const char* kNodeName = "alice-账号调度";

class NodeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
  }
  void TearDown() override {
    if (node) run(node->shutdown());
    node.reset();
    pump([] { return false; }, 30ms);
  }

  DistributorModel::Options options() {
    DistributorModel::Options o;
    o.executor = io.get_executor();
    o.clock = &clock;
    o.root = dir.path();
    o.secrets = secrets;
    o.clockSource = [this]() -> asio::awaitable<DistributorClockState> {
      if (!clockState) throw std::runtime_error("no clock");
      co_return *clockState;
    };
    return o;
  }

  // A node with its configuration saved for the test hub (nothing connected).
  void make(bool assigned = true, std::optional<std::uint16_t> port = std::nullopt) {
    node = std::make_unique<DistributorModel>(options());
    node->acceptsAssignedPlans = assigned;
    node->sessionBinding = DistributorSessionBinding{kNodeGroup, "hub-token"};
    node->registerBeforeHello = false;
    auto c = node->configuration.get();
    c.host = "127.0.0.1";
    c.port = port ? *port : (hub ? hub->port() : 1);
    c.group = kNodeGroup;
    c.node = kNodeName;
    c.token = "";
    run(node->saveConfiguration(c, false, false));
  }

  void startHub() {
    test::LocalTestHub::Options o;
    o.plain = true;
    hub = std::make_unique<test::LocalTestHub>(o);
  }

  // Connects and waits for the link; `peers` is then pushed as the roster.
  void connect(std::vector<std::pair<std::string, std::string>> peers = {{"distributor", kNodeName}}) {
    run(node->connect(false));
    ASSERT_TRUE(pump([&] { return node->connected.get(); }));
    hub->sendRoster(peers);
    ASSERT_TRUE(pump([&] { return node->roster->size() == peers.size(); }));
  }

  // Runs the io_context for real until `predicate` holds (or `limit` passes).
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
  void settle() { pump([] { return false; }, 40ms); }

  void run(asio::awaitable<void> operation) {
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e) {
      failure = e;
      done = true;
    });
    EXPECT_TRUE(pump([&] { return done; }));
    if (failure) std::rethrow_exception(failure);
  }

  void advance(kit::Clock::Duration d) {
    // In steps, so that the hub's answers are read between the ticks.
    const auto step = std::chrono::duration_cast<kit::Clock::Duration>(250ms);
    while (d > kit::Clock::Duration::zero()) {
      const auto s = std::min(d, step);
      clock.advance(s);
      d -= s;
      io.restart();
      io.poll();
    }
  }

  // The current period 1000, open at 12:03:30, market normal.
  void normalClock(std::string period = "1000", kit::Instant openAt = kNodeNoon.plus(210)) {
    clockState = DistributorClockState(period, openAt, "正常", "采集中", "第 999 期");
  }

  static std::string planData(const std::string& planID, const std::string& account, int items = 1,
                              const std::string& extra = "") {
    std::string list;
    for (int i = 0; i < items; ++i) list += std::string(i ? "," : "") + R"({"item_key":"大","amount":"20"})";
    std::string data = R"({"plan_id":")" + planID + R"(","source":"hub_aggregate","items":[)" + list + "]";
    if (!account.empty()) data += R"(,"account_id":")" + account + "\"";
    return data + extra + "}";
  }
  void sendPlan(std::int64_t id, const std::string& planID, const std::string& account, int items = 1,
                std::string period = "1000") {
    hub->sendEnvelope({"plan", kNodeGroup, "hub", "hub", id, period, planData(planID, account, items)});
  }

  std::vector<kit::json::Value> hubMessages(const std::string& type) const {
    std::vector<kit::json::Value> out;
    for (const auto& line : hub->linesOfType(type)) out.push_back(kit::json::parse(line));
    return out;
  }
  static std::string dataText(const kit::json::Value& line, const std::string& key) {
    const auto* member = line.at("data").find(key);
    return member && member->isString() ? member->asString() : std::string();
  }
  std::int64_t cursor() const {
    const auto& cursors = node->configuration->cursors;
    const auto found = cursors.find(kNodeGroup);
    return found == cursors.end() ? 0 : found->second;
  }
  std::optional<DistributorCycleRecord> cycleOf(const std::string& planID) {
    return node->journal().cycle(kNodeGroup, planID);
  }

  asio::io_context io;
  kit::VirtualClock clock{io, kNodeNoon};
  test::TempDir dir;
  std::shared_ptr<test::MemorySecretItemStore> secrets = std::make_shared<test::MemorySecretItemStore>();
  std::optional<DistributorClockState> clockState;
  std::unique_ptr<test::LocalTestHub> hub;
  std::unique_ptr<DistributorModel> node;
};

}  // namespace orv::distributor::nodetest
