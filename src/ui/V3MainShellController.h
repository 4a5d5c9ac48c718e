#pragma once

// The controller of the scheduler machine's main window: it owns the signed-in user's homepage model
// and the window's three-column shell, sizes the content (at least 1211 × 982 normally; 1211 wide and
// exactly the screen's content height in full screen) and forwards the window's menu commands and
// Beijing clock to the shell or the model. Main thread only.

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "executor/HomepageDisplayConnection.h"
#include "executor/HomepageStrategyConnection.h"
#include "executor/HomepageUICommand.h"
#include "ui/SettingsFrame.h"
#include "ui/V3SidebarToggleHosting.h"

namespace orv::ui {

class V3HomepageDisplayModel;
class V3HomepageDisplayShell;

// The content's size rules: which are in force and the exact height of full screen.
struct V3MainShellGeometry {
  bool minimumWidthActive = false;         // width ≥ 1211
  bool normalMinimumHeightActive = false;  // height ≥ 982
  bool fullScreenHeightActive = false;     // height = fullScreenHeight
  double fullScreenHeight = 982;
  friend bool operator==(const V3MainShellGeometry&, const V3MainShellGeometry&) = default;
};

class V3MainShellController {
 public:
  static constexpr double desiredContentWidth = 1512;
  static constexpr double desiredContentHeight = 982;
  static constexpr double minimumWidth = 1211;
  static constexpr double minimumHeight = 982;

  V3MainShellController(executor::HomepageDisplayConnection connection,
                        executor::HomepageStrategyConnection strategyConnection, std::string userDisplayName,
                        std::function<bool(const executor::HomepageUICommand&)> onLocalCommand,
                        bool usesExecutorSidebar, std::shared_ptr<V3SidebarToggleHosting> leftColumn,
                        std::shared_ptr<V3SidebarToggleHosting> rightColumn, bool hasRightColumn,
                        Gtk::Widget* centerBody, Gtk::Widget* clockControls,
                        std::vector<V3SettingsSection> settingsSections,
                        std::vector<V3CustomSettingsSection> customSettingsSections = {});
  ~V3MainShellController();
  V3MainShellController(const V3MainShellController&) = delete;
  V3MainShellController& operator=(const V3MainShellController&) = delete;

  const std::shared_ptr<V3HomepageDisplayModel>& displayModel() const { return displayModel_; }
  // Built at the first call, then the same shell.
  V3HomepageDisplayShell& shell();
  // The window's content: the shell in a root with rounded, clipping corners (built at the first call).
  Gtk::Widget& view();
  bool isViewLoaded() const { return root_ != nullptr; }
  bool isRightVisible();

  void beginFullScreenGeometry(double contentHeight);
  void updateFullScreenGeometry(double contentHeight);
  void endFullScreenGeometry();
  void restoreThreeColumns();
  void toggleSidebarFromMenu();
  void applyBeijingClockText(const std::string& text);
  bool send(const executor::HomepageUICommand& command);

  const V3MainShellGeometry& geometry() const { return geometry_; }
  // The left column handed to the shell.
  const std::shared_ptr<V3SidebarToggleHosting>& leftColumnForValidation() const { return leftColumn_; }

 private:
  void applyGeometry();

  std::shared_ptr<V3HomepageDisplayModel> displayModel_;
  std::string userDisplayName_;
  std::function<bool(const executor::HomepageUICommand&)> onLocalCommand_;
  std::shared_ptr<V3SidebarToggleHosting> leftColumn_;
  std::shared_ptr<V3SidebarToggleHosting> rightColumn_;
  bool hasRightColumn_;
  Gtk::Widget* centerBody_;
  Gtk::Widget* clockControls_;
  std::vector<V3SettingsSection> settingsSections_;
  std::vector<V3CustomSettingsSection> customSettingsSections_;
  std::unique_ptr<V3HomepageDisplayShell> shell_;
  std::unique_ptr<Gtk::Box> root_;
  V3MainShellGeometry geometry_;
};

}  // namespace orv::ui
