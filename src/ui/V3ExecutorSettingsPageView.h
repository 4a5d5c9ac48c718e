#pragma once

// The scheduler machine's in-window settings page and its left column as the main window's shell
// uses them (stand-ins: the page's sections and the column's account list are built with the
// scheduler settings page): the page opens at a section, switches sections, takes its backends and
// connections and calls onBack when the user leaves it; the column shows the hub link and the
// readiness lamps, the account counters and names, the user's name and the place where the left
// sidebar toggle is parked.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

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
// hub pairing button "中转配对" (it calls the model's onOpenHubSettings), the account names, and the
// user's name at the foot. It follows the model's snapshots and run-control state.
//
// Not built yet: the account cards and their actions, the user menu (V3UserMenuOptions lists what it
// leaves out), the about button, the column's fade and edge.
class V3ExecutorSidebarColumn : public Gtk::Box, public V3SidebarToggleHosting {
 public:
  V3ExecutorSidebarColumn(std::shared_ptr<V3HomepageDisplayModel> model, const std::string& userDisplayName);
  ~V3ExecutorSidebarColumn() override;
  Gtk::Widget& hostingView() override { return *this; }
  Gtk::Box& toggleParkingHost() override { return parking_; }
  std::string userDisplayNameForValidation() const { return name_.get_text(); }
  // The account names shown, top to bottom.
  std::vector<std::string> accountNamesForValidation() const;
  // The hub line as the run-control state gives it ("中转站已连接", the hub text, or "中转站未连接").
  std::string hubTextForValidation() const { return hubText_; }
  bool hubDotGreenForValidation() const { return hubDot_.has_css_class("connected"); }
  const std::vector<V3ReadinessLamp>& lampsForValidation() const { return lamps_.lamps(); }
  // "connected", "partial" or "disconnected".
  std::string pairStateForValidation() const;
  Gtk::Button& pairButtonForValidation() { return pair_; }
  std::string onlineCountForValidation() const { return online_.countText(); }
  std::string offlineCountForValidation() const { return offline_.countText(); }

 private:
  void apply();
  void showAccounts();

  std::shared_ptr<V3HomepageDisplayModel> model_;
  std::optional<kit::Uuid> observation_;
  Gtk::Box chrome_{Gtk::Orientation::HORIZONTAL, 4};
  V3ReadinessStripView lamps_{10, 6, 3};
  Gtk::Box hubDot_;
  Gtk::Label hubLabel_{"中转站未连接"};
  std::string hubText_ = "中转站未连接";
  Gtk::Box parking_{Gtk::Orientation::HORIZONTAL};
  Gtk::Box status_{Gtk::Orientation::HORIZONTAL, 14};
  V3V2StatusDotChip online_{"在线", "0", Rgba::bytes(43, 216, 107), true, false, Rgba::bytes(32, 37, 47)};
  V3V2StatusDotChip offline_{"离线", "0", Rgba::bytes(195, 200, 208), false};
  Gtk::Button pair_{"中转配对"};
  Gtk::Box accounts_{Gtk::Orientation::VERTICAL, 4};
  Gtk::Box footer_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label name_;
};

}  // namespace orv::ui
