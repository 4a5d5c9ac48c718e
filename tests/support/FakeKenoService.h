#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/LocalHttpsServer.h"
#include "support/TestCertificate.h"

namespace orv::test {

// The public keno results service on loopback over HTTPS: the next-draw XML at
// "/services2/keno/nextdraw/" and pages of latest draws at "/services2/keno/draw/latest/<count>/<offset>",
// each scripted by the test (answers, delays, statuses, resets, malformed bodies).
class FakeKenoService {
 public:
  // The certificate names `host` besides localhost and 127.0.0.1.
  explicit FakeKenoService(std::string host = "localhost");

  // One row of a page.
  struct Row {
    std::int64_t period = 0;
    std::vector<std::int64_t> numbers;
    std::string drawDate = "Dec 5, 2026";
    std::string drawTime = "09:31:30 PM";
  };

  static std::string nextDrawXml(std::int64_t period, const std::vector<std::int64_t>& numbers);
  static std::string pageJson(const std::vector<Row>& rows);
  static std::vector<std::int64_t> oneToTwenty();

  // The next-draw answer: a draw, or any route (status, body, delay, reset).
  void setNextDraw(std::int64_t period, const std::vector<std::int64_t>& numbers,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  void setNextDrawRoute(HttpRoute route);
  // The page of `count` draws from `offset`.
  void setPage(int count, int offset, const std::vector<Row>& rows);
  void setPageRoute(int count, int offset, HttpRoute route);

  // The service's two base addresses, on a host name the certificate holds ("127.0.0.1", "localhost").
  std::string nextDrawBase(std::string_view host = "127.0.0.1") const;
  std::string latestDrawsBase(std::string_view host = "127.0.0.1") const;
  const std::string& caPem() const { return certificate_.certificatePem(); }
  std::uint16_t port() const { return server_.port(); }

  static constexpr std::string_view nextDrawPath = "/services2/keno/nextdraw/";
  static constexpr std::string_view latestDrawsPath = "/services2/keno/draw/latest/";

  LocalHttpsServer& server() { return server_; }
  std::vector<ReceivedRequest> requests() const { return server_.requests(); }

 private:
  TestCertificate certificate_;
  LocalHttpsServer server_;
};

}  // namespace orv::test
