#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DecimalAmount.h"
#include "kit/Asio.h"
#include "kit/Decimal.h"
#include "kit/Error.h"
#include "kit/Instant.h"

namespace orv::history {

// Why a draw timing request failed; each case carries the text the user sees.
enum class V3DrawTimingError {
  unavailable,
  invalidSlot,
  invalidTime,
  invalidWindowOrder,
  invalidPeriod,
  periodNotInHistory,
  futureAnchor,
  anchorConflict,
  invalidSeal,
  invalidDistribution,
  corruptSettings,
};

std::string_view toString(V3DrawTimingError error);  // the case's name
std::string_view description(V3DrawTimingError error);

// code() is the case's name, message() its description.
class V3DrawTimingException : public kit::Error {
 public:
  explicit V3DrawTimingException(V3DrawTimingError error);
  V3DrawTimingError error() const noexcept { return error_; }

 private:
  V3DrawTimingError error_;
};

// The market phase texts; consumers compare them literally.
inline constexpr std::string_view kMarketPhaseNormal = "正常";
inline constexpr std::string_view kMarketPhaseStopped = "平台停盘";
inline constexpr std::string_view kMarketPhaseWarmUp = "平台预热";
inline constexpr std::string_view kMarketPhaseMisconfigured = "时间配置异常";

// A user's draw timing at one instant.
struct V3DrawTimingSnapshot {
  std::optional<std::string> anchorPeriod;
  std::optional<kit::Instant> anchorOpenAt;
  std::optional<std::string> currentPeriod;
  std::optional<kit::Instant> scheduledOpenAt;
  std::string officialPhase;  // "running", "officialBreak", "awaitingFirstDraw" or "awaitingAnchor"
  std::string calibrationMessage;
  std::vector<std::string> dailyTimes;
  std::string marketPhase;  // one of the four market phase texts
  std::optional<int> sealSeconds;
  bool soundEnabled = false;
  foundation::DecimalAmount minimumActualQuota{kit::Decimal(1000)};
  std::int64_t submissionDelayMilliseconds = 1000;
};

// The draw timing of one user, as its holders reach it. Every operation may be called from any task.
struct V3DrawTimingConnection {
  bool isConnected = true;
  std::function<asio::awaitable<V3DrawTimingSnapshot>(kit::Instant)> snapshot;
  std::function<asio::awaitable<void>(std::string period, kit::Instant openAt)> saveAnchor;
  std::function<asio::awaitable<void>(std::string period)> calibratePeriod;
  std::function<asio::awaitable<void>(int index, std::vector<std::string> times)> saveWindow;
  std::function<asio::awaitable<void>(int seconds)> saveSeal;
  std::function<asio::awaitable<void>(int seal, kit::Decimal quota, std::int64_t delayMilliseconds)>
      saveDistribution;
  std::function<asio::awaitable<void>()> toggleSound;

  // A port from the five mandatory operations; calibratePeriod and saveDistribution fail with
  // unavailable.
  static V3DrawTimingConnection make(decltype(snapshot) snapshot, decltype(saveAnchor) saveAnchor,
                                     decltype(saveWindow) saveWindow, decltype(saveSeal) saveSeal,
                                     decltype(toggleSound) toggleSound);
  // The port where no runtime is connected: not connected, every operation fails with unavailable.
  static const V3DrawTimingConnection& disconnected();
};

}  // namespace orv::history
