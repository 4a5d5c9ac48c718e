#include "app/WindowChrome.h"

#include <gtk/gtk.h>
#include <gdkmm/surface.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <utility>

#include "ui/SheetHost.h"
#include "ui/V3MainShellController.h"

namespace orv::app {

namespace {

// Round close, minimise and maximise buttons in the familiar red, yellow and green, their symbols
// showing only under the pointer.
void installTrafficLightStyle() {
  static bool done = false;
  if (done) return;
  auto display = Gdk::Display::get_default();
  if (!display) return;
  done = true;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(
      "windowcontrols.orv-traffic-lights { border-spacing: 8px; padding: 0; margin: 0; }\n"
      "windowcontrols.orv-traffic-lights > button { min-width: 12px; min-height: 12px; padding: 0; margin: 0;"
      " border: none; border-radius: 9999px; box-shadow: inset 0 0 0 1px rgba(0,0,0,0.12); background-image: none;"
      " outline: none; }\n"
      "windowcontrols.orv-traffic-lights > button > image { -gtk-icon-size: 8px; padding: 0; margin: 0;"
      " min-width: 8px; min-height: 8px; color: transparent; background: none; box-shadow: none; }\n"
      "windowcontrols.orv-traffic-lights > button:hover > image { color: rgba(0,0,0,0.55); }\n"
      "windowcontrols.orv-traffic-lights > button.close { background-color: #ff5f57; }\n"
      "windowcontrols.orv-traffic-lights > button.minimize { background-color: #febc2e; }\n"
      "windowcontrols.orv-traffic-lights > button.maximize { background-color: #28c840; }\n"
      "windowcontrols.orv-traffic-lights > button:active { filter: brightness(0.85); }\n");
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
}

}  // namespace

// ---- WindowChrome --------------------------------------------------------------------------------

WindowChrome& WindowChrome::install(Gtk::Window& window, Gtk::Widget& content) {
  window.set_decorated(false);
  auto* chrome = Gtk::make_managed<WindowChrome>(content);
  // Under the window's sheets when it already has a sheet host, else the window's child.
  if (auto* host = ui::SheetHost::find(window)) host->setContent(chrome);
  else window.set_child(*chrome);
  return *chrome;
}

WindowChrome::WindowChrome(Gtk::Widget& content) : content_(content) {
  installTrafficLightStyle();
  controls_.set_decoration_layout(kDecorationLayout);
  controls_.add_css_class("orv-traffic-lights");
  controls_.set_valign(Gtk::Align::CENTER);
  strip_.set_size_request(-1, kStripHeight);
  strip_.set_halign(Gtk::Align::START);
  strip_.set_valign(Gtk::Align::START);
  strip_.set_margin_start(kFirstButtonX);
  strip_.append(controls_);
  overlay_.set_child(content_);
  overlay_.add_overlay(strip_);
  set_child(overlay_);
}

WindowChrome::~WindowChrome() { overlay_.unset_child(); }

std::vector<double> WindowChrome::buttonOrigins() {
  std::vector<double> origins;
  auto* root = get_root();
  if (root == nullptr) return origins;
  for (auto* child = controls_.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (!child->get_visible()) continue;
    graphene_rect_t bounds;
    if (gtk_widget_compute_bounds(child->gobj(), GTK_WIDGET(root->gobj()), &bounds)) {
      origins.push_back(bounds.origin.x);
    }
  }
  return origins;
}

// ---- FullScreenFollower --------------------------------------------------------------------------

FullScreenFollower::FullScreenFollower(Gtk::Window& window, ControllerSource controller)
    : window_(window), controller_(std::move(controller)) {
  fullscreenWatch_ = window_.property_fullscreened().signal_changed().connect(
      [this] { fullscreenChanged(window_.is_fullscreen()); });
  realizeWatch_ = window_.signal_realize().connect([this] { watchSurface(); });
  if (window_.get_realized()) watchSurface();
  wasFullScreen_ = window_.is_fullscreen();
}

FullScreenFollower::~FullScreenFollower() {
  fullscreenWatch_.disconnect();
  realizeWatch_.disconnect();
  layoutWatch_.disconnect();
}

void FullScreenFollower::watchSurface() {
  layoutWatch_.disconnect();
  auto surface = window_.get_surface();
  if (!surface) return;
  layoutWatch_ = surface->signal_layout().connect([this](int, int height) { contentHeightChanged(height); });
}

void FullScreenFollower::fullscreenChanged(bool fullscreened) {
  if (fullscreened) {
    if (wasFullScreen_) return;
    if (auto* controller = controller_ ? controller_() : nullptr) {
      controller->beginFullScreenGeometry(window_.get_height());
    }
    wasFullScreen_ = true;
    return;
  }
  if (!wasFullScreen_) return;
  wasFullScreen_ = false;
  if (auto* controller = controller_ ? controller_() : nullptr) {
    controller->endFullScreenGeometry();
    controller->restoreThreeColumns();
  }
  window_.set_default_size(kDesiredContentWidth, kDesiredContentHeight);
}

void FullScreenFollower::contentHeightChanged(int height) {
  if (!wasFullScreen_) return;
  if (auto* controller = controller_ ? controller_() : nullptr) controller->updateFullScreenGeometry(height);
}

void closeRequestsQuit(Gtk::Window& window, std::function<void()> requestQuit) {
  window.signal_close_request().connect(
      [requestQuit = std::move(requestQuit)] {
        if (requestQuit) requestQuit();
        return true;  // the window stays; the quit guard decides about the program
      },
      false);
}

}  // namespace orv::app
