#pragma once

// Turns one signed-in user's draw timing and public draw history into the homepage header's
// snapshots: a pure projection of one history snapshot, one timing snapshot and an instant, and the
// public-draw port whose snapshot streams run that projection once a second and at every history
// change. No state of its own: everything lives in the tasks of the streams it opens. No GTK here.

#include <cstdint>
#include <optional>
#include <string>

#include "executor/HomepageDisplaySnapshot.h"
#include "history/V3DrawTiming.h"
#include "history/V3HistoryRuntimeConnection.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Instant.h"
#include "ui/V3PublicDrawConnection.h"

namespace orv::ui {

class V3PublicDrawPresentation {
 public:
  V3PublicDrawPresentation() = delete;

  // The port of the two runtimes (carried unchanged) whose `snapshots` opens, on every call, a stream
  // that keeps only the newest header and runs two tasks on `executor`, timed by `clock`: the history
  // follower (one header per history publication) and the second ticker (one header a second, the
  // first at once). Ending the stream cancels both. `clock` must outlive every stream.
  static V3PublicDrawConnection connection(history::V3DrawTimingConnection timing,
                                           history::V3HistoryRuntimeConnection history,
                                           asio::any_io_executor executor,
                                           kit::Clock& clock = kit::SystemClock::instance());
  // The port while no timing runtime exists: the disconnected timing and history ports, and streams
  // of the loading header once a second (the first at once).
  static V3PublicDrawConnection loading(asio::any_io_executor executor, kit::Clock& clock = kit::SystemClock::instance());

  // One header from one history snapshot, one timing snapshot and the instant `now`. Pure.
  static executor::HomepageHeaderSnapshot project(const history::V3HistoryRuntimeSnapshot& history,
                                                  const history::V3DrawTimingSnapshot& timing, kit::Instant now);
  // The header while the timing runtime cannot be read: placeholders, state error, the message.
  static executor::HomepageHeaderSnapshot failedHeader(const std::string& message, kit::Instant now);
  // The header while no timing runtime exists: placeholders, state idle, "开奖数据加载中".
  static executor::HomepageHeaderSnapshot loadingHeader(kit::Instant now);

  // An instant as Beijing wall time in "HH:mm:ss" or "MM-dd HH:mm:ss" (tokens MM, dd, HH, mm, ss; the
  // fraction of a second dropped).
  static std::string format(kit::Instant instant, const std::string& pattern);
  // Seconds as minutes and seconds, "%02d:%02d"; the minutes are not capped.
  static std::string countdown(std::int64_t seconds);
  // Whole seconds left until `openAt`, rounded up, never negative.
  static std::int64_t secondsUntil(kit::Instant openAt, kit::Instant now);
  // How long the ticker sleeps after an emission when the wall clock then reads `wallSeconds` since
  // 1970: max(0.01, 1 − fraction + 0.005) seconds, so that it wakes about 5 ms after the next second.
  static double tickDelay(double wallSeconds);
};

}  // namespace orv::ui
