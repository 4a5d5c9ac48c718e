#include "ui/V3AboutPanel.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <nlohmann/json.hpp>

#include <memory>

#include "ui/Kit.h"
#include "ui/Layout.h"
#include "ui/Resources.h"
#include "ui/SheetHost.h"

namespace orv::ui {

V3AboutContentView::V3AboutContentView(const std::string& name) : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
  installKit();
  add_css_class("v3-about-card");
  set_size_request(V3AboutPanel::kWidth, V3AboutPanel::kHeight);
  set_halign(Gtk::Align::CENTER);
  set_valign(Gtk::Align::CENTER);
  icon_.set(applicationIcon());
  icon_.set_pixel_size(48);
  icon_.set_halign(Gtk::Align::CENTER);
  name_.set_text(name);
  styleLabel(name_, {15, FontWeight::semibold}, V3SettingsStyle::txt);
  version_.set_text(V3AboutPanel::versionText());
  styleLabel(version_, {12}, V3SettingsStyle::txt3);
  name_.set_justify(Gtk::Justification::CENTER);
  version_.set_justify(Gtk::Justification::CENTER);
  auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  stack->set_valign(Gtk::Align::CENTER);
  stack->set_vexpand(true);
  stack->append(icon_);
  name_.set_margin_top(10);
  version_.set_margin_top(4);
  stack->append(name_);
  stack->append(version_);
  append(*stack);
}

void V3AboutContentView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  Gtk::Box::snapshot_vfunc(snapshot);
  // A hairline outline a quarter pixel inside the edge.
  auto cr = cairoFor(snapshot, *this);
  roundedRectangle(cr, 0.25, 0.25, get_width() - 0.5, get_height() - 0.5, V3AboutPanel::kCornerRadius);
  setSourceColor(cr, Palette::aboutOutline);
  cr->set_line_width(hairlineFor(*this));
  cr->stroke();
}

namespace V3AboutPanel {

namespace {

// The overlay: transparent, covering the whole content, the card centred on it.
class Overlay : public Gtk::Box {
 public:
  Overlay(Gtk::Window& window, const std::string& name) : Gtk::Box(Gtk::Orientation::VERTICAL), card(name) {
    set_name("v3-about-overlay");
    set_hexpand(true);
    set_vexpand(true);
    set_focusable(true);
    card.set_vexpand(true);
    append(card);
    auto press = Gtk::GestureClick::create();
    press->set_button(0);
    press->signal_pressed().connect([this](int, double x, double y) {
      graphene_rect_t bounds;
      if (gtk_widget_compute_bounds(GTK_WIDGET(card.gobj()), GTK_WIDGET(gobj()), &bounds)) {
        bool inside = x >= bounds.origin.x && y >= bounds.origin.y && x <= bounds.origin.x + bounds.size.width &&
                      y <= bounds.origin.y + bounds.size.height;
        if (inside) return;
      }
      dismissSoon();
    });
    add_controller(press);
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
          if (keyval != GDK_KEY_Escape) return false;
          dismissSoon();
          return true;
        },
        false);
    add_controller(keys);
    // Dismissed when the window stops being the active one (a change from active to inactive).
    wasActive = window.is_active();
    activeWatch = window.property_is_active().signal_changed().connect([this, &window] {
      bool active = window.is_active();
      if (wasActive && !active) dismissSoon();
      wasActive = active;
    });
  }
  ~Overlay() override { activeWatch.disconnect(); }
  void dismissSoon();
  V3AboutContentView card;
  sigc::connection activeWatch;
  bool wasActive = false;
  SheetHost* host = nullptr;
};

std::unique_ptr<Overlay>& currentOverlay() {
  static std::unique_ptr<Overlay> overlay;
  return overlay;
}

std::unique_ptr<Gtk::Window>& aboutWindow() {
  static std::unique_ptr<Gtk::Window> window;
  return window;
}

void Overlay::dismissSoon() {
  // Removed at once; the widget itself goes with the next overlay or at exit (this may run in its own
  // event handler).
  activeWatch.disconnect();
  if (host != nullptr && get_parent() != nullptr) {
    if (auto* root = get_root(); root != nullptr && root->get_focus() != nullptr &&
                                 (root->get_focus() == this || root->get_focus()->is_ancestor(*this))) {
      root->unset_focus();
    }
    host->overlay().remove_overlay(*this);
  }
}

}  // namespace

std::string versionText() {
  nlohmann::json info = nlohmann::json::object();
  if (*kBuildShortVersion != '\0') info["CFBundleShortVersionString"] = kBuildShortVersion;
  if (*kBuildNumber != '\0') info["CFBundleVersion"] = kBuildNumber;
  if (*kBuildSourceCommit != '\0') info["Orvane28SourceCommit"] = kBuildSourceCommit;
  return ::orv::ui::versionText(&info);
}

std::string versionText(const nlohmann::json* info) { return ::orv::ui::versionText(info); }

void dismissOverlay() {
  if (auto& overlay = currentOverlay()) overlay->dismissSoon();
}

void show(Gtk::Window* window, const std::string& name) {
  if (window == nullptr) return;
  auto& overlay = currentOverlay();
  if (overlay) {
    overlay->dismissSoon();
    overlay.reset();
  }
  SheetHost& host = SheetHost::of(*window);
  overlay = std::make_unique<Overlay>(*window, name);
  overlay->host = &host;
  host.overlay().add_overlay(*overlay);
  overlay->grab_focus();
}

void show() {
  auto& window = aboutWindow();
  if (!window) {
    window = std::make_unique<Gtk::Window>();
    window->set_title("关于奥凡28");
    window->set_resizable(false);
    window->set_hide_on_close(true);
    window->add_css_class("v3-modal");
    window->set_default_size(kWidth, kHeight);
    window->set_child(*Gtk::make_managed<V3AboutContentView>("奥凡28"));
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [](guint keyval, guint, Gdk::ModifierType state) {
          bool control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
          if (keyval == GDK_KEY_Escape || (control && (keyval == GDK_KEY_w || keyval == GDK_KEY_W))) {
            aboutWindow()->close();
            return true;
          }
          return false;
        },
        false);
    window->add_controller(keys);
  }
  window->present();
}

Gtk::Widget* overlayForValidation() {
  auto& overlay = currentOverlay();
  return overlay && overlay->get_parent() != nullptr ? overlay.get() : nullptr;
}

Gtk::Window* windowForValidation() { return aboutWindow().get(); }

}  // namespace V3AboutPanel

}  // namespace orv::ui
