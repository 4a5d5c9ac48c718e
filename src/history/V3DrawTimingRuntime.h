#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DecimalAmount.h"
#include "foundation/Orvane28OfficialDrawClock.h"
#include "history/V3DrawTiming.h"
#include "history/V3HistoryRuntimeConnection.h"
#include "history/V3ManualDraw.h"
#include "kit/Actor.h"
#include "kit/Clock.h"
#include "kit/FileSystem.h"
#include "kit/Uuid.h"

namespace orv::history {

// Each local user's draw clock and timing settings. Owns the official draw clock ("official-clock.json"
// in the root folder) and one settings document per user in "Users/<UUID>.json". Answers only for the
// user whose draw history is active; every request of another user fails with unavailable. Each
// snapshot hands the history's newest draw to the official clock, which takes it as its anchor when it
// lies on an official slot.
class V3DrawTimingRuntime : public kit::Actor, public std::enable_shared_from_this<V3DrawTimingRuntime> {
 public:
  static constexpr std::string_view kSchema = "v3.draw-timing.v1";
  static constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

  // The in-memory settings document.
  struct Settings {
    std::string schema{kSchema};
    kit::Uuid userID;
    std::vector<std::string> dailyTimes = defaultDailyTimes();
    std::optional<int> sealSeconds;
    std::optional<foundation::DecimalAmount> minimumActualQuota;
    std::optional<std::int64_t> submissionDelayMilliseconds;
    bool soundEnabled = false;
  };

  using SoftwareStopEnabled = std::function<asio::awaitable<bool>(kit::Uuid)>;

  // Throws what building the official clock throws (an unreadable or damaged anchor file, a missing
  // time zone).
  V3DrawTimingRuntime(asio::any_io_executor executor, const kit::Clock& clock, std::filesystem::path root,
                      V3HistoryRuntimeConnection history, SoftwareStopEnabled softwareStopEnabled = {},
                      kit::FileSystem& fileSystem = kit::FileSystem::real());

  // A connected port bound to one user; it keeps the runtime alive. The runtime must be owned by a
  // shared_ptr.
  V3DrawTimingConnection connection(kit::Uuid userID);

  asio::awaitable<V3DrawTimingSnapshot> snapshot(kit::Uuid userID, kit::Instant now);
  // The period due for manual entry: the one after the history's newest, once its open time has come,
  // not past the period drawn at the most recent official slot and not yet in the history.
  asio::awaitable<std::optional<V3ManualDrawTarget>> manualDrawTarget(kit::Uuid userID, kit::Instant now);

  asio::awaitable<void> saveAnchor(kit::Uuid userID, std::string period, kit::Instant date, kit::Instant now);
  asio::awaitable<void> calibratePeriod(kit::Uuid userID, std::string period, kit::Instant now);
  asio::awaitable<void> saveWindow(kit::Uuid userID, int index, std::vector<std::string> times);
  asio::awaitable<void> saveSeal(kit::Uuid userID, int seconds);
  asio::awaitable<void> saveDistribution(kit::Uuid userID, int seal, kit::Decimal quota, std::int64_t delay);
  asio::awaitable<void> toggleSound(kit::Uuid userID);

  std::filesystem::path settingsPath(const kit::Uuid& userID) const;

  // Phase rules: pure, callable from any thread.
  static std::string officialPhase(kit::Instant at);
  static std::string marketPhase(const std::vector<std::string>& times, kit::Instant at);
  static std::string accountingPhase(const std::vector<std::string>& times, kit::Instant at);
  // Second of the day of an exact "HH:mm:ss"; throws invalidTime.
  static int seconds(std::string_view text);
  // Six entries and a blank software stop time.
  static bool softwareWindowCleared(const std::vector<std::string>& times);
  // Throws invalidTime or invalidWindowOrder.
  static void validateWindows(const std::vector<std::string>& times);
  static std::vector<std::string> defaultDailyTimes();

 private:
  asio::awaitable<V3HistoryRuntimeSnapshot> activeHistory(kit::Uuid userID);
  asio::awaitable<void> verifyRecord(std::optional<V3HistoryRecord> record);
  const Settings& settings(const kit::Uuid& userID);
  void persist(const Settings& settings);

  asio::awaitable<V3DrawTimingSnapshot> doSnapshot(kit::Uuid userID, kit::Instant now);
  asio::awaitable<std::optional<V3ManualDrawTarget>> doManualDrawTarget(kit::Uuid userID, kit::Instant now);
  asio::awaitable<void> doSaveAnchor(kit::Uuid userID, std::string period, kit::Instant date, kit::Instant now);
  asio::awaitable<void> doCalibratePeriod(kit::Uuid userID, std::string period, kit::Instant now);
  asio::awaitable<void> doSaveWindow(kit::Uuid userID, int index, std::vector<std::string> times);
  asio::awaitable<void> doSaveSeal(kit::Uuid userID, int seconds);
  asio::awaitable<void> doSaveDistribution(kit::Uuid userID, int seal, kit::Decimal quota, std::int64_t delay);
  asio::awaitable<void> doToggleSound(kit::Uuid userID);

  const kit::Clock& clock_;
  std::filesystem::path root_;
  kit::FileSystem& fileSystem_;
  std::unique_ptr<foundation::Orvane28OfficialDrawClock> officialClock_;
  foundation::Orvane28OfficialDrawSchedule schedule_;
  V3HistoryRuntimeConnection history_;
  SoftwareStopEnabled softwareStopEnabled_;
  std::map<kit::Uuid, Settings> settingsCache_;
  std::optional<V3HistoryRecord> checkedRecord_;
  std::optional<std::string> calibrationError_;
};

}  // namespace orv::history
