#pragma once

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "distributor/DistributorModel.h"
#include "executor/ExecutorRoot.h"
#include "executor/ExecutorRootTestOptions.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/SettingsStore.h"
#include "scheduler/SchedulerModelFixture.h"
#include "support/LocalTestHub.h"
#include "support/MemorySecretItemStore.h"

namespace orv::executor::roottest {

using namespace std::chrono_literals;

// The root with real hub clients (the node's and the temporary ones) against the local test hub; the
// clients' timers run on the fixture's virtual clock, their sockets for real on its io_context.
class ExecutorRootNetFixture : public scheduler::smodeltest::SchedulerModelFixture {
 protected:
  void SetUp() override {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    root = ExecutorRoot::create(roottest::rootTestOptions(
        temp.path() / "support", io.get_executor(), clock,
        [this](const std::filesystem::path& dataRoot) { return makeModel(dataRoot); }, nodeSecrets));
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

  // Lets the sockets work while the virtual clock moves 100 ms a step, until `predicate` holds.
  bool pumpUntil(const std::function<bool()>& predicate, std::chrono::milliseconds realLimit = 10s) {
    const auto end = std::chrono::steady_clock::now() + realLimit;
    while (!predicate()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      io.run_for(5ms);
      clock.advance(100ms);
    }
    return true;
  }
  static asio::awaitable<bool> completed(asio::awaitable<void> operation) {
    co_await std::move(operation);
    co_return true;
  }
  void pumpedVoid(asio::awaitable<void> operation) { pumped(completed(std::move(operation))); }

  std::shared_ptr<kit::SecretItemStore> nodeSecrets = std::make_shared<test::MemorySecretItemStore>();
  std::unique_ptr<test::LocalTestHub> hub;
  std::shared_ptr<ExecutorRoot> root;
};

}  // namespace orv::executor::roottest
