#include "ui/distribution/V3DistributionAccountGroup.h"

#include <gtkmm/box.h>

#include "ui/SettingsViews.h"

namespace orv::ui {

Gtk::Widget* continuousAccountGroup(const std::vector<Gtk::Widget*>& sections, bool borderless) {
  std::vector<Gtk::Widget*> members;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) members.push_back(Gtk::make_managed<V3SettingsHairline>());
    members.push_back(sections[i]);
  }
  if (!borderless) return Gtk::make_managed<V3SettingsCard>(members);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  for (auto* member : members) {
    member->set_hexpand(true);
    column->append(*member);
  }
  return column;
}

}  // namespace orv::ui
