#include <gtest/gtest.h>
#include <gdkmm/surface.h>
#include <gtkmm/box.h>
#include <gtkmm/native.h>

#include <cstdlib>
#include <optional>

#include "UiGuiSupport.h"
#include "ui/Kit.h"
#include "ui/SettingsControls.h"
#include "ui/SettingsViews.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3SettingsInput.h"

namespace orv::ui {
namespace {

using testing::Picture;

void galleryExpectMatchesGolden(Gtk::Widget& widget, const std::string& name) {
  testing::expectMatchesGolden(widget, name);
}

struct Gallery : testing::GtkReady {
  Gtk::Window window;
  SurfaceView page{Theme::surface, 0, false};
  Gtk::Box column{Gtk::Orientation::VERTICAL, 14};
  V3SettingsInput name{180};
  V3SettingsInput masked{180, "", false, true};
  V3SettingsInput revealed{180, "", false, true};
  V3PillSelector pill{{"奥凡2.0", "奥凡网盘", "全部"}, 76, 28};
  V3SettingsSwitch on{true};
  V3SettingsSwitch off{false};
  V3SettingsActionButton normal{"取消", V3SettingsActionButton::Kind::normal};
  V3SettingsActionButton primary{"保存", V3SettingsActionButton::Kind::primary};
  V3SettingsActionButton danger{"删除", V3SettingsActionButton::Kind::danger};
  V3SettingsActionButton dangerSolid{"清空记录", V3SettingsActionButton::Kind::dangerSolid};
  V3SettingsCard* card = nullptr;
  std::vector<V3SettingsRow*> rows;

  Gallery() {
    window.set_resizable(false);
    window.set_child(page);
    page.set_size_request(480, -1);
    page.append(column);
    column.set_margin_start(20);
    column.set_margin_end(20);
    column.set_margin_top(20);
    column.set_margin_bottom(20);
    name.setText("香港节点");
    masked.setText("secret12");
    revealed.setText("secret12");
    revealed.setRevealed(true);
    rows = {Gtk::make_managed<V3SettingsRow>("节点名称", "", std::vector<Gtk::Widget*>{&name}),
            Gtk::make_managed<V3SettingsRow>("登录密码", "只保存在系统钥匙串", std::vector<Gtk::Widget*>{&masked}),
            Gtk::make_managed<V3SettingsRow>("确认密码", "", std::vector<Gtk::Widget*>{&revealed})};
    card = Gtk::make_managed<V3SettingsCard>(std::vector<Gtk::Widget*>(rows.begin(), rows.end()));
    column.append(*card);
    column.append(*V3SettingsLayout::hStack({&pill, V3SettingsLayout::flexibleSpace(), &off, &on}, 12));
    column.append(*V3SettingsLayout::hStack({&normal, &primary, &danger, &dangerSolid}, 10));
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
    testing::settle();
  }
};

std::optional<int> surfaceScaleOf(Gtk::Widget& widget) {
  auto* native = widget.get_native();
  if (native == nullptr || !native->get_surface()) return std::nullopt;
  return native->get_surface()->get_scale_factor();
}

TEST(GalleryGui, SettingsPartsMatchTheirGoldenPicture) {
  Gallery gallery;
  ASSERT_EQ(surfaceScaleOf(gallery.page), 1) << "run with GDK_SCALE=1";
  // Every text of the gallery has its glyphs in the fonts.
  for (const char* text : {"节点名称", "登录密码", "只保存在系统钥匙串", "确认密码", "香港节点", "secret12", "奥凡2.0",
                           "奥凡网盘", "全部", "取消", "保存", "删除", "清空记录", "✓"}) {
    auto layout = makeLayout(gallery.page, text, {13});
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout->gobj()), 0) << text;
  }
  Picture shot = testing::screenshot(gallery.page);
  // Token pixels: the primary button and the switch's track are the accent, exactly.
  auto at = [&](Gtk::Widget& widget, double x, double y) {
    double px = 0, py = 0;
    widget.translate_coordinates(gallery.page, x, y, px, py);
    return shot.channels(static_cast<int>(px), static_cast<int>(py));
  };
  auto primary = at(gallery.primary, 6, gallery.primary.get_height() / 2.0);
  EXPECT_EQ((std::vector<int>{primary.red, primary.green, primary.blue}), (std::vector<int>{20, 20, 20}));
  auto track = at(gallery.on, 4, 10);
  EXPECT_EQ((std::vector<int>{track.red, track.green, track.blue}), (std::vector<int>{20, 20, 20}));
  auto thumb = at(gallery.pill, 38, 3);
  EXPECT_EQ((std::vector<int>{thumb.red, thumb.green, thumb.blue}), (std::vector<int>{20, 20, 20}));
  auto solid = at(gallery.dangerSolid, 6, gallery.dangerSolid.get_height() / 2.0);
  EXPECT_NEAR(solid.red, 217, 1);  // (0.85, 0.16, 0.16)
  EXPECT_NEAR(solid.green, 41, 1);
  // Two one-pixel hairlines under the first two rows (line2 over white), none under the last.
  for (int i = 0; i < 3; ++i) {
    auto line = at(*gallery.rows[static_cast<std::size_t>(i)], 60, gallery.rows[static_cast<std::size_t>(i)]->get_height() - 1);
    auto above = at(*gallery.rows[static_cast<std::size_t>(i)], 60, gallery.rows[static_cast<std::size_t>(i)]->get_height() - 2);
    EXPECT_EQ(above.red, 255) << i;
    if (i < 2) {
      EXPECT_NEAR(line.red, 235, 1) << i;
      EXPECT_NEAR(line.blue, 236, 1) << i;
    } else {
      EXPECT_EQ(line.red, 255);
    }
  }
  EXPECT_TRUE(gallery.rows[2]->isLast());
  galleryExpectMatchesGolden(gallery.page, "gallery");
}

TEST(GalleryGui, SheetDialogOverTheGalleryAnswersAndLeavesTheRegistryEmpty) {
  Gallery gallery;
  auto& host = SheetHost::of(gallery.window);
  std::optional<int> answer;
  auto show = [&] {
    auto dialog = V3Dialog::create();
    dialog->setMessageText("删除代理节点？");
    dialog->setInformativeText("删除后，使用这个节点的开奖采集会改走直连。");
    dialog->addButton("确定");
    dialog->addButton("取消");
    dialog->beginSheetModal(host, [&](int code) { answer = code; });
  };
  show();
  testing::settle();
  auto* card = host.attachedSheet();
  ASSERT_NE(card, nullptr);
  galleryExpectMatchesGolden(*card, "dialog-sheet");
  testing::pressKey(gallery.window, GDK_KEY_Escape);
  EXPECT_EQ(answer, 1001);
  EXPECT_EQ(V3Dialog::activeCount(), 0u);
  answer.reset();
  show();
  testing::pressKey(gallery.window, GDK_KEY_Return);
  EXPECT_EQ(answer, 1000);
  EXPECT_EQ(V3Dialog::activeCount(), 0u);
  EXPECT_FALSE(host.hasAttachedSheet());
}

}  // namespace
}  // namespace orv::ui
