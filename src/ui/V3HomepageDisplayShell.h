#pragma once

// The view that fills the main window: a left column, a centre column and an optional right column
// side by side, each side column hidden and shown by its sidebar toggle; the right column also
// collapses by itself while the shell is narrower than 300 + 910 + 300 = 1510. An in-window settings
// page (the strategy machine's or the scheduler's) takes the place of the columns while it is shown,
// and hover tips stay away from the window meanwhile. It answers the homepage model's local commands
// that the application leaves to it. Main thread only.
//
// A custom container: the column rule is a pure function of the allocated width (see
// v3ResponsiveRightColumn) applied with set_child_visible during allocation; the right toggle moves
// between its column and the header at the next main-loop turn (GTK forbids tree changes during an
// allocation).

#include <gtkmm/box.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/HomepageDisplaySnapshot.h"
#include "executor/HomepageUICommand.h"
#include "executor/V3AccountSettingsBackend.h"
#include "executor/V3ProxySettingsBackend.h"
#include "history/V3HistoryRuntimeConnection.h"
#include "kit/Instant.h"
#include "ui/SettingsFrame.h"
#include "ui/V3ExecutorSettingsPageView.h"
#include "ui/V3HomepageStrategyDialogController.h"
#include "ui/V3HomepageStrategyWorkspaceView.h"
#include "ui/V3PublicDrawConnection.h"
#include "ui/V3RightSidebarToggle.h"
#include "ui/V3SidebarToggleHosting.h"

namespace orv::ui {

class V3HomepageDisplayModel;
class V3SettingsPageView;

// The right column's state for a shell width, or none when the shell has no collapsible right column
// (no right column, or a centre body): then nothing changes with the width.
struct V3ShellRightColumn {
  bool shown = false;
  double width = 0;
  friend bool operator==(const V3ShellRightColumn&, const V3ShellRightColumn&) = default;
};
std::optional<V3ShellRightColumn> v3ResponsiveRightColumn(double shellWidth, bool requestedRightVisible,
                                                          bool hasRightColumn, bool hasCustomBody);

// An instant as Beijing (Asia/Shanghai) wall time in a date format of the tokens yyyy, MM, dd, HH, mm
// and ss ("yyyy-MM-dd", "yyyy-MM").
std::string v3BeijingText(kit::Instant instant, const std::string& format);

class V3HomepageDisplayShell : public Gtk::Widget {
 public:
  using LocalCommandHandler = std::function<bool(const executor::HomepageUICommand&)>;

  V3HomepageDisplayShell(std::shared_ptr<V3HomepageDisplayModel> model, const std::string& userDisplayName,
                         LocalCommandHandler onLocalCommand, std::shared_ptr<V3SidebarToggleHosting> leftColumn,
                         std::shared_ptr<V3SidebarToggleHosting> rightColumn, bool hasRightColumn,
                         Gtk::Widget* centerBody, Gtk::Widget* clockControls,
                         std::vector<V3SettingsSection> settingsSections,
                         std::vector<V3CustomSettingsSection> customSettingsSections = {});
  ~V3HomepageDisplayShell() override;

  bool hasRightColumn() const { return hasRightColumn_; }
  bool hasCollapsibleRightSidebar() const;
  bool isRightVisible() const { return isRightVisible_; }
  bool isLeftVisible() const { return isLeftVisible_; }
  bool requestedRightVisibleForValidation() const { return requestedRightVisible_; }
  void setRightVisible(bool visible);
  void setLeftVisible(bool visible);

  void apply(std::optional<executor::HomepageDisplaySnapshot> snapshot);
  void applyBeijingClockText(const std::string& text);
  Gtk::Widget* clockAccessory() const;
  void setClockAccessory(Gtk::Widget* accessory);

  void showExecutorSettings(V3ExecutorSettingsSection section = V3ExecutorSettingsSection::proxy);
  void showSettings(const std::string& customID);
  void showWorkspace();

  void setExecutorAccountBackend(std::shared_ptr<executor::V3AccountSettingsBackend> backend);
  void setExecutorProxyBackend(std::shared_ptr<executor::V3ProxySettingsBackend> backend);
  void setHistoryConnection(history::V3HistoryRuntimeConnection connection);
  void setPublicDrawConnection(V3PublicDrawConnection connection);
  void setStrategyLibraryModel(std::shared_ptr<V3HomepageDisplayModel> model);
  std::shared_ptr<V3HomepageStrategyDialogController> libraryDialogs;
  std::vector<V3SettingsSection> settingsSections;
  std::vector<V3CustomSettingsSection> customSettingsSections;

  V3HomepageStrategyDialogController& strategyDialogs() { return *strategyDialogs_; }
  V3HomepageStrategyWorkspaceView& center() { return *center_; }
  V3SidebarToggleHosting& left() { return *left_; }
  V3SidebarToggleHosting* right() { return right_.get(); }

  // Inspection.
  V3RightSidebarToggle& rightToggleForValidation() { return toggle_; }
  V3RightSidebarToggle& leftToggleForValidation() { return leftToggle_; }
  V3SettingsPageView* settingsPageForValidation() { return settingsPage_.get(); }
  V3ExecutorSettingsPageView* executorSettingsPageForValidation() { return executorSettingsPage_.get(); }
  bool isRowShownForValidation() const;
  bool isRightHostShownForValidation() const { return rightHost_.get_child_visible() && rightHost_.get_visible(); }
  // The widths of the left column, the centre and the right host as last allocated.
  std::vector<int> validationColumnWidths() const;
  // The largest right edge of the shown columns (0 when none is shown).
  int contentMaximumX() const;
  // A day popover of the statistics workspace for `selected`, whose pick does nothing.
  static std::unique_ptr<V3StrategyDayPopoverView> calendarPreview(kit::Instant selected);
  // Answers a local command as the model's handler does.
  bool handleForValidation(const executor::HomepageUICommand& command) { return handle(command); }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  class Row;
  friend class Row;

  bool handle(const executor::HomepageUICommand& command);
  void updateResponsiveSidebar(double width, bool duringAllocation);
  void parkRightToggle();
  static void park(V3RightSidebarToggle& toggle, Gtk::Box& host);
  void presentSettingsPage();
  void dismissSettingsPage();
  void placePage(Gtk::Widget& page);
  Gtk::Window* window();

  std::shared_ptr<V3HomepageDisplayModel> model_;
  std::shared_ptr<V3SidebarToggleHosting> left_;
  std::unique_ptr<V3HomepageStrategyWorkspaceView> center_;
  std::shared_ptr<V3SidebarToggleHosting> right_;
  bool hasRightColumn_;
  Gtk::Box rightHost_{Gtk::Orientation::VERTICAL};
  std::unique_ptr<Gtk::Box> centerColumn_;  // only with a centre body: header band, hairline, body
  std::unique_ptr<Gtk::Box> band_;
  std::unique_ptr<Gtk::Widget> hairline_;
  std::unique_ptr<Row> row_;
  V3RightSidebarToggle toggle_{V3RightSidebarToggle::Side::right};
  V3RightSidebarToggle leftToggle_{V3RightSidebarToggle::Side::left};
  bool isRightVisible_ = true;
  bool isLeftVisible_ = true;
  bool requestedRightVisible_ = true;
  double rightWidth_ = 300;
  bool reparkQueued_ = false;
  std::shared_ptr<V3HomepageStrategyDialogController> strategyDialogs_;
  std::shared_ptr<V3HomepageDisplayModel> strategyLibraryModel_;
  std::unique_ptr<V3SettingsPageView> settingsPage_;
  std::unique_ptr<V3ExecutorSettingsPageView> executorSettingsPage_;
  std::shared_ptr<executor::V3AccountSettingsBackend> executorAccountBackend_;
  std::shared_ptr<executor::V3ProxySettingsBackend> executorProxyBackend_;
  history::V3HistoryRuntimeConnection historyConnection_;
  V3PublicDrawConnection publicDrawConnection_;
  LocalCommandHandler onLocalCommand_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orv::ui
