#include "app/BeijingClock.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include "kit/MainThread.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3MainShellController.h"

namespace orv::app {

namespace {

asio::awaitable<void> tick(kit::Clock& clock, std::optional<kit::TimeZone> zone, BeijingClock::Show show,
                           std::shared_ptr<const bool> wanted) {
  for (;;) {
    co_await clock.sleepFor(std::chrono::seconds(1));  // a cancelled sleep ends the clock
    // A clear() whose cancellation crossed the end of this sleep shows nothing more.
    if (!*wanted) co_return;
    if (!show(BeijingClock::format(clock.now(), zone))) co_return;
  }
}

}  // namespace

BeijingClock::BeijingClock(kit::Clock& clock, asio::any_io_executor executor)
    : clock_(clock), executor_(std::move(executor)) {}

BeijingClock::BeijingClock(kit::Clock& clock) : BeijingClock(clock, kit::mainthread::executor()) {}

std::optional<kit::TimeZone> BeijingClock::beijingZone() {
  try {
    return kit::TimeZone::locate(kZone);
  } catch (const kit::TimeZoneError&) {
    return std::nullopt;
  }
}

std::string BeijingClock::format(kit::Instant instant, const std::optional<kit::TimeZone>& zone) {
  const auto seconds = static_cast<std::int64_t>(std::floor(instant.secondsSince1970));
  std::int64_t local = 0;
  if (zone) {
    local = zone->localTime(seconds);
  } else {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    localtime_r(&t, &parts);
    local = parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
  }
  std::int64_t ofDay = local % 86400;
  if (ofDay < 0) ofDay += 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(ofDay / 3600), static_cast<int>(ofDay / 60 % 60),
                static_cast<int>(ofDay % 60));
  return text;
}

void BeijingClock::startIfNeeded(ui::V3MainShellController* controller, Show show) {
  if (task_.valid() || controller == nullptr) return;
  const auto& model = controller->displayModel();
  if (model && model->publicDrawConnection().timing().isConnected) return;  // the feed drives the clock
  start(std::move(show));
}

void BeijingClock::start(Show show) {
  if (task_.valid() || !show) return;
  auto zone = beijingZone();
  if (!show(format(clock_.now(), zone))) {
    // Nothing to show it on: held as ended, like a clock whose controller went.
    task_ = kit::Task::start(executor_, []() -> asio::awaitable<void> { co_return; }(), "app.beijingClock");
    return;
  }
  wanted_ = std::make_shared<bool>(true);
  task_ = kit::Task::start(executor_, tick(clock_, std::move(zone), std::move(show), wanted_), "app.beijingClock");
}

void BeijingClock::clear() {
  if (wanted_) *wanted_ = false;
  wanted_.reset();
  task_ = kit::Task();
}

}  // namespace orv::app
