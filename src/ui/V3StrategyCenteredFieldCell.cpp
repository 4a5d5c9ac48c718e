#include "ui/V3StrategyCenteredFieldCell.h"

#include <gtk/gtk.h>

#include <cmath>

#include "ui/Kit.h"

namespace orv::ui {

V3StrategyCenteredFieldCell::V3StrategyCenteredFieldCell(const std::string& text) {
  installKit();
  set_text(text);
  set_valign(Gtk::Align::FILL);
  add_css_class("v3-centered-field");
}

Gtk::Widget* V3StrategyCenteredFieldCell::textChild() {
  for (auto* child = get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (GTK_IS_TEXT(child->gobj())) return child;
  }
  return nullptr;
}

void V3StrategyCenteredFieldCell::setInset(double inset) {
  inset_ = std::max(0.0, inset);
  if (auto* text = textChild()) {
    const int margin = static_cast<int>(std::lround(inset_));
    text->set_margin_start(margin);
    text->set_margin_end(margin);
  }
}

V3TextRect V3StrategyCenteredFieldCell::textRect() {
  auto* text = textChild();
  if (text == nullptr) return {};
  int minimum = 0, natural = 0, baseline = 0;
  text->measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, baseline, baseline);
  // The text's box without the inset, in the field's coordinates.
  graphene_rect_t box;
  if (!gtk_widget_compute_bounds(text->gobj(), GTK_WIDGET(gobj()), &box)) return {};
  const V3TextRect base{box.origin.x - inset_, box.origin.y, box.size.width + 2 * inset_, box.size.height};
  return centeredTextRect(base, natural, inset_);
}

}  // namespace orv::ui
