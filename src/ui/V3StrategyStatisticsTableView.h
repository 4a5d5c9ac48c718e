#pragma once

// The custom-drawn statistics table of the strategy workspace: one widget without children that
// paints its header band, the visible rows, the total row pinned at the bottom, the frozen leading
// columns of the detail page and its own thin scroll bars, over the pure table model
// (ui/V3StrategyStatisticsTableLayout.h). The wheel scrolls 12 points a notch (a touchpad by its own
// deltas) and is always claimed; the bars follow drags. Main thread only.

#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/widget.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/V3StrategyStatisticsTableLayout.h"

typedef struct _GskRenderNode GskRenderNode;

namespace orv::ui {

class V3StrategyStatisticsTableView : public Gtk::Widget {
 public:
  using Page = V3StrategyStatisticsTableModel::Page;
  using DisplayColumn = V3StrategyStatisticsTableModel::DisplayColumn;

  explicit V3StrategyStatisticsTableView(Page page);
  ~V3StrategyStatisticsTableView() override;

  // Called when vertical scrolling comes within one rows-area height of the end.
  void setOnNearBottom(std::function<void()> handler) { model_.onNearBottom = std::move(handler); }
  void apply(const std::optional<strategy::StrategyStatisticsTableSchema>& schema,
             std::vector<strategy::StrategyStatisticsDisplayRow> rows,
             std::optional<strategy::StrategyStatisticsDisplayRow> total);
  void scroll(double fraction);
  void scrollHorizontally(double fraction);

  Page page() const { return model_.page(); }
  double scrollOffset() const { return model_.scrollOffset(); }
  double horizontalOffset() const { return model_.horizontalOffset(); }
  std::uint64_t contentUpdateCount() const { return model_.contentUpdateCount(); }
  double maximumScrollOffset() const { return model_.maximumScrollOffset(); }
  double maximumHorizontalOffset() const { return model_.maximumHorizontalOffset(); }
  double displayedRowHeight() const { return V3StrategyStatisticsTableModel::rowHeight; }
  std::pair<std::size_t, std::size_t> visibleRowIndices() const { return model_.visibleRowIndices(); }
  V3TableRect horizontalThumbRect() const { return model_.horizontalThumbRect(); }
  std::size_t rowCount() const { return model_.rows().size(); }
  std::vector<std::string> displayedColumnTitlesForValidation() const { return model_.displayedColumnTitles(); }
  int frozenColumnCountForValidation() const { return model_.frozenCount(); }
  std::size_t footerSpanCount() const { return model_.footerSpanCount(); }
  std::size_t ballCacheSizeForValidation() const { return ballCache_.size(); }
  const V3StrategyStatisticsTableModel& modelForValidation() const { return model_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  enum class BandKind { row, footer, header };
  double measure(std::string_view text, double size, int weight);
  void drawBand(const Cairo::RefPtr<Cairo::Context>& cr, const V3TableRect& rect, BandKind kind,
                const strategy::StrategyStatisticsDisplayRow* row, bool alternate);
  void drawCells(const Cairo::RefPtr<Cairo::Context>& cr, BandKind kind, const strategy::StrategyStatisticsDisplayRow* row,
                 const std::vector<DisplayColumn>& columns, const std::vector<V3TableRect>& frames, std::size_t from,
                 std::size_t to);
  void drawText(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, const V3TableRect& rect, double size,
                int weight, const Rgba& color, strategy::StrategyStatisticsAlignment alignment);
  void drawBalls(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& value, const V3TableRect& cell);
  void drawBadge(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text,
                 strategy::StrategyStatisticsDisplayRole role, const V3TableRect& cell);
  GskRenderNode* ballNode(int number);

  V3StrategyStatisticsTableModel model_;
  std::map<int, GskRenderNode*> ballCache_;
  Glib::RefPtr<Gtk::EventControllerScroll> scroll_;
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  double dragStartX_ = 0;
  double dragStartY_ = 0;
};

}  // namespace orv::ui
