#include "ui/V3RightSidebarToggle.h"

#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "browser/V3BrowserChrome.h"
#include "ui/Kit.h"
#include "ui/SheetHost.h"
#include "ui/V3HomepagePublicHeaderView.h"

namespace orv::ui {

namespace {

constexpr Rgba kToggleTint = Rgba::bytes(78, 86, 102);

void installToggleStyle() {
  static bool installed = false;
  auto display = Gdk::Display::get_default();
  if (installed || !display) return;
  installed = true;
  auto provider = Gtk::CssProvider::create();
  const std::string radius = std::to_string(V3Radius::clock) + "px";
  provider->load_from_data(
      "button.v3-sidebar-toggle, button.v3-sidebar-toggle:hover, button.v3-sidebar-toggle:active {"
      " background: none; background-color: transparent; border: none; box-shadow: none; padding: 0;"
      " min-width: 0; min-height: 0; border-radius: " + radius + "; color: " + kToggleTint.css() + "; }\n"
      "button.v3-sidebar-toggle.v3-hovered, button.v3-sidebar-toggle.v3-hovered:hover {"
      " background-color: " + V3PeriodStyle::wash(0.06).css() + "; }\n");
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

}  // namespace

V3RightSidebarToggle::V3RightSidebarToggle(Side side) : side_(side) {
  installKit();
  installToggleStyle();
  set_label("");
  set_has_frame(false);
  add_css_class("v3-sidebar-toggle");
  description_ = side == Side::right ? "显示或隐藏右侧栏" : "显示或隐藏左侧栏";
  // The sidebar symbol of the side, 14 px, in the toggle's tint (the CSS colour of the button).
  image_.set_from_icon_name(side == Side::right ? "sidebar-show-right-symbolic" : "sidebar-show-symbolic");
  image_.set_pixel_size(14);
  gtk_accessible_update_property(GTK_ACCESSIBLE(image_.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 description_.c_str(), -1);
  set_child(image_);
  signal_clicked().connect([this] { clicked(); });

  motion_ = Gtk::EventControllerMotion::create();
  motion_->signal_enter().connect([this](double, double) { entered(); });
  motion_->signal_leave().connect([this] { clearHover(); });
  add_controller(motion_);
  hideWatch_ = signal_hide().connect([this] { clearHover(); });
  unmapWatch_ = signal_unmap().connect([this] { clearHover(); });

  std::weak_ptr<bool> alive = alive_;
  browser::V3HoverTip::set(*this, browser::V3HoverTip::Side::above, [this, alive]() -> std::optional<std::string> {
    if (alive.expired()) return std::nullopt;
    return tipText();
  });

  sheetWatch_ = SheetHost::signalSheetWillBegin().connect([this](Gtk::Window& window) {
    if (&window == watchedWindow_) clearHover();
  });
}

V3RightSidebarToggle::~V3RightSidebarToggle() {
  alive_.reset();
  clearHover();
  activeWatch_.disconnect();
  closeWatch_.disconnect();
  sheetWatch_.disconnect();
  hideWatch_.disconnect();
  unmapWatch_.disconnect();
}

std::string V3RightSidebarToggle::tipText() const {
  return std::string(isCollapsed_ ? "显示" : "隐藏") + (side_ == Side::right ? "右侧栏" : "左侧栏");
}

std::string V3RightSidebarToggle::iconNameForValidation() const { return image_.get_icon_name(); }

bool V3RightSidebarToggle::pointerIsInside() {
  auto* window = dynamic_cast<Gtk::Window*>(get_root());
  if (window == nullptr || !window->is_active()) return false;
  if (auto* host = SheetHost::find(*window); host != nullptr && host->hasAttachedSheet()) return false;
  for (Gtk::Widget* widget = this; widget != nullptr; widget = widget->get_parent()) {
    if (!widget->get_visible() || !widget->get_child_visible()) return false;
  }
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window->gobj()));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(gobj())));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (surface == nullptr || pointer == nullptr) return false;
  double sx = 0, sy = 0;
  if (!gdk_surface_get_device_position(surface, pointer, &sx, &sy, nullptr)) return false;
  double tx = 0, ty = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window->gobj()), &tx, &ty);
  graphene_point_t inWindow = GRAPHENE_POINT_INIT(static_cast<float>(sx - tx), static_cast<float>(sy - ty));
  graphene_point_t inButton;
  if (!gtk_widget_compute_point(GTK_WIDGET(window->gobj()), GTK_WIDGET(gobj()), &inWindow, &inButton)) return false;
  return inButton.x >= 0 && inButton.y >= 0 && inButton.x < get_width() && inButton.y < get_height();
}

void V3RightSidebarToggle::entered() {
  if (!pointerIsInside()) return;
  hovered_ = true;
  add_css_class("v3-hovered");
  if (pointerWatch_ || watchedWindow_ == nullptr) return;
  pointerWatch_ = Gtk::EventControllerLegacy::create();
  pointerWatch_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  std::weak_ptr<bool> alive = alive_;
  pointerWatch_->signal_event().connect(
      [this, alive](const Glib::RefPtr<const Gdk::Event>& event) {
        if (alive.expired()) return false;
        auto type = event->get_event_type();
        if (type == Gdk::Event::Type::MOTION_NOTIFY || type == Gdk::Event::Type::BUTTON_PRESS) {
          if (!pointerIsInside()) clearHover();
        }
        return false;  // the event goes on unchanged
      },
      false);
  watchedWindow_->add_controller(pointerWatch_);
}

void V3RightSidebarToggle::clearHover() {
  hovered_ = false;
  remove_css_class("v3-hovered");
  if (pointerWatch_) {
    if (auto* widget = pointerWatch_->get_widget()) widget->remove_controller(pointerWatch_);
    pointerWatch_.reset();
  }
}

void V3RightSidebarToggle::clicked() {
  clearHover();
  if (onClick) {
    auto action = onClick;  // a copy: the action may re-park or replace the button's action
    action();
  }
}

void V3RightSidebarToggle::watchWindow(Gtk::Window* window) {
  activeWatch_.disconnect();
  closeWatch_.disconnect();
  watchedWindow_ = window;
  if (window == nullptr) return;
  activeWatch_ = window->property_is_active().signal_changed().connect([this] {
    if (watchedWindow_ != nullptr && !watchedWindow_->is_active()) clearHover();
  });
  closeWatch_ = window->signal_close_request().connect(
      [this] {
        clearHover();
        return false;
      },
      false);
}

void V3RightSidebarToggle::root_vfunc() {
  clearHover();
  Gtk::Button::root_vfunc();
  watchWindow(dynamic_cast<Gtk::Window*>(get_root()));
}

void V3RightSidebarToggle::unroot_vfunc() {
  clearHover();
  watchWindow(nullptr);
  Gtk::Button::unroot_vfunc();
}

}  // namespace orv::ui
