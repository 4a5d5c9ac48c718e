#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "UiGuiSupport.h"
#include "browser/V3BrowserChrome.h"
#include "ui/board/LaunchTiles.h"
#include "ui/board/PlanCards.h"

namespace orv::ui {
namespace {

using K = LaunchTile::Kind;
using S = GlobalDistributionRunState;
using Mode = DistributionLaunchpadView::PlanMode;

TEST(LaunchpadGui, TilesFollowThePlanModeAndTheRunState) {
  testing::GtkReady ready;
  Gtk::Window window;
  auto* pad = Gtk::make_managed<DistributionLaunchpadView>();
  window.set_default_size(300, static_cast<int>(DistributionLaunchpadView::preferredHeight));
  window.set_resizable(false);
  window.set_child(*pad);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped() && pad->tile(K::custom).get_width() > 0; }));
  testing::settle();
  EXPECT_EQ(pad->tile(K::custom).get_width(), 132);  // (300 − 28 − 8) / 2
  EXPECT_EQ(pad->tile(K::stop).get_height(), 62);
  EXPECT_EQ(std::string(pad->groupTitle().get_text()), "分销");
  EXPECT_TRUE(pad->tile(K::start).enabled());
  EXPECT_FALSE(pad->tile(K::stop).enabled());
  EXPECT_NEAR(pad->tile(K::stop).get_opacity(), 0.45, 0.005);  // GTK keeps opacity in 1/255 steps
  EXPECT_FALSE(pad->tile(K::start).liveDot().get_visible());

  // Every run state, as a table.
  struct Row {
    S state;
    const char* title;
    bool live, start, stop;
  };
  const std::vector<Row> rows{{S::notRunning, "分销", false, true, false},
                              {S::starting, "分销 · 启动中", true, false, true},
                              {S::running, "分销 · 运行中", true, false, true},
                              {S::paused, "分销 · 已暂停", false, true, true},
                              {S::stopping, "分销 · 等待任务完成", false, false, false},
                              {S::stopped, "分销 · 已停止", false, true, false},
                              {S::failed, "分销 · 启动失败", false, true, false}};
  for (const auto& row : rows) {
    pad->setRunState(row.state);
    EXPECT_EQ(std::string(pad->groupTitle().get_text()), row.title);
    EXPECT_EQ(pad->tile(K::start).live(), row.live) << row.title;
    EXPECT_EQ(pad->tile(K::start).liveDot().get_visible(), row.live) << row.title;
    EXPECT_EQ(pad->tile(K::start).enabled(), row.start) << row.title;
    EXPECT_EQ(pad->tile(K::stop).enabled(), row.stop) << row.title;
  }

  // A press on a plan tile chooses the mode even without a callback; a disabled tile does nothing.
  int stops = 0, customs = 0;
  pad->onStop = [&] { ++stops; };
  pad->setRunState(S::notRunning);
  pad->tile(K::stop).pressed();
  EXPECT_EQ(stops, 0);
  pad->tile(K::custom).pressed();
  EXPECT_EQ(pad->mode(), Mode::custom);
  EXPECT_TRUE(pad->tile(K::custom).selected());
  EXPECT_TRUE(pad->tile(K::strategy).dimmed());
  pad->onCustom = [&] { ++customs; };
  pad->tile(K::custom).pressed();
  EXPECT_EQ(customs, 1);
  pad->tile(K::strategy).pressed();
  EXPECT_TRUE(pad->tile(K::custom).dimmed());
  EXPECT_FALSE(pad->tile(K::custom).selected());

  // The glow under the pointer: only for an enabled tile; the title shows as a tip either way.
  auto& start = pad->tile(K::start);
  EXPECT_DOUBLE_EQ(start.shadow().color.alpha, 0.3);
  start.pointerEntered();
  EXPECT_DOUBLE_EQ(start.shadow().color.alpha, 0.4);
  EXPECT_DOUBLE_EQ(start.shadow().blurRadius, 14);
  EXPECT_EQ(browser::V3HoverTip::visibleTextForValidation(), "启动分销");
  start.pointerLeft();
  EXPECT_DOUBLE_EQ(start.shadow().blurRadius, 10);
  auto& stop = pad->tile(K::stop);
  stop.pointerEntered();
  EXPECT_DOUBLE_EQ(stop.shadow().color.alpha, 0.3);
  EXPECT_EQ(browser::V3HoverTip::visibleTextForValidation(), "停止分销");
  stop.pointerLeft();
  EXPECT_FALSE(browser::V3HoverTip::isVisibleForValidation());

  pad->hidePlanModeRow();
  testing::settle();
  EXPECT_FALSE(pad->tile(K::custom).is_drawable());
  start.liveDot().setBreathing(false);
  EXPECT_FALSE(start.liveDot().breathing());
  start.liveDot().setBreathing(true);
  start.liveDot().setBreathing(true);
  EXPECT_TRUE(start.liveDot().breathing());
}

PlanCardModel planListModel(const std::string& serial, bool running = true) {
  PlanCardModel model(PlanCardModel::Kind::orvane20, serial, "大 单", "实货¥100", {"大 50", "单 50"}, running);
  return model;
}

TEST(PlanListGui, CardsAreKeptMovedOrRebuiltByIdentityAndRevision) {
  testing::GtkReady ready;
  Gtk::Window window;
  auto* list = Gtk::make_managed<PlanListView>(std::vector<PlanCardModel>{planListModel("A"), planListModel("B")}, false, 0);
  list->set_size_request(360, 400);
  window.set_child(*list);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped(); }));
  auto first = list->cards();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(list->cardsMadeForValidation(), 2);
  testing::settle();
  EXPECT_EQ(first[0]->get_height(), 92);
  EXPECT_EQ(first[0]->get_width(), 360 - 32);

  list->apply({planListModel("A"), planListModel("B")});
  EXPECT_EQ(list->cardsMadeForValidation(), 2);
  EXPECT_EQ(list->cardsMovedForValidation(), 0);

  // Swapped: one move, no new card.
  list->apply({planListModel("B"), planListModel("A")});
  EXPECT_EQ(list->cardsMadeForValidation(), 2);
  EXPECT_EQ(list->cardsMovedForValidation(), 1);
  EXPECT_EQ(list->cards(), (std::vector<PlanCard*>{first[1], first[0]}));

  // A changed revision rebuilds only its card.
  list->apply({planListModel("B"), planListModel("A", false)});
  auto rebuilt = list->cards();
  EXPECT_EQ(list->cardsMadeForValidation(), 3);
  EXPECT_EQ(rebuilt[0], first[1]);
  EXPECT_NE(rebuilt[1], first[0]);
  EXPECT_EQ(rebuilt[1]->dots().back()->tip(), "继续");

  // One card for two models of the same identity and revision; none for an empty list.
  list->apply({planListModel("B"), planListModel("B")});
  EXPECT_EQ(list->cards().size(), 1u);
  list->apply({});
  EXPECT_TRUE(list->cards().empty());
}

TEST(PlanListGui, CardsShowTheirDotsBadgeAndAmount) {
  testing::GtkReady ready;
  PlanCardModel temporary(PlanCardModel::Kind::temporary, "T1", "P", "实货¥12.5", {}, true);
  PlanCard temp(temporary, true);
  EXPECT_TRUE(temp.dots().empty());
  EXPECT_TRUE(temp.hasBadge());
  EXPECT_EQ(temp.badgeText(), "临时");
  EXPECT_EQ(temp.amountText(), "实货¥13/虚货¥13");

  auto readonly = planListModel("S");
  readonly.allowsManagement = false;
  readonly.badge = "";
  PlanCard card(readonly);
  EXPECT_TRUE(card.dots().empty());
  EXPECT_TRUE(card.hasBadge());
  EXPECT_EQ(card.badgeText(), "");

  PlanCard managed(planListModel("M"));
  ASSERT_EQ(managed.dots().size(), 3u);
  EXPECT_EQ(managed.dots()[0]->tip(), "编辑");
  EXPECT_EQ(managed.dots()[1]->tip(), "删除");
  EXPECT_EQ(managed.dots()[2]->tip(), "暂停");
  EXPECT_EQ(managed.dots()[2]->tint(), Rgba::bytes(130, 138, 150));
  EXPECT_DOUBLE_EQ(PlanCard::cardShadow(true).blurRadius, 20);
  EXPECT_DOUBLE_EQ(PlanCard::cardShadow(false).color.alpha, 0.12);
}

}  // namespace
}  // namespace orv::ui
