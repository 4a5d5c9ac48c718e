#pragma once

// A thin separator: its whole allocation filled with black at alpha 0.1. It asks for no size of its
// own; its parent's layout sizes it.

#include <gtkmm/widget.h>

namespace orv::ui {

class V3HairlineView : public Gtk::Widget {
 public:
  V3HairlineView();

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

}  // namespace orv::ui
