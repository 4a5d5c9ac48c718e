#pragma once

// The scheduler machine's in-window settings page and its left column as the main window's shell
// uses them (stand-ins: the page's sections and the column's account list are built with the
// scheduler settings page): the page opens at a section, switches sections, takes its backends and
// connections and calls onBack when the user leaves it; the column carries the user's name, the
// model's account names in display order and the place where the left sidebar toggle is parked.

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

class V3ExecutorSidebarColumn : public Gtk::Box, public V3SidebarToggleHosting {
 public:
  V3ExecutorSidebarColumn(std::shared_ptr<V3HomepageDisplayModel> model, const std::string& userDisplayName);
  ~V3ExecutorSidebarColumn() override;
  Gtk::Widget& hostingView() override { return *this; }
  Gtk::Box& toggleParkingHost() override { return parking_; }
  std::string userDisplayNameForValidation() const { return name_.get_text(); }
  // The account names shown, top to bottom.
  std::vector<std::string> accountNamesForValidation() const;

 private:
  void showAccounts();

  std::shared_ptr<V3HomepageDisplayModel> model_;
  std::optional<kit::Uuid> observation_;
  Gtk::Box top_{Gtk::Orientation::HORIZONTAL};
  Gtk::Label name_;
  Gtk::Box parking_{Gtk::Orientation::HORIZONTAL};
  Gtk::Box accounts_{Gtk::Orientation::VERTICAL, 4};
};

}  // namespace orv::ui
