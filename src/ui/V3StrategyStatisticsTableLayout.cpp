#include "ui/V3StrategyStatisticsTableLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "kit/Text.h"

namespace orv::ui {

namespace {

using Model = V3StrategyStatisticsTableModel;
using strategy::StrategyStatisticsColumn;
using strategy::StrategyStatisticsDisplayRow;
using strategy::StrategyStatisticsTableSchema;
using strategy::StrategyStatisticsTotalDefinition;
using strategy::StrategyStatisticsTotalSpan;

constexpr std::string_view kChangedPrefix = "修改：";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool containsText(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::vector<std::string> tableColumnIDs(const std::vector<Model::DisplayColumn>& columns) {
  std::vector<std::string> ids;
  ids.reserve(columns.size());
  for (const auto& column : columns) ids.push_back(column.id);
  return ids;
}

Model::DisplayColumn displayColumnOf(const StrategyStatisticsColumn& column, Model::Kind kind) {
  return Model::DisplayColumn(column.id, column.title, column.role, column.width, kind, {column.id}, column.alignment,
                              column.emptyValue);
}

// The default overview columns: relative widths adding up to 1.
std::vector<StrategyStatisticsColumn> overviewDefaultColumns() {
  using R = strategy::StrategyStatisticsDisplayRole;
  const auto c = [](std::string id, std::string title, R role, double width) {
    return StrategyStatisticsColumn{std::move(id), std::move(title), role, width,
                                    strategy::StrategyStatisticsAlignment::center, "—"};
  };
  return {c("day", "业务日", R::text, 0.105),        c("periods", "期数", R::text, 0.065),
          c("hits", "命中", R::text, 0.065),         c("rate", "命中率", R::percentage, 0.084),
          c("turnover", "总流水", R::amount, 0.12),  c("rebate", "总退水", R::amount, 0.105),
          c("payout", "总派彩", R::amount, 0.12),    c("profit", "当日总盈亏", R::amount, 0.12),
          c("track", "赛道最终账", R::amount, 0.116), c("resets", "基础分重算", R::text, 0.1)};
}

}  // namespace

Model::DisplayColumn::DisplayColumn(std::string id_, std::string title_, Role role_, double width_, Kind kind_,
                                    std::vector<std::string> keys_, Alignment alignment_, std::string emptyValue_)
    : id(std::move(id_)),
      title(std::move(title_)),
      role(role_),
      width(width_),
      kind(kind_),
      keys(std::move(keys_)),
      alignment(alignment_),
      emptyValue(std::move(emptyValue_)) {
  if (keys.empty()) keys.push_back(id);
}

const std::vector<Model::DisplayColumn>& Model::detailColumns() {
  static const std::vector<DisplayColumn> columns = [] {
    using R = Role;
    return std::vector<DisplayColumn>{
        DisplayColumn("period", "期号", R::text, 80),
        DisplayColumn("drawTime", "开奖时间", R::text, 76, Kind::text, {"drawTime", "openAt", "time"}),
        DisplayColumn("balls", "号码", R::text, 104, Kind::balls, {"balls", "numbers", "draw"}),
        DisplayColumn("sum", "总和", R::text, 50, Kind::balls),
        DisplayColumn("bet13", "和值--13", R::amount, 96),
        DisplayColumn("bet14", "和值--14", R::amount, 96),
        DisplayColumn("betMax", "极大小--极大", R::amount, 104, Kind::text, {"betMax", "betExtremeMax"}),
        DisplayColumn("betMin", "极大小--极小", R::amount, 104, Kind::text, {"betMin", "betExtremeMin"}),
        DisplayColumn("turnover", "流水", R::amount, 96),
        DisplayColumn("payout", "派彩", R::amount, 104),
        DisplayColumn("rebate", "退水", R::amount, 84),
        DisplayColumn("profit", "本期盈亏", R::amount, 104),
        DisplayColumn("track", "赛道账目", R::amount, 104),
        DisplayColumn("round", "轮次", R::text, 56),
        DisplayColumn("base", "基础分", R::amount, 88),
        DisplayColumn("result", "结果", R::result, 68),
        DisplayColumn("action", "赛道动作", R::badge, 108),
        DisplayColumn("day", "当日盈亏", R::amount, 104),
    };
  }();
  return columns;
}

std::vector<Model::DisplayColumn> Model::baseDetailColumns() {
  const auto& all = detailColumns();
  return {all.begin(), all.begin() + detailFrozenCount};
}

const StrategyStatisticsTotalDefinition& Model::detailTotal() {
  static const StrategyStatisticsTotalDefinition total{
      "period", "合计", {StrategyStatisticsTotalSpan{"period", "sum", "period", 14.0, true},
                        StrategyStatisticsTotalSpan{"action", "day", "day", 15.5, true}}};
  return total;
}

StrategyStatisticsTableSchema Model::emptySchema(Page page) {
  StrategyStatisticsTableSchema schema;
  if (page == Page::details) {
    for (const auto& column : baseDetailColumns()) {
      schema.columns.push_back(StrategyStatisticsColumn{column.id, column.title, column.role, column.width,
                                                        Alignment::center, "—"});
    }
  } else {
    schema.columns = overviewDefaultColumns();
  }
  return schema;
}

StrategyStatisticsDisplayRow Model::emptyTotal(const StrategyStatisticsTableSchema& schema, Page page) {
  StrategyStatisticsDisplayRow row;
  row.stableID = page == Page::details ? "details.empty-total" : "overview.empty-total";
  for (const auto& column : schema.columns) row.values[column.id] = column.emptyValue;
  const auto& definition = schema.total ? *schema.total : detailTotal();
  row.values[definition.labelColumnID] = definition.label;
  return row;
}

std::string Model::value(const DisplayColumn& column, const StrategyStatisticsDisplayRow& row) {
  for (const auto& key : column.keys) {
    const auto found = row.values.find(key);
    if (found != row.values.end() && !found->second.empty()) return found->second;
  }
  return column.emptyValue;
}

Model::V3StrategyStatisticsTableModel(Page page, V3TableTextMeasurer measurer)
    : page_(page), measure_(std::move(measurer)) {}

StrategyStatisticsTotalDefinition Model::totalDefinition() const {
  if (page_ == Page::details && scriptDetailTotal_) return *scriptDetailTotal_;
  if (schema_ && schema_->total) return *schema_->total;
  return detailTotal();
}

void Model::apply(const std::optional<StrategyStatisticsTableSchema>& schema, std::vector<StrategyStatisticsDisplayRow> rows,
                  std::optional<StrategyStatisticsDisplayRow> total) {
  ++contentUpdateCount_;
  schema_ = schema ? *schema : emptySchema(page_);
  if (page_ == Page::details) {
    if (schema && !schema->columns.empty()) {
      std::vector<DisplayColumn> converted;
      for (const auto& column : schema->columns) {
        converted.push_back(displayColumnOf(column, column.id == "balls" || column.id == "sum" ? Kind::balls : Kind::text));
      }
      if (!scriptDetailColumns_ || tableColumnIDs(*scriptDetailColumns_) != tableColumnIDs(converted)) horizontalOffset_ = 0;
      scriptDetailColumns_ = std::move(converted);
      scriptDetailTotal_ = schema->total;
    } else {
      scriptDetailColumns_.reset();
      scriptDetailTotal_.reset();
    }
  }
  rows_ = std::move(rows);
  if (!schema_->total) {
    total_.reset();
  } else {
    total_ = total ? std::move(total) : std::optional(emptyTotal(*schema_, page_));
  }
  refitColumns();
  clampOffsets();
}

void Model::refitColumns() {
  std::vector<DisplayColumn> columns;
  if (page_ == Page::overview) {
    if (!schema_ || schema_->columns.empty()) {
      fittedColumns_.reset();
      fittedInput_.reset();
      return;
    }
    for (const auto& column : schema_->columns) columns.push_back(displayColumnOf(column, Kind::text));
  } else {
    columns = scriptDetailColumns_ ? *scriptDetailColumns_ : baseDetailColumns();
  }
  FitInput input{tableColumnIDs(columns), rows_, total_};
  if (fittedColumns_ && fittedInput_ && *fittedInput_ == input) return;
  fittedInput_ = std::move(input);
  ++fitCount_;

  const double headerSize = page_ == Page::details ? 14 : 13;
  auto width = [this](std::string_view text, double size, int weight) {
    if (startsWith(text, kChangedPrefix)) text.remove_prefix(kChangedPrefix.size());
    return measure_ ? measure_(text, size, weight) : 0.0;
  };
  const auto definition = totalDefinition();
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < columns.size(); ++i) position.emplace(columns[i].id, i);
  std::map<std::size_t, std::pair<double, int>> spanFonts;
  std::set<std::size_t> spanned;
  for (const auto& span : definition.spans) {
    const auto first = position.find(span.firstColumnID);
    const auto last = position.find(span.lastColumnID);
    if (first == position.end() || last == position.end() || last->second < first->second) continue;
    if (first->second == last->second) {
      spanFonts[first->second] = {span.fontSize, span.emphasized ? FontWeight::semibold : FontWeight::regular};
    } else {
      for (std::size_t i = first->second; i <= last->second; ++i) spanned.insert(i);
    }
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    auto& column = columns[i];
    if (column.kind == Kind::balls) continue;
    double w = width(column.title, headerSize, FontWeight::semibold);
    const double cellSize = i == 0 ? 14 : 13;
    for (const auto& row : rows_) {
      const std::string text = value(column, row);
      if (text != column.emptyValue && (column.role == Role::result || column.role == Role::badge)) {
        const bool result = column.role == Role::result;
        const double measured = width(text, result ? 12 : 11.5, FontWeight::semibold);
        w = std::max(w, measured + (result ? 14 : 4) + 6);
      } else {
        w = std::max(w, width(text, cellSize, FontWeight::regular));
      }
    }
    if (total_ && spanned.count(i) == 0) {
      const bool label = column.id == definition.labelColumnID;
      std::string text;
      if (label) {
        const auto found = total_->values.find(column.id);
        text = found != total_->values.end() ? found->second : definition.label;
      } else {
        text = value(column, *total_);
      }
      double size = cellSize;
      int weight = FontWeight::regular;
      if (const auto font = spanFonts.find(i); font != spanFonts.end()) {
        size = font->second.first;
        weight = font->second.second;
      } else if (label) {
        weight = FontWeight::semibold;
      }
      w = std::max(w, width(text, size, weight));
    }
    column.width = std::max(44.0, std::ceil(w + 18));
  }
  fittedColumns_ = std::move(columns);
}

void Model::setSize(double width, double height) {
  width_ = std::max(0.0, width);
  height_ = std::max(0.0, height);
  clampOffsets();
}

std::vector<Model::DisplayColumn> Model::columns() const {
  std::vector<DisplayColumn> source;
  if (page_ == Page::overview) {
    if (!fittedColumns_) return {};
    source = *fittedColumns_;
  } else {
    source = fittedColumns_ ? *fittedColumns_ : scriptDetailColumns_ ? *scriptDetailColumns_ : baseDetailColumns();
  }
  double total = 0;
  for (const auto& column : source) total += column.width;
  if (total <= 0) return source;
  const double available = tableWidth();
  if (available < total && total - available > 12.0 * static_cast<double>(source.size())) return source;
  for (auto& column : source) column.width = std::floor(column.width * available / total);
  return source;
}

double Model::tableWidth() const { return std::max(0.0, width_ - reservedScrollbarWidth); }

int Model::frozenCount() const {
  if (page_ != Page::details) return 0;
  // A schema of fewer columns freezes as many as it has.
  return static_cast<int>(std::min<std::size_t>(detailFrozenCount, columns().size()));
}

double Model::frozenWidth() const {
  const auto shown = columns();
  const auto count = static_cast<std::size_t>(std::min<int>(frozenCount(), static_cast<int>(shown.size())));
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += shown[i].width;
  return sum;
}

double Model::contentWidth() const {
  double sum = 0;
  for (const auto& column : columns()) sum += column.width;
  return sum;
}

V3TableRect Model::footerRect() const {
  const double h = footerHeightInForce();
  return {0, height_ - h, width_, h};
}

V3TableRect Model::rowsRect() const {
  return {0, headerHeight, tableWidth(), std::max(0.0, footerRect().y - headerHeight)};
}

double Model::maximumScrollOffset() const { return std::max(0.0, rowsContentHeight() - rowsRect().height); }

double Model::maximumHorizontalOffset() const { return std::max(0.0, contentWidth() - tableWidth()); }

V3TableRect Model::verticalTrack() const { return {tableWidth(), headerHeight, reservedScrollbarWidth, rowsRect().height}; }

V3TableRect Model::horizontalTrack() const {
  const double frozen = frozenWidth();
  return {frozen, height_ - horizontalScrollbarHeight, std::max(0.0, tableWidth() - frozen), horizontalScrollbarHeight};
}

V3TableRect Model::horizontalThumbRect() const {
  const auto track = horizontalTrack();
  const double thumb =
      std::min(track.width, std::max(28.0, track.width * track.width / std::max(1.0, contentWidth() - frozenWidth())));
  const double travel = std::max(0.0, track.width - thumb);
  const double maximum = maximumHorizontalOffset();
  const double fraction = maximum > 0 ? horizontalOffset_ / maximum : 0;
  return {track.x + travel * fraction, track.y, thumb, track.height};
}

std::vector<V3TableRect> Model::columnFrames(const V3TableRect& band) const {
  const auto shown = columns();
  const int frozen = frozenCount();
  std::vector<V3TableRect> frames;
  frames.reserve(shown.size());
  double x = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    frames.push_back({static_cast<int>(i) < frozen ? x : x - horizontalOffset_, band.y, shown[i].width, band.height});
    x += shown[i].width;
  }
  return frames;
}

std::pair<std::size_t, std::size_t> Model::visibleRowIndices() const {
  const auto area = rowsRect();
  const std::size_t n = rows_.size();
  if (rowHeight <= 0 || area.width <= 0 || n == 0) return {0, 0};
  const double first = std::max(0.0, std::floor(scrollOffset_ / rowHeight) - 1);
  const double last = std::max(0.0, std::ceil((scrollOffset_ + area.height) / rowHeight) + 1);
  return {static_cast<std::size_t>(std::min(static_cast<double>(n), first)),
          static_cast<std::size_t>(std::min(static_cast<double>(n), last))};
}

std::optional<std::pair<V3TableRect, V3TableRect>> Model::verticalScrollbar() const {
  const double maximum = maximumScrollOffset();
  if (maximum <= 0) return std::nullopt;
  const auto track = verticalTrack();
  const V3TableRect groove{track.x + 2, track.y + 3, std::max(0.0, track.width - 4), std::max(0.0, track.height - 6)};
  const double thumbHeight = std::max(28.0, track.height * track.height / rowsContentHeight());
  const double travel = std::max(0.0, track.height - thumbHeight);
  const double top = track.y + travel * scrollOffset_ / maximum;
  return std::pair{groove, V3TableRect{track.x + 1.5, top + 2, 6, std::max(0.0, thumbHeight - 4)}};
}

void Model::nearBottomTest() {
  const double maximum = maximumScrollOffset();
  if (maximum > 0 && scrollOffset_ >= maximum - rowsRect().height && onNearBottom) onNearBottom();
}

bool Model::wheel(double dx, double dy) {
  if (std::abs(dx) > std::abs(dy) && maximumHorizontalOffset() > 0) {
    horizontalOffset_ = std::clamp(horizontalOffset_ + dx, 0.0, maximumHorizontalOffset());
    return true;
  }
  if (maximumScrollOffset() > 0) {
    scrollOffset_ = std::clamp(scrollOffset_ + dy, 0.0, maximumScrollOffset());
    nearBottomTest();
    return true;
  }
  return false;
}

void Model::press(double x, double y) {
  grab_.reset();
  if (hasHorizontalScrollbar()) {
    const auto track = horizontalTrack();
    if (x >= track.x && x <= track.right() && y >= track.y - 4 && y <= track.bottom() + 4) {
      const auto thumb = horizontalThumbRect();
      grab_ = (x >= thumb.x && x <= thumb.right()) ? x - thumb.x : thumb.width / 2;
      drag(x, y);
      return;
    }
  }
  drag(x, y);
}

void Model::drag(double x, double y) {
  if (grab_) {
    if (!hasHorizontalScrollbar()) return;
    const auto track = horizontalTrack();
    const double travel = track.width - horizontalThumbRect().width;
    if (travel > 0) {
      horizontalOffset_ = maximumHorizontalOffset() * std::clamp((x - *grab_ - track.x) / travel, 0.0, 1.0);
    }
    return;
  }
  const double maximum = maximumScrollOffset();
  const auto track = verticalTrack();
  if (maximum <= 0 || !track.contains(x, y)) return;
  scrollOffset_ = maximum * std::clamp((y - track.y) / std::max(1.0, track.height), 0.0, 1.0);
  nearBottomTest();
}

void Model::scrollTo(double fraction) {
  scrollOffset_ = maximumScrollOffset() * std::clamp(fraction, 0.0, 1.0);
  nearBottomTest();
}

void Model::scrollHorizontallyTo(double fraction) {
  horizontalOffset_ = maximumHorizontalOffset() * std::clamp(fraction, 0.0, 1.0);
}

void Model::clampOffsets() {
  scrollOffset_ = std::clamp(scrollOffset_, 0.0, maximumScrollOffset());
  horizontalOffset_ = std::clamp(horizontalOffset_, 0.0, maximumHorizontalOffset());
}

std::vector<std::string> Model::displayedColumnTitles() const {
  std::vector<std::string> titles;
  for (const auto& column : columns()) titles.push_back(column.title);
  return titles;
}

Rgba Model::textColor(std::string_view value, std::optional<Role> role) {
  if (startsWith(value, kChangedPrefix)) return V3WorkspacePalette::green;
  if (role && (*role == Role::amount || *role == Role::percentage)) {
    const std::string trimmed = kit::text::trim(value);
    if (startsWith(trimmed, "-") || startsWith(trimmed, "−")) return V3WorkspacePalette::red;
    if (startsWith(trimmed, "+")) return V3WorkspacePalette::blue;
    std::string plain;
    for (const char c : trimmed) {
      if (c != ',' && c != '%') plain += c;
    }
    // The decimal number at the start; anything after it is ignored.
    std::size_t end = 0;
    while (end < plain.size() && (std::isdigit(static_cast<unsigned char>(plain[end])) != 0)) ++end;
    std::size_t digits = end;
    if (end < plain.size() && plain[end] == '.') {
      std::size_t k = end + 1;
      while (k < plain.size() && (std::isdigit(static_cast<unsigned char>(plain[k])) != 0)) ++k;
      digits += k - end - 1;
      if (k > end + 1 || end > 0) end = k;
    }
    if (digits == 0) return V3WorkspacePalette::text;
    double number = 0;
    const auto parsed = std::from_chars(plain.data(), plain.data() + end, number);
    if (parsed.ec != std::errc()) return V3WorkspacePalette::text;
    if (number > 0) return V3WorkspacePalette::blue;
    if (number < 0) return V3WorkspacePalette::red;
    return V3WorkspacePalette::text;
  }
  return V3WorkspacePalette::text;
}

bool Model::textIndicatesSuccess(std::string_view text) {
  return containsText(text, "命中") || containsText(text, "成功") || containsText(text, "已结算") || text == "中";
}

Model::Badge Model::badge(std::string_view text, Role role, const V3TableRect& cell, const V3TableTextMeasurer& measure) {
  const bool result = role == Role::result;
  Rgba color = V3WorkspacePalette::muted;
  std::optional<Rgba> fill;
  if (result) {
    if (containsText(text, "未投注")) color = Rgba::grey(0.62);
    else if (textIndicatesSuccess(text)) color = V3WorkspacePalette::blue;
    else color = V3WorkspacePalette::red;
  } else if (containsText(text, "命中")) {
    color = V3WorkspacePalette::blue;
  } else if (containsText(text, "未中")) {
    color = V3WorkspacePalette::red;
    fill = V3WorkspacePalette::muted.withAlpha(0.12);
  } else if (containsText(text, "重置")) {
    color = V3WorkspacePalette::red;
  } else if (containsText(text, "结束")) {
    color = V3WorkspacePalette::orange;
  }
  Badge badge;
  badge.color = color;
  badge.fontSize = result ? 12 : 11.5;
  const double textWidth = measure ? measure(text, badge.fontSize, FontWeight::semibold) : 0;
  const double width = std::min(std::max(18.0, textWidth + (result ? 14 : 4)), std::max(0.0, cell.width - 6));
  badge.rect = {cell.x + cell.width / 2 - width / 2, cell.y + cell.height / 2 - 11, width, 22};
  badge.fill = result ? color : fill ? *fill : color.withAlpha(0.12);
  badge.textColor = result ? Rgba{1, 1, 1, 1} : color;
  return badge;
}

std::vector<int> Model::ballNumbers(std::string_view value) {
  std::vector<int> numbers;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    int number = 0;
    bool ascii = true;
    for (const char c : piece) {
      if (c < '0' || c > '9') ascii = false;
    }
    const auto parsed = std::from_chars(piece.data(), piece.data() + piece.size(), number);
    if (ascii && parsed.ec == std::errc() && parsed.ptr == piece.data() + piece.size()) numbers.push_back(number);
    piece.clear();
  };
  for (const char32_t c : kit::text::codePoints(value)) {
    if (kit::text::isUnicodeNumeric(c)) {
      kit::text::appendUtf8(piece, c);
    } else {
      flush();
    }
  }
  flush();
  return numbers;
}

std::vector<V3TableRect> Model::ballRects(std::size_t count, const V3TableRect& cell) {
  std::vector<V3TableRect> rects;
  if (count == 0) return rects;
  const double d = std::min(27.0, cell.height - 8);
  const double total = static_cast<double>(count) * d + static_cast<double>(count - 1) * 4;
  double x = cell.x + cell.width / 2 - total / 2;
  for (std::size_t i = 0; i < count; ++i) {
    rects.push_back({x, cell.y + cell.height / 2 - d / 2, d, d});
    x += d + 4;
  }
  return rects;
}

std::string Model::shownText(std::string_view text) {
  if (startsWith(text, kChangedPrefix)) text.remove_prefix(kChangedPrefix.size());
  return std::string(text);
}

std::vector<Model::FooterCell> Model::footerCells(const std::vector<V3TableRect>& frames, std::size_t from,
                                                  std::size_t to) const {
  std::vector<FooterCell> cells;
  if (!total_) return cells;
  const auto shown = columns();
  const auto definition = totalDefinition();
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < shown.size(); ++i) index.emplace(shown[i].id, i);
  std::map<std::size_t, std::pair<std::size_t, StrategyStatisticsTotalSpan>> spans;
  std::set<std::size_t> covered;
  for (const auto& span : definition.spans) {
    const auto first = index.find(span.firstColumnID);
    const auto last = index.find(span.lastColumnID);
    if (first == index.end() || last == index.end() || last->second < first->second) continue;
    spans[first->second] = {last->second, span};
    for (std::size_t i = first->second; i <= last->second; ++i) covered.insert(i);
  }
  auto labelText = [&](const DisplayColumn& column) {
    if (column.id == definition.labelColumnID) {
      const auto found = total_->values.find(column.id);
      return found != total_->values.end() ? found->second : definition.label;
    }
    return value(column, *total_);
  };
  to = std::min(to, std::min(shown.size(), frames.size()));
  for (std::size_t i = from; i < to; ++i) {
    const auto& frame = frames[i];
    if (const auto span = spans.find(i); span != spans.end()) {
      const auto& [last, definitionSpan] = span->second;
      const auto valueIndex = index.find(definitionSpan.valueColumnID);
      const auto& valueColumn = valueIndex != index.end() ? shown[valueIndex->second] : shown[i];
      FooterCell cell;
      cell.column = i;
      cell.rect = {frame.x, frame.y, frames[last].right() - frame.x, frame.height};
      cell.text = labelText(valueColumn);
      cell.fontSize = definitionSpan.fontSize;
      cell.weight = definitionSpan.emphasized ? FontWeight::semibold : FontWeight::regular;
      cell.role = valueColumn.role;
      cell.alignment = valueColumn.alignment;
      cells.push_back(std::move(cell));
    } else if (covered.count(i) == 0) {
      const auto& column = shown[i];
      FooterCell cell;
      cell.column = i;
      cell.rect = frame;
      cell.text = labelText(column);
      cell.fontSize = i == 0 ? 14 : 13;
      cell.weight = column.id == definition.labelColumnID ? FontWeight::semibold : FontWeight::regular;
      cell.role = column.role;
      cell.alignment = column.alignment;
      cells.push_back(std::move(cell));
    }
  }
  return cells;
}

}  // namespace orv::ui
