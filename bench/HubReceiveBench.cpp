// Received application lines through the hub client: the socket cuts them into lines, the client
// decodes each envelope, applies the sequence rule and hands it to a no-op owner. Target: 10,000 lines
// of 1 KiB in under 200 ms.
#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <string>

#include "hub/HubClient.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using orv::hub::HubClient;
using orv::hub::HubClientConfiguration;
using orv::hub::HubMessage;
using orv::hub::HubRole;
using orv::hub::HubServerAddress;

constexpr int kLines = 10'000;

std::string batch(std::int64_t firstID) {
  std::string out;
  out.reserve(kLines * 1024);
  for (int i = 0; i < kLines; ++i) {
    std::string line = R"({"v":1,"type":"plan","id":)" + std::to_string(firstID + i) +
                       R"(,"period":"3001","data":{"items":[1,2,3],"note":"中转","pad":")";
    line += std::string(1024 - 1 - 3 - line.size(), 'x');
    line += "\"}}\n";
    out += line;
  }
  return out;
}

void BM_HubReceiveApplicationLines(benchmark::State& state) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  auto hub = std::make_shared<tcp::socket>(io);
  bool accepted = false;
  acceptor.async_accept(*hub, [&](const boost::system::error_code&) { accepted = true; });

  HubClientConfiguration configuration("127.0.0.1", acceptor.local_endpoint().port(), "g", HubRole::scheduler, "n",
                                       "t");
  configuration.pongTimeout = 1000;  // the bench hub never answers pings
  configuration.handshakeTimeout = 1000;
  auto client = HubClient::create(io.get_executor(), configuration, 0);
  std::int64_t handled = 0;
  asio::co_spawn(io,
                 client->setHandlers(
                     [&](HubMessage) -> asio::awaitable<void> {
                       ++handled;
                       co_return;
                     },
                     {}, {}, {}, {}),
                 asio::detached);
  asio::co_spawn(io, client->start(), asio::detached);
  while (!accepted) io.run_one();
  // Read the hello, answer it, and keep draining whatever the client writes (its pings).
  auto inbox = std::make_shared<std::string>();
  bool welcomed = false;
  asio::async_read_until(*hub, asio::dynamic_buffer(*inbox), '\n', [&](const boost::system::error_code&, std::size_t) {
    auto welcome = std::make_shared<std::string>("{\"type\":\"welcome\",\"data\":{}}\n");
    asio::async_write(*hub, asio::buffer(*welcome), [&, welcome](const boost::system::error_code&, std::size_t) {
      welcomed = true;
    });
  });
  while (!welcomed) io.run_one();

  std::int64_t nextID = 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto bytes = std::make_shared<std::string>(batch(nextID));
    nextID += kLines;
    const std::int64_t target = handled + kLines;
    state.ResumeTiming();
    asio::async_write(*hub, asio::buffer(*bytes), [bytes](const boost::system::error_code&, std::size_t) {});
    while (handled < target) io.run_one();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetBytesProcessed(state.iterations() * kLines * 1024);
  asio::co_spawn(io, client->stop(), asio::detached);
  io.run_for(std::chrono::milliseconds(50));
}
BENCHMARK(BM_HubReceiveApplicationLines)->Unit(benchmark::kMillisecond);

void BM_HubMessageDecode(benchmark::State& state) {
  std::string text = batch(1);
  std::string line = text.substr(0, text.find('\n'));
  for (auto _ : state) benchmark::DoNotOptimize(HubMessage::fromLine(line));
}
BENCHMARK(BM_HubMessageDecode);

}  // namespace

BENCHMARK_MAIN();
