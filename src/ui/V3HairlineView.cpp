#include "ui/V3HairlineView.h"

#include <gtkmm/snapshot.h>

namespace orv::ui {

V3HairlineView::V3HairlineView() = default;

void V3HairlineView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const GdkRGBA color{0, 0, 0, 0.1f};
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
  gtk_snapshot_append_color(snapshot->gobj(), &color, &bounds);
}

}  // namespace orv::ui
