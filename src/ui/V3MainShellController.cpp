#include "ui/V3MainShellController.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <cmath>

#include "ui/DesignTokens.h"
#include "ui/Kit.h"
#include "ui/V3ExecutorSettingsPageView.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3HomepageDisplayShell.h"

namespace orv::ui {

namespace {

void installRootStyle() {
  installStyle(".v3-main-shell-root { background-color: transparent; border-radius: " +
                           std::to_string(V3Radius::clock) + "px; }\n");
}

}  // namespace

V3MainShellController::V3MainShellController(executor::HomepageDisplayConnection connection,
                                             executor::HomepageStrategyConnection strategyConnection,
                                             std::string userDisplayName,
                                             std::function<bool(const executor::HomepageUICommand&)> onLocalCommand,
                                             bool usesExecutorSidebar,
                                             std::shared_ptr<V3SidebarToggleHosting> leftColumn,
                                             std::shared_ptr<V3SidebarToggleHosting> rightColumn,
                                             bool hasRightColumn, Gtk::Widget* centerBody,
                                             Gtk::Widget* clockControls,
                                             std::vector<V3SettingsSection> settingsSections,
                                             std::vector<V3CustomSettingsSection> customSettingsSections)
    : displayModel_(V3HomepageDisplayModel::create(std::move(connection), std::move(strategyConnection))),
      userDisplayName_(std::move(userDisplayName)),
      onLocalCommand_(std::move(onLocalCommand)),
      rightColumn_(std::move(rightColumn)),
      hasRightColumn_(hasRightColumn),
      centerBody_(centerBody),
      clockControls_(clockControls),
      settingsSections_(std::move(settingsSections)),
      customSettingsSections_(std::move(customSettingsSections)) {
  leftColumn_ = usesExecutorSidebar ? std::make_shared<V3ExecutorSidebarColumn>(displayModel_, userDisplayName_)
                                    : std::move(leftColumn);
}

V3MainShellController::~V3MainShellController() {
  if (root_ && shell_ && shell_->get_parent() == root_.get()) root_->remove(*shell_);
  root_.reset();
  shell_.reset();
}

V3HomepageDisplayShell& V3MainShellController::shell() {
  if (!shell_) {
    shell_ = std::make_unique<V3HomepageDisplayShell>(displayModel_, userDisplayName_, onLocalCommand_, leftColumn_,
                                                      rightColumn_, hasRightColumn_, centerBody_, clockControls_,
                                                      settingsSections_, customSettingsSections_);
  }
  return *shell_;
}

Gtk::Widget& V3MainShellController::view() {
  if (!root_) {
    installRootStyle();
    root_ = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL);
    root_->add_css_class("v3-main-shell-root");
    root_->set_overflow(Gtk::Overflow::HIDDEN);
    shell().set_hexpand(true);
    shell().set_vexpand(true);
    root_->append(shell());
    geometry_.minimumWidthActive = true;
    geometry_.normalMinimumHeightActive = true;
    geometry_.fullScreenHeightActive = false;
    geometry_.fullScreenHeight = desiredContentHeight;
    applyGeometry();
  }
  return *root_;
}

bool V3MainShellController::isRightVisible() { return shell().isRightVisible(); }

void V3MainShellController::applyGeometry() {
  if (!root_) return;
  const int width = geometry_.minimumWidthActive ? static_cast<int>(minimumWidth) : -1;
  int height = -1;
  if (geometry_.fullScreenHeightActive) height = static_cast<int>(std::lround(geometry_.fullScreenHeight));
  else if (geometry_.normalMinimumHeightActive) height = static_cast<int>(minimumHeight);
  root_->set_size_request(width, height);
}

void V3MainShellController::beginFullScreenGeometry(double contentHeight) {
  if (!root_) return;  // the constraints exist once the view is built
  geometry_.normalMinimumHeightActive = false;
  geometry_.fullScreenHeight = contentHeight;
  geometry_.fullScreenHeightActive = true;
  applyGeometry();
}

void V3MainShellController::updateFullScreenGeometry(double contentHeight) {
  if (!geometry_.fullScreenHeightActive) return;
  geometry_.fullScreenHeight = contentHeight;
  applyGeometry();
}

void V3MainShellController::endFullScreenGeometry() {
  if (!root_) return;
  geometry_.fullScreenHeightActive = false;
  geometry_.normalMinimumHeightActive = true;
  applyGeometry();
}

void V3MainShellController::restoreThreeColumns() { shell().setRightVisible(true); }

void V3MainShellController::toggleSidebarFromMenu() {
  V3HomepageDisplayShell& theShell = shell();
  if (theShell.hasCollapsibleRightSidebar()) theShell.setRightVisible(!theShell.isRightVisible());
  else theShell.setLeftVisible(!theShell.isLeftVisible());
}

void V3MainShellController::applyBeijingClockText(const std::string& text) { shell().applyBeijingClockText(text); }

bool V3MainShellController::send(const executor::HomepageUICommand& command) { return displayModel_->send(command); }

}  // namespace orv::ui
