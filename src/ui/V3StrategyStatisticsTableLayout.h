#pragma once

// Everything the strategy statistics table knows apart from painting: its columns (the built-in
// detail columns, the default schemas and empty total rows, cell values, the total definition in
// force, the fit of every width to its texts), its state (schema, rows, total row, offsets, the
// horizontal drag) and its geometry (areas, displayed widths, frames, visible rows, tracks, thumbs),
// the wheel, the scroll bars and scrolling by program with the near-bottom signal, and the colour,
// badge and ball rules of its cells. Pure: texts are measured by an injected measurer, so tests run
// without a display. This header includes no GTK.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "strategy/StrategyStatisticsPresentation.h"
#include "ui/DesignTokens.h"

namespace orv::ui {

struct V3TableRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  bool intersects(const V3TableRect& o) const {
    return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
  }
  friend bool operator==(const V3TableRect&, const V3TableRect&) = default;
};

// The single-line natural width of a text in the system font of a size and weight (points).
using V3TableTextMeasurer = std::function<double(std::string_view text, double size, int weight)>;

class V3StrategyStatisticsTableModel {
 public:
  enum class Page { details, overview };
  enum class Kind { text, balls };
  using Role = strategy::StrategyStatisticsDisplayRole;
  using Alignment = strategy::StrategyStatisticsAlignment;

  struct DisplayColumn {
    std::string id;
    std::string title;
    Role role = Role::text;
    double width = 0;
    Kind kind = Kind::text;
    std::vector<std::string> keys;  // tried in order; never empty
    Alignment alignment = Alignment::center;
    std::string emptyValue = "—";

    // An empty `keys` becomes the id alone.
    DisplayColumn(std::string id, std::string title, Role role, double width, Kind kind = Kind::text,
                  std::vector<std::string> keys = {}, Alignment alignment = Alignment::center,
                  std::string emptyValue = "—");
    friend bool operator==(const DisplayColumn&, const DisplayColumn&) = default;
  };

  static constexpr double headerHeight = 36;
  static constexpr double footerHeight = 45;
  static constexpr int visibleRowCount = 19;
  static constexpr double reservedScrollbarWidth = 9;
  static constexpr double horizontalScrollbarHeight = 9;
  static constexpr int detailFrozenCount = 4;
  // The designed window height 982 less the homepage header 127, its hairline, the header and the
  // footer bands, over 19 rows: 773 / 19 points.
  static constexpr double rowHeight = (982.0 - 127.0 - 1.0 - headerHeight - footerHeight) / visibleRowCount;

  static const std::vector<DisplayColumn>& detailColumns();
  static std::vector<DisplayColumn> baseDetailColumns();
  static const strategy::StrategyStatisticsTotalDefinition& detailTotal();
  static strategy::StrategyStatisticsTableSchema emptySchema(Page page);
  static strategy::StrategyStatisticsDisplayRow emptyTotal(const strategy::StrategyStatisticsTableSchema& schema, Page page);
  static std::string value(const DisplayColumn& column, const strategy::StrategyStatisticsDisplayRow& row);

  V3StrategyStatisticsTableModel(Page page, V3TableTextMeasurer measurer);

  Page page() const { return page_; }
  std::function<void()> onNearBottom;

  // Replaces schema, rows and total row; refits; clamps the offsets (never returns to the top).
  void apply(const std::optional<strategy::StrategyStatisticsTableSchema>& schema,
             std::vector<strategy::StrategyStatisticsDisplayRow> rows,
             std::optional<strategy::StrategyStatisticsDisplayRow> total);
  std::uint64_t contentUpdateCount() const { return contentUpdateCount_; }
  std::uint64_t fitCount() const { return fitCount_; }
  const std::optional<strategy::StrategyStatisticsTableSchema>& schema() const { return schema_; }
  const std::vector<strategy::StrategyStatisticsDisplayRow>& rows() const { return rows_; }
  const std::optional<strategy::StrategyStatisticsDisplayRow>& total() const { return total_; }
  const std::optional<std::vector<DisplayColumn>>& fittedColumns() const { return fittedColumns_; }
  strategy::StrategyStatisticsTotalDefinition totalDefinition() const;

  // The view's size and its pixels per point (none: not in a window).
  void setSize(double width, double height);
  void setScale(std::optional<double> scale) { scale_ = scale; }
  double boundsWidth() const { return width_; }
  double boundsHeight() const { return height_; }

  // Geometry, computed afresh at each use.
  std::vector<DisplayColumn> columns() const;
  double tableWidth() const;
  int frozenCount() const;
  double frozenWidth() const;
  double contentWidth() const;
  double footerHeightInForce() const { return total_ ? footerHeight : 0; }
  V3TableRect footerRect() const;
  V3TableRect rowsRect() const;
  double rowsContentHeight() const { return static_cast<double>(rows_.size()) * rowHeight; }
  double maximumScrollOffset() const;
  double maximumHorizontalOffset() const;
  bool hasHorizontalScrollbar() const { return maximumHorizontalOffset() > 0; }
  V3TableRect verticalTrack() const;
  V3TableRect horizontalTrack() const;
  V3TableRect horizontalThumbRect() const;
  double hairline() const { return scale_ && *scale_ > 0 ? 1.0 / *scale_ : 0.5; }
  std::vector<V3TableRect> columnFrames(const V3TableRect& band) const;
  // Half-open [first, last): the rows meeting the rows area and one more on each side.
  std::pair<std::size_t, std::size_t> visibleRowIndices() const;
  // The vertical groove and thumb, when the rows overflow.
  std::optional<std::pair<V3TableRect, V3TableRect>> verticalScrollbar() const;

  double scrollOffset() const { return scrollOffset_; }
  double horizontalOffset() const { return horizontalOffset_; }
  std::optional<double> horizontalDragGrabOffset() const { return grab_; }

  // A wheel or trackpad step; `dx`, `dy` in the toolkit's sense (positive dy moves towards the last
  // rows) already multiplied by the step; returns whether anything moved or was tested.
  bool wheel(double dx, double dy);
  void press(double x, double y);
  void drag(double x, double y);
  void release() { grab_.reset(); }
  void scrollTo(double fraction);
  void scrollHorizontallyTo(double fraction);
  void clampOffsets();

  std::vector<std::string> displayedColumnTitles() const;
  std::size_t footerSpanCount() const { return totalDefinition().spans.size(); }

  // --- Cell rules ---------------------------------------------------------------------------------
  static Rgba textColor(std::string_view value, std::optional<Role> role);
  static bool textIndicatesSuccess(std::string_view text);
  struct Badge {
    Rgba color;             // text colour of an action badge, fill of a result badge
    Rgba fill;              // the pill's fill
    Rgba textColor;
    double fontSize = 12;
    V3TableRect rect;
  };
  static Badge badge(std::string_view text, Role role, const V3TableRect& cell, const V3TableTextMeasurer& measure);
  // The numbers of a ball cell ("3+5+8=16" → 3, 5, 8, 16).
  static std::vector<int> ballNumbers(std::string_view value);
  // Each ball's square in the cell, in order (also for numbers without an image).
  static std::vector<V3TableRect> ballRects(std::size_t count, const V3TableRect& cell);
  // The text a cell shows: "修改：" dropped.
  static std::string shownText(std::string_view text);

  struct FooterCell {
    std::size_t column = 0;
    V3TableRect rect;  // before the 2-point inset
    std::string text;
    double fontSize = 13;
    int weight = FontWeight::regular;
    Role role = Role::text;
    Alignment alignment = Alignment::center;
  };
  // The footer cells of the column indices [from, to): spans begin where their first column is.
  std::vector<FooterCell> footerCells(const std::vector<V3TableRect>& frames, std::size_t from, std::size_t to) const;

 private:
  struct FitInput {
    std::vector<std::string> columnIDs;
    std::vector<strategy::StrategyStatisticsDisplayRow> rows;
    std::optional<strategy::StrategyStatisticsDisplayRow> total;
    friend bool operator==(const FitInput&, const FitInput&) = default;
  };
  void refitColumns();
  void nearBottomTest();

  Page page_;
  V3TableTextMeasurer measure_;
  std::uint64_t contentUpdateCount_ = 0;
  std::uint64_t fitCount_ = 0;
  std::optional<strategy::StrategyStatisticsTableSchema> schema_;
  std::vector<strategy::StrategyStatisticsDisplayRow> rows_;
  std::optional<strategy::StrategyStatisticsDisplayRow> total_;
  double scrollOffset_ = 0;
  double horizontalOffset_ = 0;
  std::optional<double> grab_;
  std::optional<std::vector<DisplayColumn>> scriptDetailColumns_;
  std::optional<strategy::StrategyStatisticsTotalDefinition> scriptDetailTotal_;
  std::optional<std::vector<DisplayColumn>> fittedColumns_;
  std::optional<FitInput> fittedInput_;
  double width_ = 0;
  double height_ = 0;
  std::optional<double> scale_;
};

}  // namespace orv::ui
