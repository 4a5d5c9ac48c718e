#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "history/BCLCTransport.h"
#include "kit/Clock.h"

namespace orv::history {

enum class BCLCHealthProbeFailure { cancelled, timedOut, authentication, cannotConnect, invalidResponse, network };

// "cancelled", "timeout", "authentication", "cannot_connect", "invalid_response", "network".
std::string_view toString(BCLCHealthProbeFailure failure);
std::optional<BCLCHealthProbeFailure> parseBCLCHealthProbeFailure(std::string_view rawValue);

struct BCLCHealthProbeResult {
  bool isHealthy = false;
  std::int64_t elapsedMilliseconds = 0;
  std::optional<BCLCHealthProbeFailure> failure;  // absent exactly when healthy

  friend bool operator==(const BCLCHealthProbeResult&, const BCLCHealthProbeResult&) = default;
};

// Whether one keno route works: a next draw with a period above 0 and twenty numbers. Never throws.
class Orvane2BCLCHealthProbe {
 public:
  Orvane2BCLCHealthProbe() = delete;

  static asio::awaitable<BCLCHealthProbeResult> run(std::shared_ptr<BCLCTransport> transport,
                                                    kit::Clock& clock = kit::SystemClock::instance());
  // The reason an error gives.
  static BCLCHealthProbeFailure classify(std::exception_ptr error);
};

}  // namespace orv::history
