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
  V3AboutPanel::show(nullptr, "奥凡28 · 调度机");
  EXPECT_EQ(V3AboutPanel::overlayForValidation(), nullptr);
  // What one run saw; a run counts only if the window stayed active throughout (other test programs
  // on the same display may take the activation, which rightly dismisses the overlay).
  struct Seen {
    std::string name, title, version, expectedVersion;
    int width = 0, cardHeight = 0, unknownGlyphs = 0, overlaysAfterTwoShows = 0;
    bool keptByInsideClick = false, goneAfterOutsideClick = false, goneAfterEscape = false;
  };
  auto run = [&](Seen& seen) {
    fixture.window.present();
    if (!testing::runUntil([&] { return fixture.window.is_active(); }, std::chrono::seconds(3))) return false;
    V3AboutPanel::show(&fixture.window, "奥凡28 · 调度机");
    auto* overlay = V3AboutPanel::overlayForValidation();
    if (overlay == nullptr) return false;
    seen.name = overlay->get_name();
    testing::runUntil([&] { return V3AboutPanel::overlayForValidation() == nullptr || overlay->get_width() == 600; });
    if (V3AboutPanel::overlayForValidation() == nullptr) return false;
    seen.width = overlay->get_width();
    auto* card = dynamic_cast<V3AboutContentView*>(overlay->get_first_child());
    if (card == nullptr) return false;
    seen.cardHeight = testing::outerHeight(*card);
    seen.title = card->nameLabel().get_text();
    seen.version = card->versionLabel().get_text();
    seen.expectedVersion = V3AboutPanel::versionText();
    for (Gtk::Label* label : {&card->nameLabel(), &card->versionLabel()}) {
      seen.unknownGlyphs += pango_layout_get_unknown_glyphs_count(label->get_layout()->gobj());
    }
    testing::click(*overlay, 300, 210);
    seen.keptByInsideClick = V3AboutPanel::overlayForValidation() != nullptr;
    testing::click(*overlay, 10, 10);
    seen.goneAfterOutsideClick = V3AboutPanel::overlayForValidation() == nullptr;
    V3AboutPanel::show(&fixture.window, "甲");
    V3AboutPanel::show(&fixture.window, "乙");
    for (auto* child = SheetHost::of(fixture.window).overlay().get_first_child(); child != nullptr;
         child = child->get_next_sibling()) {
      if (child->get_name() == "v3-about-overlay") ++seen.overlaysAfterTwoShows;
    }
    if (auto* shown = V3AboutPanel::overlayForValidation()) pressKey(*shown, GDK_KEY_Escape);
    seen.goneAfterEscape = V3AboutPanel::overlayForValidation() == nullptr;
    return fixture.window.is_active();
  };
  Seen seen;
  bool counted = false;
  for (int attempt = 0; attempt < 8 && !counted; ++attempt) {
    seen = Seen{};
    counted = run(seen);
  }
  ASSERT_TRUE(counted) << "the window never stayed active through a run";
  EXPECT_EQ(seen.name, "v3-about-overlay");
  EXPECT_EQ(seen.width, 600);
  EXPECT_EQ(seen.cardHeight, 170);
  EXPECT_EQ(seen.title, "奥凡28 · 调度机");
  EXPECT_EQ(seen.version, seen.expectedVersion);
  EXPECT_EQ(seen.unknownGlyphs, 0);
  EXPECT_TRUE(seen.keptByInsideClick);
  EXPECT_TRUE(seen.goneAfterOutsideClick);
  EXPECT_EQ(seen.overlaysAfterTwoShows, 1);
  EXPECT_TRUE(seen.goneAfterEscape);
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
