// Registering a facts request in the account state snapshot store when its ledgers are full: 8,192
// retained request identifiers over 50 accounts (the store-wide bound), so that every registration
// reclaims store-wide. Target: one begin of a request, registration and reclaim included, under 1 ms.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>
#include <vector>

#include "distribution/AccountStateSnapshotStore.h"
#include "foundation/AccountFactsRequest.h"
#include "kit/Decimal.h"
#include "kit/VirtualClock.h"

namespace {

using namespace orv;
using namespace orv::distribution;
using foundation::AccountFactsRequest;
using foundation::AccountFactsRequestKind;
using foundation::AccountID;
using foundation::AccountSessionIdentity;

constexpr int kAccounts = 50;
constexpr int kRetained = 8192;

kit::Uuid counted(std::uint64_t n, std::uint8_t prefix) {
  kit::Uuid::Bytes bytes{};
  bytes[0] = prefix;
  for (int i = 0; i < 8; ++i) bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return kit::Uuid(bytes);
}

bool runOn(boost::asio::io_context& io, asio::awaitable<bool> op) {
  std::optional<bool> result;
  std::exception_ptr error;
  asio::co_spawn(io, std::move(op), [&](std::exception_ptr e, bool value) {
    error = e;
    result = value;
  });
  io.restart();
  io.run();
  if (error) std::rethrow_exception(error);
  return *result;
}

void BM_RegisterRequestAtTheStoreWideBound(benchmark::State& state) {
  boost::asio::io_context io;
  kit::VirtualClock clock(io);
  const foundation::UserID user(counted(1, 0xA1));
  const auto product = *foundation::ProductID::make("orvane20");
  const foundation::AccountPlatformFactsContract contract{{{product, {*foundation::PlayID::make("sum.13")}}}};
  auto store = AccountStateSnapshotStore::create(io.get_executor(), user, contract, {300, 5},
                                                 AccountRuntimeClock(clock), AccountSnapshotRetentionPolicy(), nullptr);

  std::vector<AccountSessionIdentity> sessions;
  for (int a = 0; a < kAccounts; ++a) {
    sessions.push_back({user, AccountID(counted(a, 0xB0)), 1, foundation::SessionInstanceID(counted(a, 0xC0))});
    runOn(io, [&]() -> asio::awaitable<bool> {
      const auto acceptance = co_await store->acceptLoginSucceeded({sessions.back(), clock.now()});
      co_return std::holds_alternative<AccountLoginEventAcceptance::AcceptedNewIdentity>(acceptance.value);
    }());
  }
  std::uint64_t nextRequest = 0;
  const auto begin = [&](const AccountSessionIdentity& session) {
    const AccountFactsRequest request{foundation::RequestID(counted(++nextRequest, 0xD0)), session,
                                      AccountFactsRequestKind::initialDisplay(), std::nullopt, clock.now()};
    return runOn(io, store->beginInitialDisplayRequest(request));
  };
  for (int i = 0; i < kRetained; ++i) {
    if (!begin(sessions[static_cast<std::size_t>(i % kAccounts)])) state.SkipWithError("filling refused");
  }
  clock.advance(kit::durationFromSeconds(301));  // every filled identifier may now be reclaimed

  std::size_t account = 0;
  for (auto _ : state) {
    if (!begin(sessions[account])) {
      state.SkipWithError("registration refused");
      break;
    }
    account = (account + 1) % kAccounts;
    state.PauseTiming();
    clock.advance(kit::durationFromSeconds(0.1));  // steady state: the oldest identifiers age past the ttl
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RegisterRequestAtTheStoreWideBound)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
