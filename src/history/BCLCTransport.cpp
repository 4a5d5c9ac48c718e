#include "history/BCLCTransport.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "history/Orvane2Draw.h"

namespace orv::history {

namespace {

std::string_view validationWord(BCLCResponseValidationError::Case failureCase) {
  switch (failureCase) {
    case BCLCResponseValidationError::Case::stalePeriod:
      return "stalePeriod";
    case BCLCResponseValidationError::Case::invalidNumbers:
      return "invalidNumbers";
    case BCLCResponseValidationError::Case::missingPeriod:
      return "missingPeriod";
  }
  return "invalidNumbers";
}

}  // namespace

BCLCResponseValidationError::BCLCResponseValidationError(Case failureCase, std::int64_t period, std::int64_t actual)
    : kit::Error(std::string(validationWord(failureCase))), case_(failureCase), period_(period), actual_(actual) {}

std::string_view toString(BCLCURLErrorCode code) {
  switch (code) {
    case BCLCURLErrorCode::badURL:
      return "badURL";
    case BCLCURLErrorCode::timedOut:
      return "timedOut";
    case BCLCURLErrorCode::cannotFindHost:
      return "cannotFindHost";
    case BCLCURLErrorCode::cannotConnectToHost:
      return "cannotConnectToHost";
    case BCLCURLErrorCode::networkConnectionLost:
      return "networkConnectionLost";
    case BCLCURLErrorCode::notConnectedToInternet:
      return "notConnectedToInternet";
    case BCLCURLErrorCode::dnsLookupFailed:
      return "dnsLookupFailed";
    case BCLCURLErrorCode::userAuthenticationRequired:
      return "userAuthenticationRequired";
    case BCLCURLErrorCode::userCancelledAuthentication:
      return "userCancelledAuthentication";
    case BCLCURLErrorCode::cancelled:
      return "cancelled";
    case BCLCURLErrorCode::badServerResponse:
      return "badServerResponse";
    case BCLCURLErrorCode::cannotParseResponse:
      return "cannotParseResponse";
    case BCLCURLErrorCode::dataNotAllowed:
      return "dataNotAllowed";
    case BCLCURLErrorCode::secureConnectionFailed:
      return "secureConnectionFailed";
  }
  return "cancelled";
}

BCLCURLError::BCLCURLError(BCLCURLErrorCode code, std::string detail)
    : kit::Error(std::string(toString(code)), std::move(detail)), code_(code) {}

BCLCURLError BCLCURLError::badServerResponse(long status) {
  BCLCURLError error(BCLCURLErrorCode::badServerResponse, "status " + std::to_string(status));
  error.status_ = status;
  return error;
}

bool isCancellation(std::exception_ptr error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

void throwCancellation() {
  throw boost::system::system_error(asio::error::operation_aborted);
}

// --- the default validations -----------------------------------------------------------------------

asio::awaitable<std::string> BCLCTransport::nextDrawXML(std::int64_t minimumPeriod) {
  std::string text = co_await nextDrawXML();
  const auto draw = Orvane2BCLCParsing::parseNextDraw(text);
  if (draw.period < minimumPeriod) throw BCLCResponseValidationError::stalePeriod(minimumPeriod, draw.period);
  if (!Orvane2Converter::accepts(draw.numbers)) throw BCLCResponseValidationError::invalidNumbers(draw.period);
  co_return text;
}

asio::awaitable<std::string> BCLCTransport::latestPageJSON(int count, int offset, std::int64_t containingPeriod) {
  std::string bytes = co_await latestPageJSON(count, offset);
  const auto rows = Orvane2BCLCParsing::parseLatestPage(bytes);
  for (const auto& row : rows) {
    if (row.period != containingPeriod) continue;
    if (!Orvane2Converter::accepts(row.numbers)) throw BCLCResponseValidationError::invalidNumbers(row.period);
    co_return bytes;
  }
  throw BCLCResponseValidationError::missingPeriod(containingPeriod);
}

asio::awaitable<void> BCLCTransport::warmUpConnection() { co_return; }

// --- the client --------------------------------------------------------------------------------------

asio::awaitable<BCLCNextDraw> Orvane2BCLCClient::fetchLatest() {
  co_return Orvane2BCLCParsing::parseNextDraw(co_await transport_->nextDrawXML());
}

asio::awaitable<BCLCNextDraw> Orvane2BCLCClient::fetchLatest(std::int64_t minimumPeriod) {
  co_return Orvane2BCLCParsing::parseNextDraw(co_await transport_->nextDrawXML(minimumPeriod));
}

asio::awaitable<std::vector<BCLCPageRow>> Orvane2BCLCClient::fetchPage(int count, int offset,
                                                                       std::int64_t containingPeriod) {
  co_return Orvane2BCLCParsing::parseLatestPage(co_await transport_->latestPageJSON(count, offset, containingPeriod));
}

asio::awaitable<std::vector<BCLCPageRow>> Orvane2BCLCClient::fetchPage(int count, int offset) {
  co_return Orvane2BCLCParsing::parseLatestPage(co_await transport_->latestPageJSON(count, offset));
}

asio::awaitable<void> Orvane2BCLCClient::warmUp() { co_await transport_->warmUpConnection(); }

}  // namespace orv::history
