#include "ui/V3StrategySidebarActionButton.h"

#include "ui/Kit.h"

namespace orv::ui {

namespace {

void installActionButtonStyle() {
  using B = V3StrategySidebarActionButton;
  std::string css =
      ".v3-sidebar-action { border-radius: 13px; padding: 0 10px; min-height: 0; font-size: 12px; font-weight: 600;"
      " border: none; box-shadow: none; background-image: none; background-color: " +
      Rgba::bytes(20, 24, 34, 0.06).css() + "; color: " + V3SettingsStyle::txt.css() + "; }\n" +
      ".v3-sidebar-action.primary { background-color: " + Rgba::bytes(32, 37, 47).css() + "; color: white; }\n";
  for (bool hovered : {false, true}) {
    const std::string hover = hovered ? ":hover" : "";
    css += ".v3-sidebar-action.danger.disconnected" + hover + " { color: white; background-color: " +
           B::dangerFill(false, false, hovered).css() + "; }\n";
    css += ".v3-sidebar-action.danger.connected" + hover + " { color: white; background-color: " +
           B::dangerFill(true, false, hovered).css() + "; }\n";
    css += ".v3-sidebar-action.danger.partial" + hover + " { color: white; background-color: " +
           B::dangerFill(true, true, hovered).css() + "; }\n";
  }
  installStyle(css);
}

}  // namespace

V3StrategySidebarActionButton::V3StrategySidebarActionButton(const std::string& title, bool primary, bool danger)
    : Gtk::Button(title), primary_(primary), danger_(danger) {
  installKit();
  installActionButtonStyle();
  add_css_class("v3-sidebar-action");
  if (primary_) add_css_class("primary");
  if (danger_) add_css_class("danger");
  set_focus_on_click(false);
  setPointerCursor(*this, true);
  signal_clicked().connect([this] {
    if (onClick) {
      auto click = onClick;
      click();
    }
  });
  paint();
}

Rgba V3StrategySidebarActionButton::dangerFill(bool connected, bool partial, bool hovered) {
  const Rgba base = !connected ? kDisconnected : partial ? kPartial : kConnected;
  return base.withAlpha(hovered ? 0.86 : 1);
}

std::string V3StrategySidebarActionButton::stateName() const {
  return !connected_ ? "disconnected" : partial_ ? "partial" : "connected";
}

void V3StrategySidebarActionButton::setConnected(bool connected) {
  connected_ = connected;
  paint();
}

void V3StrategySidebarActionButton::setPartial(bool partial) {
  partial_ = partial;
  paint();
}

void V3StrategySidebarActionButton::paint() {
  for (const char* name : {"connected", "partial", "disconnected"}) remove_css_class(name);
  if (danger_) add_css_class(stateName());
}

}  // namespace orv::ui
