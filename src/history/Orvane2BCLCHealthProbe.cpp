#include "history/Orvane2BCLCHealthProbe.h"

#include <chrono>
#include <limits>

namespace orv::history {

std::string_view toString(BCLCHealthProbeFailure failure) {
  switch (failure) {
    case BCLCHealthProbeFailure::cancelled:
      return "cancelled";
    case BCLCHealthProbeFailure::timedOut:
      return "timeout";
    case BCLCHealthProbeFailure::authentication:
      return "authentication";
    case BCLCHealthProbeFailure::cannotConnect:
      return "cannot_connect";
    case BCLCHealthProbeFailure::invalidResponse:
      return "invalid_response";
    case BCLCHealthProbeFailure::network:
      return "network";
  }
  return "network";
}

std::optional<BCLCHealthProbeFailure> parseBCLCHealthProbeFailure(std::string_view rawValue) {
  for (auto failure : {BCLCHealthProbeFailure::cancelled, BCLCHealthProbeFailure::timedOut,
                       BCLCHealthProbeFailure::authentication, BCLCHealthProbeFailure::cannotConnect,
                       BCLCHealthProbeFailure::invalidResponse, BCLCHealthProbeFailure::network}) {
    if (toString(failure) == rawValue) return failure;
  }
  return std::nullopt;
}

BCLCHealthProbeFailure Orvane2BCLCHealthProbe::classify(std::exception_ptr error) {
  if (isCancellation(error)) return BCLCHealthProbeFailure::cancelled;
  try {
    std::rethrow_exception(error);
  } catch (const BCLCURLError& urlError) {
    switch (urlError.urlCode()) {
      case BCLCURLErrorCode::timedOut:
        return BCLCHealthProbeFailure::timedOut;
      case BCLCURLErrorCode::userAuthenticationRequired:
      case BCLCURLErrorCode::userCancelledAuthentication:
        return BCLCHealthProbeFailure::authentication;
      case BCLCURLErrorCode::cannotConnectToHost:
      case BCLCURLErrorCode::cannotFindHost:
      case BCLCURLErrorCode::dnsLookupFailed:
      case BCLCURLErrorCode::networkConnectionLost:
      case BCLCURLErrorCode::notConnectedToInternet:
        return BCLCHealthProbeFailure::cannotConnect;
      case BCLCURLErrorCode::cancelled:
        return BCLCHealthProbeFailure::cancelled;
      case BCLCURLErrorCode::badServerResponse: {
        const auto status = urlError.status();
        if (status && (*status == 401 || *status == 403 || *status == 407))
          return BCLCHealthProbeFailure::authentication;
        return BCLCHealthProbeFailure::invalidResponse;
      }
      case BCLCURLErrorCode::cannotParseResponse:
      case BCLCURLErrorCode::dataNotAllowed:
        return BCLCHealthProbeFailure::invalidResponse;
      default:
        return BCLCHealthProbeFailure::network;
    }
  } catch (...) {
    return BCLCHealthProbeFailure::invalidResponse;
  }
}

asio::awaitable<BCLCHealthProbeResult> Orvane2BCLCHealthProbe::run(std::shared_ptr<BCLCTransport> transport,
                                                                   kit::Clock& clock) {
  const auto start = clock.monotonicNow();
  auto elapsed = [&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - start).count();
    return static_cast<std::int64_t>(std::max<std::int64_t>(ms, std::numeric_limits<std::int64_t>::min()));
  };
  auto failed = [&](BCLCHealthProbeFailure reason) { return BCLCHealthProbeResult{false, elapsed(), reason}; };

  if (isCancelled(co_await asio::this_coro::cancellation_state)) co_return failed(BCLCHealthProbeFailure::cancelled);
  std::exception_ptr error;
  std::optional<BCLCNextDraw> draw;
  try {
    co_await asio::this_coro::throw_if_cancelled(false);
    draw = co_await Orvane2BCLCClient(std::move(transport)).fetchLatest();
  } catch (...) {
    error = std::current_exception();
  }
  if (!error && isCancelled(co_await asio::this_coro::cancellation_state)) co_return failed(BCLCHealthProbeFailure::cancelled);
  if (error) co_return failed(classify(error));
  if (draw->period > 0 && draw->numbers.size() == 20) co_return BCLCHealthProbeResult{true, elapsed(), std::nullopt};
  co_return failed(BCLCHealthProbeFailure::invalidResponse);
}

}  // namespace orv::history
