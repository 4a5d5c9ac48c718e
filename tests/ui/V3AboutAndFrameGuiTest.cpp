#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "UiGuiSupport.h"
#include "ui/SettingsFrame.h"
#include "ui/SheetHost.h"
#include "ui/V3AboutPanel.h"

namespace orv::ui {
namespace {

using testing::pressKey;

struct FrameWindow : testing::GtkReady {
  Gtk::Window window;
  Gtk::Box box{Gtk::Orientation::VERTICAL, 8};
  FrameWindow() {
    window.set_default_size(600, 420);
    window.set_child(box);
  }
  void show() {
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
    testing::settle();
  }
};

TEST(V3AboutPanelGui, OverlayIsDismissedByOutsideClickEscapeAndReplacedByTheNext) {
  FrameWindow fixture;
  fixture.show();
  // Other test programs may share the display: start from an active window.
  fixture.window.present();
  testing::runUntil([&] { return fixture.window.is_active(); }, std::chrono::seconds(3));
  V3AboutPanel::show(nullptr, "奥凡28 · 调度机");
  EXPECT_EQ(V3AboutPanel::overlayForValidation(), nullptr);
  V3AboutPanel::show(&fixture.window, "奥凡28 · 调度机");
  auto* overlay = V3AboutPanel::overlayForValidation();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->get_name(), "v3-about-overlay");
  ASSERT_TRUE(testing::runUntil([&] { return overlay->get_width() == 600; }));
  auto* card = dynamic_cast<V3AboutContentView*>(overlay->get_first_child());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(testing::outerHeight(*card), 170);
  EXPECT_EQ(card->nameLabel().get_text(), "奥凡28 · 调度机");
  EXPECT_EQ(std::string(card->versionLabel().get_text()), V3AboutPanel::versionText());
  for (Gtk::Label* label : {&card->nameLabel(), &card->versionLabel()}) {
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(label->get_layout()->gobj()), 0) << label->get_text();
  }
  // A click inside the card leaves it; one outside removes it.
  testing::click(*overlay, 300, 210);
  EXPECT_NE(V3AboutPanel::overlayForValidation(), nullptr);
  testing::click(*overlay, 10, 10);
  EXPECT_EQ(V3AboutPanel::overlayForValidation(), nullptr);
  // Twice shown: one overlay in the content; Escape removes it.
  V3AboutPanel::show(&fixture.window, "甲");
  V3AboutPanel::show(&fixture.window, "乙");
  int overlays = 0;
  for (auto* child = SheetHost::of(fixture.window).overlay().get_first_child(); child != nullptr;
       child = child->get_next_sibling()) {
    if (child->get_name() == "v3-about-overlay") ++overlays;
  }
  EXPECT_EQ(overlays, 1);
  EXPECT_TRUE(pressKey(*V3AboutPanel::overlayForValidation(), GDK_KEY_Escape));
  EXPECT_EQ(V3AboutPanel::overlayForValidation(), nullptr);
}

TEST(V3AboutPanelGui, StandaloneWindowClosesOnControlWAndComesBack) {
  testing::initializeGtkOnce();
  V3AboutPanel::show();
  auto* window = V3AboutPanel::windowForValidation();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(testing::runUntil([&] { return window->get_mapped(); }));
  EXPECT_EQ(window->get_title(), "关于奥凡28");
  EXPECT_TRUE(pressKey(*window, GDK_KEY_w, GDK_CONTROL_MASK));
  EXPECT_FALSE(window->get_visible());
  V3AboutPanel::show();
  EXPECT_EQ(V3AboutPanel::windowForValidation(), window);
  EXPECT_TRUE(window->get_visible());
  EXPECT_TRUE(pressKey(*window, GDK_KEY_Escape));
  EXPECT_FALSE(window->get_visible());
  EXPECT_FALSE(pressKey(*window, GDK_KEY_a));
}

TEST(SettingsFrameGui, CategoryRowPicksByPressAndKeysAndPaintsItsStates) {
  FrameWindow fixture;
  V3SettingsCategoryRow odds(V3SettingsSection::odds);
  V3CustomSettingsSection extra{"strategy", "策略", "脚本", "导入的脚本", "no.such.symbol", [] { return nullptr; }, {}};
  V3SettingsCategoryRow custom(extra);
  fixture.box.append(odds);
  fixture.box.append(custom);
  fixture.show();
  EXPECT_EQ(odds.searchText(),
            "赔率设置 预设赔率｜退水设置 预设赔率是核对基准；盘口赔率来自平台，两者的差值决定是否放行。");
  EXPECT_TRUE(custom.key() == V3SettingsPageKey::custom("strategy"));
  int picks = 0;
  odds.onPick = [&] { ++picks; };
  testing::click(odds, -1, -1, false);
  EXPECT_TRUE(pressKey(odds, GDK_KEY_Return));
  EXPECT_TRUE(pressKey(odds, GDK_KEY_space));
  EXPECT_TRUE(pressKey(odds, GDK_KEY_KP_Enter));
  EXPECT_FALSE(pressKey(odds, GDK_KEY_Tab));
  EXPECT_EQ(picks, 4);
  EXPECT_TRUE(pressKey(custom, GDK_KEY_Return));  // consumed without onPick
  EXPECT_DOUBLE_EQ(odds.fillAlpha(), 0);
  testing::hover(odds, true);
  EXPECT_DOUBLE_EQ(odds.fillAlpha(), 0.04);
  odds.setSelected(true);
  testing::hover(odds, false);
  EXPECT_DOUBLE_EQ(odds.fillAlpha(), 0.08);
  // Row height: its two text lines + 18.
  EXPECT_GT(odds.get_height(), 36);
}

TEST(SettingsFrameGui, ScrollBodyAndAsideColumnPlaceTheirViews) {
  FrameWindow fixture;
  auto* short1 = Gtk::make_managed<Gtk::Label>("甲");
  V3SettingsScrollBody body({short1});
  body.set_vexpand(true);
  V3SettingsAsideColumn empty("", {});
  auto* card = Gtk::make_managed<Gtk::Label>("卡");
  V3SettingsAsideColumn aside("策略库", {card});
  fixture.box.append(body);
  fixture.box.append(empty);
  fixture.box.append(aside);
  fixture.show();
  double x = 0, y = 0;
  ASSERT_TRUE(short1->translate_coordinates(body, 0, 0, x, y));
  EXPECT_EQ(x, 28);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(short1->get_width(), 600 - 56);
  EXPECT_EQ(empty.stack().get_first_child(), nullptr);
  ASSERT_TRUE(card->translate_coordinates(aside, 0, 0, x, y));
  EXPECT_EQ(x, 14);
}

}  // namespace
}  // namespace orv::ui
