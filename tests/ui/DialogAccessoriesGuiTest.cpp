#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/columnview.h>
#include <gtkmm/label.h>
#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/stringobject.h>

#include "UiGuiSupport.h"
#include "kit/Crypto.h"
#include "ui/Resources.h"
#include "ui/SettingsControls.h"
#include "ui/SettingsViews.h"

namespace orv::ui {
namespace {

using testing::pressKey;

struct AccessoryWindow : testing::GtkReady {
  Gtk::Window window;
  Gtk::Box box{Gtk::Orientation::VERTICAL, 8};
  AccessoryWindow() {
    window.set_default_size(420, 360);
    box.set_margin_start(10);
    box.set_margin_top(10);
    window.set_child(box);
  }
  void show() {
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
    testing::settle();
  }
};

TEST(DialogAccessoriesGui, SegmentedControlArrowsClampAndCheckboxToggles) {
  AccessoryWindow fixture;
  V3DialogSegmentedControl lines({"线路一", "线路二", "线路三"}, 2);
  lines.set_halign(Gtk::Align::START);
  V3DialogCheckbox remember("记住选择");
  remember.set_halign(Gtk::Align::START);
  fixture.box.append(lines);
  fixture.box.append(remember);
  fixture.show();
  EXPECT_EQ(lines.get_height(), 32);
  int actions = 0;
  lines.signal_action().connect([&] { ++actions; });
  EXPECT_TRUE(pressKey(lines, GDK_KEY_Right));
  EXPECT_EQ(lines.selectedSegment(), 2);
  EXPECT_TRUE(pressKey(lines, GDK_KEY_Left));
  EXPECT_EQ(lines.selectedSegment(), 1);
  EXPECT_EQ(actions, 2);
  EXPECT_FALSE(pressKey(lines, GDK_KEY_Up));
  lines.setSelectedSegment(-1);
  pressKey(lines, GDK_KEY_Left);
  EXPECT_EQ(lines.selectedSegment(), 0);
  testing::click(lines, lines.get_width() - 5, 16, false);
  EXPECT_EQ(lines.selectedSegment(), 2);
  lines.setEnabled(false);
  EXPECT_FALSE(lines.get_focusable());

  int toggles = 0;
  remember.signal_toggled().connect([&] { ++toggles; });
  testing::click(remember);
  EXPECT_EQ(remember.state(), V3DialogCheckbox::State::on);
  remember.setState(V3DialogCheckbox::State::mixed);
  testing::click(remember);
  EXPECT_EQ(remember.state(), V3DialogCheckbox::State::on);
  EXPECT_EQ(toggles, 2);
  testing::settle();
  // The tick box: accent when on, drawn from x 1 at the vertical centre.
  auto shot = testing::screenshot(remember);
  auto inside = shot.channels(5, shot.height / 2);
  EXPECT_EQ(inside.red, 20);
  EXPECT_EQ(inside.green, 20);
  EXPECT_EQ(inside.blue, 20);
}

TEST(DialogAccessoriesGui, BoardTableStripesOddRowsAndHairlineIsOneDevicePixel) {
  AccessoryWindow fixture;
  auto strings = Gtk::StringList::create({"甲", "乙", "丙", "丁"});
  auto selection = Gtk::NoSelection::create(strings);
  Gtk::ColumnView table(selection);
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_size_request(-1, 28);
    item->set_child(*label);
  });
  factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto text = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
    dynamic_cast<Gtk::Label*>(item->get_child())->set_text(text ? text->get_string() : "");
  });
  table.append_column(Gtk::ColumnViewColumn::create("账号", factory));
  table.append_column(Gtk::ColumnViewColumn::create("期号", factory));
  styleBoardTable(table);
  table.set_size_request(300, -1);
  table.set_halign(Gtk::Align::START);
  fixture.box.append(table);
  V3SettingsHairline hairline;
  fixture.box.append(hairline);
  fixture.show();
  EXPECT_EQ(hairline.get_height(), 1);
  EXPECT_DOUBLE_EQ(V3SettingsHairline::thickness(), 1);
  auto shot = testing::screenshot(table);
  // The rows' bands down the first column's padding: white, zebra, white, zebra.
  std::vector<int> bands;
  int x = 3;
  int previous = -1;
  for (int y = 0; y < shot.height; ++y) {
    auto c = shot.channels(x, y);
    int value = c.red;
    if (value != previous && (value == 255 || value == 248)) bands.push_back(value);
    previous = value;
  }
  // The header band is tableHeader over white (20,24,34 at 0.03 → about 248,248,248), then rows.
  ASSERT_GE(bands.size(), 4u);
  EXPECT_EQ(std::vector<int>(bands.end() - 4, bands.end()), (std::vector<int>{255, 248, 255, 248}));
}

TEST(DialogAccessoriesGui, SidebarPicturesMatchTheirDigestsAndIconsResolve) {
  testing::initializeGtkOnce();
  std::string home = V2SidebarImageResource::homeBytes();
  std::string profile = V2SidebarImageResource::profileBytes();
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(kit::crypto::sha256Hex(home), V2SidebarImageResource::homeSHA256);
  EXPECT_EQ(kit::crypto::sha256Hex(profile), V2SidebarImageResource::profileSHA256);
  auto picture = V2SidebarImageResource::profile();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->get_width(), 512);
  EXPECT_EQ(picture->get_height(), 512);
  for (const char* symbol : {"globe", "slider.horizontal.3", "clock", "timer", "chevron.right", "eye", "eye.slash"}) {
    EXPECT_TRUE(hasSymbol(symbol)) << symbol;
  }
  EXPECT_FALSE(hasSymbol("no.such.symbol"));
  EXPECT_EQ(symbolicIconName("chevron.right"), "orv-chevron-right-symbolic");
  // The display-only switch of the view builders: the knob 3 from the leading edge when off.
  Gtk::Box holder;
  auto* off = ViewBuilders::toggle(false);
  holder.append(*off);
  auto* surface = dynamic_cast<SurfaceView*>(off);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->color(), Theme::line);
  EXPECT_EQ(off->get_first_child()->get_halign(), Gtk::Align::START);
  EXPECT_EQ(off->get_first_child()->get_margin_start(), 3);
  EXPECT_FALSE(SurfaceView(Theme::canvas, 8, false).border());
  auto* blue = ViewBuilders::actionButton("导入");
  holder.append(*blue);
  int minimum = 0, natural = 0, baseline = 0;
  blue->measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, baseline, baseline);
  EXPECT_EQ(natural, 32);
}

}  // namespace
}  // namespace orv::ui
