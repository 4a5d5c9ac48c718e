#pragma once

// A snapshot store on a single-threaded io_context and a virtual clock, with its event recorder.

#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "AccountFactsFixtures.h"
#include "distribution/AccountStateSnapshotStore.h"
#include "kit/AsyncTestSupport.h"

namespace orv::distribution::facts_fixtures {

struct SnapshotStoreHarness {
  explicit SnapshotStoreHarness(AccountSnapshotRetentionPolicy policy = AccountSnapshotRetentionPolicy(),
                                AccountExecutionFreshnessPolicy freshness = {300, 5})
      : recorder(std::make_shared<InMemoryAccountSnapshotEventRecorder>(io.get_executor())),
        store(AccountStateSnapshotStore::create(io.get_executor(), theUser(), contract(), freshness,
                                                AccountRuntimeClock(clock), policy, recorder)) {}

  template <class T>
  T run(asio::awaitable<T> op) {
    if constexpr (std::is_void_v<T> || std::is_default_constructible_v<T>) {
      return test::runUntilIdle(io, clock, std::move(op));
    } else {
      return *test::runUntilIdle(io, clock, detail::resultInOptional(std::move(op)));
    }
  }

  kit::Instant now() const { return clock.now(); }
  void advance(double seconds) { clock.advance(kit::durationFromSeconds(seconds)); }

  AccountLoginEventAcceptance login(const AccountSessionIdentity& identity) {
    return run(store->acceptLoginSucceeded({identity, now()}));
  }
  AccountDistributionSnapshot snapshotOf(const AccountID& account) {
    auto snapshot = run(store->snapshot(account));
    if (!snapshot) throw std::logic_error("no snapshot");
    return *snapshot;
  }
  std::int64_t rejected() { return run(store->rejectedCallbackCount()); }
  std::vector<AccountSnapshotEvent> events() { return run(recorder->events()); }
  std::vector<std::string> outcomes() {
    std::vector<std::string> all;
    for (const auto& e : events()) all.push_back(e.outcomeCode);
    return all;
  }
  std::string lastOutcome() {
    const auto all = events();
    return all.empty() ? std::string() : all.back().outcomeCode;
  }

  asio::io_context io;
  kit::VirtualClock clock{io};
  std::shared_ptr<InMemoryAccountSnapshotEventRecorder> recorder;
  std::shared_ptr<AccountStateSnapshotStore> store;
};

}  // namespace orv::distribution::facts_fixtures
