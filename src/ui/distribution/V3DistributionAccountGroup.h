#pragma once

// The continuous account group of the distribution windows: account sections joined into one table,
// each two neighbours parted by a hairline. Used by the management centre's live sections and by the
// submission history's archived ones. Main thread only.

#include <gtkmm/widget.h>

#include <vector>

namespace orv::ui {

// A new managed view holding `sections` (managed views) in order with a `V3SettingsHairline` between
// each two. Borderless: a plain column, every member as wide as it (the scheduler panel's edge-to-edge
// table); otherwise a `V3SettingsCard` of the members.
Gtk::Widget* continuousAccountGroup(const std::vector<Gtk::Widget*>& sections, bool borderless);

}  // namespace orv::ui
