#include "ui/V3WorkspaceLabel.h"

#include "ui/Kit.h"

namespace orv::ui {

Gtk::Label& V3WorkspaceLabel(const std::string& text, double size, const Rgba& color, int weight) {
  installKit();
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_selectable(false);
  label->set_single_line_mode(true);
  label->set_ellipsize(Pango::EllipsizeMode::END);
  label->set_xalign(0);
  styleLabel(*label, FontSpec{size, weight}, color);
  return *label;
}

}  // namespace orv::ui
