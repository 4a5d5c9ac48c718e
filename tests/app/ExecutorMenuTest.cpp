// The application menu: its submenus, items, order, sections and keys.
#include <gtest/gtest.h>
#include <giomm/init.h>
#include <giomm/menu.h>
#include <giomm/menumodel.h>
#include <gio/gio.h>

#include <string>
#include <vector>

#include "app/ExecutorDelegate.h"

namespace orv::app {
namespace {

struct Shown {
  std::string submenu;
  std::string label;
  std::string action;
  std::string accel;
  friend bool operator==(const Shown&, const Shown&) = default;
};

std::string attribute(GMenuModel* model, int index, const char* name) {
  GVariant* value = g_menu_model_get_item_attribute_value(model, index, name, G_VARIANT_TYPE_STRING);
  if (value == nullptr) return "";
  std::string text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return text;
}

// The linked menu (a submenu or a section); owned by the caller.
GMenuModel* link(GMenuModel* model, int index, const char* name) {
  return g_menu_model_get_item_link(model, index, name);
}

TEST(ExecutorMenuTest, FourSubmenusWithTheirItemsInOrderSectionsAndKeys) {
  Gio::init();
  auto bar = makeExecutorMenu();
  ASSERT_EQ(bar->get_n_items(), 4);
  std::vector<std::string> titles;
  std::vector<Shown> shown;
  std::vector<int> sections;
  GMenuModel* model = G_MENU_MODEL(bar->gobj());
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    titles.push_back(attribute(model, i, "label"));
    GMenuModel* submenu = link(model, i, "submenu");
    ASSERT_NE(submenu, nullptr);
    sections.push_back(g_menu_model_get_n_items(submenu));
    for (int j = 0; j < g_menu_model_get_n_items(submenu); ++j) {
      GMenuModel* section = link(submenu, j, "section");
      ASSERT_NE(section, nullptr);
      for (int k = 0; k < g_menu_model_get_n_items(section); ++k) {
        shown.push_back({titles.back(), attribute(section, k, "label"), attribute(section, k, "action"),
                         attribute(section, k, "accel")});
      }
      g_object_unref(section);
    }
    g_object_unref(submenu);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"调度机", "编辑", "视图", "窗口"}));
  // Separators: about | logout, settings, hub | hide | quit.
  EXPECT_EQ(sections, (std::vector<int>{4, 1, 1, 1}));
  EXPECT_EQ(shown, (std::vector<Shown>{
                       {"调度机", "关于调度机", "app.about", ""},
                       {"调度机", "退出登录 / 切换用户", "app.logout", ""},
                       {"调度机", "设置…", "app.settings", "<Control>comma"},
                       {"调度机", "中转站设置…", "app.hub-settings", ""},
                       {"调度机", "隐藏", "app.hide", "<Control>h"},
                       {"调度机", "退出调度机", "app.quit", "<Control>q"},
                       {"编辑", "撤销", "app.undo", "<Control>z"},
                       {"编辑", "重做", "app.redo", "<Shift><Control>z"},
                       {"编辑", "剪切", "app.cut", "<Control>x"},
                       {"编辑", "复制", "app.copy", "<Control>c"},
                       {"编辑", "粘贴", "app.paste", "<Control>v"},
                       {"编辑", "全选", "app.select-all", "<Control>a"},
                       {"视图", "切换边栏", "app.toggle-sidebar", "<Control><Alt>s"},
                       {"视图", "开奖历史", "app.draw-history", ""},
                       {"视图", "调度设置…", "app.distribution-settings", ""},
                       {"窗口", "关闭窗口", "app.close-window", "<Control>w"},
                       {"窗口", "最小化", "app.minimize", "<Control>m"},
                   }));
}

TEST(ExecutorMenuTest, OnlyTheEditItemsLeaveTheirKeysToTheFocusedField) {
  std::vector<std::string> registered, shownOnly;
  for (const auto& item : executorMenuItems()) {
    if (item.accel.empty()) continue;
    (item.registersAccel ? registered : shownOnly).push_back(item.accel);
  }
  EXPECT_EQ(shownOnly, (std::vector<std::string>{"<Control>z", "<Shift><Control>z", "<Control>x", "<Control>c",
                                                 "<Control>v", "<Control>a"}));
  // Ctrl+S alone is no key of the menu; the sidebar takes Ctrl+Alt+S.
  EXPECT_EQ(registered, (std::vector<std::string>{"<Control>comma", "<Control>h", "<Control>q", "<Control><Alt>s",
                                                  "<Control>w", "<Control>m"}));
}

}  // namespace
}  // namespace orv::app
