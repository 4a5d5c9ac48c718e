#include "ui/Kit.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gdkmm/surface.h>
#include <gtkmm/native.h>
#include <gtkmm/stylecontext.h>
#include <pango/pango.h>

#include <cmath>
#include <set>

#include "ui/Layout.h"
#include "ui/Resources.h"

namespace orv::ui {

void installStyle(const std::string& css, int priority) {
  static std::set<std::string> installed;
  auto display = Gdk::Display::get_default();
  if (!display || installed.contains(css)) return;
  installed.insert(css);
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  Gtk::StyleContext::add_provider_for_display(display, provider, priority);
}

void installKit() {
  static bool installed = false;
  if (installed) return;
  auto display = Gdk::Display::get_default();
  if (!display) return;
  installed = true;
  registerResources();
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css());
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  addIconsToTheme(display);
}

Pango::FontDescription fontDescription(const FontSpec& font) {
  Pango::FontDescription description;
  description.set_family(kFontFamily);
  description.set_absolute_size(font.px * PANGO_SCALE);
  description.set_weight(static_cast<Pango::Weight>(font.weight));
  return description;
}

Glib::RefPtr<Pango::Layout> makeLayout(Gtk::Widget& widget, const std::string& text, const FontSpec& font) {
  auto layout = widget.create_pango_layout(text);
  layout->set_font_description(fontDescription(font));
  if (font.tabularDigits) {
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list, pango_attr_font_features_new("tnum 1"));
    pango_layout_set_attributes(layout->gobj(), list);
    pango_attr_list_unref(list);
  }
  return layout;
}

double layoutWidth(const Glib::RefPtr<Pango::Layout>& layout) {
  return layout->get_logical_extents().get_width() / static_cast<double>(PANGO_SCALE);
}

double layoutHeight(const Glib::RefPtr<Pango::Layout>& layout) {
  return layout->get_logical_extents().get_height() / static_cast<double>(PANGO_SCALE);
}

void styleLabel(Gtk::Label& label, const FontSpec& font, const Rgba& color) {
  PangoAttrList* list = pango_attr_list_new();
  pango_attr_list_insert(list, pango_attr_family_new(kFontFamily));
  pango_attr_list_insert(list, pango_attr_size_new_absolute(static_cast<int>(std::lround(font.px * PANGO_SCALE))));
  pango_attr_list_insert(list, pango_attr_weight_new(static_cast<PangoWeight>(font.weight)));
  auto channel = [](double value) { return static_cast<guint16>(std::lround(value * 65535)); };
  pango_attr_list_insert(list, pango_attr_foreground_new(channel(color.red), channel(color.green), channel(color.blue)));
  pango_attr_list_insert(list, pango_attr_foreground_alpha_new(channel(color.alpha)));
  if (font.tabularDigits) pango_attr_list_insert(list, pango_attr_font_features_new("tnum 1"));
  gtk_label_set_attributes(label.gobj(), list);
  pango_attr_list_unref(list);
}

Cairo::RefPtr<Cairo::Context> cairoFor(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Gtk::Widget& widget) {
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(widget.get_width()),
                                              static_cast<float>(widget.get_height()));
  return snapshot->append_cairo(&bounds);
}

void setSourceColor(const Cairo::RefPtr<Cairo::Context>& cr, const Rgba& color) {
  cr->set_source_rgba(color.red, color.green, color.blue, color.alpha);
}

void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
                      double radius) {
  radius = std::max(0.0, std::min({radius, width / 2, height / 2}));
  cr->begin_new_sub_path();
  cr->arc(x + width - radius, y + radius, radius, -M_PI / 2, 0);
  cr->arc(x + width - radius, y + height - radius, radius, 0, M_PI / 2);
  cr->arc(x + radius, y + height - radius, radius, M_PI / 2, M_PI);
  cr->arc(x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

double hairlineFor(const Gtk::Widget& widget) {
  auto* native = const_cast<Gtk::Widget&>(widget).get_native();
  if (native == nullptr || !widget.get_realized()) return hairlineThickness(std::nullopt);
  auto surface = native->get_surface();
  if (!surface) return hairlineThickness(std::nullopt);
  return hairlineThickness(surface->get_scale_factor());
}

void setPointerCursor(Gtk::Widget& widget, bool on) {
  if (on) widget.set_cursor("pointer");
  else widget.set_cursor(Glib::RefPtr<Gdk::Cursor>());
}

void beep(Gtk::Widget& widget) {
  auto display = widget.get_display();
  if (display) display->beep();
}

bool hasCommandModifier(Gdk::ModifierType state) {
  auto held = [state](Gdk::ModifierType bit) { return (state & bit) == bit; };
  return held(Gdk::ModifierType::CONTROL_MASK) || held(Gdk::ModifierType::ALT_MASK) ||
         held(Gdk::ModifierType::SUPER_MASK) || held(Gdk::ModifierType::META_MASK);
}

}  // namespace orv::ui
