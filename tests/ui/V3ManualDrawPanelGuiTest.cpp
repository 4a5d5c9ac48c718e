// The manual draw panel over a scripted draw history port, in a real window.

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/fixed.h>
#include <gtkmm/text.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "HistoryAsideFakePort.h"
#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "ui/V3ConnectedHistoryAsideView.h"
#include "ui/V3HistoryAside.h"
#include "ui/V3ManualDrawPanel.h"

namespace orv::ui {
namespace {

using testing::XTestPointer;

struct ManualDrawWindow : testing::GtkReady {
  AsideFakePort port;
  history::V3HistoryRuntimeConnection connection;
  Gtk::Window window;
  Gtk::Fixed fixed;
  Gtk::Button anchor{"手动开奖"};
  Gtk::Button beneath{"下面"};
  int beneathClicks = 0;

  ManualDrawWindow() {
    port.ticket->period = 3402117;
    port.ticket->openAt = *kit::Instant::parseIso8601("2025-01-02T19:33:00+08:00");
    connection = port.asideConnection();
    window.set_default_size(500, 420);
    anchor.set_size_request(80, 30);
    fixed.put(anchor, 410, 10);
    fixed.put(beneath, 10, 360);
    beneath.signal_clicked().connect([this] { ++beneathClicks; });
    window.set_child(fixed);
    window.present();
    XTestPointer::placeApart(window);
    EXPECT_TRUE(testing::runUntil([&] { return window.get_mapped() && anchor.get_width() > 0; }));
    testing::settle();
  }
  ~ManualDrawWindow() {
    if (auto* panel = open()) panel->dismiss();
    port.values->close();
    testing::settle();
    window.unset_child();
    testing::settle();
  }
  V3ManualDrawPanel* open() { return V3ManualDrawPanel::openPanelForValidation(anchor); }
  V3ManualDrawPanel& show() {
    V3ManualDrawPanel::show(connection, anchor);
    auto* panel = open();
    EXPECT_NE(panel, nullptr);
    return *panel;
  }
  bool ready(V3ManualDrawPanel& panel) {
    return testing::runUntil([&] { return panel.confirmForValidation().isEnabled(); });
  }
  void type(V3ManualDrawPanel& panel, const std::array<std::string, 3>& texts) {
    for (int i = 0; i < 3; ++i) panel.fieldForValidation(i).set_text(texts[static_cast<std::size_t>(i)]);
  }
  history::V3HistoryRuntimeSnapshot userSnapshot() { return port.snapshot(); }
};

std::string manualText(Gtk::Label& label) { return label.get_text(); }

TEST(V3ManualDrawPanelGui, ADrawTypedAsThreeFourEightIsSubmittedOnceAndThePanelCloses) {
  ManualDrawWindow w;
  auto& panel = w.show();
  EXPECT_EQ(std::string(panel.get_name()), "v3-manual-draw-panel");
  EXPECT_EQ(manualText(panel.periodForValidation()), "读取开奖钟…");
  EXPECT_FALSE(panel.confirmForValidation().isEnabled());
  ASSERT_TRUE(w.ready(panel));
  testing::settle();
  EXPECT_EQ(manualText(panel.periodForValidation()), "期号：3402117");
  EXPECT_EQ(manualText(panel.timeForValidation()), "开奖时间：2025-01-02 19:33:00");
  // The card: 360 wide (at least 300 high: GTK's text needs a few more pixels than the layout's
  // 300), centred under the anchor at the right edge, so kept 8 inside the content (x = W − 368).
  double x = 0, y = 0;
  ASSERT_TRUE(panel.cardForValidation()->translate_coordinates(*w.window.get_child(), 0, 0, x, y));
  EXPECT_EQ(x, w.window.get_child()->get_width() - 368);
  double anchorX = 0, anchorY = 0;
  ASSERT_TRUE(w.anchor.translate_coordinates(*w.window.get_child(), 0, 0, anchorX, anchorY));
  EXPECT_EQ(y, anchorY + w.anchor.get_height() + 8);
  EXPECT_EQ(panel.cardForValidation()->get_width(), 360);
  EXPECT_GE(panel.cardForValidation()->get_height(), 300);
  EXPECT_EQ(std::string(panel.fieldForValidation(0).get_name()), "v3-manual-q1");

  w.type(panel, {"3", "4", "8"});
  EXPECT_EQ(manualText(panel.sumForValidation()), "和值：15");
  panel.confirmForValidation().performClick();
  EXPECT_FALSE(panel.confirmForValidation().isEnabled());
  ASSERT_TRUE(testing::runUntil([&] { return w.open() == nullptr; }));
  ASSERT_EQ(w.port.script->count("submitManualDraw"), 1u);
  EXPECT_EQ(w.port.script->callsOf("submitManualDraw")[0].texts, (std::vector<std::string>{"3402117", "3", "4", "8"}));
  // Unregistered: the next opening asks for a new ticket.
  testing::settle();
  auto& again = w.show();
  ASSERT_TRUE(w.ready(again));
  EXPECT_EQ(w.port.script->count("beginManualDraw"), 2u);
}

TEST(V3ManualDrawPanelGui, EntryIsReadStrictlyAndRefusalsKeepTheButton) {
  ManualDrawWindow w;
  auto& panel = w.show();
  ASSERT_TRUE(w.ready(panel));
  w.type(panel, {"05", "4", "8"});
  EXPECT_EQ(manualText(panel.sumForValidation()), "和值：17");
  panel.confirmForValidation().performClick();
  EXPECT_EQ(manualText(panel.statusForValidation()), "Q1、Q2、Q3各填写一个0到9的整数");
  EXPECT_TRUE(panel.confirmForValidation().isEnabled());
  w.type(panel, {"12", "", "8"});
  EXPECT_EQ(manualText(panel.sumForValidation()), "和值：—");
  panel.confirmForValidation().performClick();
  EXPECT_TRUE(panel.confirmForValidation().isEnabled());
  testing::settle();
  EXPECT_EQ(w.port.script->count("submitManualDraw"), 0u);

  // " 5" has no sum but is accepted; a refused submission keeps the panel open, the button off.
  w.port.script->failWith("submitManualDraw", history::V3ManualDrawException(history::V3ManualDrawFailure::alreadyDrawn));
  w.type(panel, {" 5", "4", "8"});
  EXPECT_EQ(manualText(panel.sumForValidation()), "和值：—");
  panel.confirmForValidation().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return manualText(panel.statusForValidation()) == "本期已有开奖结果，无需手动提交"; }));
  EXPECT_EQ(w.port.script->callsOf("submitManualDraw")[0].texts, (std::vector<std::string>{"3402117", "5", "4", "8"}));
  EXPECT_FALSE(panel.confirmForValidation().isEnabled());
  EXPECT_NE(w.open(), nullptr);
}

TEST(V3ManualDrawPanelGui, NoPendingDrawDisablesTheFields) {
  ManualDrawWindow w;
  w.port.script->failWith("beginManualDraw", history::V3ManualDrawException(history::V3ManualDrawFailure::noPendingDraw));
  auto& panel = w.show();
  ASSERT_TRUE(testing::runUntil([&] { return manualText(panel.periodForValidation()) == "当前无待补开奖结果"; }));
  EXPECT_EQ(manualText(panel.statusForValidation()), "已到开奖时间的期数已有结果，暂无需手动开奖");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(panel.fieldForValidation(i).get_sensitive());
  EXPECT_FALSE(panel.confirmForValidation().isEnabled());
  EXPECT_EQ(manualText(panel.timeForValidation()), "");
}

TEST(V3ManualDrawPanelGui, SnapshotsStopTheEntryWhenTheResultArrivesOrTheUserChanges) {
  ManualDrawWindow w;
  auto& panel = w.show();
  ASSERT_TRUE(w.ready(panel));
  w.type(panel, {"1", "2", "3"});
  // An earlier period changes nothing.
  auto earlier = w.userSnapshot();
  earlier.latestRecord = modelDay("2025-01-02", 3402116, 1)[0];
  w.port.show(earlier);
  testing::settle();
  EXPECT_TRUE(panel.confirmForValidation().isEnabled());
  // The period as "manual-pending": the typing stays.
  auto pending = w.userSnapshot();
  pending.latestRecord = modelDay("2025-01-02", 3402117, 1)[0];
  pending.latestRecord->source = "manual-pending";
  w.port.show(pending);
  ASSERT_TRUE(testing::runUntil([&] { return !panel.confirmForValidation().isEnabled(); }));
  EXPECT_EQ(manualText(panel.statusForValidation()), "本期已开奖，无需再次提交。");
  EXPECT_EQ(std::string(panel.fieldForValidation(0).get_text()), "1");
  EXPECT_EQ(manualText(panel.sumForValidation()), "和值：6");
  // A later period with the ticket's period corrected: its balls replace the typing.
  auto corrected = w.userSnapshot();
  corrected.latestRecord = modelDay("2025-01-02", 3402118, 1)[0];
  auto record = modelDay("2025-01-02", 3402117, 1)[0];
  record.ball1 = 7;
  record.ball2 = 0;
  record.ball3 = 2;
  record.sum = 9;
  record.source = "manual-corrected";
  corrected.correctedManualDraws = {record};
  w.port.show(corrected);
  ASSERT_TRUE(testing::runUntil([&] { return manualText(panel.sumForValidation()) == "和值：9"; }));
  EXPECT_EQ(std::string(panel.fieldForValidation(0).get_text()), "7");
  EXPECT_EQ(std::string(panel.fieldForValidation(2).get_text()), "2");

  // Another panel: the user changes, and a later snapshot of the ticket's user does not enable it.
  panel.dismiss();
  testing::settle();
  w.port.show(w.userSnapshot());
  auto& second = w.show();
  ASSERT_TRUE(w.ready(second));
  auto nobody = w.userSnapshot();
  nobody.activeUserID.reset();
  w.port.show(nobody);
  ASSERT_TRUE(testing::runUntil([&] { return manualText(second.statusForValidation()) == "登录用户已变更，请关闭后重新打开。"; }));
  EXPECT_FALSE(second.confirmForValidation().isEnabled());
  auto back = w.userSnapshot();
  back.lastSource = "BCLC官方";
  w.port.show(back);
  testing::settle();
  EXPECT_FALSE(second.confirmForValidation().isEnabled());
}

TEST(V3ManualDrawPanelGui, AClickOutsideTheCardClosesItAndReachesNothingBeneath) {
  ManualDrawWindow w;
  auto& panel = w.show();
  ASSERT_TRUE(w.ready(panel));
  testing::settle();
  // A press inside the card between controls leaves it open.
  bool clicked = false;
  for (int attempt = 0; attempt < 20 && !clicked; ++attempt) {
    clicked = XTestPointer::click(*panel.cardForValidation(), 340, 10);
    if (!clicked) testing::runFor(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(clicked);
  testing::settle();
  EXPECT_NE(w.open(), nullptr);
  // A press on the layer over the button beneath closes the panel; the button gets nothing.
  clicked = false;
  for (int attempt = 0; attempt < 20 && !clicked; ++attempt) {
    clicked = XTestPointer::click(w.beneath, 5, 5);
    if (!clicked) testing::runFor(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(clicked);
  ASSERT_TRUE(testing::runUntil([&] { return w.open() == nullptr; }));
  testing::settle();
  EXPECT_EQ(w.beneathClicks, 0);
}

TEST(V3ManualDrawPanelGui, TheOpeningControlTogglesAndTheAsideButtonOpensIt) {
  ManualDrawWindow w;
  auto& panel = w.show();
  ASSERT_TRUE(w.ready(panel));
  V3ManualDrawPanel::show(w.connection, w.anchor);  // a second click closes it, opens none
  EXPECT_EQ(w.open(), nullptr);
  testing::settle();
  EXPECT_EQ(w.port.script->count("beginManualDraw"), 1u);

  // The collection panel's 手动开奖 opens the same runtime's panel, and closes it again.
  auto* aside = dynamic_cast<V3ConnectedHistoryAsideView*>(V3HistoryAside::column(w.connection, false));
  w.fixed.put(*aside, 0, 60);
  aside->set_size_request(300, 300);
  testing::settle();
  aside->manualForValidation().performClick();
  ASSERT_NE(V3ManualDrawPanel::openPanelForValidation(aside->manualForValidation()), nullptr);
  aside->manualForValidation().performClick();
  EXPECT_EQ(V3ManualDrawPanel::openPanelForValidation(aside->manualForValidation()), nullptr);
  testing::settle();
  w.fixed.remove(*aside);
}

TEST(V3ManualDrawPanelGui, CardGolden) {
  ManualDrawWindow w;
  auto& panel = w.show();
  ASSERT_TRUE(w.ready(panel));
  w.type(panel, {"3", "4", "8"});
  w.window.unset_focus();
  testing::settle();
  testing::expectMatchesGolden(*panel.cardForValidation(), "manual-draw-card");
}

}  // namespace
}  // namespace orv::ui
