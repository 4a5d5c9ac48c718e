#include "ui/V3PeriodStyle.h"

namespace orv::ui {

namespace V3PeriodStyle {

void drawChevron(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double size, bool pointingUp) {
  const auto points = chevronPoints(size, pointingUp);
  cr->save();
  // Image coordinates run upwards: a point at image height h lies size − h below the top.
  cr->move_to(x + points[0].x, y + size - points[0].y);
  cr->line_to(x + points[1].x, y + size - points[1].y);
  cr->line_to(x + points[2].x, y + size - points[2].y);
  cr->set_line_width(1.1);
  cr->set_line_cap(Cairo::Context::LineCap::ROUND);
  cr->set_line_join(Cairo::Context::LineJoin::ROUND);
  cr->set_source_rgba(muted.red, muted.green, muted.blue, muted.alpha);
  cr->stroke();
  cr->restore();
}

}  // namespace V3PeriodStyle

}  // namespace orv::ui
