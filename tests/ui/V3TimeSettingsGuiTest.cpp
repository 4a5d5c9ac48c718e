// The time settings section on scripted timing and prevent-sleep ports, in a real window.

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "UiGuiSupport.h"
#include "executor/V3EditableSettings.h"
#include "history/V3DrawTiming.h"
#include "support/FakePortScript.h"
#include "ui/SettingsViews.h"
#include "ui/V3TimeSettingsView.h"

namespace orv::ui {
namespace {

using test::FakePortCall;
using test::FakePortScript;

struct TimeFakePorts {
  FakePortScript script;
  history::V3DrawTimingSnapshot timing;
  executor::V3SleepSettingsSnapshot sleep;
};

asio::awaitable<history::V3DrawTimingSnapshot> timeFakeSnapshot(std::shared_ptr<TimeFakePorts> ports) {
  co_await ports->script.enter({"snapshot", std::nullopt, {}, {}});
  co_return ports->timing;
}
asio::awaitable<void> timeFakeCalibrate(std::shared_ptr<TimeFakePorts> ports, std::string period) {
  co_await ports->script.enter({"calibratePeriod", std::nullopt, {period}, {}});
}
asio::awaitable<void> timeFakeSaveWindow(std::shared_ptr<TimeFakePorts> ports, int index, std::vector<std::string> times) {
  times.insert(times.begin(), std::to_string(index));
  co_await ports->script.enter({"saveWindow", std::nullopt, times, {}});
}
asio::awaitable<void> timeFakeSaveSeal(std::shared_ptr<TimeFakePorts> ports, int seconds) {
  co_await ports->script.enter({"saveSeal", std::nullopt, {std::to_string(seconds)}, {}});
}
asio::awaitable<executor::V3SleepSettingsSnapshot> timeFakeSleepSnapshot(std::shared_ptr<TimeFakePorts> ports) {
  co_await ports->script.enter({"sleepSnapshot", std::nullopt, {}, {}});
  co_return ports->sleep;
}
asio::awaitable<void> timeFakeSetSleep(std::shared_ptr<TimeFakePorts> ports, bool enabled) {
  co_await ports->script.enter({"setEnabled", std::nullopt, {}, {enabled}});
  ports->sleep.isEnabled = enabled;
  ports->sleep.isActive = enabled;
}

struct TimeSettingsWindow : testing::GtkReady {
  std::shared_ptr<TimeFakePorts> ports = std::make_shared<TimeFakePorts>();
  Gtk::Window window;
  V3TimeSettingsView* view = nullptr;

  explicit TimeSettingsWindow(bool sealLocked = false) {
    ports->timing.anchorPeriod = "3402117";
    ports->timing.calibrationMessage = "已按历史库最新一期自动校准，开奖时钟运行中";
    ports->timing.marketPhase = "正常";
    ports->timing.dailyTimes = {"18:56:30", "19:28:30", "19:29:30", "18:50:00", "19:20:00", "19:31:00"};
    ports->timing.sealSeconds = 40;
    window.set_default_size(900, 900);
    window.set_child(*make(sealLocked));
    window.present();
    EXPECT_TRUE(testing::runUntil([&] { return window.get_mapped() && view->isTimingReadyForValidation(); }));
    EXPECT_TRUE(testing::runUntil([&] { return view->preventSleepForValidation().isEnabled(); }));
  }

  V3TimeSettingsView* make(bool sealLocked) {
    history::V3DrawTimingConnection timing = history::V3DrawTimingConnection::disconnected();
    timing.isConnected = true;
    auto p = ports;
    timing.snapshot = [p](kit::Instant) { return timeFakeSnapshot(p); };
    timing.calibratePeriod = [p](std::string period) { return timeFakeCalibrate(p, std::move(period)); };
    timing.saveWindow = [p](int index, std::vector<std::string> times) { return timeFakeSaveWindow(p, index, std::move(times)); };
    timing.saveSeal = [p](int seconds) { return timeFakeSaveSeal(p, seconds); };
    executor::V3SleepSettingsConnection sleep;
    sleep.snapshot = [p] { return timeFakeSleepSnapshot(p); };
    sleep.setEnabled = [p](bool enabled) { return timeFakeSetSleep(p, enabled); };
    view = Gtk::make_managed<V3TimeSettingsView>(timing, sleep, sealLocked, "由于需经分销机请把时间提前 5–8 秒！");
    return view;
  }

  std::string status() { return view->anchorStatusForValidation().get_text(); }
  bool saveEnded() { return view->saveSoftwareForValidation().isEnabled(); }
};

TEST(V3TimeSettingsGui, ALoadShowsTheRuntimeWindowSealAndSleepState) {
  TimeSettingsWindow fixture;
  auto& view = *fixture.view;
  EXPECT_EQ(view.anchorPeriodForValidation().text(), "3402117");
  EXPECT_EQ(fixture.status(), "已按历史库最新一期自动校准，开奖时钟运行中 · 正常");
  EXPECT_EQ(view.softwareInputForValidation(0).text(), "18:50:00");
  EXPECT_EQ(view.softwareInputForValidation(1).text(), "19:20:00");
  EXPECT_EQ(view.softwareInputForValidation(2).text(), "19:31:00");
  EXPECT_EQ(view.sealInputForValidation().text(), "40");
  EXPECT_TRUE(view.saveAnchorForValidation().isEnabled());
  EXPECT_FALSE(view.preventSleepForValidation().isOn());
  EXPECT_EQ(view.runtimeStatusForValidation().get_text(), "防休眠未启用");
  // The stop and seal card alone: the scroll area's overlay indicator, which fades in and out on its
  // own timer, stays out of the picture.
  fixture.window.unset_focus();  // no text cursor in the picture
  Gtk::Widget* card = &view.softwareInputForValidation(0);
  while (card != nullptr && dynamic_cast<V3SettingsCard*>(card) == nullptr) card = card->get_parent();
  ASSERT_NE(card, nullptr);
  testing::settle();
  testing::expectMatchesGolden(*card, "time-settings-stop-and-seal");
}

TEST(V3TimeSettingsGui, TheSealLeadIsSavedOnlyFromZeroThrough209) {
  TimeSettingsWindow fixture;
  auto& view = *fixture.view;
  struct Case {
    const char* typed;
    const char* saved;  // none: refused
  };
  const Case cases[] = {{"0", "0"}, {"209", "209"}, {" 45 ", "45"}, {"210", nullptr}, {"-1", nullptr},
                        {"1.5", nullptr}, {"abc", nullptr}, {"", nullptr}};
  for (const auto& c : cases) {
    const auto windowsBefore = fixture.ports->script.count("saveWindow");
    const auto sealsBefore = fixture.ports->script.count("saveSeal");
    view.sealInputForValidation().setText(c.typed);
    view.saveSoftwareForValidation().performClick();
    if (c.saved == nullptr) {
      EXPECT_EQ(fixture.status(), "封盘提前时间必须是 0–209 的整数秒。") << c.typed;
      testing::settle();
      EXPECT_EQ(fixture.ports->script.count("saveWindow"), windowsBefore) << c.typed;
      EXPECT_EQ(fixture.ports->script.count("saveSeal"), sealsBefore) << c.typed;
      EXPECT_TRUE(view.saveSoftwareForValidation().isEnabled()) << c.typed;
      continue;
    }
    ASSERT_TRUE(testing::runUntil([&] { return fixture.status() == "时间设置已保存。"; })) << c.typed;
    EXPECT_TRUE(fixture.saveEnded());
    const auto windows = fixture.ports->script.callsOf("saveWindow");
    ASSERT_EQ(windows.size(), windowsBefore + 1);
    EXPECT_EQ(windows.back().texts, (std::vector<std::string>{"1", "18:50:00", "19:20:00", "19:31:00"}));
    const auto seals = fixture.ports->script.callsOf("saveSeal");
    ASSERT_EQ(seals.size(), sealsBefore + 1) << c.typed;
    EXPECT_EQ(seals.back().texts.front(), c.saved);
    fixture.view->anchorStatusForValidation().set_text("");
  }
}

TEST(V3TimeSettingsGui, TypedTimesAndLeadAreSavedAsTyped) {
  TimeSettingsWindow fixture;
  auto& view = *fixture.view;
  // Through the fields' own editors, as typing changes them.
  view.sealInputForValidation().editorForValidation().set_text(" 45 ");
  auto& resume = view.softwareInputForValidation(2);
  resume.editorForValidation().set_text("19:32:05");
  view.saveSoftwareForValidation().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return fixture.status() == "时间设置已保存。"; }));
  const auto windows = fixture.ports->script.callsOf("saveWindow");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows.front().texts, (std::vector<std::string>{"1", "18:50:00", "19:20:00", "19:32:05"}));
  ASSERT_EQ(fixture.ports->script.count("saveSeal"), 1u);
  EXPECT_EQ(fixture.ports->script.callsOf("saveSeal").front().texts.front(), "45");
  // No load follows a save: the typed values stay.
  EXPECT_EQ(resume.text(), "19:32:05");
  EXPECT_EQ(view.sealInputForValidation().text(), " 45 ");
}

TEST(V3TimeSettingsGui, ASaveHoldsTheButtonsAndAFailedWindowSavesNoSeal) {
  TimeSettingsWindow fixture;
  auto& view = *fixture.view;
  auto& script = fixture.ports->script;

  // While a save runs, both buttons are off and a second press sends nothing.
  script.hold("saveWindow");
  view.softwareInputForValidation(0).setText("");
  view.saveSoftwareForValidation().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return script.waiting("saveWindow") == 1; }));
  EXPECT_FALSE(view.saveSoftwareForValidation().isEnabled());
  EXPECT_FALSE(view.saveAnchorForValidation().isEnabled());
  view.saveAnchorAction();
  view.saveSoftwareAction();
  testing::settle();
  EXPECT_EQ(script.count("saveWindow"), 1u);
  EXPECT_EQ(script.count("calibratePeriod"), 0u);
  // A cleared stop time goes as an empty text.
  EXPECT_EQ(script.callsOf("saveWindow").front().texts, (std::vector<std::string>{"1", "", "19:20:00", "19:31:00"}));

  script.failWith("saveWindow", history::V3DrawTimingException(history::V3DrawTimingError::invalidWindowOrder));
  script.release("saveWindow");
  ASSERT_TRUE(testing::runUntil([&] { return fixture.saveEnded(); }));
  EXPECT_EQ(fixture.status(), "软件停盘须早于预热，预热须早于恢复。");
  EXPECT_EQ(script.count("saveSeal"), 0u);
  EXPECT_TRUE(view.saveAnchorForValidation().isEnabled());
  EXPECT_EQ(view.softwareInputForValidation(0).text(), "");
}

TEST(V3TimeSettingsGui, CalibrationSendsTheTrimmedPeriod) {
  TimeSettingsWindow fixture;
  auto& view = *fixture.view;
  auto& script = fixture.ports->script;
  view.anchorPeriodForValidation().setText(" 12345\n");
  view.saveAnchorForValidation().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return fixture.status() == "时间设置已保存。"; }));
  ASSERT_EQ(script.count("calibratePeriod"), 1u);
  EXPECT_EQ(script.callsOf("calibratePeriod").front().texts.front(), "12345");

  script.failWith("calibratePeriod", history::V3DrawTimingException(history::V3DrawTimingError::invalidPeriod));
  view.anchorPeriodForValidation().setText("");
  view.saveAnchorForValidation().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return fixture.status() == "请输入有效的已开奖期号。"; }));
  EXPECT_EQ(script.callsOf("calibratePeriod").back().texts.front(), "");
}

TEST(V3TimeSettingsGui, ALockedSealIsCheckedButNotSaved) {
  TimeSettingsWindow fixture(true);
  auto& view = *fixture.view;
  EXPECT_FALSE(view.sealInputForValidation().isEnabled());
  view.saveSoftwareForValidation().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return fixture.status() == "时间设置已保存。"; }));
  EXPECT_EQ(fixture.ports->script.count("saveWindow"), 1u);
  EXPECT_EQ(fixture.ports->script.count("saveSeal"), 0u);
}

TEST(V3TimeSettingsGui, TheSleepSwitchSavesAndIsRestoredOnFailure) {
  TimeSettingsWindow fixture;
  auto& view = *fixture.view;
  auto& script = fixture.ports->script;
  auto& sleepSwitch = view.preventSleepForValidation();

  sleepSwitch.performClick();
  ASSERT_TRUE(testing::runUntil([&] { return view.runtimeStatusForValidation().get_text() == "防休眠已启用"; }));
  EXPECT_TRUE(sleepSwitch.isOn());
  EXPECT_TRUE(sleepSwitch.isEnabled());
  ASSERT_EQ(script.count("setEnabled"), 1u);
  EXPECT_EQ(script.callsOf("setEnabled").front().flags, std::vector<bool>{true});

  script.failWith("setEnabled", std::runtime_error("无法关闭防休眠"));
  sleepSwitch.performClick();
  ASSERT_TRUE(testing::runUntil([&] { return view.runtimeStatusForValidation().get_text() == "无法关闭防休眠"; }));
  EXPECT_TRUE(sleepSwitch.isOn());
  EXPECT_TRUE(sleepSwitch.isEnabled());

  script.succeed("setEnabled");
  sleepSwitch.performClick();
  ASSERT_TRUE(testing::runUntil([&] { return view.runtimeStatusForValidation().get_text() == "防休眠已关闭"; }));
  EXPECT_FALSE(sleepSwitch.isOn());
}

TEST(V3TimeSettingsGui, ReenteringAWindowCancelsTheRunningLoad) {
  TimeSettingsWindow fixture;
  auto& script = fixture.ports->script;
  Glib::RefPtr<V3TimeSettingsView> keep(fixture.view);
  fixture.view->reference();

  // Out of the window nothing starts.
  const auto before = script.count("snapshot");
  fixture.window.unset_child();
  testing::settle();
  EXPECT_EQ(script.count("snapshot"), before);

  // Back in, a load starts; a second entry cancels it, and only the second applies.
  script.hold("snapshot");
  fixture.window.set_child(*fixture.view);
  ASSERT_TRUE(testing::runUntil([&] { return script.waiting("snapshot") == 1; }));
  fixture.window.unset_child();
  fixture.ports->timing.sealSeconds.reset();
  fixture.ports->timing.anchorPeriod.reset();
  fixture.window.set_child(*fixture.view);
  ASSERT_TRUE(testing::runUntil([&] { return script.count("snapshot") == before + 2; }));
  const auto sleepReads = script.count("sleepSnapshot");
  script.release("snapshot");
  ASSERT_TRUE(testing::runUntil([&] { return fixture.view->sealInputForValidation().text() == "36"; }));
  EXPECT_EQ(fixture.view->anchorPeriodForValidation().text(), "");
  ASSERT_TRUE(testing::runUntil([&] { return script.waiting("snapshot") == 0; }));
  testing::settle();
  // The cancelled load went no further than its timing snapshot: one sleep read, the second load's.
  EXPECT_EQ(script.count("sleepSnapshot"), sleepReads + 1);
}

TEST(V3TimeSettingsGui, AnUnconnectedTimingPortNeverMakesTheSectionReady) {
  testing::GtkReady ready;
  Gtk::Window window;
  auto* view = Gtk::make_managed<V3TimeSettingsView>(history::V3DrawTimingConnection::disconnected(),
                                                     executor::V3SleepSettingsConnection::disconnected(), false, "");
  window.set_child(*view);
  window.present();
  ASSERT_TRUE(testing::runUntil(
      [&] { return view->anchorStatusForValidation().get_text() == "当前用户的时间设置不可用，请重新登录。"; }));
  EXPECT_FALSE(view->isTimingReadyForValidation());
  EXPECT_FALSE(view->saveSoftwareForValidation().isEnabled());
  view->saveSoftwareAction();
  EXPECT_FALSE(view->preventSleepForValidation().isEnabled());
}

TEST(V3TimeSettingsGui, TwoColumnsShareTheWidthAndAColumnSpansItsCard) {
  testing::GtkReady ready;
  Gtk::Window window;
  // The left column starts in another box and moves.
  Gtk::Box earlier;
  auto* left = Gtk::make_managed<Gtk::Box>();
  earlier.append(*left);
  left->set_size_request(-1, 200);
  auto* right = Gtk::make_managed<Gtk::Box>();
  right->set_size_request(-1, 320);
  auto* row = V3SettingsTwoColumns(*left, *right);
  EXPECT_EQ(left->get_parent(), row);
  EXPECT_EQ(earlier.get_first_child(), nullptr);
  auto* card = Gtk::make_managed<Gtk::Box>();
  card->set_size_request(40, 30);
  auto* action = Gtk::make_managed<Gtk::Box>();
  action->set_size_request(60, 20);
  auto* column = V3SettingsColumn("标题", *card, *action);
  auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  row->set_size_request(614, -1);
  row->set_halign(Gtk::Align::START);
  column->set_size_request(400, -1);
  column->set_halign(Gtk::Align::START);
  stack->append(*row);
  stack->append(*column);
  window.set_child(*stack);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return row->get_width() == 614 && column->get_width() == 400; }));
  testing::settle();
  double x = 0, y = 0;
  EXPECT_EQ(left->get_width(), 300);
  EXPECT_EQ(right->get_width(), 300);
  ASSERT_TRUE(right->translate_coordinates(*row, 0, 0, x, y));
  EXPECT_EQ(x, 314);
  EXPECT_EQ(y, 0);
  EXPECT_GE(row->get_height(), 320);
  EXPECT_EQ(left->get_height(), 200);
  EXPECT_EQ(card->get_width(), 400);
  ASSERT_TRUE(action->translate_coordinates(*column, 0, 0, x, y));
  EXPECT_EQ(x + action->get_width(), 400);
}

}  // namespace
}  // namespace orv::ui
