#include "ui/V3StrategyStatisticsTableView.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>

#include "ui/Kit.h"
#include "ui/V3VectorNumberBallRenderer.h"

namespace orv::ui {

namespace {

using Model = V3StrategyStatisticsTableModel;

void fillTableRect(const Cairo::RefPtr<Cairo::Context>& cr, const V3TableRect& r, const Rgba& color) {
  if (r.width <= 0 || r.height <= 0) return;
  setSourceColor(cr, color);
  cr->rectangle(r.x, r.y, r.width, r.height);
  cr->fill();
}

void fillTableRounded(const Cairo::RefPtr<Cairo::Context>& cr, const V3TableRect& r, double radius, const Rgba& color) {
  if (r.width <= 0 || r.height <= 0) return;
  setSourceColor(cr, color);
  roundedRectangle(cr, r.x, r.y, r.width, r.height, std::min(radius, std::min(r.width, r.height) / 2));
  cr->fill();
}

V3TableRect tableInset(const V3TableRect& r, double dx) { return {r.x + dx, r.y, std::max(0.0, r.width - 2 * dx), r.height}; }

}  // namespace

V3StrategyStatisticsTableView::V3StrategyStatisticsTableView(Page page)
    : model_(page, [this](std::string_view text, double size, int weight) { return measure(text, size, weight); }) {
  installKit();
  set_overflow(Gtk::Overflow::HIDDEN);
  set_name(page == Page::details ? "v3-statistics-details" : "v3-statistics-overview");

  scroll_ = Gtk::EventControllerScroll::create();
  scroll_->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
  scroll_->signal_scroll().connect(
      [this](double dx, double dy) {
        // A notch of a wheel is 12 points; a touchpad's deltas are points already.
        const double step = scroll_->get_unit() == Gdk::ScrollUnit::WHEEL ? 12 : 1;
        if (model_.wheel(dx * step, dy * step)) queue_draw();
        return true;
      },
      false);
  add_controller(scroll_);

  drag_ = Gtk::GestureDrag::create();
  drag_->set_button(GDK_BUTTON_PRIMARY);
  drag_->signal_drag_begin().connect([this](double x, double y) {
    dragStartX_ = x;
    dragStartY_ = y;
    model_.press(x, y);
    queue_draw();
  });
  drag_->signal_drag_update().connect([this](double dx, double dy) {
    model_.drag(dragStartX_ + dx, dragStartY_ + dy);
    queue_draw();
  });
  drag_->signal_drag_end().connect([this](double, double) { model_.release(); });
  add_controller(drag_);
}

V3StrategyStatisticsTableView::~V3StrategyStatisticsTableView() {
  for (auto& [number, node] : ballCache_) {
    if (node != nullptr) gsk_render_node_unref(node);
  }
}

void V3StrategyStatisticsTableView::apply(const std::optional<strategy::StrategyStatisticsTableSchema>& schema,
                                          std::vector<strategy::StrategyStatisticsDisplayRow> rows,
                                          std::optional<strategy::StrategyStatisticsDisplayRow> total) {
  model_.apply(schema, std::move(rows), std::move(total));
  queue_draw();
}

void V3StrategyStatisticsTableView::scroll(double fraction) {
  model_.scrollTo(fraction);
  queue_draw();
}

void V3StrategyStatisticsTableView::scrollHorizontally(double fraction) {
  model_.scrollHorizontallyTo(fraction);
  queue_draw();
}

void V3StrategyStatisticsTableView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural,
                                                  int& minimumBaseline, int& naturalBaseline) const {
  minimum = 0;
  natural = 0;
  minimumBaseline = -1;
  naturalBaseline = -1;
}

void V3StrategyStatisticsTableView::size_allocate_vfunc(int width, int height, int) {
  model_.setSize(width, height);
  queue_draw();
}

double V3StrategyStatisticsTableView::measure(std::string_view text, double size, int weight) {
  auto layout = makeLayout(*this, std::string(text), FontSpec{size, weight});
  return layoutWidth(layout);
}

GskRenderNode* V3StrategyStatisticsTableView::ballNode(int number) {
  if (const auto found = ballCache_.find(number); found != ballCache_.end()) return found->second;
  auto paintable = V3VectorNumberBallRenderer::image(number, 27);
  if (!paintable) return nullptr;
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable->gobj(), GDK_SNAPSHOT(snapshot), 27, 27);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (node == nullptr) return nullptr;
  ballCache_.emplace(number, node);
  return node;
}

void V3StrategyStatisticsTableView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const double hairline = hairlineFor(*this);
  model_.setScale(get_realized() && hairline > 0 ? std::optional<double>(1.0 / hairline) : std::nullopt);
  model_.setSize(get_width(), get_height());
  auto cr = cairoFor(snapshot, *this);
  const double width = get_width();
  const double height = get_height();
  fillTableRect(cr, {0, 0, width, height}, Rgba{1, 1, 1, 1});
  model_.clampOffsets();
  const auto columns = model_.columns();
  if (columns.empty()) return;
  if (width <= Model::reservedScrollbarWidth || height <= Model::headerHeight + model_.footerHeightInForce()) return;
  const double tableWidth = model_.tableWidth();

  drawBand(cr, {0, 0, tableWidth, Model::headerHeight}, BandKind::header, nullptr, false);

  const auto rowsRect = model_.rowsRect();
  cr->save();
  cr->rectangle(rowsRect.x, rowsRect.y, rowsRect.width, rowsRect.height);
  cr->clip();
  const auto [first, last] = model_.visibleRowIndices();
  for (std::size_t i = first; i < last; ++i) {
    const V3TableRect rect{0, rowsRect.y + static_cast<double>(i) * Model::rowHeight - model_.scrollOffset(), tableWidth,
                           Model::rowHeight};
    if (rect.intersects(rowsRect)) drawBand(cr, rect, BandKind::row, &model_.rows()[i], i % 2 == 1);
  }
  cr->restore();

  // The vertical bar.
  fillTableRect(cr, model_.verticalTrack(), Rgba{1, 1, 1, 1});
  if (const auto bar = model_.verticalScrollbar()) {
    fillTableRounded(cr, bar->first, bar->first.width / 2, Rgba{0, 0, 0, 0.07});
    fillTableRounded(cr, bar->second, 3, Rgba{0, 0, 0, 0.22});
  }

  if (model_.total()) {
    const auto footer = model_.footerRect();
    fillTableRect(cr, footer, Rgba{1, 1, 1, 1});
    fillTableRect(cr, {0, footer.y, width, model_.hairline()}, Rgba{0, 0, 0, 0.1});
    drawBand(cr, {0, footer.y, tableWidth, footer.height}, BandKind::footer, &*model_.total(), false);
  }

  if (model_.hasHorizontalScrollbar()) {
    const auto track = model_.horizontalTrack();
    const V3TableRect groove{track.x + 3, track.y + 2, std::max(0.0, track.width - 6), std::max(0.0, track.height - 4)};
    fillTableRounded(cr, groove, groove.height / 2, Rgba{0, 0, 0, 0.07});
    const auto thumb = model_.horizontalThumbRect();
    fillTableRounded(cr, {thumb.x + 2, thumb.y + 1.5, std::max(0.0, thumb.width - 4), 6}, 3, Rgba{0, 0, 0, 0.22});
  }
}

void V3StrategyStatisticsTableView::drawBand(const Cairo::RefPtr<Cairo::Context>& cr, const V3TableRect& rect,
                                             BandKind kind, const strategy::StrategyStatisticsDisplayRow* row,
                                             bool alternate) {
  if (kind == BandKind::header) fillTableRect(cr, rect, V3WorkspacePalette::header);
  else if (kind == BandKind::row && alternate) fillTableRect(cr, rect, V3WorkspacePalette::band);
  const auto columns = model_.columns();
  const auto frames = model_.columnFrames(rect);
  const auto frozen = static_cast<std::size_t>(model_.frozenCount());
  const double frozenWidth = model_.frozenWidth();
  const double tableWidth = model_.tableWidth();
  cr->save();
  cr->rectangle(frozenWidth, rect.y, std::max(0.0, tableWidth - frozenWidth), rect.height);
  cr->clip();
  drawCells(cr, kind, row, columns, frames, frozen, columns.size());
  cr->restore();
  if (frozen > 0) {
    const Rgba fill = kind == BandKind::header ? V3WorkspacePalette::header
                      : kind == BandKind::row && alternate ? V3WorkspacePalette::band
                                                           : Rgba{1, 1, 1, 1};
    // Under a translucent band colour the scrolled cells must not show through.
    fillTableRect(cr, {0, rect.y, frozenWidth, rect.height}, Rgba{1, 1, 1, 1});
    fillTableRect(cr, {0, rect.y, frozenWidth, rect.height}, fill);
    drawCells(cr, kind, row, columns, frames, 0, frozen);
    if (model_.horizontalOffset() > 0) fillTableRect(cr, {frozenWidth, rect.y, 1, rect.height}, Rgba{0, 0, 0, 0.1});
  }
  if (kind != BandKind::footer) {
    const double h = model_.hairline();
    fillTableRect(cr, {0, rect.bottom() - h, tableWidth, h}, V3WorkspacePalette::line);
  }
}

void V3StrategyStatisticsTableView::drawCells(const Cairo::RefPtr<Cairo::Context>& cr, BandKind kind,
                                              const strategy::StrategyStatisticsDisplayRow* row,
                                              const std::vector<DisplayColumn>& columns,
                                              const std::vector<V3TableRect>& frames, std::size_t from, std::size_t to) {
  const double h = model_.hairline();
  if (kind == BandKind::footer) {
    for (const auto& cell : model_.footerCells(frames, from, to)) {
      drawText(cr, Model::shownText(cell.text), tableInset(cell.rect, 2), cell.fontSize, cell.weight,
               Model::textColor(cell.text, cell.role), cell.alignment);
    }
    return;
  }
  for (std::size_t i = from; i < to && i < columns.size() && i < frames.size(); ++i) {
    const auto& column = columns[i];
    const auto& frame = frames[i];
    if (kind == BandKind::header) {
      drawText(cr, column.title, tableInset(frame, 2), model_.page() == Page::details ? 13 : 12.5, FontWeight::semibold,
               V3WorkspacePalette::headText, column.alignment);
    } else if (row != nullptr) {
      const std::string value = Model::value(column, *row);
      if (column.kind == Model::Kind::balls && value != column.emptyValue) {
        drawBalls(cr, value, frame);
      } else if (value != column.emptyValue && (column.role == Model::Role::result || column.role == Model::Role::badge)) {
        drawBadge(cr, value, column.role, frame);
      } else {
        drawText(cr, Model::shownText(value), tableInset(frame, 2), i == 0 ? 14 : 13, FontWeight::regular,
                 Model::textColor(value, column.role), column.alignment);
      }
    }
    fillTableRect(cr, {frame.right() - h, frame.y, h, frame.height}, V3WorkspacePalette::line);
  }
}

void V3StrategyStatisticsTableView::drawText(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text,
                                             const V3TableRect& rect, double size, int weight, const Rgba& color,
                                             strategy::StrategyStatisticsAlignment alignment) {
  if (rect.width <= 0) return;
  auto layout = makeLayout(*this, text, FontSpec{size, weight});
  layout->set_width(static_cast<int>(rect.width * PANGO_SCALE));
  layout->set_ellipsize(Pango::EllipsizeMode::END);
  layout->set_single_paragraph_mode(true);
  layout->set_alignment(alignment == strategy::StrategyStatisticsAlignment::leading    ? Pango::Alignment::LEFT
                        : alignment == strategy::StrategyStatisticsAlignment::trailing ? Pango::Alignment::RIGHT
                                                                                       : Pango::Alignment::CENTER);
  const double h = layoutHeight(layout);
  setSourceColor(cr, color);
  cr->move_to(rect.x, rect.y + rect.height / 2 - h / 2);
  pango_cairo_show_layout(cr->cobj(), layout->gobj());
}

void V3StrategyStatisticsTableView::drawBalls(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& value,
                                              const V3TableRect& cell) {
  const auto numbers = Model::ballNumbers(value);
  if (numbers.empty()) {
    drawText(cr, value, cell, 13, FontWeight::regular, V3WorkspacePalette::text, strategy::StrategyStatisticsAlignment::center);
    return;
  }
  const auto rects = Model::ballRects(numbers.size(), cell);
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    GskRenderNode* node = ballNode(numbers[k]);
    if (node == nullptr) continue;
    cr->save();
    cr->translate(rects[k].x, rects[k].y);
    cr->scale(rects[k].width / 27.0, rects[k].height / 27.0);
    gsk_render_node_draw(node, cr->cobj());
    cr->restore();
  }
}

void V3StrategyStatisticsTableView::drawBadge(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text,
                                              strategy::StrategyStatisticsDisplayRole role, const V3TableRect& cell) {
  const auto badge = Model::badge(text, role, cell, [this](std::string_view t, double size, int weight) {
    return measure(t, size, weight);
  });
  fillTableRounded(cr, badge.rect, 7, badge.fill);
  drawText(cr, text, tableInset(badge.rect, 2), badge.fontSize, FontWeight::semibold, badge.textColor,
           strategy::StrategyStatisticsAlignment::center);
}

}  // namespace orv::ui
