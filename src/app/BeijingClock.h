#pragma once

// The local Beijing-time clock of the main window's header, for as long as no draw timing feed drives
// the header's clock: the time now as "HH:mm:ss" in "Asia/Shanghai" (whatever the machine's own zone),
// shown at once and then once a second of monotonic time, each tick one second after the previous one.
//
// Usage (main thread), the delegate keeping one BeijingClock as its clock task:
//
//   clock.startIfNeeded(controller.get(), [weakSelf](const std::string& text) {
//     auto self = weakSelf.lock();
//     if (!self || !self->controller) return false;    // gone: the clock ends
//     self->controller->applyBeijingClockText(text);
//     return true;
//   });
//   ...
//   clock.clear();   // the timing port got connected, or the session's teardown
//
// A clock whose controller has gone ends by itself but still counts as started until clear(), so no
// second clock starts before the teardown.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Instant.h"
#include "kit/Task.h"
#include "kit/TimeZone.h"

namespace orv::ui {
class V3MainShellController;
}

namespace orv::app {

class BeijingClock {
 public:
  static constexpr const char* kZone = "Asia/Shanghai";

  // Shows one clock text; false when whatever shows it is gone (the clock then ends).
  using Show = std::function<bool(const std::string& text)>;

  // The clock's task runs on `executor` (the main thread) and sleeps on `clock`, which must outlive it.
  BeijingClock(kit::Clock& clock, asio::any_io_executor executor);
  // On the main thread.
  explicit BeijingClock(kit::Clock& clock);
  BeijingClock(const BeijingClock&) = delete;
  BeijingClock& operator=(const BeijingClock&) = delete;

  // Starts the clock unless one is already held, `controller` is none, or the controller's homepage
  // model has a connected draw timing port. The first text is shown before this returns.
  void startIfNeeded(ui::V3MainShellController* controller, Show show);
  // The same without a controller to ask (the caller has checked): starts unless one is held.
  void start(Show show);
  // Cancels and lets go of the clock; a later start begins a new one.
  void clear();
  // Whether a clock is held (running, or ended because its controller went).
  bool isHeld() const { return task_.valid(); }
  bool isRunning() const { return task_.valid() && task_.isRunning(); }

  // "HH:mm:ss" of the instant in `zone`, 24-hour, two digits a field (seconds truncated). Without a zone:
  // the machine's local time.
  static std::string format(kit::Instant instant, const std::optional<kit::TimeZone>& zone);
  // Asia/Shanghai from the system's zone files, or none when it cannot be read.
  static std::optional<kit::TimeZone> beijingZone();

 private:
  kit::Clock& clock_;
  asio::any_io_executor executor_;
  kit::Task task_;
  std::shared_ptr<bool> wanted_;  // the running clock's flag; false once cleared
};

}  // namespace orv::app
