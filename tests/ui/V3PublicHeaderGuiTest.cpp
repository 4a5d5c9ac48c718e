// The homepage public header under a real display: the flip clock's geometry and time texts, the
// collection dot and the draw balls, the header's frames, what apply() shows, the sound rule, the draw
// records that the balls open, golden pictures, and the header fed by the public draw presentation.

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UiGuiSupport.h"
#include "executor/HomepageDisplayConnection.h"
#include "kit/LatestValueStream.h"
#include "kit/MainThread.h"
#include "kit/VirtualClock.h"
#include "ui/SheetHost.h"
#include "ui/V3DrawRecordWindowController.h"
#include "ui/V3HeaderPopovers.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3HomepageDrawBallsView.h"
#include "ui/V3HomepageFlipClockView.h"
#include "ui/V3HomepagePublicHeaderView.h"
#include "ui/V3HomepageStrategyWorkspaceView.h"
#include "ui/V3ManualDrawPanel.h"
#include "ui/V3PublicDrawPresentation.h"

namespace orv::ui {
namespace {

using executor::HomepageCollectionVisualState;
using executor::HomepageHeaderSnapshot;
using Header = V3HomepagePublicHeaderView;
using Clock = V3HomepageFlipClockView;

HomepageHeaderSnapshot runningHeader(bool sound = true) {
  return HomepageHeaderSnapshot{"20:15:31", "3281234", "01:01", "01:31", "20:17:00", "3281233", {"3", "5", "9"}, "17",
                                HomepageCollectionVisualState::running, "运行正常", "06-01 20:15:33", sound};
}

// ---- Pure parts ------------------------------------------------------------------------------------------

TEST(PublicHeaderPartsTest, ClockGeometryIsExact) {
  EXPECT_EQ(Clock::tileWidth, 70);
  EXPECT_DOUBLE_EQ(Clock::tileCornerRadius, 10.652173913043478);
  EXPECT_DOUBLE_EQ(Clock::visibleClockWidth, 234.34782608695653);
  EXPECT_DOUBLE_EQ(Clock::size.width, 281.2727272727273);
  EXPECT_EQ(Clock::size.height, 78);
  EXPECT_DOUBLE_EQ(Clock::seamHeight, 9.130434782608695);
  EXPECT_DOUBLE_EQ(Clock::glyphFontSize, 73.04347826086956);
  EXPECT_EQ(Clock::tileLeading(0), 0);
  EXPECT_NEAR(Clock::tileLeading(1), 82.17, 0.005);
  EXPECT_NEAR(Clock::tileLeading(2), 164.35, 0.005);
  EXPECT_DOUBLE_EQ(V3Radius::clock, Clock::tileCornerRadius);
  EXPECT_EQ(Header::height, 127);
}

TEST(PublicHeaderPartsTest, HeaderFrames) {
  // Compact: the result is 306 and ends 28 before the right edge; gap 1 and gap 3 keep their
  // differences; the clock starts at 28, or 120 with the left toggle parked.
  for (double width : {898.0, 910.0, 1200.0, 1600.0}) {
    for (bool parked : {false, true}) {
      const auto f = Header::computeFrames(width + (parked ? 92 : 0), false, parked, std::nullopt);
      const double w = width + (parked ? 92 : 0);
      EXPECT_EQ(f.clock.x, parked ? 120 : 28);
      EXPECT_DOUBLE_EQ(f.clock.width, Clock::visibleClockWidth);
      EXPECT_EQ(f.result.width, 306);
      EXPECT_NEAR(f.result.maxX(), w - 28, 1e-9) << w;
      EXPECT_NEAR(f.gap1 - f.gap2, 40, 1e-9);
      EXPECT_NEAR(f.gap3 - f.gap2, 9, 1e-9);
      EXPECT_GE(f.period.width, 142);
      EXPECT_GE(f.countdown.width, 110);
      EXPECT_EQ(f.clock.y, 8);
      EXPECT_EQ(f.clock.height, 110);
      EXPECT_EQ(f.rightParking, (V3HeaderRect{w - 44, 5.5, 30, 23}));
      EXPECT_EQ(f.leftParking, (V3HeaderRect{80, 5.5, parked ? 30.0 : 0.0, 23}));
    }
  }
  // Expanded: fully determined; 20 wider widens each gap by 4 and the result by 8.
  const double c = Clock::visibleClockWidth;
  const auto a = Header::computeFrames(1300, true, false, std::nullopt);
  EXPECT_NEAR(a.gap2, (1300 - c - 702) / 5, 1e-9);
  EXPECT_NEAR(a.gap1, a.gap2 + 16, 1e-9);
  EXPECT_NEAR(a.gap3, a.gap2 + 8, 1e-9);
  EXPECT_EQ(a.period.width, 142);
  EXPECT_EQ(a.countdown.width, 174);
  EXPECT_NEAR(a.result.width, 306 + 2 * a.gap2, 1e-9);
  EXPECT_NEAR(a.result.maxX(), 1300 - 28, 1e-9);
  const auto b = Header::computeFrames(1320, true, false, std::nullopt);
  EXPECT_NEAR(b.gap2 - a.gap2, 4, 1e-9);
  EXPECT_NEAR(b.result.width - a.result.width, 8, 1e-9);
  // A toolbar host as the row: the clock segment takes its width.
  EXPECT_EQ(Header::computeFrames(1300, true, false, 300.0).clock.width, 300);
  // Narrow: compact gap 1 goes down to 8 (gap 2 to −32); expanded gap 2 to 0.
  const auto tight = Header::computeFrames(898 - 30, false, false, std::nullopt);
  EXPECT_NEAR(tight.gap2, (868 - 28 - c - 28 - 142 - 110 - 306 - 49) / 3, 1e-9);
  EXPECT_NEAR(tight.result.maxX(), 868 - 28, 1e-9);
  const auto narrow = Header::computeFrames(600, false, false, std::nullopt);
  EXPECT_EQ(narrow.gap1, 8);
  EXPECT_EQ(narrow.gap2, -32);
  EXPECT_EQ(Header::computeFrames(600, true, false, std::nullopt).gap2, 0);
  EXPECT_NEAR(Header::minimumWidth(false, false, std::nullopt), 28 + c + 142 + 110 + 306 + 49 - 96 + 28, 1e-9);
  EXPECT_NEAR(Header::minimumWidth(false, false, std::nullopt, 100, 150), 28 + c + 142 + 150 + 306 + 49 - 96 + 28, 1e-9);
}

TEST(PublicHeaderPartsTest, DotFramesAndBallNumbers) {
  using Dot = V3HomepageCollectionDot;
  using S = HomepageCollectionVisualState;
  EXPECT_EQ(Dot::breathingPeriod(S::running), 1.6);
  EXPECT_EQ(Dot::breathingPeriod(S::error), 1.0);
  EXPECT_EQ(Dot::breathingPeriod(S::idle), 2.6);
  EXPECT_EQ(Dot::breathingPeriod(S::paused), 2.2);
  EXPECT_EQ(Dot::color(S::running), (Rgba{0.114, 0.498, 0.235, 1}));
  auto start = Dot::frame(S::running, 0);
  EXPECT_DOUBLE_EQ(start.haloScale, 1);
  EXPECT_DOUBLE_EQ(start.haloOpacity, 0.5);
  EXPECT_DOUBLE_EQ(start.coreOpacity, 1);
  auto half = Dot::frame(S::running, 0.8);
  EXPECT_NEAR(half.coreOpacity, 0.45, 1e-6);
  EXPECT_GT(half.haloScale, 1.45);  // ease-out: past the middle at half time
  auto nearEnd = Dot::frame(S::running, 1.5999);
  EXPECT_NEAR(nearEnd.haloScale, 1.9, 1e-3);
  EXPECT_NEAR(nearEnd.haloOpacity, 0, 1e-3);
  EXPECT_NEAR(nearEnd.coreOpacity, 1, 1e-3);
  EXPECT_DOUBLE_EQ(Dot::frame(S::running, 1.6 + 0.3).haloScale, Dot::frame(S::running, 0.3).haloScale);

  for (const char* text : {"0", "27", "+5"}) EXPECT_TRUE(V3HomepageBallView::number(text)) << text;
  for (const char* text : {"28", "-1", "x", "", "1.5", " 3"}) EXPECT_FALSE(V3HomepageBallView::number(text)) << text;
}

// ---- Widgets ---------------------------------------------------------------------------------------------

struct PublicHeaderFixture : ::testing::Test, testing::GtkReady {
  std::shared_ptr<V3HomepageDisplayModel> model =
      V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
};

TEST_F(PublicHeaderFixture, ClockTimeTexts) {
  Clock clock;
  EXPECT_EQ(clock.components(), (std::vector<std::string>{"00", "00", "00"}));
  struct Case {
    const char* text;
    std::vector<std::string> tiles;
  };
  for (const Case& c : {Case{"12:34:56", {"12", "34", "56"}}, Case{"12:34", {"12", "34", "--"}},
                        Case{"", {"", "--", "--"}}, Case{"12::56", {"12", "", "56"}},
                        Case{"1:2:3:4", {"1", "2", "3"}}, Case{"2015", {"2015", "--", "--"}}}) {
    clock.setTime(c.text);
    EXPECT_EQ(clock.components(), c.tiles) << c.text;
  }
  V3ClockTheme::tileColor = Rgba::grey(0.2);
  EXPECT_EQ(V3ClockTheme::seamColor(), Rgba::grey(0.2));
  V3ClockTheme::tileColor = Rgba::grey(0.04);
}

TEST_F(PublicHeaderFixture, BallsRowAndDot) {
  V3HomepageDrawBallsView balls;
  balls.apply({"3", "5", "9"}, "17");
  EXPECT_EQ(balls.itemTextsForValidation(),
            (std::vector<std::string>{"ball:3", "+", "ball:5", "+", "ball:9", "=", "ball:17"}));
  EXPECT_EQ(balls.displayedTexts, (std::vector<std::string>{"3", "5", "9", "17"}));
  balls.apply({"3", "5"}, "8");
  EXPECT_EQ(balls.itemTextsForValidation(), (std::vector<std::string>{"暂无开奖"}));
  EXPECT_EQ(balls.displayedTexts, (std::vector<std::string>{"3", "5", "8"}));
  balls.apply({"1", "2", "3", "4"}, "6");
  EXPECT_EQ(balls.displayedTexts, (std::vector<std::string>{"1", "2", "3", "6"}));
  balls.apply({"1", "2", "3"}, "");
  EXPECT_EQ(balls.itemTextsForValidation(), (std::vector<std::string>{"暂无开奖"}));
  EXPECT_EQ(balls.displayedTexts, (std::vector<std::string>{"1", "2", "3"}));

  // One click target: the items take no pointer, a press on the row calls onClick once.
  balls.apply({"3", "5", "9"}, "17");
  for (auto* child = balls.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    EXPECT_FALSE(child->get_can_target());
  }
  testing::click(balls, 1, 1);  // nothing set: nothing happens
  int clicks = 0;
  balls.onClick = [&] { ++clicks; };
  testing::click(balls, 10, 10);
  EXPECT_EQ(clicks, 1);

  // The dot breathes only while shown, restarting on a new state.
  Gtk::Window window;
  auto* dot = Gtk::make_managed<V3HomepageCollectionDot>();
  window.set_child(*dot);
  dot->apply(HomepageCollectionVisualState::running, "运行正常");
  EXPECT_FALSE(dot->isBreathingForValidation());
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return dot->get_mapped(); }));
  EXPECT_TRUE(dot->isBreathingForValidation());
  dot->apply(HomepageCollectionVisualState::running, "");
  EXPECT_EQ(dot->appliedTip(), "");
  window.set_visible(false);
  ASSERT_TRUE(testing::runUntil([&] { return !dot->get_mapped(); }));
  EXPECT_FALSE(dot->isBreathingForValidation());
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return dot->isBreathingForValidation(); }));
  window.unset_child();
  window.destroy();
}

TEST_F(PublicHeaderFixture, ApplyWithoutASnapshotShowsThePlaceholdersAndTheSoundFollowsOnlyChanges) {
  Header header(model, nullptr);
  header.applyBeijingClockText("20:15:31");
  header.apply(std::nullopt);
  EXPECT_EQ(header.displayedHeaderFacts(), (std::vector<std::string>{"距离封盘  --:--", "--:--", "开奖时间 --:--:--",
                                                                     "第--期", "未启动", "数据更新：--"}));
  EXPECT_EQ(header.displayedPeriod(), "--");
  EXPECT_EQ(header.displayedClock(), (std::vector<std::string>{"20", "15", "31"}));  // never cleared
  EXPECT_TRUE(header.displayedBallTexts().empty());
  EXPECT_FALSE(header.isSoundOn());
  EXPECT_EQ(header.lastSoundFromSnapshot(), false);
  EXPECT_EQ(header.collectionStateForValidation(), HomepageCollectionVisualState::idle);
  EXPECT_EQ(header.statusDotForValidation().appliedTip(), "");

  header.apply(runningHeader());
  EXPECT_EQ(header.displayedHeaderFacts(), (std::vector<std::string>{"距离封盘  01:01", "01:31", "开奖时间 20:17:00",
                                                                     "第3281233期", "运行正常",
                                                                     "数据更新：06-01 20:15:33"}));
  EXPECT_EQ(header.displayedBallTexts(), (std::vector<std::string>{"3", "5", "9", "17"}));
  EXPECT_EQ(header.displayedPeriod(), "3281234");

  // An error with an empty text: "未启动" in red, an empty tip.
  auto error = runningHeader();
  error.collectionState = HomepageCollectionVisualState::error;
  error.collectionStatusText = "";
  header.apply(error);
  EXPECT_EQ(header.periodPillStatus().first, "未启动");
  EXPECT_EQ(header.periodPillStatus().second, Header::statusColor(HomepageCollectionVisualState::error));
  EXPECT_EQ(header.statusDotForValidation().appliedTip(), "");

  // The sound: snapshots say on; a click turns it off; more "on" snapshots leave it off; "off" records
  // off; a later "on" turns it on.
  Header fresh(model, nullptr);
  fresh.apply(runningHeader(true));
  EXPECT_TRUE(fresh.isSoundOn());
  fresh.toggleSound();
  EXPECT_FALSE(fresh.isSoundOn());
  EXPECT_EQ(fresh.lastSoundFromSnapshot(), true);
  fresh.apply(runningHeader(true));
  EXPECT_FALSE(fresh.isSoundOn());
  fresh.apply(runningHeader(false));
  EXPECT_FALSE(fresh.isSoundOn());
  EXPECT_EQ(fresh.lastSoundFromSnapshot(), false);
  fresh.apply(runningHeader(true));
  EXPECT_TRUE(fresh.isSoundOn());
}

TEST_F(PublicHeaderFixture, LayoutParkingAndTheAccessoryInAWindow) {
  Gtk::Window window;
  window.set_default_size(1200, 127);
  auto owned = std::make_unique<Header>(model, Gtk::make_managed<Gtk::Label>("控制"));
  auto* header = owned.get();
  window.set_child(*header);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return header->get_width() == 1200; }));
  EXPECT_EQ(header->get_height(), 127);
  auto frames = header->rightSegmentFrames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].width, 306);
  EXPECT_EQ(frames[2].maxX(), 1200 - 28);
  EXPECT_EQ(header->segmentForValidation(0).get_allocation().get_x(), 28);

  header->setLeftToggleParked(true);
  ASSERT_TRUE(testing::runUntil([&] { return header->segmentForValidation(0).get_allocation().get_x() == 120; }));
  EXPECT_EQ(header->leftToggleParkingHost().get_allocation().get_width(), 30);
  EXPECT_EQ(header->toggleParkingHost().get_allocation().get_x(), 1200 - 44);
  header->setLeftToggleParked(false);
  ASSERT_TRUE(testing::runUntil([&] { return header->segmentForValidation(0).get_allocation().get_x() == 28; }));

  Gtk::Label first("a");
  Gtk::Label second("b");
  header->setClockAccessory(&first);
  header->setClockAccessory(&second);
  EXPECT_EQ(first.get_parent(), nullptr);
  EXPECT_EQ(second.get_parent(), &header->segmentForValidation(0));
  header->setClockAccessory(nullptr);
  EXPECT_EQ(second.get_parent(), nullptr);
  EXPECT_EQ(header->clockAccessory(), nullptr);
  window.unset_child();
  window.destroy();
}

TEST_F(PublicHeaderFixture, TheBallsOpenTheDrawRecordsWhichCloseWhenTheHeaderLeavesItsWindow) {
  auto& records = V3DrawRecordWindowController::shared();
  Gtk::Window window;
  auto* box = Gtk::make_managed<Gtk::Box>();
  window.set_child(*box);
  auto owned = std::make_unique<Header>(model, nullptr);
  auto* header = owned.get();
  box->append(*header);
  window.present();
  header->apply(runningHeader());
  ASSERT_TRUE(testing::runUntil([&] { return header->ballsForValidation().get_mapped(); }));
  testing::click(header->ballsForValidation(), 20, 20);
  ASSERT_TRUE(records.isOpen());
  EXPECT_EQ(records.windowForValidation()->get_title(), "开奖记录");
  EXPECT_EQ(records.shownScopeForValidation(), model->publicDrawConnection().history().scopeID);
  box->remove(*header);  // the header leaves its window
  EXPECT_FALSE(records.isOpen());
  window.unset_child();
  window.destroy();
}

TEST_F(PublicHeaderFixture, GoldenPictures) {
  Gtk::Window window;
  window.set_default_size(1100, 127);
  window.set_resizable(false);
  auto owned = std::make_unique<Header>(model, nullptr);
  auto* header = owned.get();
  window.set_child(*header);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return header->get_width() == 1100 && header->get_mapped(); }));

  header->apply(runningHeader());
  testing::settle();
  testing::expectMatchesGolden(*header, "public-header-running");

  header->apply(V3PublicDrawPresentation::loadingHeader(*kit::Instant::parseIso8601("2024-06-01T12:15:33Z")));
  testing::settle();
  testing::expectMatchesGolden(*header, "public-header-loading");

  header->apply(V3PublicDrawPresentation::failedHeader("读取开奖时间失败", *kit::Instant::parseIso8601("2024-06-01T12:15:34Z")));
  testing::settle();
  testing::expectMatchesGolden(*header, "public-header-error");

  header->apply(runningHeader());
  header->setLeftToggleParked(true);
  testing::settle();
  testing::expectMatchesGolden(*header, "public-header-left-parked");
  window.unset_child();
  window.destroy();
}

// ---- Fed by the presentation --------------------------------------------------------------------------

TEST_F(PublicHeaderFixture, TheDoneWhenScenario) {
  const kit::Instant now = *kit::Instant::parseIso8601("2024-06-01T12:15:33Z");
  kit::VirtualClock clock(now);
  auto saved = std::make_shared<std::vector<int>>();
  auto timing = history::V3DrawTimingConnection::disconnected();
  timing.isConnected = true;
  timing.snapshot = [now](kit::Instant) -> asio::awaitable<history::V3DrawTimingSnapshot> {
    history::V3DrawTimingSnapshot snapshot;
    snapshot.currentPeriod = "3281234";
    snapshot.scheduledOpenAt = now.plus(90.2);
    snapshot.calibrationMessage = "已校准";
    snapshot.marketPhase = "正常";
    snapshot.sealSeconds = 30;
    snapshot.soundEnabled = true;
    co_return snapshot;
  };
  timing.saveSeal = [saved](int seconds) -> asio::awaitable<void> {
    saved->push_back(seconds);
    co_return;
  };
  auto toggles = std::make_shared<int>(0);
  timing.toggleSound = [toggles]() -> asio::awaitable<void> {
    ++*toggles;
    co_return;
  };
  auto values = std::make_shared<kit::LatestValueStream<history::V3HistoryRuntimeSnapshot>>();
  history::V3HistoryRuntimeSnapshot latest;
  latest.phase = history::V3HistoryRuntimePhase::Running{};
  history::V3HistoryRecord record;
  record.period = 3281233;
  record.openAt = now.plus(-60);
  record.ball1 = 3;
  record.ball2 = 5;
  record.ball3 = 9;
  record.sum = 17;
  latest.latestRecord = record;
  values->publish(latest);
  history::V3HistoryRuntimeConnection historyPort;
  historyPort.isConnected = [] { return true; };
  historyPort.snapshots = [values] { return history::V3HistorySnapshotStream::over(values); };
  historyPort.currentSnapshot = [values]() -> asio::awaitable<history::V3HistoryRuntimeSnapshot> {
    co_return *values->current();
  };

  {
    Gtk::Window window;
    window.set_default_size(1200, 400);
    V3HomepageStrategyWorkspaceView workspace(model, nullptr, false, nullptr);
    window.set_child(workspace);
    SheetHost::of(window);
    window.present();
    auto& header = workspace.header();
    model->bindPublicDraw(V3PublicDrawPresentation::connection(timing, historyPort, kit::mainthread::executor(), clock));
    ASSERT_TRUE(testing::runUntil([&] { return header.displayedPeriod() == "3281234" && header.get_mapped(); }));
    EXPECT_EQ(header.displayedHeaderFacts(), (std::vector<std::string>{"距离封盘  01:01", "01:31", "开奖时间 20:17:03",
                                                                       "第3281233期", "运行正常",
                                                                       "数据更新：06-01 20:14:33"}));
    EXPECT_EQ(header.displayedBallTexts(), (std::vector<std::string>{"3", "5", "9", "17"}));
    EXPECT_EQ(header.displayedClock(), (std::vector<std::string>{"20", "15", "33"}));
    EXPECT_EQ(workspace.clockTextForValidation(), "20:15:33");
    EXPECT_TRUE(header.isSoundOn());

    // The seal pill reads the lead through the timing port and saves 40 through it.
    auto& seal = header.sealForValidation();
    testing::settle();
    testing::click(seal);
    ASSERT_TRUE(testing::runUntil([&] { return seal.overlayForValidation() != nullptr; }));
    auto* overlay = seal.overlayForValidation();
    EXPECT_EQ(overlay->fieldForValidation().get_text(), "30");
    overlay->fieldForValidation().set_text(" 40 ");
    testing::settle();
    testing::click(overlay->saveButtonForValidation());
    ASSERT_TRUE(testing::runUntil([&] { return seal.overlayForValidation() == nullptr; }))
        << saved->size() << " editable " << overlay->fieldForValidation().get_editable() << " enabled "
        << overlay->saveButtonForValidation().isEnabled();
    EXPECT_EQ(*saved, std::vector<int>{40});

    // The bell flips at once and asks the timing port to switch the sound, once.
    testing::click(header.soundForValidation());
    EXPECT_FALSE(header.isSoundOn());
    ASSERT_TRUE(testing::runUntil([&] { return *toggles == 1; }));
    testing::settle();
    EXPECT_EQ(*toggles, 1);
    EXPECT_FALSE(header.isSoundOn());  // snapshots still saying "on" leave it off

    // The latest-period pill reads the header's status and opens the status card.
    auto& period = header.latestPeriodForValidation();
    EXPECT_EQ(period.statusProvider().first, "运行正常");
    EXPECT_EQ(period.statusProvider().second, Header::statusColor(HomepageCollectionVisualState::running));
    EXPECT_EQ(period.connectionProvider().scopeID, historyPort.scopeID);
    testing::click(period);
    ASSERT_TRUE(testing::runUntil([&] { return period.overlayForValidation() != nullptr; }));
    testing::click(period);
    testing::settle();

    // The shortcut opens the manual draw panel on the history port, a layer over the header's own
    // window; a second click closes it; a dismissed panel is gone.
    auto& shortcut = header.manualDrawForValidation();
    header.openManualDraw();
    auto* panel = V3ManualDrawPanel::openPanelForValidation(shortcut);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->scopeForValidation(), historyPort.scopeID);
    EXPECT_EQ(panel->get_root(), shortcut.get_root());
    header.openManualDraw();
    EXPECT_EQ(V3ManualDrawPanel::openPanelForValidation(shortcut), nullptr);
    header.openManualDraw();
    panel = V3ManualDrawPanel::openPanelForValidation(shortcut);
    ASSERT_NE(panel, nullptr);
    panel->dismiss();
    EXPECT_EQ(V3ManualDrawPanel::openPanelForValidation(shortcut), nullptr);
    testing::settle();

    model->bindPublicDraw(V3PublicDrawConnection::disconnected());
    window.unset_child();
    window.destroy();
  }
  testing::settle();
}

}  // namespace
}  // namespace orv::ui
