#include "ui/V3DistributionWindows.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>

#include "browser/V3BrowserChrome.h"
#include "ui/SettingsViews.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3WindowPlacement.h"
#include "ui/distribution/V3DistributionSettingsSnapshotView.h"

namespace orv::ui {

namespace {

using executor::AuxiliaryWindowKind;

constexpr int kAuxiliaryWidth = 1050;
constexpr int kMainWindowHeight = 982;

void installDistributionWindowStyle() {
  installStyle(
      ".v3-distribution-auxiliary-window, .v3-distribution-auxiliary-window > * { background-color: #ffffff; }\n"
      ".v3-distribution-title { font-size: 16px; font-weight: 600; color: #1f2430; }\n"
      ".v3-distribution-placeholder { font-size: 13px; color: rgb(112,125,148); }\n"
      ".v3-distribution-bottom-bar { border-top: 1px solid rgba(0,0,0,0.08); padding: 8px 16px; }\n");
}

}  // namespace

// --- Auxiliary windows -----------------------------------------------------------------------------

V3AuxiliaryWindowController::V3AuxiliaryWindowController(std::shared_ptr<V3HomepageDisplayModel> model)
    : model_(std::move(model)) {}

V3AuxiliaryWindowController::~V3AuxiliaryWindowController() {
  for (auto& [kind, window] : windows_) {
    if (window) window->set_visible(false);
  }
}

Gtk::Window* V3AuxiliaryWindowController::window(AuxiliaryWindowKind kind) const {
  auto found = windows_.find(kind);
  return found == windows_.end() ? nullptr : found->second.get();
}

void V3AuxiliaryWindowController::present(AuxiliaryWindowKind kind) {
  auto& slot = windows_[kind];
  if (!slot) slot = makeWindow(kind);
  slot->present();
}

std::unique_ptr<Gtk::Window> V3AuxiliaryWindowController::makeWindow(AuxiliaryWindowKind kind) {
  installDistributionWindowStyle();
  const bool settings = kind == AuxiliaryWindowKind::distributionSettings;
  const bool quorvel = model_ ? model_->isQuorvel() : true;
  auto window = std::make_unique<browser::V3AuxiliaryCloseWindow>();
  window->add_css_class("v3-distribution-auxiliary-window");
  window->set_title(settings ? (quorvel ? "调度设置" : "分销设置") : "计划管理中心");
  const int height = settings ? 560 : kMainWindowHeight;
  window->set_default_size(kAuxiliaryWidth, height);
  window->set_resizable(true);
  window->set_hide_on_close(true);

  if (settings) {
    // The form scrolls when the window is shorter than the form (the window may go down to 440).
    auto* scroller = slimScrolledWindow(true);
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    if (model_) scroller->set_child(*Gtk::make_managed<V3DistributionSettingsSnapshotView>(model_, true));
    window->set_child(*scroller);
  } else {
    auto* centre = Gtk::make_managed<V3DistributionManagementSectionsView>(model_);
    centre->set_size_request(kAuxiliaryWidth, kMainWindowHeight);
    window->set_child(*centre);
  }
  // Over the main window, and one of the application's windows (its menu and shortcuts apply).
  if (Gtk::Window* host = V3WindowPlacement::center(*window)) {
    if (auto application = host->get_application()) window->set_application(application);
  }
  return window;
}

}  // namespace orv::ui
