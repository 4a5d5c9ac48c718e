#include "history/V3DrawTimingRuntime.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "foundation/Orvane28BusinessDay.h"
#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/AtomicFile.h"
#include "kit/Json.h"
#include "kit/TaskSet.h"
#include "kit/Text.h"
#include "kit/TimeZone.h"

namespace orv::history {

namespace {

namespace json = kit::json;
using foundation::Orvane28OfficialDrawSchedule;

constexpr std::string_view kUncalibrated = "未校准，等待历史库最新一期或按期号校准";
constexpr std::string_view kCalibrated = "已按历史库最新一期自动校准，开奖时钟运行中";
constexpr std::string_view kRecordOffGrid = "开奖记录时间未对齐官方开奖槽，等待校验";

[[noreturn]] void failTiming(V3DrawTimingError error) { throw V3DrawTimingException(error); }

// A decimal period text: an optional sign, then ASCII digits only, within 64 bits.
std::optional<std::int64_t> timingPeriodNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Blank for the software window: only spaces and tabs (the space separators), never line breaks.
bool isBlankWithoutLineBreaks(std::string_view text) {
  for (const char32_t c : kit::text::codePoints(text)) {
    const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (lineBreak || !kit::text::isTrimCharacter(c)) return false;
  }
  return true;
}

std::optional<int> beijingSecondOfDay(kit::Instant at) {
  const auto& zone = foundation::Orvane28BusinessDay::beijingZone();
  if (!zone || !std::isfinite(at.secondsSince1970)) return std::nullopt;
  const auto whole = static_cast<std::int64_t>(std::floor(at.secondsSince1970));
  const std::int64_t local = zone->localTime(whole);
  return static_cast<int>(((local % 86400) + 86400) % 86400);
}

V3DrawTimingRuntime::Settings decodeSettings(std::string_view text, const kit::Uuid& userID) {
  const json::Value document = json::parse(text);
  V3DrawTimingRuntime::Settings settings;
  settings.schema = document.at("schema").asString();
  const auto owner = kit::Uuid::parse(document.at("userID").asString());
  if (!owner) throw std::runtime_error("userID");
  settings.userID = *owner;
  settings.dailyTimes.clear();
  for (const json::Value& time : document.at("dailyTimes").asArray()) settings.dailyTimes.push_back(time.asString());
  if (const auto* seal = document.find("sealSeconds"); seal && !seal->isNull()) {
    const std::int64_t value = seal->asInt64();
    if (value < 0 || value > 209) throw std::runtime_error("sealSeconds");
    settings.sealSeconds = static_cast<int>(value);
  }
  if (const auto* quota = document.find("minimumActualQuota"); quota && !quota->isNull()) {
    const kit::Decimal value = quota->asDecimal();
    if (value.isNaN() || value < kit::Decimal(0)) throw std::runtime_error("minimumActualQuota");
    settings.minimumActualQuota = foundation::DecimalAmount(value);
  }
  if (const auto* delay = document.find("submissionDelayMilliseconds"); delay && !delay->isNull()) {
    const std::int64_t value = delay->asInt64();
    if (value < 0 || value > 10000) throw std::runtime_error("submissionDelayMilliseconds");
    settings.submissionDelayMilliseconds = value;
  }
  settings.soundEnabled = document.at("soundEnabled").asBool();
  if (settings.schema != V3DrawTimingRuntime::kSchema || settings.userID != userID) {
    throw std::runtime_error("owner");
  }
  V3DrawTimingRuntime::validateWindows(settings.dailyTimes);
  return settings;
}

std::string encodeSettings(const V3DrawTimingRuntime::Settings& settings) {
  json::Value document = json::Value::object();
  json::Value times = json::Value::array();
  for (const auto& time : settings.dailyTimes) times.push(json::Value(time));
  document.set("dailyTimes", std::move(times));
  if (settings.minimumActualQuota) document.set("minimumActualQuota", json::Value(settings.minimumActualQuota->value()));
  document.set("schema", json::Value(settings.schema));
  if (settings.sealSeconds) document.set("sealSeconds", json::Value(*settings.sealSeconds));
  document.set("soundEnabled", json::Value(settings.soundEnabled));
  if (settings.submissionDelayMilliseconds) {
    document.set("submissionDelayMilliseconds", json::Value(*settings.submissionDelayMilliseconds));
  }
  document.set("userID", json::Value(settings.userID.upperString()));
  return json::write(document, json::WriteOptions{.indent = false, .sortKeys = true});
}

}  // namespace

// ---- Construction and port ----------------------------------------------------------------------

V3DrawTimingRuntime::V3DrawTimingRuntime(asio::any_io_executor executor, const kit::Clock& clock,
                                         std::filesystem::path root, V3HistoryRuntimeConnection history,
                                         SoftwareStopEnabled softwareStopEnabled, kit::FileSystem& fileSystem)
    : Actor(executor),
      clock_(clock),
      root_(std::move(root)),
      fileSystem_(fileSystem),
      officialClock_(std::make_unique<foundation::Orvane28OfficialDrawClock>(
          executor, clock, root_ / std::string(foundation::Orvane28OfficialDrawClock::kFileName), fileSystem)),
      history_(std::move(history)),
      softwareStopEnabled_(std::move(softwareStopEnabled)) {
  if (!softwareStopEnabled_) {
    softwareStopEnabled_ = [](kit::Uuid) -> asio::awaitable<bool> { co_return true; };
  }
}

V3DrawTimingConnection V3DrawTimingRuntime::connection(kit::Uuid userID) {
  std::shared_ptr<V3DrawTimingRuntime> self = shared_from_this();
  V3DrawTimingConnection port;
  port.isConnected = true;
  port.snapshot = [self, userID](kit::Instant at) { return kit::holding(self, self->snapshot(userID, at)); };
  port.saveAnchor = [self, userID](std::string period, kit::Instant date) {
    return kit::holding(self, self->saveAnchor(userID, std::move(period), date, self->clock_.now()));
  };
  port.calibratePeriod = [self, userID](std::string period) {
    return kit::holding(self, self->calibratePeriod(userID, std::move(period), self->clock_.now()));
  };
  port.saveWindow = [self, userID](int index, std::vector<std::string> times) {
    return kit::holding(self, self->saveWindow(userID, index, std::move(times)));
  };
  port.saveSeal = [self, userID](int seconds) { return kit::holding(self, self->saveSeal(userID, seconds)); };
  port.saveDistribution = [self, userID](int seal, kit::Decimal quota, std::int64_t delay) {
    return kit::holding(self, self->saveDistribution(userID, seal, quota, delay));
  };
  port.toggleSound = [self, userID] { return kit::holding(self, self->toggleSound(userID)); };
  return port;
}

asio::awaitable<V3DrawTimingSnapshot> V3DrawTimingRuntime::snapshot(kit::Uuid userID, kit::Instant now) {
  return onStrand(doSnapshot(userID, now));
}
asio::awaitable<std::optional<V3ManualDrawTarget>> V3DrawTimingRuntime::manualDrawTarget(kit::Uuid userID,
                                                                                        kit::Instant now) {
  return onStrand(doManualDrawTarget(userID, now));
}
asio::awaitable<void> V3DrawTimingRuntime::saveAnchor(kit::Uuid userID, std::string period, kit::Instant date,
                                                      kit::Instant now) {
  return onStrand(doSaveAnchor(userID, std::move(period), date, now));
}
asio::awaitable<void> V3DrawTimingRuntime::calibratePeriod(kit::Uuid userID, std::string period, kit::Instant now) {
  return onStrand(doCalibratePeriod(userID, std::move(period), now));
}
asio::awaitable<void> V3DrawTimingRuntime::saveWindow(kit::Uuid userID, int index, std::vector<std::string> times) {
  return onStrand(doSaveWindow(userID, index, std::move(times)));
}
asio::awaitable<void> V3DrawTimingRuntime::saveSeal(kit::Uuid userID, int seconds) {
  return onStrand(doSaveSeal(userID, seconds));
}
asio::awaitable<void> V3DrawTimingRuntime::saveDistribution(kit::Uuid userID, int seal, kit::Decimal quota,
                                                            std::int64_t delay) {
  return onStrand(doSaveDistribution(userID, seal, quota, delay));
}
asio::awaitable<void> V3DrawTimingRuntime::toggleSound(kit::Uuid userID) { return onStrand(doToggleSound(userID)); }

// ---- Gate and calibration -----------------------------------------------------------------------

asio::awaitable<V3HistoryRuntimeSnapshot> V3DrawTimingRuntime::activeHistory(kit::Uuid userID) {
  V3HistoryRuntimeSnapshot snapshot = co_await history_.currentSnapshot();
  if (snapshot.activeUserID != userID) failTiming(V3DrawTimingError::unavailable);
  co_return snapshot;
}

asio::awaitable<void> V3DrawTimingRuntime::verifyRecord(std::optional<V3HistoryRecord> record) {
  if (!record || record == checkedRecord_) co_return;
  if (schedule_.isOfficialSlot(record->openAt)) {
    co_await officialClock_->saveManualAnchor(std::to_string(record->period), record->openAt, clock_.now());
    calibrationError_.reset();
    checkedRecord_ = std::move(record);
  } else {
    calibrationError_ = std::string(kRecordOffGrid);
    checkedRecord_ = std::move(record);
  }
}

// ---- Settings document --------------------------------------------------------------------------

std::vector<std::string> V3DrawTimingRuntime::defaultDailyTimes() {
  return {"18:56:30", "19:28:30", "19:29:30", "05:59:30", "06:58:00", "06:59:00"};
}

std::filesystem::path V3DrawTimingRuntime::settingsPath(const kit::Uuid& userID) const {
  return root_ / "Users" / (userID.upperString() + ".json");
}

const V3DrawTimingRuntime::Settings& V3DrawTimingRuntime::settings(const kit::Uuid& userID) {
  if (const auto cached = settingsCache_.find(userID); cached != settingsCache_.end()) return cached->second;
  Settings settings;
  settings.userID = userID;
  try {
    const auto text = kit::readFileIfPresent(settingsPath(userID), kMaxSettingsBytes, fileSystem_);
    if (text) settings = decodeSettings(*text, userID);
  } catch (const std::exception&) {
    failTiming(V3DrawTimingError::corruptSettings);
  }
  return settingsCache_.insert_or_assign(userID, std::move(settings)).first->second;
}

void V3DrawTimingRuntime::persist(const Settings& settings) {
  const auto path = settingsPath(settings.userID);
  kit::ensureDirectory(path.parent_path(), fileSystem_);
  const std::string bytes = encodeSettings(settings);
  kit::AtomicFile::write(path, bytes, fileSystem_);
  if (const int rc = fileSystem_.chmod(path, 0600); rc < 0) {
    throw kit::FileError(rc == -EACCES || rc == -EPERM ? kit::FileErrorCode::permissionDenied
                                                       : kit::FileErrorCode::ioFailed,
                         path, "chmod", -rc);
  }
  settingsCache_.insert_or_assign(settings.userID, settings);
}

int V3DrawTimingRuntime::seconds(std::string_view text) {
  int parts[3] = {0, 0, 0};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    const std::string_view piece = text.substr(start, colon == std::string_view::npos ? std::string_view::npos
                                                                                      : colon - start);
    if (count == 3 || piece.size() != 2 || piece[0] < '0' || piece[0] > '9' || piece[1] < '0' || piece[1] > '9') {
      failTiming(V3DrawTimingError::invalidTime);
    }
    parts[count++] = (piece[0] - '0') * 10 + (piece[1] - '0');
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (count != 3 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) failTiming(V3DrawTimingError::invalidTime);
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

bool V3DrawTimingRuntime::softwareWindowCleared(const std::vector<std::string>& times) {
  return times.size() == 6 && isBlankWithoutLineBreaks(times[3]);
}

void V3DrawTimingRuntime::validateWindows(const std::vector<std::string>& times) {
  if (times.size() != 6) failTiming(V3DrawTimingError::invalidTime);
  if (softwareWindowCleared(times)) {
    for (std::size_t i = 0; i < 3; ++i) (void)seconds(times[i]);
    for (std::size_t i = 4; i < 6; ++i) {
      if (!isBlankWithoutLineBreaks(times[i])) (void)seconds(times[i]);
    }
    return;
  }
  int parsed[6];
  for (std::size_t i = 0; i < 6; ++i) parsed[i] = seconds(times[i]);
  if (!(parsed[3] < parsed[4] && parsed[4] < parsed[5])) failTiming(V3DrawTimingError::invalidWindowOrder);
}

// ---- Phases -------------------------------------------------------------------------------------

std::string V3DrawTimingRuntime::officialPhase(kit::Instant at) {
  const auto& schedule = foundation::Orvane28BusinessDay::sharedSchedule();
  if (!schedule) return std::string(kMarketPhaseMisconfigured);
  const auto resume = schedule->nextResume(at);
  if (!resume) return std::string(kMarketPhaseMisconfigured);
  const double before = resume->secondsSince(at);
  if (before <= 2190 && before > 270) return std::string(kMarketPhaseStopped);
  if (before <= 270 && before > Orvane28OfficialDrawSchedule::cadenceSeconds) return std::string(kMarketPhaseWarmUp);
  return std::string(kMarketPhaseNormal);
}

std::string V3DrawTimingRuntime::marketPhase(const std::vector<std::string>& times, kit::Instant at) {
  std::string official = officialPhase(at);
  if (softwareWindowCleared(times)) return official;
  if (times.size() != 6) return std::string(kMarketPhaseMisconfigured);
  int parsed[6];
  try {
    for (std::size_t i = 0; i < 6; ++i) parsed[i] = seconds(times[i]);
  } catch (const V3DrawTimingException&) {
    return std::string(kMarketPhaseMisconfigured);
  }
  if (official != kMarketPhaseNormal) return official;
  const auto now = beijingSecondOfDay(at);
  if (!now) return std::string(kMarketPhaseMisconfigured);
  if (parsed[3] <= *now && *now < parsed[4]) return std::string(kMarketPhaseStopped);
  if (parsed[4] <= *now && *now < parsed[5]) return std::string(kMarketPhaseWarmUp);
  return std::string(kMarketPhaseNormal);
}

std::string V3DrawTimingRuntime::accountingPhase(const std::vector<std::string>& times, kit::Instant at) {
  std::string phase = marketPhase(times, at);
  if (phase == kMarketPhaseNormal) return phase;
  return marketPhase(times, at.plus(-1));
}

// ---- Snapshot -----------------------------------------------------------------------------------

asio::awaitable<V3DrawTimingSnapshot> V3DrawTimingRuntime::doSnapshot(kit::Uuid userID, kit::Instant now) {
  const V3HistoryRuntimeSnapshot history = co_await activeHistory(userID);
  co_await verifyRecord(history.latestRecord);
  const Settings current = settings(userID);
  const auto anchor = co_await officialClock_->savedAnchor();
  const auto slot = co_await officialClock_->snapshot(now);
  const bool softwareStop = co_await softwareStopEnabled_(userID);

  V3DrawTimingSnapshot snapshot;
  if (anchor) {
    snapshot.anchorPeriod = std::to_string(anchor->period);
    snapshot.anchorOpenAt = anchor->scheduledOpenAt;
  }
  if (!calibrationError_) {
    snapshot.currentPeriod = slot.currentPeriod;
    snapshot.scheduledOpenAt = slot.scheduledOpenAt;
  }
  snapshot.officialPhase = std::string(foundation::toString(slot.phase));
  snapshot.calibrationMessage = calibrationError_ ? *calibrationError_
                                                  : std::string(anchor ? kCalibrated : kUncalibrated);
  snapshot.dailyTimes = current.dailyTimes;
  snapshot.marketPhase = softwareStop ? marketPhase(current.dailyTimes, now) : officialPhase(now);
  snapshot.sealSeconds = current.sealSeconds.value_or(36);
  snapshot.soundEnabled = current.soundEnabled;
  snapshot.minimumActualQuota = current.minimumActualQuota.value_or(foundation::DecimalAmount(kit::Decimal(1000)));
  snapshot.submissionDelayMilliseconds = current.submissionDelayMilliseconds.value_or(1000);
  co_return snapshot;
}

// ---- Manual draw target -------------------------------------------------------------------------

asio::awaitable<std::optional<V3ManualDrawTarget>> V3DrawTimingRuntime::doManualDrawTarget(kit::Uuid userID,
                                                                                          kit::Instant now) {
  const V3DrawTimingSnapshot current = co_await doSnapshot(userID, now);
  if (!current.currentPeriod) throw V3ManualDrawException(V3ManualDrawFailure::unavailable);
  const auto anchor = co_await officialClock_->savedAnchor();
  if (!anchor) throw V3ManualDrawException(V3ManualDrawFailure::unavailable);
  const kit::Instant whole = kit::Instant::fromSecondsSince1970(std::floor(now.secondsSince1970));
  const auto latestSlot = schedule_.mostRecentOfficialSlot(whole);
  if (!latestSlot) throw V3ManualDrawException(V3ManualDrawFailure::unavailable);
  const auto drawn = schedule_.slot(latestSlot->plus(-0.001), anchor);
  const auto target = drawn.currentPeriod ? timingPeriodNumber(*drawn.currentPeriod) : std::nullopt;
  if (!target) throw V3ManualDrawException(V3ManualDrawFailure::unavailable);

  const V3HistoryRuntimeSnapshot history = co_await activeHistory(userID);
  std::int64_t candidate = *target;
  std::optional<kit::Instant> openAt = *latestSlot;
  if (history.latestRecord) {
    if (history.latestRecord->period >= *target) co_return std::nullopt;
    candidate = history.latestRecord->period + 1;
    openAt = schedule_.nextSlot(history.latestRecord->openAt);
  }
  if (!openAt || candidate > *target || *openAt > now) co_return std::nullopt;

  const std::vector<V3HistoryRecord> found =
      history_.periodRange ? co_await history_.periodRange(candidate, candidate) : co_await history_.latest(1);
  for (const auto& record : found) {
    if (record.period == candidate) co_return std::nullopt;
  }
  (void)co_await activeHistory(userID);
  co_return V3ManualDrawTarget{candidate, *openAt};
}

// ---- Commands -----------------------------------------------------------------------------------

asio::awaitable<void> V3DrawTimingRuntime::doSaveAnchor(kit::Uuid userID, std::string period, kit::Instant date,
                                                        kit::Instant now) {
  const V3HistoryRuntimeSnapshot history = co_await activeHistory(userID);
  const auto value = timingPeriodNumber(period);
  if (!value || *value < 1) failTiming(V3DrawTimingError::invalidPeriod);
  if (date > now) failTiming(V3DrawTimingError::futureAnchor);
  if (!schedule_.isOfficialSlot(date)) failTiming(V3DrawTimingError::invalidSlot);
  const std::string canonical = std::to_string(*value);
  if (const auto& newest = history.latestRecord) {
    const foundation::Orvane28OfficialPeriodAnchor anchor{newest->period, newest->openAt, now};
    const auto drawn = schedule_.slot(date.plus(-0.001), anchor);
    if (!drawn.currentPeriod || *drawn.currentPeriod != canonical) failTiming(V3DrawTimingError::anchorConflict);
  }
  co_await officialClock_->saveManualAnchor(canonical, date, now);
  checkedRecord_ = history.latestRecord;
  calibrationError_.reset();
}

asio::awaitable<void> V3DrawTimingRuntime::doCalibratePeriod(kit::Uuid userID, std::string period, kit::Instant now) {
  (void)co_await activeHistory(userID);
  const auto value = timingPeriodNumber(period);
  if (!value || *value <= 0) failTiming(V3DrawTimingError::invalidPeriod);
  const std::vector<V3HistoryRecord> found =
      history_.periodRange ? co_await history_.periodRange(*value, *value) : co_await history_.latest(1);
  const V3HistoryRecord* record = nullptr;
  for (const auto& candidate : found) {
    if (candidate.period == *value) {
      record = &candidate;
      break;
    }
  }
  if (!record) failTiming(V3DrawTimingError::periodNotInHistory);
  const kit::Instant openAt = record->openAt;
  co_await doSaveAnchor(userID, std::move(period), openAt, now);
}

asio::awaitable<void> V3DrawTimingRuntime::doSaveWindow(kit::Uuid userID, int index, std::vector<std::string> times) {
  (void)co_await activeHistory(userID);
  if (index != 1 || times.size() != 3) failTiming(V3DrawTimingError::invalidTime);
  Settings changed = settings(userID);
  for (std::size_t i = 0; i < 3; ++i) changed.dailyTimes[3 + i] = times[i];
  validateWindows(changed.dailyTimes);
  persist(changed);
}

asio::awaitable<void> V3DrawTimingRuntime::doSaveSeal(kit::Uuid userID, int seconds) {
  (void)co_await activeHistory(userID);
  if (seconds < 0 || seconds > 209) failTiming(V3DrawTimingError::invalidSeal);
  Settings changed = settings(userID);
  changed.sealSeconds = seconds;
  persist(changed);
}

asio::awaitable<void> V3DrawTimingRuntime::doSaveDistribution(kit::Uuid userID, int seal, kit::Decimal quota,
                                                              std::int64_t delay) {
  (void)co_await activeHistory(userID);
  if (seal < 1 || seal > 209 || quota.isNaN() || quota < kit::Decimal(0) || delay < 0 || delay > 10000) {
    failTiming(V3DrawTimingError::invalidDistribution);
  }
  Settings changed = settings(userID);
  changed.sealSeconds = seal;
  changed.minimumActualQuota = foundation::DecimalAmount(quota);
  changed.submissionDelayMilliseconds = delay;
  persist(changed);
}

asio::awaitable<void> V3DrawTimingRuntime::doToggleSound(kit::Uuid userID) {
  (void)co_await activeHistory(userID);
  Settings changed = settings(userID);
  changed.soundEnabled = !changed.soundEnabled;
  persist(changed);
}

}  // namespace orv::history
