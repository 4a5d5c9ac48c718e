#include "hub/HubLink.h"

#include <boost/asio/ip/address.hpp>

#include "kit/TlsLineSocket.h"

namespace orv::hub {

namespace {

class SocketLink final : public HubLink {
 public:
  SocketLink(asio::any_io_executor executor, HubLinkTarget target, std::function<void(std::size_t)> onBytes)
      : socket_(std::move(executor)), target_(std::move(target)), onBytes_(std::move(onBytes)) {}

  asio::awaitable<void> connect() override {
    kit::TlsLineOptions options;
    options.plainTcp = !target_.pinnedCertificate.has_value();
    options.pinnedLeafDer = target_.pinnedCertificate;
    options.connectTimeout = std::chrono::milliseconds(static_cast<std::int64_t>(target_.connectTimeout * 1000));
    options.maxLineBytes = target_.maxLineBytes;
    options.keepAlive = kit::TcpKeepAlive{};
    options.onBytesReceived = onBytes_;
    try {
      co_await socket_.connect(target_.host, target_.port, std::move(options));
    } catch (const kit::TlsLineError& error) {
      throw translate(error);
    }
  }

  asio::awaitable<std::string> readLine() override {
    try {
      co_return co_await socket_.readLine();
    } catch (const kit::TlsLineError& error) {
      throw translate(error);
    }
  }

  asio::awaitable<void> writeLine(std::string line) override {
    try {
      co_await socket_.writeLine(std::move(line));
    } catch (const kit::TlsLineError& error) {
      HubLinkError translated = translate(error);
      if (translated.kind() == HubLinkErrorKind::closed) throw translated;
      throw HubLinkError(HubLinkErrorKind::write, translated.description());
    }
  }

  void close() override { socket_.close(); }

  std::optional<std::pair<std::string, std::string>> localAndRemoteAddress() const override {
    auto endpoints = socket_.endpoints();
    if (!endpoints) return std::nullopt;
    return std::make_pair(endpoints->localAddress, endpoints->remoteAddress);
  }

 private:
  static HubLinkError translate(const kit::TlsLineError& error) {
    using Code = kit::TlsLineErrorCode;
    std::string text = error.message().empty() ? error.what() : error.message();
    switch (error.kind()) {
      case Code::tlsFailed:
        return HubLinkError(HubLinkErrorKind::tls, text);
      case Code::pinMismatch:
        return HubLinkError(HubLinkErrorKind::tls, "服务器证书与固定证书不符");
      case Code::connectTimeout:
      case Code::connectFailed:
        return HubLinkError(HubLinkErrorKind::connectFailed, text);
      case Code::networkDown:
        return HubLinkError(HubLinkErrorKind::networkDown, text);
      case Code::closedByPeer:
        return HubLinkError(HubLinkErrorKind::closedByPeer, text);
      case Code::notConnected:
        return HubLinkError(HubLinkErrorKind::closed, text);
      case Code::lineTooLong:
      case Code::readTimeout:
      case Code::ioFailed:
        return HubLinkError(HubLinkErrorKind::receive, text);
    }
    return HubLinkError(HubLinkErrorKind::receive, text);
  }

  kit::TlsLineSocket socket_;
  HubLinkTarget target_;
  std::function<void(std::size_t)> onBytes_;
};

}  // namespace

HubLinkFactory socketLinkFactory() {
  return [](asio::any_io_executor executor, HubLinkTarget target, std::function<void(std::size_t)> onBytes) {
    return std::make_shared<SocketLink>(std::move(executor), std::move(target), std::move(onBytes));
  };
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  boost::system::error_code error;
  auto address = boost::asio::ip::make_address(std::string(host), error);
  if (error) return false;
  if (address.is_v4()) return address.to_v4().to_bytes()[0] == 127;
  auto v6 = address.to_v6();
  if (v6.is_loopback()) return true;
  if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_bytes()[0] == 127;
  return false;
}

}  // namespace orv::hub
