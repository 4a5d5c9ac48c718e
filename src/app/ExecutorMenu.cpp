// The application menu, its actions and the account-ownership notice.
#include <giomm/menu.h>
#include <giomm/menuitem.h>
#include <gtkmm/application.h>

#include <algorithm>

#include "app/ExecutorDelegate.h"
#include "app/ExecutorDelegateState.h"
#include "app/ExecutorHubDialog.h"
#include "scheduler/SchedulerModel.h"
#include "ui/V3AboutPanel.h"
#include "ui/V3DrawRecordWindowController.h"

namespace orv::app {

const std::vector<ExecutorMenuItem>& executorMenuItems() {
  static const std::vector<ExecutorMenuItem> items = {
      {"调度机", 0, "关于调度机", "app.about", "", true},
      {"调度机", 1, "退出登录 / 切换用户", "app.logout", "", true},
      {"调度机", 1, "设置…", "app.settings", "<Control>comma", true},
      {"调度机", 1, "中转站设置…", "app.hub-settings", "", true},
      {"调度机", 2, "隐藏", "app.hide", "<Control>h", true},
      {"调度机", 3, "退出调度机", "app.quit", "<Control>q", true},
      // The edit items only show their keys: the focused field answers those keys itself.
      {"编辑", 0, "撤销", "app.undo", "<Control>z", false},
      {"编辑", 0, "重做", "app.redo", "<Shift><Control>z", false},
      {"编辑", 0, "剪切", "app.cut", "<Control>x", false},
      {"编辑", 0, "复制", "app.copy", "<Control>c", false},
      {"编辑", 0, "粘贴", "app.paste", "<Control>v", false},
      {"编辑", 0, "全选", "app.select-all", "<Control>a", false},
      {"视图", 0, "切换边栏", "app.toggle-sidebar", "<Control><Alt>s", true},
      {"视图", 0, "开奖历史", "app.draw-history", "", true},
      {"视图", 0, "调度设置…", "app.distribution-settings", "", true},
      {"窗口", 0, "关闭窗口", "app.close-window", "<Control>w", true},
      {"窗口", 0, "最小化", "app.minimize", "<Control>m", true},
  };
  return items;
}

Glib::RefPtr<Gio::Menu> makeExecutorMenu() {
  auto bar = Gio::Menu::create();
  const auto& items = executorMenuItems();
  std::size_t i = 0;
  while (i < items.size()) {
    const std::string title = items[i].submenu;
    auto submenu = Gio::Menu::create();
    while (i < items.size() && items[i].submenu == title) {
      const int sectionNumber = items[i].section;
      auto section = Gio::Menu::create();
      while (i < items.size() && items[i].submenu == title && items[i].section == sectionNumber) {
        auto item = Gio::MenuItem::create(items[i].label, items[i].action);
        if (!items[i].accel.empty()) item->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(items[i].accel));
        section->append_item(item);
        ++i;
      }
      submenu->append_section(section);
    }
    bar->append_submenu(title, submenu);
  }
  return bar;
}

namespace {

// The focused widget of the active window, for the edit items; without an active window (the desktop
// gave the focus elsewhere), the program's main window or else its login window.
Gtk::Widget* focusWidget(const ExecutorDelegate::State& s) {
  Gtk::Window* window = s.application ? s.application->get_active_window() : nullptr;
  if (!window && s.window && s.window->get_visible()) window = s.window.get();
  if (!window && s.loginWindow && s.loginWindow->get_visible()) window = s.loginWindow.get();
  return window ? window->get_focus() : nullptr;
}

}  // namespace

void ExecutorDelegate::installMenu() {
  auto& s = *state_;
  if (s.menuInstalled || !s.application) return;
  s.menuInstalled = true;
  std::weak_ptr<ExecutorDelegate> weak = weak_from_this();
  auto on = [weak](void (ExecutorDelegate::*action)()) {
    return [weak, action] {
      if (auto self = weak.lock()) ((*self).*action)();
    };
  };
  auto& app = s.application;
  app->add_action("about", on(&ExecutorDelegate::showAbout));
  s.logoutAction = app->add_action("logout", on(&ExecutorDelegate::logout));
  app->add_action("settings", on(&ExecutorDelegate::openSettings));
  app->add_action("hub-settings", on(&ExecutorDelegate::openHubSettings));
  app->add_action("hide", on(&ExecutorDelegate::hideWindows));
  app->add_action("quit", on(&ExecutorDelegate::requestQuit));
  app->add_action("toggle-sidebar", on(&ExecutorDelegate::toggleSidebar));
  app->add_action("draw-history", on(&ExecutorDelegate::openDrawHistory));
  app->add_action("distribution-settings", on(&ExecutorDelegate::openDistributionSettings));

  Glib::RefPtr<Gtk::Application> weakApp = app;
  const std::pair<const char*, const char*> editActions[] = {
      {"undo", "text.undo"},   {"redo", "text.redo"},   {"cut", "clipboard.cut"},
      {"copy", "clipboard.copy"}, {"paste", "clipboard.paste"}, {"select-all", "selection.select-all"}};
  for (const auto& [name, target] : editActions) {
    std::string focusAction = target;
    app->add_action(name, [weak, focusAction] {
      auto self = weak.lock();
      if (!self) return;
      if (auto* focus = focusWidget(*self->state_)) {
        gtk_widget_activate_action(focus->gobj(), focusAction.c_str(), nullptr);
      }
    });
  }
  app->add_action("close-window", [weak] {
    auto self = weak.lock();
    if (!self || !self->state_->application) return;
    // The program's own windows turn a close into the quit request; other windows just close.
    if (auto* window = self->state_->application->get_active_window()) window->close();
  });
  app->add_action("minimize", [weak] {
    auto self = weak.lock();
    if (!self || !self->state_->application) return;
    if (auto* window = self->state_->application->get_active_window()) window->minimize();
  });

  for (const auto& item : executorMenuItems()) {
    if (item.registersAccel && !item.accel.empty()) app->set_accels_for_action(item.action, {item.accel});
  }
  app->set_menubar(makeExecutorMenu());
  s.logoutAction->set_enabled(s.window != nullptr);
}

void ExecutorDelegate::showAbout() {
  auto& s = *state_;
  Gtk::Window* host = s.window.get();
  if (!host && s.application) host = s.application->get_active_window();
  if (!host) host = s.loginWindow.get();
  ui::V3AboutPanel::show(host, kAboutName);
}

void ExecutorDelegate::openSettings() {
  auto& s = *state_;
  if (!s.controller) return;
  s.controller->send(executor::ui_command::OpenUserSettings{});
}

void ExecutorDelegate::toggleSidebar() {
  if (state_->controller) state_->controller->toggleSidebarFromMenu();
}

void ExecutorDelegate::openDrawHistory() {
  auto& s = *state_;
  ui::V3DrawRecordWindowController::shared().show(s.root->scheduler()->historyConnection());
}

void ExecutorDelegate::openHubSettings() {
  auto& s = *state_;
  ExecutorHubDialog::present(s.root, s.window.get());
}

void ExecutorDelegate::hideWindows() {
  auto& s = *state_;
  if (!s.application) return;
  for (auto* window : s.application->get_windows()) {
    if (window->get_visible()) window->minimize();
  }
}

void ExecutorDelegate::chooseGroup(const foundation::AccountID& account) {
  auto& s = *state_;
  const auto& accounts = s.root->scheduler()->accounts.get();
  const bool found = std::any_of(accounts.begin(), accounts.end(),
                                 [&](const auto& record) { return record.accountID == account; });
  if (!found) return;
  auto dialog = delegate_detail::makeDialog(
      "所属用户：" + s.root->username,
      "该账号属于当前登录用户。策略机的策略卡绑定此用户名即可对接；切换本地用户请用菜单中的“退出登录 / 切换用户”。");
  delegate_detail::presentDialog(dialog, nullptr);
}

}  // namespace orv::app
