#include "app/HoverIconButton.h"

#include <gtk/gtk.h>
#include <gtkmm/binlayout.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <utility>

#include "ui/Kit.h"
#include "ui/Resources.h"

namespace orv::app {

namespace {

void installHoverIconStyle() {
  static bool done = false;
  if (done) return;
  auto display = Gdk::Display::get_default();
  if (!display) return;
  done = true;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data("image.orv-hover-icon { color: white; -gtk-icon-style: symbolic; }\n");
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

}  // namespace

HoverIconButton::HoverIconButton(const std::string& symbol, const std::string& tip, std::function<void()> onClick)
    : ui::Control(false, true), onClick_(std::move(onClick)), hover_(*this, [this](bool) { queue_draw(); }) {
  installHoverIconStyle();
  set_layout_manager(Gtk::BinLayout::create());
  set_name(kIdentifier);
  set_tooltip_text(tip);
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, tip.c_str(), -1);
  icon_.add_css_class("orv-hover-icon");
  icon_.set_pixel_size(kIconPointSize);
  if (ui::hasSymbol(symbol)) icon_.set_from_icon_name(ui::symbolicIconName(symbol));
  gtk_accessible_update_property(GTK_ACCESSIBLE(icon_.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, tip.c_str(), -1);
  icon_.set_halign(Gtk::Align::CENTER);
  icon_.set_valign(Gtk::Align::CENTER);
  icon_.set_can_target(false);  // a click anywhere on the button is the button's
  icon_.insert_at_end(*this);
  signal_clicked().connect([this] { activateSettings(); });
  property_has_focus().signal_changed().connect([this] { queue_draw(); });
}

HoverIconButton::~HoverIconButton() { icon_.unparent(); }

void HoverIconButton::activateSettings() {
  if (!onClick_) return;
  auto action = onClick_;
  action();
}

void HoverIconButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const double width = get_width();
  const double height = get_height();
  const bool pressed = highlighted();
  if ((hovered() || pressed) && width > 0 && height > 0) {
    auto cr = ui::cairoFor(snapshot, *this);
    ui::setSourceColor(cr, pressed ? ui::Rgba::grey(0, 0.16) : ui::Rgba::grey(1, 0.08));
    cr->rectangle(0, 0, width, height);
    cr->fill();
  }
  if (has_focus() && width > 6 && height > 6) {
    auto cr = ui::cairoFor(snapshot, *this);
    ui::roundedRectangle(cr, 3.5, 3.5, width - 7, height - 7, 5);
    ui::setSourceColor(cr, ui::Rgba::grey(1, 0.8));
    cr->set_line_width(1);
    cr->stroke();
  }
  Gtk::Widget::snapshot_vfunc(snapshot);  // the icon above
}

}  // namespace orv::app
