#include "history/V3FeedURLError.h"

#include <string>

namespace orv::history {

namespace {
std::string urlCodeName(int code) {
  switch (code) {
    case V3FeedURLError::kBadURL:
      return "badURL";
    case V3FeedURLError::kTimedOut:
      return "timedOut";
    case V3FeedURLError::kCannotParseResponse:
      return "cannotParseResponse";
    default:
      return "url_error_" + std::to_string(code);
  }
}
}  // namespace

V3FeedURLError::V3FeedURLError(int urlCode, std::string_view detail)
    : kit::Error(urlCodeName(urlCode), std::string(detail)), urlCode_(urlCode) {}

}  // namespace orv::history
