#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/Orvane28DrawFacts.h"
#include "history/V3HistoryRecord.h"
#include "kit/Asio.h"
#include "kit/Error.h"
#include "kit/Instant.h"
#include "kit/Uuid.h"

namespace orv::history {

class V3DrawTimingRuntime;

// Binds one manual entry attempt to a user and the period due.
struct V3ManualDrawTicket {
  kit::Uuid id;
  kit::Uuid userID;
  std::int64_t period = 0;
  kit::Instant openAt;

  friend bool operator==(const V3ManualDrawTicket&, const V3ManualDrawTicket&) = default;
};

enum class V3ManualDrawFailure { unavailable, noPendingDraw, alreadyDrawn, invalidBalls, expiredSession };

std::string_view toString(V3ManualDrawFailure failure);  // the case's name
std::string_view description(V3ManualDrawFailure failure);

// code() is the case's name, message() the text the user sees.
class V3ManualDrawException : public kit::Error {
 public:
  explicit V3ManualDrawException(V3ManualDrawFailure failure);
  V3ManualDrawFailure failure() const noexcept { return failure_; }

 private:
  V3ManualDrawFailure failure_;
};

// The period due for manual entry and its scheduled open time.
struct V3ManualDrawTarget {
  std::int64_t period = 0;
  kit::Instant openAt;

  friend bool operator==(const V3ManualDrawTarget&, const V3ManualDrawTarget&) = default;
};

// How the history runtime reaches the draw clock and the shared draw facts for manual entry.
struct V3ManualDrawPort {
  std::function<asio::awaitable<std::optional<V3ManualDrawTarget>>(kit::Uuid userID)> clockTarget;
  std::function<asio::awaitable<foundation::Orvane28OfficialDrawPublishOutcome>(foundation::Orvane28DrawResult)>
      submit;
  std::function<asio::awaitable<std::vector<foundation::Orvane28ManualDrawEntry>>()> entries;
};

// The history record of a stored manual entry: the balls of its effective result with their labels,
// no keno numbers, and "manual-pending", "manual-verified" or "manual-corrected" by its confirmation.
// An entry whose effective result does not hold three balls 0 to 9, or whose period is not a decimal
// number, yields no record.
std::optional<V3HistoryRecord> manualHistoryRecord(const foundation::Orvane28ManualDrawEntry& entry);

// Attaches the draw timing runtime to the manual draw port after both exist. Thread-safe; the lock
// guards only the reference, never the wait for the runtime's answer.
class V3ManualDrawClockBinding {
 public:
  V3ManualDrawClockBinding() = default;

  void connect(std::shared_ptr<V3DrawTimingRuntime> timing);
  // The period due for manual entry; unavailable until a runtime is connected.
  asio::awaitable<std::optional<V3ManualDrawTarget>> target(kit::Uuid userID, kit::Instant now);

 private:
  std::mutex lock_;
  std::shared_ptr<V3DrawTimingRuntime> timing_;
};

}  // namespace orv::history
