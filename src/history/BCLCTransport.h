#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/Orvane2BCLCParsing.h"
#include "kit/Asio.h"

#include <boost/asio/cancellation_state.hpp>
#include "kit/Error.h"

namespace orv::history {

// A keno answer was read but is not the one required. code() "stalePeriod", "invalidNumbers" or
// "missingPeriod"; no message.
class BCLCResponseValidationError : public kit::Error {
 public:
  enum class Case { stalePeriod, invalidNumbers, missingPeriod };

  static BCLCResponseValidationError stalePeriod(std::int64_t expected, std::int64_t actual) {
    return {Case::stalePeriod, expected, actual};
  }
  static BCLCResponseValidationError invalidNumbers(std::int64_t period) { return {Case::invalidNumbers, period, 0}; }
  static BCLCResponseValidationError missingPeriod(std::int64_t period) { return {Case::missingPeriod, period, 0}; }

  Case failureCase() const noexcept { return case_; }
  // stalePeriod: the period asked for at least; otherwise the period concerned.
  std::int64_t period() const noexcept { return period_; }
  // stalePeriod only: the period of the answer.
  std::int64_t actual() const noexcept { return actual_; }

  friend bool operator==(const BCLCResponseValidationError& a, const BCLCResponseValidationError& b) {
    return a.case_ == b.case_ && a.period_ == b.period_ && a.actual_ == b.actual_;
  }

 private:
  BCLCResponseValidationError(Case failureCase, std::int64_t period, std::int64_t actual);
  Case case_;
  std::int64_t period_;
  std::int64_t actual_;
};

// The transfer failures of a keno route, by the URL error categories the callers tell apart.
enum class BCLCURLErrorCode {
  badURL,
  timedOut,
  cannotFindHost,
  cannotConnectToHost,
  networkConnectionLost,
  notConnectedToInternet,
  dnsLookupFailed,
  userAuthenticationRequired,   // a proxy demanded or refused credentials
  userCancelledAuthentication,  // an authentication challenge was refused
  cancelled,                    // the request was cancelled (not the caller: see below)
  badServerResponse,            // an HTTP status outside 200..299; status() holds it (-1: not HTTP)
  cannotParseResponse,
  dataNotAllowed,
  secureConnectionFailed,
};

std::string_view toString(BCLCURLErrorCode code);

// One failed transfer. The cancellation of the caller itself is not one of these: it stays the
// coroutine's own cancellation (boost::system::system_error with asio::error::operation_aborted).
class BCLCURLError : public kit::Error {
 public:
  explicit BCLCURLError(BCLCURLErrorCode code, std::string detail = {});
  static BCLCURLError badServerResponse(long status);

  BCLCURLErrorCode urlCode() const noexcept { return code_; }
  // The "status" entry of badServerResponse.
  std::optional<long> status() const noexcept { return status_; }

 private:
  BCLCURLErrorCode code_;
  std::optional<long> status_;
};

// Whether the exception is the cancellation of the calling coroutine.
bool isCancellation(std::exception_ptr error);
// Whether a coroutine's cancellation state says it has been asked to stop:
//   if (isCancelled(co_await asio::this_coro::cancellation_state)) ...
// (Reading the state never throws; a nested awaitable would throw operation_aborted instead.)
inline bool isCancelled(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}
// Throws the cancellation error of a coroutine (system_error with operation_aborted).
[[noreturn]] void throwCancellation();

// How everything in the program fetches the public keno results: the next-draw XML and pages of
// latest draws. A transport is shared between tasks and allows several operations at once.
class BCLCTransport {
 public:
  virtual ~BCLCTransport() = default;

  // The next-draw document as received.
  virtual asio::awaitable<std::string> nextDrawXML() = 0;
  // The next-draw document only when its draw is at least `minimumPeriod` (else stalePeriod) and its
  // twenty numbers convert (else invalidNumbers); parse failures pass unchanged.
  virtual asio::awaitable<std::string> nextDrawXML(std::int64_t minimumPeriod);
  // The raw bytes of one page of latest draws.
  virtual asio::awaitable<std::string> latestPageJSON(int count, int offset) = 0;
  // The page only when it holds `containingPeriod` (else missingPeriod) with numbers that convert
  // (else invalidNumbers of that row). Other rows are not looked at beyond parsing.
  virtual asio::awaitable<std::string> latestPageJSON(int count, int offset, std::int64_t containingPeriod);
  // Prepares the route so that the next request is fast; never fails.
  virtual asio::awaitable<void> warmUpConnection();
};

// The thin client over any transport: fetch, then parse. Errors reach the caller unchanged.
class Orvane2BCLCClient {
 public:
  explicit Orvane2BCLCClient(std::shared_ptr<BCLCTransport> transport) : transport_(std::move(transport)) {}

  asio::awaitable<BCLCNextDraw> fetchLatest();
  asio::awaitable<BCLCNextDraw> fetchLatest(std::int64_t minimumPeriod);
  asio::awaitable<std::vector<BCLCPageRow>> fetchPage(int count, int offset, std::int64_t containingPeriod);
  asio::awaitable<std::vector<BCLCPageRow>> fetchPage(int count, int offset);
  asio::awaitable<void> warmUp();

  const std::shared_ptr<BCLCTransport>& transport() const { return transport_; }

 private:
  std::shared_ptr<BCLCTransport> transport_;
};

}  // namespace orv::history
