#pragma once

// The scheduler machine's in-window settings page and its left column as the main window's shell
// uses them (the page is a stand-in: its sections are built with the scheduler settings page): the
// page opens at a section, switches sections, takes its backends and
// connections and calls onBack when the user leaves it; the column shows the hub link and the
// readiness lamps, the account counters, the account cards, the user's footer with its menu and the
// place where the left sidebar toggle is parked.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/V3AccountSettingsBackend.h"
#include "executor/V3ProxySettingsBackend.h"
#include "history/V3DrawTiming.h"
#include "history/V3HistoryRuntimeConnection.h"
#include "kit/Uuid.h"
#include "ui/V3ReadinessLamp.h"
#include "ui/V3ReadinessStripView.h"
#include "ui/V3SidebarParts.h"
#include "ui/V3SidebarToggleHosting.h"
#include "ui/V3StrategySidebarActionButton.h"
#include "ui/sidebar/V3AccountListView.h"
#include "ui/sidebar/V3V2ProductPillView.h"
#include "ui/sidebar/V3V2UserMenuOverlay.h"

namespace orv::ui {

class V3HomepageDisplayModel;

enum class V3ExecutorSettingsSection { proxy, account, odds, history, time, distribution };
// "proxy", "account", "odds", "history", "time", "distribution".
const char* toString(V3ExecutorSettingsSection section);

class V3ExecutorSettingsPageView : public Gtk::Box {
 public:
  V3ExecutorSettingsPageView(std::shared_ptr<V3HomepageDisplayModel> model, V3ExecutorSettingsSection section);

  void show(V3ExecutorSettingsSection section);
  V3ExecutorSettingsSection section() const { return section_; }

  std::shared_ptr<executor::V3AccountSettingsBackend> accountBackend;
  std::shared_ptr<executor::V3ProxySettingsBackend> proxyBackend;
  history::V3HistoryRuntimeConnection historyConnection = history::V3HistoryRuntimeConnection::disconnected();
  history::V3DrawTimingConnection timingConnection = history::V3DrawTimingConnection::disconnected();
  std::function<void()> onBack;

  // Leaves the page as its back button does.
  void goBack();
  Gtk::Button& backButtonForValidation() { return back_; }

 private:
  std::shared_ptr<V3HomepageDisplayModel> model_;
  V3ExecutorSettingsSection section_;
  Gtk::Box bar_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Button back_{"返回"};
  Gtk::Label title_;
};

// The scheduler machine's left column: a strip with the three machines' readiness lamps and the
// parking place of the sidebar toggle, a strip with the online and offline account counters and the
// hub pairing button "中转配对" (it calls the model's onOpenHubSettings), the account cards, and a
// footer with the user's row (it opens the user menu) and the about button. It follows the model's
// snapshots and run-control state. A fade over the bottom of the cards and the shaded right edge let
// every press through.
class V3ExecutorSidebarColumn : public Gtk::Box, public V3SidebarToggleHosting {
 public:
  V3ExecutorSidebarColumn(std::shared_ptr<V3HomepageDisplayModel> model, const std::string& userDisplayName);
  ~V3ExecutorSidebarColumn() override;
  Gtk::Widget& hostingView() override { return *this; }
  Gtk::Box& toggleParkingHost() override { return parking_; }
  // Brings an account's card into view.
  void focusAccount(const foundation::AccountID& id) { accountList_.focusAccount(id); }
  // The product picker's title (the picker is made but not placed).
  std::string validationProductTitle() const { return productPicker_.selectedTitle(); }
  std::string userDisplayNameForValidation() const { return name_.get_text(); }
  // The account names shown, top to bottom.
  std::vector<std::string> accountNamesForValidation() const;
  // The hub line as the run-control state gives it ("中转站已连接", the hub text, or "中转站未连接").
  std::string hubTextForValidation() const { return hubText_; }
  bool hubDotGreenForValidation() const { return hubDot_.has_css_class("connected"); }
  const std::vector<V3ReadinessLamp>& lampsForValidation() const { return lamps_.lamps(); }
  // "connected", "partial" or "disconnected".
  std::string pairStateForValidation() const { return pair_.stateName(); }
  Gtk::Button& pairButtonForValidation() { return pair_; }
  std::string onlineCountForValidation() const { return online_.countText(); }
  std::string offlineCountForValidation() const { return offline_.countText(); }
  V3AccountListView& accountList() { return accountList_; }
  V3V2ManagementRow& userRow() { return userRow_; }
  V3V2ManagementRow& aboutButton() { return about_; }
  // The open user menu, or none.
  V3V2UserMenuOverlay* userMenu() { return userMenu_.get(); }
  bool userMenuOpen() const { return userMenuOpen_; }

 private:
  void apply();
  void toggleUserMenu(Gtk::Widget& anchor);
  void dismissUserMenu();
  void pickUserCommand(const executor::HomepageUICommand& command);

  std::shared_ptr<V3HomepageDisplayModel> model_;
  std::string userDisplayName_;
  std::optional<kit::Uuid> observation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Gtk::Overlay layers_;
  Gtk::Box content_{Gtk::Orientation::VERTICAL};
  Gtk::Box chrome_{Gtk::Orientation::HORIZONTAL, 4};
  V3ReadinessStripView lamps_{10, 6, 3};
  Gtk::Box hubDot_;
  Gtk::Label hubLabel_{"中转站未连接"};
  std::string hubText_ = "中转站未连接";
  Gtk::Box parking_{Gtk::Orientation::HORIZONTAL};
  Gtk::Box status_{Gtk::Orientation::HORIZONTAL, 14};
  V3V2StatusDotChip online_{"在线", "0", Rgba::bytes(43, 216, 107), true, false, Rgba::bytes(32, 37, 47)};
  V3V2StatusDotChip offline_{"离线", "0", Rgba::bytes(195, 200, 208), false};
  V3V2ProductPillView productPicker_;
  V3StrategySidebarActionButton pair_{"中转配对", false, true};
  V3AccountListView accountList_;
  Gtk::Box footer_{Gtk::Orientation::VERTICAL};
  V3V2SidebarFooterLine footerLine_;
  Gtk::Box footerRow_{Gtk::Orientation::HORIZONTAL, 8};
  V3V2ManagementRow userRow_{10};
  Gtk::Box userStack_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label name_;
  V3V2ManagementRow about_{10};
  V3V2SidebarBottomFade fade_;
  V3V2SidebarEdge edge_;
  std::shared_ptr<V3V2UserMenuOverlay> userMenu_;
  bool userMenuOpen_ = false;
};

}  // namespace orv::ui
