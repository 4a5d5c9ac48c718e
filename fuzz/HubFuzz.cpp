// Feeds arbitrary bytes to the hub client's reading: through a real line socket (plain TCP on
// loopback) that cuts them into lines, each line read as an envelope, the addresses, redirects,
// rosters and readiness read from its data, and the whole input read as "hub-servers.json".
// Nothing may crash; what decodes must write out and read back equal.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hub/HubMessage.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubTypes.h"
#include "kit/Json.h"
#include "kit/TlsLineSocket.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace orv;
using namespace orv::hub;

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view kSentinel = "\x01hub-fuzz-end\x02";

// One plain loopback connection: the fuzzer writes on `server`, the line socket reads.
struct Pipe {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::unique_ptr<tcp::socket> server;
  std::unique_ptr<kit::TlsLineSocket> client;

  void connect() {
    server = std::make_unique<tcp::socket>(io);
    client = std::make_unique<kit::TlsLineSocket>(io.get_executor());
    acceptor.async_accept(*server, [](const boost::system::error_code&) {});
    kit::TlsLineOptions options;
    options.plainTcp = true;
    options.maxLineBytes = 8192;
    asio::co_spawn(io, client->connect("127.0.0.1", acceptor.local_endpoint().port(), options), asio::detached);
    io.restart();
    io.run();
  }

  // The lines of `bytes`; false when the socket refused them (a line over the limit).
  bool split(const std::string& bytes, std::vector<std::string>& lines) {
    auto payload = std::make_shared<std::string>(bytes + "\n" + std::string(kSentinel) + "\n");
    asio::async_write(*server, asio::buffer(*payload), [payload](const boost::system::error_code&, std::size_t) {});
    bool ok = true;
    auto reader = [&]() -> asio::awaitable<void> {
      try {
        for (;;) {
          std::string line = co_await client->readLine();
          if (line == kSentinel) co_return;
          lines.push_back(std::move(line));
        }
      } catch (const kit::TlsLineError&) {
        ok = false;
      }
    };
    asio::co_spawn(io, reader(), asio::detached);
    io.restart();
    io.run();
    return ok;
  }
};

void readData(const HubMessage& message) {
  auto find = [&](std::string_view key) -> std::optional<JSONValue> {
    auto found = message.data.find(key);
    if (found == message.data.end()) return std::nullopt;
    return found->second;
  };
  for (const auto& [key, value] : message.data) {
    (void)value.string();
    (void)value.integer();
    (void)value.boolean();
  }
  (void)HubServerAddress::parse(find("primary"));
  (void)parseServerList(find("servers"));
  (void)peersFrom(find("roster"));
  (void)HubReadiness::from(find("ready"));
  HubRedirect redirect(message.data);
  if (redirect.primary) (void)redirect.primary->text();
}

void readLine(std::string_view line) {
  HubMessage message;
  try {
    message = HubMessage::fromLine(line);
  } catch (const HubDecodingError&) {
    return;
  }
  readData(message);
  std::string written;
  try {
    written = message.toLine();
  } catch (const HubDecodingError&) {
    return;  // a number the encoder cannot hold
  }
  check(written.find('\n') == std::string::npos);
  check(HubMessage::fromLine(written) == message);
}

void readDirectory(std::string_view text) {
  try {
    auto value = kit::json::parse(text);
    (void)HubServerAddress::parseAny(value);
    auto directory = kit::json::decode<HubServerDirectory>(value);
    (void)directory.certificateData();
    auto again = kit::json::decodeText<HubServerDirectory>(
        kit::json::write(toJson(directory), {.indent = true, .sortKeys = true}));
    check(again == directory);
  } catch (const kit::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Pipe& pipe = *[] {
    auto* p = new Pipe();  // lives for the whole run
    p->connect();
    return p;
  }();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  readDirectory(bytes);
  if (bytes.find(kSentinel) != std::string::npos) return 0;
  std::vector<std::string> lines;
  if (!pipe.split(bytes, lines)) pipe.connect();
  for (const auto& line : lines) readLine(line);
  return 0;
}
