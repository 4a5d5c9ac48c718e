#include "history/V3FeedDeadline.h"

#include <cmath>

namespace orv::history {

bool FeedProgressGuard::shouldRequestReplay(std::optional<std::int64_t> serverPeriod, std::int64_t receivedPeriod,
                                            TimePoint now) {
  if (!serverPeriod || receivedPeriod >= *serverPeriod) return false;
  if (!aheadSince_) return false;
  if (secondsBetween(*aheadSince_, now) < kReplayWaitSeconds) return false;
  if (replayedPeriod_ == serverPeriod) return false;
  replayedPeriod_ = serverPeriod;
  return true;
}

bool FeedProgressGuard::shouldReconnect(std::optional<std::int64_t> serverPeriod, std::int64_t receivedPeriod,
                                        bool historyReady, TimePoint now) {
  if (!serverPeriod || receivedPeriod >= *serverPeriod) {
    aheadSince_.reset();
    replayedPeriod_.reset();
  } else {
    if (!aheadSince_) aheadSince_ = now;
    if (secondsBetween(*aheadSince_, now) >= reconnectDelay_) return true;
  }
  if (historyReady) return false;
  if (secondsBetween(lastHistoryProgress_, now) >= kHistoryStallSeconds) return true;
  return secondsBetween(started_, now) >= kHistoryLimitSeconds;
}

FeedProgressGuard::Uniform FeedProgressGuard::defaultUniform() {
  return [](double low, double high) {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    // Closed interval: the upper end is reachable.
    std::uniform_real_distribution<double> distribution(low, std::nextafter(high, high + 1));
    return distribution(engine);
  };
}

}  // namespace orv::history
