#include "ui/V3Dropdown.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "UiGuiSupport.h"

namespace orv::ui {
namespace {

using testing::pressKey;

struct DropdownWindow : testing::GtkReady {
  Gtk::Window window;
  Gtk::Box box{Gtk::Orientation::VERTICAL, 8};
  Gtk::Label elsewhere{"别处"};
  DropdownWindow() {
    window.set_default_size(480, 560);
    box.set_margin_start(20);
    box.set_margin_top(20);
    window.set_child(box);
  }
  void show() {
    box.append(elsewhere);
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
    testing::settle();
  }
};

TEST(V3DropdownGui, OpensMovesWithArrowsAndChoosesWithReturn) {
  DropdownWindow fixture;
  auto* select = V3SettingsSelect({"直连", "HTTP", "SOCKS5"});
  select->selectItem(1);
  fixture.box.append(*select);
  fixture.show();
  EXPECT_EQ(select->get_width(), 130);
  EXPECT_EQ(select->get_height(), 34);
  int actions = 0;
  select->action = [&] { ++actions; };
  testing::click(*select);
  ASSERT_TRUE(select->isListOpen());
  EXPECT_EQ(select->popoverForValidation()->get_name(), "v3-dropdown-popover");
  EXPECT_DOUBLE_EQ(select->listWidth(), 180);
  EXPECT_DOUBLE_EQ(select->listHeight(), 6 + 3 * 36 + 6);
  EXPECT_EQ(select->rowItemsForValidation(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(select->highlightedRow(), 1);  // starts on the checked row
  ASSERT_TRUE(testing::runUntil([&] { return select->popoverForValidation()->get_mapped(); }));
  EXPECT_TRUE(pressKey(fixture.window, GDK_KEY_Down));
  EXPECT_EQ(select->highlightedRow(), 2);
  pressKey(fixture.window, GDK_KEY_Down);
  EXPECT_EQ(select->highlightedRow(), 0);
  pressKey(fixture.window, GDK_KEY_Up);
  EXPECT_EQ(select->highlightedRow(), 2);
  EXPECT_TRUE(pressKey(fixture.window, GDK_KEY_Return));
  EXPECT_FALSE(select->isListOpen());
  EXPECT_EQ(select->indexOfSelectedItem(), 2);
  EXPECT_EQ(select->title(), "SOCKS5");
  EXPECT_EQ(actions, 1);
  testing::settle();

  // Escape closes without choosing; the key goes no further.
  EXPECT_TRUE(pressKey(*select, GDK_KEY_space));
  ASSERT_TRUE(select->isListOpen());
  pressKey(fixture.window, GDK_KEY_Up);
  EXPECT_TRUE(pressKey(fixture.window, GDK_KEY_Escape));
  EXPECT_FALSE(select->isListOpen());
  EXPECT_EQ(select->indexOfSelectedItem(), 2);
  EXPECT_EQ(actions, 1);

  // A click elsewhere closes the list and is not taken from its target.
  testing::click(*select);
  ASSERT_TRUE(select->isListOpen());
  double x = 0, y = 0;
  fixture.elsewhere.translate_coordinates(fixture.window, 2, 2, x, y);
  auto gestures = testing::controllersOf(fixture.window, GTK_TYPE_GESTURE_CLICK);
  ASSERT_FALSE(gestures.empty());
  for (auto* gesture : gestures) g_signal_emit_by_name(gesture, "pressed", 1, x, y);
  ASSERT_TRUE(testing::runUntil([&] { return !select->isListOpen(); }));
  EXPECT_EQ(actions, 1);
  // Clicking the control while open closes it.
  testing::click(*select);
  testing::click(*select);
  EXPECT_FALSE(select->isListOpen());
  // A disabled control opens nothing.
  select->setEnabled(false);
  testing::click(*select);
  pressKey(*select, GDK_KEY_Return);
  EXPECT_FALSE(select->isListOpen());
}

TEST(V3DropdownGui, LongListsScrollAndPullDownItemsSendTheirOwnAction) {
  DropdownWindow fixture;
  V3Dropdown many;
  for (int i = 1; i <= 12; ++i) many.addItem("第" + std::to_string(i) + "期");
  many.items()[4].hidden = true;
  many.items()[6].enabled = false;
  many.setFixedSize(120, 30);
  many.set_halign(Gtk::Align::START);
  fixture.box.append(many);
  V3Dropdown pull(true);
  pull.addItem("代理");
  pull.addItem("甲");
  pull.addItem("乙");
  pull.items()[2].stateOn = true;
  int itemActions = 0;
  int controlActions = 0;
  pull.items()[1].action = [&] { ++itemActions; };
  pull.action = [&] { ++controlActions; };
  int opened = 0, closed = 0;
  pull.menuWillOpen = [&] { ++opened; };
  pull.menuDidClose = [&] { ++closed; };
  pull.set_halign(Gtk::Align::START);
  fixture.box.append(pull);
  fixture.show();

  many.items()[4].hidden = false;
  testing::click(many);
  EXPECT_DOUBLE_EQ(many.listHeight(), 444);
  many.closeList();
  many.items()[4].hidden = true;
  testing::click(many);
  EXPECT_DOUBLE_EQ(many.listHeight(), 408);  // 11 listed rows
  // Hidden items keep their menu indexes; a disabled row is passed over.
  EXPECT_EQ(many.rowItemsForValidation().at(4), 5);
  EXPECT_EQ(many.highlightedRow(), 0);
  for (int i = 0; i < 5; ++i) pressKey(fixture.window, GDK_KEY_Down);
  EXPECT_EQ(many.highlightedRow(), 6);  // row 5 is item 6, disabled
  pressKey(fixture.window, GDK_KEY_Return);
  EXPECT_EQ(many.indexOfSelectedItem(), 7);
  testing::settle();

  testing::click(pull);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(pull.rowItemsForValidation(), (std::vector<int>{1, 2}));
  EXPECT_EQ(pull.highlightedRow(), 1);  // the item whose state is on
  pressKey(fixture.window, GDK_KEY_Up);
  pressKey(fixture.window, GDK_KEY_Return);
  EXPECT_EQ(itemActions, 1);
  EXPECT_EQ(controlActions, 0);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(pull.title(), "代理");
  testing::click(pull);
  pressKey(fixture.window, GDK_KEY_Return);
  EXPECT_EQ(controlActions, 1);
  // Hiding the control closes an open list.
  testing::click(pull);
  ASSERT_TRUE(pull.isListOpen());
  pull.set_visible(false);
  EXPECT_FALSE(pull.isListOpen());
  testing::settle();
}

}  // namespace
}  // namespace orv::ui
