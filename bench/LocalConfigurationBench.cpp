// The cost of the document check and of one committed change (check, locked re-read, write, fsync,
// read-back) for a document of 100 users, 5,000 accounts, 500 proxies and 200 clean-ups (scale 1) and
// ten times as much (scale 10). Ten times the records should cost at most twelve times as much: the
// check must stay linear in the size of the document.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "config/V3LocalConfigurationFile.h"
#include "config/V3LocalConfigurationStore.h"
#include "config/V3LocalConfigurationValidation.h"

namespace {

using namespace orv;
using namespace orv::config;

kit::Uuid numbered(std::uint32_t kind, std::uint32_t n) {
  kit::Uuid::Bytes bytes{};
  bytes[0] = static_cast<std::uint8_t>(kind);
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return kit::Uuid(bytes);
}

V3LocalConfigurationSnapshot document(int scale) {
  V3LocalConfigurationSnapshot s;
  const int users = 100 * scale;
  std::uint32_t account = 0, proxy = 0, cleanup = 0;
  for (int u = 0; u < users; ++u) {
    const foundation::UserID user(numbered(1, static_cast<std::uint32_t>(u)));
    s.users.push_back(V3LocalUserRecord::make({.userID = user, .displayName = "用户 " + std::to_string(u)}));
    for (int p = 0; p < 5; ++p, ++proxy) {
      s.proxies.push_back(V3LocalProxyRecord::make(
          {.userID = user,
           .proxyID = numbered(2, proxy),
           .displayName = "节点 " + std::to_string(p),
           .kind = V3ProxyKind::socks5,
           .host = "proxy" + std::to_string(p) + ".example.com",
           .port = 1080,
           .credentialReference = V3SecretReference::make("proxy-credentials.v1." + numbered(3, proxy).lowerString())}));
    }
    for (int a = 0; a < 50; ++a, ++account) {
      const foundation::AccountID id(numbered(4, account));
      s.accounts.push_back(V3LocalAccountRecord::make(
          {.userID = user,
           .accountID = id,
           .displayName = "账号 " + std::to_string(a),
           .platformIdentifier = "orvane28",
           .proxyID = s.proxies[s.proxies.size() - 1 - static_cast<std::size_t>(a % 5)].proxyID,
           .platformCredentialReference =
               V3SecretReference::make("platform-password.v1." + numbered(5, account).lowerString())}));
      if (a < 2) {
        s.pendingSecretCleanups.push_back(V3PendingSecretCleanup::make(
            numbered(6, cleanup++), user, id, std::nullopt, V3SecretCleanupKind::secretReference,
            V3SecretReference::make("platform-password.v1." + numbered(7, account).lowerString()),
            V3SecretCleanupReason::rotatedAccountSecret));
      }
    }
  }
  return s;
}

void BM_Validate(benchmark::State& state) {
  const auto s = document(static_cast<int>(state.range(0)));
  for (auto _ : state) validateConfiguration(s);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(s.accounts.size()));
}
BENCHMARK(BM_Validate)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The goal itself: the CPU time of one check of the large document over that of the small one. The two
// sizes take turns within each iteration (ten small checks, one large), so that both meet the same
// load of the machine: measured one after the other, as BM_Validate does, a busy machine that slows
// one of the two phases moves the ratio by half either way.
void BM_ValidateScaling(benchmark::State& state) {
  const auto small = document(1);
  const auto large = document(10);
  double smallSeconds = 0, largeSeconds = 0;
  for (auto _ : state) {
    const double start = threadSeconds();
    for (int i = 0; i < 10; ++i) validateConfiguration(small);
    const double middle = threadSeconds();
    validateConfiguration(large);
    smallSeconds += middle - start;
    largeSeconds += threadSeconds() - middle;
  }
  state.counters["ratio"] = largeSeconds / (smallSeconds / 10);
}
BENCHMARK(BM_ValidateScaling)->Unit(benchmark::kMillisecond);

void BM_EncodeFile(benchmark::State& state) {
  const auto s = document(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(V3LocalConfigurationFile::encodeFile(s));
}
BENCHMARK(BM_EncodeFile)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_ToJsonTree(benchmark::State& state) {
  const auto s = document(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kit::json::encode(s));
}
BENCHMARK(BM_ToJsonTree)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_WriteSorted(benchmark::State& state) {
  const auto tree = kit::json::encode(document(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(kit::json::write(tree, {.indent = false, .sortKeys = true}));
}
BENCHMARK(BM_WriteSorted)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_DecodeFile(benchmark::State& state) {
  const auto bytes = V3LocalConfigurationFile::encodeFile(document(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(V3LocalConfigurationFile::decodeFile(bytes));
}
BENCHMARK(BM_DecodeFile)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

asio::awaitable<void> toggle(std::shared_ptr<V3LocalConfigurationStore> store, foundation::UserID user,
                             foundation::AccountID account) {
  const auto record = *co_await store->account(user, account);
  co_await store->setAccountUserDisabled(user, account, !record.userDisabled, record.revision);
}

void BM_CommittedMutation(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() / ("orv-config-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  const auto directory = V3LocalConfigurationStore::configurationDirectory(root);
  V3LocalConfigurationFile::prepareDirectory(directory);
  auto s = document(static_cast<int>(state.range(0)));
  V3LocalConfigurationFile::persist(s, directory / "configuration-v1.json",
                                    V3LocalConfigurationFile::standardDirectorySync());
  boost::asio::io_context io;
  V3LocalConfigurationStore::Options options;
  options.applicationSupportRoot = root;
  options.blockingPool = io.get_executor();
  auto store = std::make_shared<V3LocalConfigurationStore>(io.get_executor(), options);
  for (auto _ : state) {
    asio::co_spawn(io, toggle(store, s.users[0].userID, s.accounts[0].accountID), asio::detached);
    io.restart();
    io.run();
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(directory / "configuration-v1.json"));
  store.reset();
  io.restart();
  io.run();
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_CommittedMutation)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
