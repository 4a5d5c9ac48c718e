// The header's pills, popovers and small controls in a real window: the hover wash that follows a real
// pointer, the seal popover saving through a fake timing port, beeping and failing, the outside click
// that closes a popover without reaching the widget beneath, the status popover, and the bell.

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/window.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "browser/V3BrowserChrome.h"
#include "history/V3DrawTiming.h"
#include "kit/LatestValueStream.h"
#include "kit/MainThread.h"
#include "ui/SettingsControls.h"
#include "ui/SheetHost.h"
#include "ui/V3ConnectedHistoryAsideView.h"
#include "ui/V3HeaderControls.h"
#include "ui/V3HeaderPopovers.h"
#include "ui/V3StrategyCenteredFieldCell.h"

namespace orv::ui {
namespace {

using testing::XTestPointer;

// What the fake timing port saw.
struct HeaderTimingLog {
  std::vector<int> saved;
  int toggles = 0;
  bool failSaves = false;
};

asio::awaitable<void> headerFakeSaveSeal(std::shared_ptr<HeaderTimingLog> log, int seconds) {
  co_await asio::post(kit::mainthread::executor(), asio::use_awaitable);
  if (log->failSaves) throw std::runtime_error("磁盘已满");
  log->saved.push_back(seconds);
}

asio::awaitable<void> headerFakeToggle(std::shared_ptr<HeaderTimingLog> log) {
  ++log->toggles;
  co_return;
}

asio::awaitable<std::optional<int>> headerFakeSeal(std::optional<int> value) { co_return value; }

// A current lead that arrives only when the test calls `resume`.
struct HeaderHeldLead {
  std::function<void()> resume;
};

asio::awaitable<std::optional<int>> headerHeldSeal(std::shared_ptr<HeaderHeldLead> held) {
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [held](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        held->resume = [shared] { std::move (*shared)(); };
      },
      asio::use_awaitable);
  co_return 30;
}

// A timing port whose seal and sound operations land in the log.
history::V3DrawTimingConnection headerFakeTiming(const std::shared_ptr<HeaderTimingLog>& log) {
  history::V3DrawTimingConnection port = history::V3DrawTimingConnection::disconnected();
  port.isConnected = true;
  port.saveSeal = [log](int seconds) { return headerFakeSaveSeal(log, seconds); };
  port.toggleSound = [log] { return headerFakeToggle(log); };
  return port;
}

// A window with the two pills and the bell in a row, and a large clickable area beneath them.
struct HeaderControlsWindow : testing::GtkReady {
  Gtk::Window window;
  Gtk::Box column{Gtk::Orientation::VERTICAL, 0};
  Gtk::Box row{Gtk::Orientation::HORIZONTAL, 24};
  Gtk::Box below{Gtk::Orientation::VERTICAL, 0};
  V3HeaderSealControl seal;
  V3HeaderPeriodControl period;
  V3HeaderSoundControl bell;
  std::shared_ptr<HeaderTimingLog> log = std::make_shared<HeaderTimingLog>();
  history::V3DrawTimingConnection timing = headerFakeTiming(log);
  int belowPresses = 0;
  int beeps = 0;
  std::function<void(Gtk::Widget&)> savedBeep;

  HeaderControlsWindow() {
    window.set_default_size(700, 420);
    row.set_margin(20);
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&seal, &period, &bell}) {
      w->set_valign(Gtk::Align::CENTER);
      row.append(*w);
    }
    column.append(row);
    below.set_vexpand(true);
    below.set_hexpand(true);
    auto press = Gtk::GestureClick::create();
    press->signal_pressed().connect([this](int, double, double) { ++belowPresses; });
    below.add_controller(press);
    column.append(below);
    window.set_child(column);
    SheetHost::of(window);

    seal.canSaveProvider = [] { return true; };
    seal.tipProvider = [] { return std::string("提前 5–8 秒"); };
    seal.secondsProvider = [] { return headerFakeSeal(30); };
    auto port = timing;
    seal.saveSeconds = [port](int seconds) { return port.saveSeal(seconds); };
    bell.onClick = [this] {
      asio::co_spawn(kit::mainthread::executor(), timing.toggleSound(), asio::detached);
    };

    savedBeep = V3HeaderDisplay::beepPort();
    V3HeaderDisplay::beepPort() = [this](Gtk::Widget&) { ++beeps; };

    window.present();
    EXPECT_TRUE(testing::runUntil([&] { return window.get_mapped() && seal.get_width() > 0; }));
    XTestPointer::placeApart(window);
    testing::settle();
  }

  ~HeaderControlsWindow() {
    V3HeaderDisplay::beepPort() = savedBeep;
    XTestPointer::park(window);
    window.close();
    testing::settle();
  }

  // Opens the seal popover with a click on the pill and waits for it.
  V3SealSettingOverlay* openSeal() {
    testing::click(seal);
    testing::runUntil([&] { return seal.overlayForValidation() != nullptr; });
    testing::settle();
    return seal.overlayForValidation();
  }
};

// A real pointer click on a point of a widget; retried while another test's window covers it.
bool headerRealClick(Gtk::Widget& widget, double x, double y) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (XTestPointer::click(widget, x, y)) return true;
    testing::runFor(std::chrono::milliseconds(50));
  }
  return false;
}

// The visible application-modal window titled `title`, or none.
Gtk::Window* headerModalTitled(const std::string& title) {
  for (auto* toplevel : Gtk::Window::list_toplevels()) {
    if (toplevel->get_visible() && toplevel->get_title().raw() == title) return toplevel;
  }
  return nullptr;
}

// Puts the real pointer over a point of the widget in its focused window until `hovering` holds, and
// takes the widget's picture while it still holds (other tests move the shared pointer and focus).
template <class Hovering>
std::optional<testing::Picture> headerHoverAndShoot(Gtk::Widget& widget, double x, double y, Hovering hovering) {
  auto* window = dynamic_cast<Gtk::Window*>(widget.get_root());
  for (int attempt = 0; attempt < 50 && window != nullptr; ++attempt) {
    XTestPointer::park(widget);
    testing::runFor(std::chrono::milliseconds(20));
    XTestPointer::focus(widget);
    if (!testing::runUntil([&] { return window->is_active(); }, std::chrono::seconds(2))) continue;
    if (!XTestPointer::moveTo(widget, x, y) || !testing::runUntil(hovering, std::chrono::seconds(2))) continue;
    auto picture = testing::screenshot(widget);
    if (hovering()) return picture;
  }
  return std::nullopt;
}

TEST(V3HeaderControlsGui, HoverOverAPillShowsTheWashOnlyInTheActiveWindow) {
  HeaderControlsWindow fixture;
  auto& pill = fixture.seal;
  ASSERT_TRUE(XTestPointer::available(pill));
  XTestPointer::Parking parking(pill);
  const double cornerX = 3;
  const double midY = pill.get_height() / 2.0;
  EXPECT_EQ(testing::screenshot(pill).channels(static_cast<int>(cornerX), static_cast<int>(midY)).alpha, 0);

  auto picture = headerHoverAndShoot(pill, pill.get_width() / 2.0, midY, [&] {
    return pill.isHovering() && pill.backgroundForValidation() == V3PeriodStyle::wash(0.06);
  });
  ASSERT_TRUE(picture);
  // The wash: (20, 24, 34) at 0.06 under the pill's content.
  auto washed = picture->channels(static_cast<int>(cornerX), static_cast<int>(midY));
  EXPECT_NEAR(washed.alpha, 15, 2);
  EXPECT_NEAR(washed.red, 20, 12);

  // The window ceasing to be active ends the hover.
  Gtk::Window other;
  other.set_default_size(50, 50);
  other.present();
  XTestPointer::focus(other);
  if (testing::runUntil([&] { return !fixture.window.is_active(); }, std::chrono::seconds(2))) {
    EXPECT_TRUE(testing::runUntil([&] { return !pill.isHovering(); }));
    EXPECT_EQ(pill.backgroundForValidation(), V3PeriodStyle::wash(0));
  }
  other.close();
}

TEST(V3HeaderControlsGui, SealPillSavesTheTypedLeadThroughTheTimingPort) {
  HeaderControlsWindow fixture;
  auto* overlay = fixture.openSeal();
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(fixture.seal.isOpen());
  EXPECT_TRUE(fixture.seal.chevronPointsUpForValidation());
  EXPECT_EQ(overlay->fieldForValidation().get_text(), "30");
  EXPECT_EQ(overlay->tipForValidation().get_text(), "提前 5–8 秒");
  // The card lies 9 below the pill, 221 wide.
  graphene_rect_t pill;
  ASSERT_TRUE(gtk_widget_compute_bounds(fixture.seal.gobj(), overlay->gobj(), &pill));
  const auto frame = overlay->cardFrameForValidation();
  EXPECT_EQ(frame.width, 221);
  EXPECT_DOUBLE_EQ(frame.y, pill.origin.y + pill.size.height + 9);
  EXPECT_GT(frame.height, 100);

  if (const char* dump = std::getenv("ORV_HEADER_DUMP")) testing::screenshot(*fixture.window.get_child(), std::string(dump) + "/seal.png");
  overlay->fieldForValidation().set_text(" 40 ");
  testing::click(overlay->saveButtonForValidation());
  ASSERT_TRUE(testing::runUntil([&] { return fixture.seal.overlayForValidation() == nullptr; }));
  EXPECT_EQ(fixture.log->saved, std::vector<int>{40});
  EXPECT_FALSE(fixture.seal.isOpen());
  EXPECT_EQ(fixture.beeps, 0);
}

TEST(V3HeaderControlsGui, SealPopoverBeepsAtARefusedLeadAndReportsAFailedSave) {
  HeaderControlsWindow fixture;
  auto* overlay = fixture.openSeal();
  ASSERT_NE(overlay, nullptr);
  for (const char* refused : {"1.5", "12秒", "", "210", "-1"}) {
    const int before = fixture.beeps;
    overlay->fieldForValidation().set_text(refused);
    testing::click(overlay->saveButtonForValidation());
    testing::settle();
    EXPECT_EQ(fixture.beeps, before + 1) << refused;
    EXPECT_EQ(fixture.seal.overlayForValidation(), overlay) << refused;
    EXPECT_TRUE(overlay->saveButtonForValidation().isEnabled());
  }
  EXPECT_TRUE(fixture.log->saved.empty());

  // A failing save: 保存 is disabled while it runs, enabled again after it, and "保存失败" tells why.
  fixture.log->failSaves = true;
  overlay->fieldForValidation().set_text("12");
  testing::click(overlay->saveButtonForValidation());
  EXPECT_FALSE(overlay->saveButtonForValidation().isEnabled());
  EXPECT_NEAR(overlay->saveButtonForValidation().get_opacity(), 0.45, 0.005);
  Gtk::Window* dialog = nullptr;
  ASSERT_TRUE(testing::runUntil([&] { return (dialog = headerModalTitled("保存失败")) != nullptr; }));
  EXPECT_TRUE(overlay->saveButtonForValidation().isEnabled());
  EXPECT_EQ(fixture.seal.overlayForValidation(), overlay);
  EXPECT_TRUE(fixture.log->saved.empty());
  dialog->close();
  EXPECT_TRUE(testing::runUntil([&] { return headerModalTitled("保存失败") == nullptr; }));

  // 取消 closes it and the pill.
  testing::click(overlay->cancelButtonForValidation());
  EXPECT_TRUE(testing::runUntil([&] { return fixture.seal.overlayForValidation() == nullptr; }));
  EXPECT_FALSE(fixture.seal.isOpen());
}

TEST(V3HeaderControlsGui, ReadOnlySealPopoverAndAPillOutsideAWindow) {
  HeaderControlsWindow fixture;
  fixture.seal.canSaveProvider = [] { return false; };
  fixture.seal.secondsProvider = nullptr;
  auto* overlay = fixture.openSeal();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->fieldForValidation().get_text(), "");
  EXPECT_EQ(overlay->fieldForValidation().get_placeholder_text(), "0–210");
  EXPECT_FALSE(overlay->fieldForValidation().get_editable());
  EXPECT_FALSE(overlay->saveButtonForValidation().isEnabled());
  testing::click(overlay->saveButtonForValidation());
  testing::settle();
  EXPECT_EQ(fixture.beeps, 0);  // a disabled 保存 does nothing
  EXPECT_EQ(fixture.seal.overlayForValidation(), overlay);
  overlay->dismiss();
  EXPECT_FALSE(fixture.seal.isOpen());

  V3HeaderSealControl loose;
  testing::click(loose);
  testing::settle();
  EXPECT_FALSE(loose.isOpen());
  EXPECT_EQ(loose.overlayForValidation(), nullptr);
  EXPECT_EQ(loose.text(), "距离封盘  --:--");
  loose.setCountdownText("01:01");
  EXPECT_EQ(loose.text(), "距离封盘  01:01");
}

TEST(V3HeaderControlsGui, ASealPillClosedWhileTheLeadIsReadShowsNothing) {
  HeaderControlsWindow fixture;
  auto held = std::make_shared<HeaderHeldLead>();
  fixture.seal.secondsProvider = [held] { return headerHeldSeal(held); };
  testing::click(fixture.seal);
  testing::settle();
  EXPECT_TRUE(fixture.seal.isOpen());  // open, waiting for the lead
  EXPECT_EQ(fixture.seal.overlayForValidation(), nullptr);
  testing::click(fixture.seal);  // the pill itself takes the second click: no cover yet
  EXPECT_FALSE(fixture.seal.isOpen());
  ASSERT_TRUE(held->resume);
  std::exchange(held->resume, nullptr)();
  testing::runFor(std::chrono::milliseconds(150));
  EXPECT_EQ(fixture.seal.overlayForValidation(), nullptr);
  EXPECT_FALSE(fixture.seal.isOpen());
  EXPECT_FALSE(fixture.seal.chevronPointsUpForValidation());

  // Opened again, it shows the popover once the lead is in.
  testing::click(fixture.seal);
  testing::settle();
  EXPECT_EQ(fixture.seal.overlayForValidation(), nullptr);
  ASSERT_TRUE(held->resume);
  std::exchange(held->resume, nullptr)();
  ASSERT_TRUE(testing::runUntil([&] { return fixture.seal.overlayForValidation() != nullptr; }));
  EXPECT_EQ(fixture.seal.overlayForValidation()->fieldForValidation().get_text(), "30");
  fixture.seal.overlayForValidation()->dismiss();
  EXPECT_FALSE(fixture.seal.isOpen());
}

TEST(V3HeaderControlsGui, PillBaseTogglesOnPressAndSetOpenStaysQuiet) {
  testing::initializeGtkOnce();
  V3HeaderPillControl pill;
  std::vector<bool> toggles;
  pill.onToggle = [&](bool open) { toggles.push_back(open); };
  EXPECT_EQ(pill.backgroundForValidation(), V3PeriodStyle::wash(0));
  testing::click(pill, 1, 1, false);  // the press alone
  EXPECT_EQ(toggles, std::vector<bool>{true});
  EXPECT_TRUE(pill.isOpen());
  EXPECT_TRUE(pill.chevronPointsUpForValidation());
  EXPECT_EQ(pill.backgroundForValidation(), V3PeriodStyle::wash(0.07));
  testing::click(pill, 1, 1, false);
  EXPECT_EQ(toggles, (std::vector<bool>{true, false}));
  pill.setOpen(true);
  pill.setOpen(false);
  EXPECT_EQ(toggles.size(), 2u);
  EXPECT_FALSE(pill.chevronPointsUpForValidation());
  EXPECT_EQ(pill.get_cursor() ? pill.get_cursor()->get_name() : "", "pointer");

  HeaderControlsWindow fixture;
  V3OverlayButton primary("保存", true);
  V3OverlayButton secondary("取消", false);
  primary.set_size_request(80, -1);
  primary.set_valign(Gtk::Align::CENTER);
  fixture.row.append(primary);
  ASSERT_TRUE(testing::runUntil([&] { return primary.get_width() == 80; }));
  EXPECT_EQ(primary.get_height(), 28);
  EXPECT_EQ(primary.backgroundForValidation(), Rgba::grey(0.08));
  EXPECT_EQ(secondary.backgroundForValidation(), (Rgba{1, 1, 1, 0.7}));
  int clicks = 0;
  primary.onClick = [&] { ++clicks; };
  testing::click(primary, 5, 5);
  EXPECT_EQ(clicks, 1);
  primary.setEnabled(false);
  EXPECT_NEAR(primary.get_opacity(), 0.45, 0.005);
  EXPECT_FALSE(primary.get_cursor());
  testing::click(primary, 5, 5);
  EXPECT_EQ(clicks, 1);
  primary.setEnabled(true);
  EXPECT_DOUBLE_EQ(primary.get_opacity(), 1.0);
  EXPECT_EQ(primary.get_cursor() ? primary.get_cursor()->get_name() : "", "pointer");
  fixture.row.remove(primary);
}

TEST(V3HeaderControlsGui, ManualDrawShortcutHoversWithItsTipAndDrawsItsIcon) {
  HeaderControlsWindow fixture;
  V3ManualDrawShortcut shortcut;
  shortcut.set_size_request(48, 40);
  shortcut.setIcon("manual-draw");
  int clicks = 0;
  shortcut.onClick = [&] { ++clicks; };
  fixture.row.append(shortcut);
  ASSERT_TRUE(testing::runUntil([&] { return shortcut.get_width() == 48; }));
  testing::settle();
  // The icon at 0.55 in the middle; nothing at the corners.
  auto idle = testing::screenshot(shortcut);
  EXPECT_EQ(idle.channels(1, 1).alpha, 0);
  int inked = 0;
  for (int y = 6; y < 34; ++y)
    for (int x = 10; x < 38; ++x) inked += idle.channels(x, y).alpha > 0 ? 1 : 0;
  EXPECT_GT(inked, 40);

  // Pressed: 0.85 until the release, which clicks.
  testing::click(shortcut, 24, 20, false);
  EXPECT_TRUE(shortcut.isHighlighted());
  EXPECT_DOUBLE_EQ(shortcut.iconOpacity(), 0.85);
  testing::click(shortcut, 24, 20);
  EXPECT_FALSE(shortcut.isHighlighted());
  EXPECT_DOUBLE_EQ(shortcut.iconOpacity(), 0.55);
  EXPECT_EQ(clicks, 1);

  // A real pointer over it: the round wash and the tip "手动开奖"; leaving the window hides both.
  XTestPointer::Parking parking(shortcut);
  bool tipShown = false;
  auto picture = headerHoverAndShoot(shortcut, 24, 20, [&] {
    if (!shortcut.isHovering()) return false;
    tipShown = browser::V3HoverTip::ownerForValidation() == &shortcut &&
               browser::V3HoverTip::visibleTextForValidation() == "手动开奖";
    return true;
  });
  ASSERT_TRUE(picture);
  EXPECT_TRUE(tipShown);
  EXPECT_NEAR(picture->channels(6, 20).alpha, 15, 2);  // inside the 40 circle
  fixture.row.remove(shortcut);
  EXPECT_FALSE(shortcut.isHovering());
  EXPECT_NE(browser::V3HoverTip::ownerForValidation(), &shortcut);
}

TEST(V3HeaderControlsGui, AnOutsideClickClosesThePopoverWithoutReachingTheWidgetBeneath) {
  HeaderControlsWindow fixture;
  auto* overlay = fixture.openSeal();
  ASSERT_NE(overlay, nullptr);
  const auto frame = overlay->cardFrameForValidation();
  // A click inside the card on no control leaves it open.
  ASSERT_TRUE(headerRealClick(*overlay, frame.x + 4, frame.y + 4));
  testing::settle();
  EXPECT_EQ(fixture.seal.overlayForValidation(), overlay);
  // A click on the area beneath, outside the card, closes the popover and stops there.
  const double outsideX = frame.x + frame.width + 40;
  ASSERT_TRUE(headerRealClick(fixture.below, outsideX, fixture.below.get_height() - 20.0));
  ASSERT_TRUE(testing::runUntil([&] { return fixture.seal.overlayForValidation() == nullptr; }));
  EXPECT_FALSE(fixture.seal.isOpen());
  EXPECT_EQ(fixture.belowPresses, 0);
  // The same click now reaches it.
  ASSERT_TRUE(headerRealClick(fixture.below, outsideX, fixture.below.get_height() - 20.0));
  EXPECT_TRUE(testing::runUntil([&] { return fixture.belowPresses == 1; }));
}

TEST(V3HeaderControlsGui, PeriodPillOpensTheStatusCard) {
  HeaderControlsWindow fixture;
  fixture.period.setPeriodText("3281233");
  EXPECT_EQ(fixture.period.text(), "第3281233期");
  fixture.period.statusProvider = [] { return std::pair<std::string, Rgba>{"", Rgba::bytes(43, 216, 107)}; };
  // A real click on the pill opens the static card (no connection provider).
  ASSERT_TRUE(headerRealClick(fixture.period, fixture.period.get_width() / 2.0, fixture.period.get_height() / 2.0));
  ASSERT_TRUE(testing::runUntil([&] { return fixture.period.overlayForValidation() != nullptr; }));
  auto* overlay = fixture.period.overlayForValidation();
  testing::settle();
  EXPECT_TRUE(fixture.period.isOpen());
  EXPECT_EQ(overlay->get_name(), "v3-history-status-dropdown");
  EXPECT_FALSE(overlay->sizesToContent());
  const auto frame = overlay->cardFrameForValidation();
  EXPECT_EQ(frame.width, 280);
  EXPECT_EQ(frame.height, 260);
  graphene_rect_t pill;
  ASSERT_TRUE(gtk_widget_compute_bounds(fixture.period.gobj(), overlay->gobj(), &pill));
  EXPECT_DOUBLE_EQ(frame.y, pill.origin.y + pill.size.height + 8);
  EXPECT_EQ(overlay->statusTextForValidation().get_text(), "未启动");
  if (const char* dump = std::getenv("ORV_HEADER_DUMP")) testing::screenshot(*fixture.window.get_child(), std::string(dump) + "/status.png");
  EXPECT_FALSE(overlay->startForValidation().isEnabled());
  EXPECT_FALSE(overlay->pauseForValidation().isEnabled());
  EXPECT_FALSE(overlay->stopForValidation().isEnabled());
  // A click on the pill now lands on the cover: it closes the popover and does not reopen it.
  ASSERT_TRUE(headerRealClick(fixture.period, fixture.period.get_width() / 2.0, fixture.period.get_height() / 2.0));
  ASSERT_TRUE(testing::runUntil([&] { return fixture.period.overlayForValidation() == nullptr; }));
  testing::settle();
  EXPECT_FALSE(fixture.period.isOpen());
  EXPECT_EQ(fixture.period.overlayForValidation(), nullptr);

  // With a draw-history connection the card hosts the collection column and takes its height.
  fixture.period.connectionProvider = [] { return history::V3HistoryRuntimeConnection::disconnected(); };
  testing::click(fixture.period);
  ASSERT_TRUE(testing::runUntil([&] { return fixture.period.overlayForValidation() != nullptr; }));
  testing::settle();
  overlay = fixture.period.overlayForValidation();
  EXPECT_TRUE(overlay->sizesToContent());
  EXPECT_EQ(overlay->cardFrameForValidation().width, 280);
  EXPECT_GT(overlay->cardFrameForValidation().height, 100);
  if (const char* dump = std::getenv("ORV_HEADER_DUMP")) testing::screenshot(*fixture.window.get_child(), std::string(dump) + "/column.png");
  overlay->dismiss();
  EXPECT_FALSE(fixture.period.isOpen());
}

asio::awaitable<void> headerFailingStart() {
  throw std::runtime_error("未选择代理节点");
  co_return;
}

TEST(V3HeaderControlsGui, StatusCardFollowsTheCollectionColumnAndGrowsWithIt) {
  HeaderControlsWindow fixture;
  auto values = std::make_shared<kit::LatestValueStream<history::V3HistoryRuntimeSnapshot>>();
  auto port = history::V3HistoryRuntimeConnection::disconnected();
  port.snapshots = [values] { return history::V3HistorySnapshotStream::over(values); };
  port.start = [] { return headerFailingStart(); };
  fixture.period.connectionProvider = [port] { return port; };
  testing::click(fixture.period);
  ASSERT_TRUE(testing::runUntil([&] { return fixture.period.overlayForValidation() != nullptr; }));
  auto* overlay = fixture.period.overlayForValidation();
  testing::settle();
  const double before = overlay->cardFrameForValidation().height;
  auto labels = [&] {
    std::vector<std::string> texts;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label != nullptr && label->get_visible())
        texts.push_back(label->get_text());
      for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) walk(*child);
    };
    walk(overlay->cardForValidation());
    return texts;
  };
  auto shows = [&](const std::string& text) {
    auto texts = labels();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  history::V3HistoryRuntimeSnapshot running;
  running.phase = history::V3HistoryRuntimePhase::Running{};
  history::V3HistoryRecord record;
  record.period = 3281233;
  running.latestRecord = record;
  values->publish(running);
  EXPECT_TRUE(testing::runUntil([&] { return shows("正在采集"); }));

  // A failed route switch shows the runtime's current snapshot again (here the unwired runtime's
  // error); the compact panel reports its size and the card follows it on the next layout pass.
  auto* panel = dynamic_cast<V3ConnectedHistoryAsideView*>(overlay->cardForValidation().get_first_child());
  ASSERT_NE(panel, nullptr);
  panel->modeForValidation().pick(0);
  EXPECT_TRUE(testing::runUntil([&] { return shows("采集异常：历史运行时未接线"); }));
  testing::settle();
  EXPECT_GE(overlay->cardFrameForValidation().height, before);
  overlay->dismiss();
  values->close();
}

TEST(V3HeaderControlsGui, BellCallsItsActionOnceAndShowsTheSoundState) {
  HeaderControlsWindow fixture;
  auto& bell = fixture.bell;
  EXPECT_EQ(bell.get_width(), 30);
  EXPECT_EQ(bell.get_height(), 23);
  EXPECT_EQ(bell.iconNameForValidation(), "orv-bell-symbolic");
  EXPECT_DOUBLE_EQ(bell.iconOpacityForValidation(), 1.0);
  EXPECT_EQ(bell.descriptionForValidation(), "开奖声音已开");
  ASSERT_TRUE(headerRealClick(bell, 15, 11));
  ASSERT_TRUE(testing::runUntil([&] { return fixture.log->toggles == 1; }));
  testing::settle();
  EXPECT_EQ(fixture.log->toggles, 1);
  EXPECT_TRUE(bell.isOn());  // the owner decides the state
  bell.setOn(false);
  EXPECT_EQ(bell.iconNameForValidation(), "orv-bell-slash-symbolic");
  EXPECT_DOUBLE_EQ(bell.iconOpacityForValidation(), 0.6);
  EXPECT_EQ(bell.descriptionForValidation(), "开奖声音已关");
  bell.setOn(true);
  EXPECT_EQ(bell.iconNameForValidation(), "orv-bell-symbolic");
}

}  // namespace
}  // namespace orv::ui
