#include "ui/V3PublicDrawPresentation.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <variant>

#include "history/V3DrawTimingRuntime.h"
#include "kit/Error.h"
#include "kit/LatestValueStream.h"
#include "kit/Task.h"
#include "kit/TimeZone.h"

namespace orv::ui {

namespace {

using executor::HomepageCollectionVisualState;
using executor::HomepageHeaderSnapshot;
using HeaderSource = kit::LatestValueStream<HomepageHeaderSnapshot>;

struct CollectionStatus {
  HomepageCollectionVisualState state;
  std::string text;
};

template <class... F>
struct Cases : F... {
  using F::operator()...;
};

bool onPushRoute(const history::V3HistoryRuntimeSnapshot& history) {
  return history.networkSelection &&
         history.networkSelection->mode() == history::V3HistoryCollectionNetworkMode::serverPush;
}

CollectionStatus phaseStatus(const history::V3HistoryRuntimeSnapshot& history) {
  using history::V3HistoryRuntimePhase;
  using State = HomepageCollectionVisualState;
  const bool push = onPushRoute(history);
  return std::visit(
      Cases{
          [](const V3HistoryRuntimePhase::NotStarted&) { return CollectionStatus{State::idle, "未启动"}; },
          [push](const V3HistoryRuntimePhase::CheckingProxies&) {
            return CollectionStatus{State::warning, push ? "连接中" : "检测线路中"};
          },
          [](const V3HistoryRuntimePhase::Running&) { return CollectionStatus{State::running, "运行正常"}; },
          [](const V3HistoryRuntimePhase::WaitingForDraw&) { return CollectionStatus{State::running, "等待开奖结果"}; },
          [](const V3HistoryRuntimePhase::Paused&) { return CollectionStatus{State::paused, "已暂停"}; },
          [](const V3HistoryRuntimePhase::Stopped&) { return CollectionStatus{State::stopped, "已停止"}; },
          [](const V3HistoryRuntimePhase::OfficialBreak&) { return CollectionStatus{State::running, "运行正常"}; },
          [push](const V3HistoryRuntimePhase::Error& error) {
            // The runtime's own message is never shown.
            if (push && error.code == "server_feed_connecting") return CollectionStatus{State::warning, "连接中"};
            if (error.code == "backfill_incomplete") return CollectionStatus{State::warning, "历史补齐中"};
            if (error.severity == history::V3HistoryRuntimeErrorSeverity::data) {
              return CollectionStatus{State::error, push ? "接收异常" : "采集异常"};
            }
            if (error.code == "collect_waiting_current_draw") return CollectionStatus{State::warning, "等待开奖结果"};
            return CollectionStatus{State::warning, push ? "服务器重连中" : "采集重试中"};
          },
      },
      history.phase.value);
}

// A decimal 64-bit integer with an optional sign and nothing else; none when it is not one or overflows.
std::optional<std::int64_t> decimalInt64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value, 10);
  if (error != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Whether the cancellation of the running task caused the failure being handled.
asio::awaitable<bool> wasCancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

// Finishes the header stream however the task ends.
struct FinishOnExit {
  std::shared_ptr<HeaderSource> source;
  ~FinishOnExit() { source->close(); }
};

// Holds the history's stream and not its connection: a connection may own the values the stream waits
// on, and a frame that held it would keep its own wake-up from ever coming.
asio::awaitable<void> followHistory(std::shared_ptr<HeaderSource> source, history::V3DrawTimingConnection timing,
                                    history::V3HistorySnapshotStream stream, kit::Clock* clock) {
  for (;;) {
    auto snapshot = co_await stream.next();
    if (!snapshot) co_return;  // the runtime stopped publishing: the ticker goes on alone
    if (co_await wasCancelled()) co_return;
    const auto now = clock->now();
    std::optional<history::V3DrawTimingSnapshot> timed;
    try {
      timed = co_await timing.snapshot(now);
    } catch (...) {
      // The ticker shows the failure; this publication is skipped.
    }
    if (!timed) {
      if (co_await wasCancelled()) co_return;
      continue;
    }
    source->publish(V3PublicDrawPresentation::project(*snapshot, *timed, now));
  }
}

asio::awaitable<void> tickSeconds(std::shared_ptr<HeaderSource> source, history::V3DrawTimingConnection timing,
                                  history::V3HistoryRuntimeConnection history, kit::Clock* clock) {
  FinishOnExit finish{source};
  for (;;) {
    if (co_await wasCancelled()) co_return;
    const auto now = clock->now();
    std::optional<history::V3DrawTimingSnapshot> timed;
    std::exception_ptr failure;
    try {
      timed = co_await timing.snapshot(now);
    } catch (...) {
      failure = std::current_exception();
    }
    if (co_await wasCancelled()) co_return;
    if (timed) {
      auto current = co_await history.currentSnapshot();
      if (co_await wasCancelled()) co_return;
      source->publish(V3PublicDrawPresentation::project(current, *timed, now));
    } else {
      source->publish(V3PublicDrawPresentation::failedHeader(kit::describeError(failure), now));
    }
    co_await clock->sleepFor(kit::durationFromSeconds(V3PublicDrawPresentation::tickDelay(clock->now().secondsSince1970)));
  }
}

asio::awaitable<void> tickLoading(std::shared_ptr<HeaderSource> source, kit::Clock* clock) {
  FinishOnExit finish{source};
  for (;;) {
    if (co_await wasCancelled()) co_return;
    source->publish(V3PublicDrawPresentation::loadingHeader(clock->now()));
    co_await clock->sleepFor(kit::durationFromSeconds(V3PublicDrawPresentation::tickDelay(clock->now().secondsSince1970)));
  }
}

// The tasks of one header stream; the stream's end cancels them.
struct StreamTasks {
  kit::Task first;
  kit::Task second;
};

HomepageHeaderSnapshotStream streamOf(std::shared_ptr<HeaderSource> source, std::shared_ptr<StreamTasks> tasks) {
  return HomepageHeaderSnapshotStream::latest(std::move(source), [tasks = std::move(tasks)] {
    tasks->first.cancel();
    tasks->second.cancel();
  });
}

HomepageHeaderSnapshot placeholderHeader(kit::Instant now) {
  HomepageHeaderSnapshot header;
  header.beijingClockText = V3PublicDrawPresentation::format(now, "HH:mm:ss");
  header.currentPeriodText = "--";
  header.sealCountdownText = "--:--";
  header.drawCountdownText = "--:--";
  header.drawTimeText = "--:--:--";
  header.latestDrawPeriodText = "--";
  header.latestDrawSumText = "";
  header.updatedText = "--";
  header.isDrawSoundEnabled = false;
  return header;
}

}  // namespace

V3PublicDrawConnection V3PublicDrawPresentation::connection(history::V3DrawTimingConnection timing,
                                                            history::V3HistoryRuntimeConnection history,
                                                            asio::any_io_executor executor, kit::Clock& clock) {
  kit::Clock* clockPointer = &clock;
  auto provider = [timing, history, executor, clockPointer]() {
    auto source = std::make_shared<HeaderSource>();
    auto tasks = std::make_shared<StreamTasks>();
    tasks->first =
        kit::Task::start(executor, followHistory(source, timing, history.snapshots(), clockPointer), "header.history");
    tasks->second = kit::Task::start(executor, tickSeconds(source, timing, history, clockPointer), "header.ticker");
    return streamOf(std::move(source), std::move(tasks));
  };
  return V3PublicDrawConnection(std::move(timing), std::move(history), std::move(provider));
}

V3PublicDrawConnection V3PublicDrawPresentation::loading(asio::any_io_executor executor, kit::Clock& clock) {
  kit::Clock* clockPointer = &clock;
  auto provider = [executor, clockPointer]() {
    auto source = std::make_shared<HeaderSource>();
    auto tasks = std::make_shared<StreamTasks>();
    tasks->first = kit::Task::start(executor, tickLoading(source, clockPointer), "header.loading");
    return streamOf(std::move(source), std::move(tasks));
  };
  return V3PublicDrawConnection(history::V3DrawTimingConnection::disconnected(), std::move(provider));
}

HomepageHeaderSnapshot V3PublicDrawPresentation::project(const history::V3HistoryRuntimeSnapshot& history,
                                                         const history::V3DrawTimingSnapshot& timing, kit::Instant now) {
  HomepageHeaderSnapshot header;
  header.beijingClockText = format(now, "HH:mm:ss");
  header.currentPeriodText = timing.currentPeriod.value_or("--");

  std::optional<std::int64_t> remaining;
  if (timing.scheduledOpenAt) remaining = secondsUntil(*timing.scheduledOpenAt, now);
  header.sealCountdownText = "--:--";
  if (remaining && timing.sealSeconds) {
    header.sealCountdownText = countdown(std::max<std::int64_t>(0, *remaining - *timing.sealSeconds));
  }
  header.drawCountdownText = remaining ? countdown(*remaining) : "--:--";
  header.drawTimeText = timing.scheduledOpenAt ? format(*timing.scheduledOpenAt, "HH:mm:ss") : "--:--:--";

  const auto& latest = history.latestRecord;
  header.latestDrawPeriodText = latest ? std::to_string(latest->period) : "--";
  if (latest) {
    header.latestDrawBallTexts = {std::to_string(latest->ball1), std::to_string(latest->ball2),
                                  std::to_string(latest->ball3)};
  }
  header.latestDrawSumText = latest ? std::to_string(latest->sum) : "";

  // Step 1: the history phase.
  auto status = phaseStatus(history);
  // Step 2: a market stop while collection runs.
  if (status.state == HomepageCollectionVisualState::running &&
      (timing.marketPhase == history::kMarketPhaseStopped || timing.marketPhase == history::kMarketPhaseWarmUp)) {
    const bool softwareStop = history::V3DrawTimingRuntime::officialPhase(now) == history::kMarketPhaseNormal;
    status = {HomepageCollectionVisualState::officialBreak, softwareStop ? "软件停盘" : "官方停盘"};
  }
  // Step 3: draws lagging three or more periods behind the clock.
  if (status.state == HomepageCollectionVisualState::running && timing.currentPeriod && latest) {
    if (auto current = decimalInt64(*timing.currentPeriod)) {
      std::int64_t lag = 0;
      if (!__builtin_sub_overflow(*current, latest->period, &lag) && lag >= 3) {
        status = {HomepageCollectionVisualState::warning, "开奖数据滞后，请检查线路"};
      }
    }
  }
  // Step 4: an uncalibrated clock overrides everything.
  if (!timing.currentPeriod) status = {HomepageCollectionVisualState::warning, timing.calibrationMessage};
  header.collectionState = status.state;
  header.collectionStatusText = std::move(status.text);

  if (history.lastSuccessAt) {
    header.updatedText = format(*history.lastSuccessAt, "MM-dd HH:mm:ss");
  } else if (latest) {
    header.updatedText = format(latest->openAt, "MM-dd HH:mm:ss");
  } else {
    header.updatedText = "--";
  }
  header.isDrawSoundEnabled = timing.soundEnabled;
  return header;
}

HomepageHeaderSnapshot V3PublicDrawPresentation::failedHeader(const std::string& message, kit::Instant now) {
  auto header = placeholderHeader(now);
  header.collectionState = HomepageCollectionVisualState::error;
  header.collectionStatusText = message;
  return header;
}

HomepageHeaderSnapshot V3PublicDrawPresentation::loadingHeader(kit::Instant now) {
  auto header = placeholderHeader(now);
  header.collectionState = HomepageCollectionVisualState::idle;
  header.collectionStatusText = "开奖数据加载中";
  return header;
}

std::string V3PublicDrawPresentation::format(kit::Instant instant, const std::string& pattern) {
  const double floored = std::floor(instant.secondsSince1970);
  // Outside what the zone and the calendar can hold: the placeholder of a time.
  if (!std::isfinite(floored) || std::fabs(floored) > 1e15) return "--:--:--";
  const auto seconds = static_cast<std::int64_t>(floored);
  std::int64_t local = seconds + 8 * 3600;  // Beijing has kept UTC+8 since 1991
  try {
    static const kit::TimeZone beijing = kit::TimeZone::locate("Asia/Shanghai");
    local = beijing.localTime(seconds);
  } catch (const std::exception&) {
    // The program does not start without the zone; the fixed offset keeps this total.
  }
  using namespace std::chrono;
  const std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
  const year_month_day date{sys_days{std::chrono::days{days}}};
  const std::int64_t inDay = local - days * 86400;
  auto two = [](long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%02ld", value);
    return std::string(text);
  };
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.compare(i, 2, "MM") == 0) {
      out += two(static_cast<long>(static_cast<unsigned>(date.month())));
      i += 2;
    } else if (pattern.compare(i, 2, "dd") == 0) {
      out += two(static_cast<long>(static_cast<unsigned>(date.day())));
      i += 2;
    } else if (pattern.compare(i, 2, "HH") == 0) {
      out += two(static_cast<long>(inDay / 3600));
      i += 2;
    } else if (pattern.compare(i, 2, "mm") == 0) {
      out += two(static_cast<long>(inDay / 60 % 60));
      i += 2;
    } else if (pattern.compare(i, 2, "ss") == 0) {
      out += two(static_cast<long>(inDay % 60));
      i += 2;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

std::string V3PublicDrawPresentation::countdown(std::int64_t seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

std::int64_t V3PublicDrawPresentation::secondsUntil(kit::Instant openAt, kit::Instant now) {
  const double left = std::ceil(openAt.secondsSince1970 - now.secondsSince1970);
  if (!(left > 0)) return 0;
  if (left > 9.0e15) return static_cast<std::int64_t>(9.0e15);
  return static_cast<std::int64_t>(left);
}

double V3PublicDrawPresentation::tickDelay(double wallSeconds) {
  const double fraction = wallSeconds - std::floor(wallSeconds);
  return std::max(0.01, 1.0 - fraction + 0.005);
}

}  // namespace orv::ui
