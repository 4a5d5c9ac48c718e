// The main window's chrome under a real display: the traffic lights at x 12, 32 and 52 whatever the
// window's size, the close button asking to quit, the settings icon button, full screen followed into
// the shell controller's geometry and the window back at 1512 × 982 after it, and the local Beijing
// clock in the header on a virtual clock, whatever the machine's time zone.

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChromeGuiSupport.h"
#include "app/BeijingClock.h"
#include "app/HoverIconButton.h"
#include "app/WindowChrome.h"
#include "executor/HomepageDisplayConnection.h"
#include "executor/HomepageStrategyConnection.h"
#include "kit/VirtualClock.h"
#include "support/ZoneFiles.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3HomepageDisplayShell.h"
#include "ui/V3HomepagePublicHeaderView.h"
#include "ui/SheetHost.h"
#include "ui/V3MainShellController.h"

namespace orv::app {
namespace {

using namespace std::chrono_literals;
using chrometest::waitFor;

struct ChromeGui : ::testing::Test {
  ChromeGui() { ui::testing::initializeGtkOnce(); }
};

// The frames of the shown buttons of the chrome's window controls, in the window's coordinates.
std::vector<graphene_rect_t> trafficLightFrames(WindowChrome& chrome, Gtk::Window& window) {
  std::vector<graphene_rect_t> frames;
  for (auto* child = chrome.windowControls().get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (!child->get_visible()) continue;
    graphene_rect_t bounds;
    if (gtk_widget_compute_bounds(child->gobj(), GTK_WIDGET(window.gobj()), &bounds)) frames.push_back(bounds);
  }
  return frames;
}

TEST_F(ChromeGui, TrafficLightsKeepTheirPlacesAndCloseAsksToQuit) {
  Gtk::Window window;
  Gtk::Label content("调度机");
  content.set_size_request(600, 400);
  auto& chrome = WindowChrome::install(window, content);
  EXPECT_FALSE(window.get_decorated());
  int quitRequests = 0;
  closeRequestsQuit(window, [&] { ++quitRequests; });
  window.set_default_size(2000, 900);
  window.present();
  ASSERT_TRUE(waitFor([&] { return window.get_mapped() && trafficLightFrames(chrome, window).size() == 3; }));
  chrometest::settleFor(100ms);
  auto frames = trafficLightFrames(chrome, window);
  ASSERT_EQ(frames.size(), 3u);
  const float y = frames[0].origin.y;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(frames[i].origin.x, 12 + 20 * static_cast<float>(i)) << i;
    EXPECT_FLOAT_EQ(frames[i].size.width, 12) << i;
    EXPECT_FLOAT_EQ(frames[i].size.height, 12) << i;
    EXPECT_FLOAT_EQ(frames[i].origin.y, y) << i;
  }
  EXPECT_EQ(chrome.buttonOrigins(), (std::vector<double>{12, 32, 52}));
  // The red close button is drawn where it stands.
  auto picture = ui::testing::screenshot(window, (std::filesystem::temp_directory_path() / "orv-app-traffic-lights.png").string());
  auto red = picture.channels(18, static_cast<int>(y) + 6);
  EXPECT_GT(red.red, 200);
  EXPECT_LT(red.green, 130);

  // Resized: the same places.
  window.set_default_size(1600, 1000);
  chrometest::settleFor(150ms);
  EXPECT_EQ(chrome.buttonOrigins(), (std::vector<double>{12, 32, 52}));

  // The close request, and the close button itself, ask to quit and leave the window open.
  window.close();
  chrometest::settleFor(60ms);
  EXPECT_EQ(quitRequests, 1);
  EXPECT_TRUE(window.get_visible());
  auto* close = chrome.windowControls().get_first_child();
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(close->has_css_class("close"));
  close->activate();
  EXPECT_TRUE(waitFor([&] { return quitRequests == 2; }, 5s));
  EXPECT_TRUE(window.get_visible());

  // A window that cannot be resized has no maximise button; the other two keep their places.
  Gtk::Window login;
  Gtk::Label loginContent("登录 调度机");
  loginContent.set_size_request(900, 560);
  auto& loginChrome = WindowChrome::install(login, loginContent);
  login.set_resizable(false);
  login.present();
  ASSERT_TRUE(waitFor([&] { return login.get_mapped() && !loginChrome.buttonOrigins().empty(); }));
  chrometest::settleFor(60ms);
  EXPECT_EQ(loginChrome.buttonOrigins(), (std::vector<double>{12, 32}));
  login.destroy();

  // A window that already has a sheet host keeps it; the chrome goes under its sheets.
  Gtk::Window sheeted;
  Gtk::Label sheetedContent("内容");
  auto& host = ui::SheetHost::of(sheeted);
  auto& sheetedChrome = WindowChrome::install(sheeted, sheetedContent);
  EXPECT_EQ(host.content(), &sheetedChrome);
  EXPECT_EQ(sheeted.get_child(), &host.overlay());
  sheeted.destroy();
  window.destroy();
}

TEST_F(ChromeGui, HoverIconButtonFillsUnderThePointerAndWhenPressedAndClicksOnce) {
  Gtk::Window window;
  Gtk::Box box;
  int clicks = 0;
  HoverIconButton button("slider.horizontal.3", "调度设置", [&] { ++clicks; });
  button.set_size_request(40, 30);
  button.set_halign(Gtk::Align::START);
  button.set_valign(Gtk::Align::START);
  box.append(button);
  window.set_child(box);
  window.set_default_size(200, 80);
  window.present();
  ASSERT_TRUE(waitFor([&] { return button.get_mapped() && button.get_width() == 40; }));
  EXPECT_EQ(button.get_name(), "executor-distribution-settings-icon");
  EXPECT_EQ(button.get_tooltip_text(), "调度设置");
  EXPECT_EQ(button.iconNameForValidation(), "orv-slider-horizontal-3-symbolic");
  EXPECT_TRUE(button.get_cursor() != nullptr);
  // Unknown symbols show no icon.
  HoverIconButton bare("no.such.symbol", "x", nullptr);
  EXPECT_EQ(bare.iconNameForValidation(), "");

  // Idle: nothing drawn at the corner.
  EXPECT_EQ(ui::testing::screenshot(button).channels(2, 2).alpha, 0);

  // Pressed: black at 0.16; released inside: one click.
  ui::testing::click(button, 20, 15, false);
  EXPECT_TRUE(button.highlighted());
  auto pressed = ui::testing::screenshot(button).channels(2, 2);
  EXPECT_NEAR(pressed.alpha, 41, 2);
  EXPECT_LE(pressed.red, 2);
  EXPECT_EQ(clicks, 0);
  for (auto* gesture : ui::testing::controllersOf(button, GTK_TYPE_GESTURE_CLICK)) {
    g_signal_emit_by_name(gesture, "released", 1, 20.0, 15.0);
  }
  EXPECT_FALSE(button.highlighted());
  EXPECT_EQ(clicks, 1);
  // Released outside: no click.
  ui::testing::click(button, 20, 15, false);
  for (auto* gesture : ui::testing::controllersOf(button, GTK_TYPE_GESTURE_CLICK)) {
    g_signal_emit_by_name(gesture, "released", 1, 80.0, 15.0);
  }
  EXPECT_EQ(clicks, 1);
  button.activateSettings();
  EXPECT_EQ(clicks, 2);

  // Hovered in the active window: white at 0.08. Other display tests share the X server and may take
  // the focus meanwhile (which ends the hover): the picture counts only if the hover held through it.
  std::optional<ui::testing::Picture> hoveredPicture;
  for (int attempt = 0; attempt < 30 && !hoveredPicture; ++attempt) {
    chrometest::focusWindow(window);
    if (!waitFor([&] { return window.is_active(); }, 2s)) continue;
    ui::testing::hover(button, true);
    if (!button.hovered()) continue;
    auto picture = ui::testing::screenshot(button);
    if (button.hovered()) hoveredPicture = picture;
    ui::testing::hover(button, false);
    EXPECT_FALSE(button.hovered());
  }
  if (hoveredPicture) {
    auto hovered = hoveredPicture->channels(2, 2);
    EXPECT_NEAR(hovered.alpha, 20, 2);
    EXPECT_GE(hovered.red, 250);
  } else {
    GTEST_LOG_(INFO) << "the window never stayed active; hover not checked";
  }

  // With the keyboard focus: a white ring inset by 3 (its left edge covers column 3), nothing outside.
  std::optional<ui::testing::Picture> focusedPicture;
  for (int attempt = 0; attempt < 30 && !focusedPicture; ++attempt) {
    chrometest::focusWindow(window);
    if (!waitFor([&] { return window.is_active(); }, 2s)) continue;
    button.grab_focus();
    if (!waitFor([&] { return button.has_focus(); }, 1s)) continue;
    auto picture = ui::testing::screenshot(button);
    if (button.has_focus() && !button.hovered()) focusedPicture = picture;
  }
  if (focusedPicture) {
    auto ring = focusedPicture->channels(3, 15);
    EXPECT_NEAR(ring.alpha, 204, 3);
    EXPECT_GE(ring.red, 250);
    EXPECT_EQ(focusedPicture->channels(1, 15).alpha, 0);
  } else {
    GTEST_LOG_(INFO) << "the button never kept the focus; focus ring not checked";
  }
  window.unset_child();
  window.destroy();
}

// A main window's controller over no runtime.
struct ChromeControllerWindow {
  Gtk::Label body{"调度"};
  Gtk::Label toolbar{"工具栏"};
  ui::V3MainShellController controller{executor::HomepageDisplayConnection::disconnected(),
                                        executor::HomepageStrategyConnection::disconnected(),
                                        "alice",
                                        [](const executor::HomepageUICommand&) { return false; },
                                        true,
                                        nullptr,
                                        nullptr,
                                        false,
                                        &body,
                                        &toolbar,
                                        {ui::V3SettingsSection::odds, ui::V3SettingsSection::history,
                                         ui::V3SettingsSection::time}};
  Gtk::Window window;

  ChromeControllerWindow() {
    window.set_child(controller.view());
    window.set_default_size(1512, 982);
  }
  ~ChromeControllerWindow() {
    window.unset_child();
    window.destroy();
  }
  std::string clockText() { return controller.shell().center().clockTextForValidation(); }
};

// Asia/Shanghai and a New York without daylight saving, from zone files made here.
constexpr std::string_view kBeijingClockZones = "Zone Asia/Shanghai 8:00 - CST\nZone America/New_York -5:00 - EST\n";

TEST_F(ChromeGui, BeijingClockTicksOverMidnightWhateverTheMachinesZone) {
  test::ZoneFolder zones(kBeijingClockZones, test::ZoneFolder::Build::fat);
  test::ScopedTzdir tzdir(zones.path());
  const char* previousTz = std::getenv("TZ");
  const std::string savedTz = previousTz != nullptr ? previousTz : "";
  setenv("TZ", "America/New_York", 1);
  tzset();

  const auto at = *kit::Instant::parseIso8601("2025-01-01T15:59:59.400Z");  // 23:59:59 in Beijing
  EXPECT_EQ(BeijingClock::format(at, BeijingClock::beijingZone()), "23:59:59");
  EXPECT_EQ(BeijingClock::format(at.plus(0.6), BeijingClock::beijingZone()), "00:00:00");
  EXPECT_EQ(BeijingClock::format(at, std::nullopt), "10:59:59");  // no zone: the machine's time

  {
    kit::VirtualClock clock(at);
    ChromeControllerWindow main;
    main.window.present();
    ASSERT_TRUE(waitFor([&] { return main.window.get_mapped(); }));
    BeijingClock beijing(clock);
    int shown = 0;
    bool controllerAlive = true;
    auto show = [&](const std::string& text) {
      if (!controllerAlive) return false;
      ++shown;
      main.controller.applyBeijingClockText(text);
      return true;
    };
    beijing.startIfNeeded(&main.controller, show);
    EXPECT_TRUE(beijing.isRunning());
    EXPECT_EQ(main.clockText(), "23:59:59");  // at once
    EXPECT_EQ(main.controller.shell().center().header().displayedClock(), (std::vector<std::string>{"23", "59", "59"}));
    beijing.startIfNeeded(&main.controller, show);  // one clock only
    EXPECT_EQ(shown, 1);

    ASSERT_TRUE(waitFor([&] { return clock.sleeperCount() == 1; }, 10s));  // the clock's task has begun its wait
    clock.advance(999ms);
    chrometest::settleFor(60ms);
    EXPECT_EQ(main.clockText(), "23:59:59");
    clock.advance(1ms);  // one second after the first text, not on the second boundary
    ASSERT_TRUE(waitFor([&] { return main.clockText() == "00:00:00"; }, 10s)) << main.clockText();
    EXPECT_EQ(main.controller.shell().center().header().displayedClock(), (std::vector<std::string>{"00", "00", "00"}));
    ASSERT_EQ(clock.sleeperCount(), 1u);
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return main.clockText() == "00:00:01"; }, 10s)) << main.clockText();

    // The controller gone: the clock ends but stays held until cleared.
    controllerAlive = false;
    ASSERT_EQ(clock.sleeperCount(), 1u);
    clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return !beijing.isRunning(); }, 10s));
    EXPECT_TRUE(beijing.isHeld());
    controllerAlive = true;
    beijing.startIfNeeded(&main.controller, show);
    EXPECT_FALSE(beijing.isRunning());
    beijing.clear();
    EXPECT_FALSE(beijing.isHeld());
    beijing.startIfNeeded(&main.controller, show);
    EXPECT_TRUE(beijing.isRunning());
    ASSERT_TRUE(waitFor([&] { return clock.sleeperCount() == 1; }, 10s));
    const int before = shown;
    beijing.clear();  // cancelled: no more ticks
    clock.advance(3s);
    chrometest::settleFor(100ms);
    EXPECT_EQ(shown, before);

    // With the draw timing port connected no local clock starts: the feed drives the header's clock.
    history::V3DrawTimingConnection timing;
    timing.isConnected = true;
    main.controller.displayModel()->bindPublicDraw(
        ui::V3PublicDrawConnection(timing, [] { return ui::V3PublicDrawConnection::disconnected().snapshots(); }));
    beijing.startIfNeeded(&main.controller, show);
    EXPECT_FALSE(beijing.isHeld());
    EXPECT_EQ(shown, before);
    // And none without a controller.
    beijing.startIfNeeded(nullptr, show);
    EXPECT_FALSE(beijing.isHeld());
    ui::testing::screenshot(main.window, (std::filesystem::temp_directory_path() / "orv-app-beijing-clock.png").string());
  }

  if (previousTz != nullptr) setenv("TZ", savedTz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(ChromeGui, FullScreenIsFollowedAndLeftAtTheDesignSize) {
  ChromeControllerWindow main;
  ui::V3MainShellController* controller = &main.controller;
  FullScreenFollower follower(main.window, [&] { return controller; });
  main.window.present();
  ASSERT_TRUE(waitFor([&] { return main.window.get_mapped(); }));
  EXPECT_FALSE(follower.wasFullScreen());
  EXPECT_FALSE(main.controller.geometry().fullScreenHeightActive);

  main.window.fullscreen();
  const bool honoured = waitFor([&] { return main.window.is_fullscreen(); }, 2s);
  if (!honoured) follower.fullscreenChanged(true);  // no window manager to grant it: as it would report
  EXPECT_TRUE(follower.wasFullScreen());
  EXPECT_TRUE(main.controller.geometry().fullScreenHeightActive);
  EXPECT_FALSE(main.controller.geometry().normalMinimumHeightActive);
  follower.contentHeightChanged(1100);
  EXPECT_EQ(main.controller.geometry().fullScreenHeight, 1100);
  follower.fullscreenChanged(true);  // a repeated report changes nothing
  EXPECT_EQ(main.controller.geometry().fullScreenHeight, 1100);

  main.window.set_default_size(1700, 1100);
  if (honoured) {
    main.window.unfullscreen();
    ASSERT_TRUE(waitFor([&] { return !main.window.is_fullscreen(); }, 10s));
    chrometest::settleFor(60ms);
  } else {
    follower.fullscreenChanged(false);
  }
  EXPECT_FALSE(follower.wasFullScreen());
  EXPECT_FALSE(main.controller.geometry().fullScreenHeightActive);
  EXPECT_TRUE(main.controller.geometry().normalMinimumHeightActive);
  int width = 0, height = 0;
  main.window.get_default_size(width, height);
  EXPECT_EQ(width, 1512);
  EXPECT_EQ(height, 982);
  // Outside full screen a resize changes nothing of the geometry.
  follower.contentHeightChanged(1200);
  EXPECT_FALSE(main.controller.geometry().fullScreenHeightActive);

  // Without a controller (the session's teardown) the flag still follows.
  controller = nullptr;
  follower.fullscreenChanged(true);
  EXPECT_TRUE(follower.wasFullScreen());
  follower.fullscreenChanged(false);
  EXPECT_FALSE(follower.wasFullScreen());
}

}  // namespace
}  // namespace orv::app
