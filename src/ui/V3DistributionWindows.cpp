#include "ui/V3DistributionWindows.h"

#include <gtkmm/cssprovider.h>
#include <glibmm/main.h>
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
constexpr int kSettingsHeight = 560;
constexpr int kSettingsMinimumHeight = 440;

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
  lifeline_.end();
  for (auto& [kind, window] : windows_) {
    if (window) window->set_visible(false);
  }
}

Gtk::Window* V3AuxiliaryWindowController::window(AuxiliaryWindowKind kind) const {
  auto found = windows_.find(kind);
  return found == windows_.end() ? nullptr : found->second.get();
}

V3DistributionManagementSectionsView* V3AuxiliaryWindowController::managementCentre(Gtk::Window& window) {
  return dynamic_cast<V3DistributionManagementSectionsView*>(window.get_child());
}

void V3AuxiliaryWindowController::present(AuxiliaryWindowKind kind) {
  auto& slot = windows_[kind];
  if (!slot) slot = makeWindow(kind);
  Gtk::Window& window = *slot;
  window.present();
  if (managementCentre(window) == nullptr) return;
  // The titlebar's header follows the window's width now, and once more when the window has its
  // final size (after the present has been laid out).
  fitTitlebar(window);
  const kit::Lifeline::Token token = lifeline_.token();
  Glib::signal_idle().connect_once([this, token, kind] {
    if (!token.alive()) return;
    if (Gtk::Window* made = this->window(kind)) fitTitlebar(*made);
  });
}

void V3AuxiliaryWindowController::fitTitlebar(Gtk::Window& window, std::optional<int> width) {
  auto* centre = managementCentre(window);
  if (centre == nullptr) return;
  int frameWidth = width.value_or(window.get_width());
  if (frameWidth <= 0) frameWidth = window.property_default_width().get_value();
  centre->updateTitlebarWidth(frameWidth);
  // GTK's titlebar needs more beside the header than the centre leaves for the window buttons; a bar
  // wider than the window would widen the window, which would widen the header again, without end.
  // The header gives back what the bar lacks.
  if (Gtk::Widget* bar = window.get_titlebar()) {
    int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
    bar->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
    if (minimum > frameWidth) centre->updateTitlebarWidth(frameWidth - (minimum - frameWidth));
  }
}

std::unique_ptr<Gtk::Window> V3AuxiliaryWindowController::makeWindow(AuxiliaryWindowKind kind) {
  installDistributionWindowStyle();
  const bool settings = kind == AuxiliaryWindowKind::distributionSettings;
  const bool quorvel = model_ ? model_->isQuorvel() : true;
  // Control-W and Escape ask to close; closing only hides (the window and its content stay).
  auto window = std::make_unique<browser::V3AuxiliaryCloseWindow>();
  window->add_css_class("v3-distribution-auxiliary-window");
  window->set_title(settings ? (quorvel ? "调度设置" : "分销设置") : "计划管理中心");
  window->set_default_size(kAuxiliaryWidth, settings ? kSettingsHeight : kMainWindowHeight);
  window->set_size_request(kAuxiliaryWidth, settings ? kSettingsMinimumHeight : kMainWindowHeight);
  window->set_resizable(true);
  window->set_hide_on_close(true);

  if (settings) {
    // The form scrolls when the window is shorter than the form.
    auto* scroller = slimScrolledWindow(true);
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    if (model_) scroller->set_child(*Gtk::make_managed<V3DistributionSettingsSnapshotView>(model_, true));
    window->set_child(*scroller);
  } else {
    auto* centre = Gtk::make_managed<V3DistributionManagementSectionsView>(model_);
    window->set_child(*centre);
    centre->installTitlebar(*window);
    // Resized, or made the active window: the titlebar's header is placed anew.
    Gtk::Window* raw = window.get();
    const kit::Lifeline::Token token = lifeline_.token();
    window->property_default_width().signal_changed().connect([token, raw] {
      // The new width before the window is laid out anew.
      if (token.alive()) fitTitlebar(*raw, raw->property_default_width().get_value());
    });
    window->property_is_active().signal_changed().connect([token, raw] {
      if (token.alive() && raw->is_active()) fitTitlebar(*raw);
    });
  }
  // Over the main window, and one of the application's windows (its menu and shortcuts apply).
  if (Gtk::Window* host = V3WindowPlacement::center(*window)) {
    if (auto application = host->get_application()) window->set_application(application);
  }
  return window;
}

}  // namespace orv::ui
