#pragma once

#include <string_view>

#include "kit/Error.h"

namespace orv::history {

// The URL-loading failures the server draw feed reports, with their numeric codes: badURL (-1000),
// timedOut (-1001), cannotParseResponse (-1017); any other code is carried as a number.
class V3FeedURLError : public kit::Error {
 public:
  static constexpr int kBadURL = -1000;
  static constexpr int kTimedOut = -1001;
  static constexpr int kCannotParseResponse = -1017;

  explicit V3FeedURLError(int urlCode, std::string_view detail = {});

  int urlCode() const noexcept { return urlCode_; }

  static V3FeedURLError badURL(std::string_view detail = {}) { return V3FeedURLError(kBadURL, detail); }
  static V3FeedURLError timedOut(std::string_view detail = {}) { return V3FeedURLError(kTimedOut, detail); }
  static V3FeedURLError cannotParseResponse(std::string_view detail = {}) {
    return V3FeedURLError(kCannotParseResponse, detail);
  }

 private:
  int urlCode_;
};

}  // namespace orv::history
