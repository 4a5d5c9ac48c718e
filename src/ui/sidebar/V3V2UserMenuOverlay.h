#pragma once

// The user menu: a white card that opens above the signed-in user's row at the foot of a left column,
// with the user's picture and name, an optional hub-settings button, and one row per menu item. A row
// acts at the press itself: the menu is dismissed first, then the row's command goes to the owner. A
// press anywhere outside the card dismisses it too (a press on the anchor is swallowed, so that the
// press that closes the menu does not open it again). The owner removes the card in `onDismiss`.
// Items whose command V3UserMenuOptions hides are left out when the card is built. Main thread.

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/HomepageUICommand.h"
#include "ui/sidebar/V3FloatingMenu.h"

namespace orv::ui {

class V3SettingsActionButton;

struct V3UserMenuItem {
  std::string icon;  // the system symbol's name
  std::string title;
  std::string key;  // shown at the row's right end; text only, no shortcut
  executor::HomepageUICommand command;
};

class V3V2UserMenuOverlay : public Gtk::Box {
 public:
  static constexpr double kDefaultWidth = 254;
  // 设置 (Ctrl+,), 修改密码, 清空数据, 退出登录, 退出软件 (Ctrl+Q).
  static const std::vector<V3UserMenuItem>& standardItems();

  V3V2UserMenuOverlay(Gtk::Widget& anchor, const std::string& displayName,
                      std::vector<V3UserMenuItem> items = standardItems(), std::function<void()> onDismiss = {});
  ~V3V2UserMenuOverlay() override;

  std::function<void(const executor::HomepageUICommand&)> onPick;
  std::function<void()> onHubSettings;
  bool showsHubSettings() const { return showsHubSettings_; }
  void setShowsHubSettings(bool shows);

  // Lays the card over the window's content above the anchor and starts watching presses; nothing
  // when the anchor is gone or not in a window.
  void present(Gtk::Window& window);
  // Takes the card out of the window and ends the watch.
  void remove();
  bool isPresented() const { return monitor_ != nullptr; }

  // The rows shown (titles, in order), the placed frame, the hub button.
  std::vector<std::string> rowTitles() const;
  V3Frame frameForValidation() const { return frame_; }
  V3SettingsActionButton& hubButton() { return *hubButton_; }
  // Presses the row titled `title` as the pointer would; false when there is none.
  bool pressRowForValidation(const std::string& title);
  Gtk::Widget* rowForValidation(const std::string& title);

 private:
  void picked(const executor::HomepageUICommand& command);
  void openHubSettings();
  bool outsidePress(double x, double y);

  std::vector<V3UserMenuItem> items_;
  Gtk::Widget* anchor_;
  sigc::connection anchorGone_;
  std::function<void()> onDismiss_;
  bool showsHubSettings_ = true;
  V3SettingsActionButton* hubButton_ = nullptr;
  Gtk::Box rows_{Gtk::Orientation::VERTICAL, 1};
  std::vector<std::pair<std::string, Gtk::Widget*>> rowWidgets_;
  std::unique_ptr<V3OutsideClickMonitor> monitor_;
  Gtk::Window* window_ = nullptr;
  V3Frame frame_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orv::ui
