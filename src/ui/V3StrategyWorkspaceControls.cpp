#include "ui/V3StrategyWorkspaceControls.h"

#include <gtk/gtk.h>
#include <gtkmm/gestureclick.h>

#include <algorithm>
#include <cstdio>

#include "browser/V3BrowserChrome.h"
#include "foundation/Orvane28BusinessDay.h"
#include "kit/Clock.h"
#include "ui/Kit.h"
#include "ui/Resources.h"
#include "ui/V3DrawRecordTexts.h"
#include "ui/V3HomepagePublicHeaderView.h"
#include "ui/V3HomepageStrategyWorkspaceView.h"

namespace orv::ui {

namespace {

void workspaceControlsStyle() {
  static const bool done = [] {
    installStyle(
        ".v3-month-popover button.v3-month { min-width: 42px; min-height: 26px; padding: 0; border: none; box-shadow: none;"
        " background: none; border-radius: " + std::to_string(V3Radius::clock) + "px; color: " + V3WorkspacePalette::text.css() + "; }\n"
        ".v3-month-popover button.v3-month:hover { background: rgba(20, 24, 34, 0.06); }\n"
        ".v3-month-popover button.v3-month.v3-month-selected { background: " + V3WorkspacePalette::blue.css() + "; color: white; }\n"
        ".v3-month-popover button.v3-month-chevron { min-width: 22px; min-height: 22px; padding: 0; background: none; border: none; box-shadow: none; }\n"
        ".v3-strategy-filter button.v3-filter-calendar { background: none; border: none; box-shadow: none; padding: 0; min-height: 0; min-width: 0; }\n"
        ".v3-strategy-filter button.v3-filter-export { background: black; border: none; border-radius: 11.5px; padding: 0;"
        " min-height: 0; min-width: 0; box-shadow: 0 3px 7px rgba(0, 0, 0, 0.2), 0 2.5px 5px rgba(0, 0, 0, 0.32); }\n"
        ".v3-strategy-filter button.v3-filter-export:hover { background: black; }\n");
    return true;
  }();
  (void)done;
}

kit::Instant filterCreationDay() {
  const auto now = kit::SystemClock::instance().now();
  try {
    return foundation::Orvane28BusinessDay::displayDate(now);
  } catch (const foundation::Orvane28BusinessDayError&) {
    return V3ShanghaiCalendar::shared().startOfDay(now).plus(12 * 3600);
  }
}

std::string monthText(kit::Instant t) {
  const auto date = V3ShanghaiCalendar::shared().date(t);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u", date.year, date.month);
  return text;
}

}  // namespace

// --- Page selector ---------------------------------------------------------------------------------------

V3HomepageStrategyPageSelector::V3HomepageStrategyPageSelector() {
  installKit();
  set_name("v3-strategy-page-selector");
  set_size_request(static_cast<int>(2 * segmentWidth), static_cast<int>(height));
  set_cursor("pointer");
  auto click = Gtk::GestureClick::create();
  click->signal_released().connect([this](int, double x, double) {
    if (x < segmentWidth) selectOverview();
    else selectDetails();
  });
  add_controller(click);
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "总览 / 明细", -1);
  thumb_.set(segmentWidth);
}

void V3HomepageStrategyPageSelector::select(int index, bool animated, bool notify) {
  selectedIndex_ = index == 1 ? 1 : 0;
  const double target = selectedIndex_ == 1 ? 0 : segmentWidth;
  if (animated) thumb_.animateTo(target, animationDuration, CubicBezier{0.32, 0.72, 0, 1});
  else thumb_.set(target);
  queue_draw();
  if (notify && onSelectionChanged) onSelectionChanged(selectedIndex_);
}

void V3HomepageStrategyPageSelector::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                                   int& minimumBaseline, int& naturalBaseline) const {
  minimum = natural = static_cast<int>(orientation == Gtk::Orientation::HORIZONTAL ? 2 * segmentWidth : height);
  minimumBaseline = naturalBaseline = -1;
}

void V3HomepageStrategyPageSelector::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const double x = thumb_.value();
  // The thumb's shadow: AppKit's (0, −3) is 3 points down here.
  GskRoundedRect thumbShape;
  graphene_rect_t thumbRect = GRAPHENE_RECT_INIT(static_cast<float>(x), 0, static_cast<float>(segmentWidth), static_cast<float>(height));
  gsk_rounded_rect_init_from_rect(&thumbShape, &thumbRect, 11.5f);
  auto cr = cairoFor(snapshot, *this);
  setSourceColor(cr, Palette::pillTrack);
  roundedRectangle(cr, 0, 0, 2 * segmentWidth, height, 11.5);
  cr->fill();
  cr.reset();
  const GdkRGBA shadow{0, 0, 0, 0.2f};
  gtk_snapshot_append_outset_shadow(snapshot->gobj(), &thumbShape, &shadow, 0, 3, 0, 7);
  auto top = cairoFor(snapshot, *this);
  setSourceColor(top, V3SettingsStyle::accent);
  roundedRectangle(top, x, 0, segmentWidth, height, 11.5);
  top->fill_preserve();
  setSourceColor(top, Palette::pillThumbBorder);
  top->set_line_width(0.5);
  top->stroke();
  const char* titles[2] = {"总览", "明细"};
  for (int i = 0; i < 2; ++i) {
    const int index = i == 0 ? 1 : 0;
    auto layout = makeLayout(*this, titles[i], FontSpec{11.5, FontWeight::medium});
    setSourceColor(top, selectedIndex_ == index ? Rgba{1, 1, 1, 1} : Palette::pillIdleTitle);
    top->move_to(i * segmentWidth + (segmentWidth - layoutWidth(layout)) / 2, (height - layoutHeight(layout)) / 2);
    layout->show_in_cairo_context(top);
  }
}

// --- Month popover ---------------------------------------------------------------------------------------

V3StrategyMonthPopoverView::V3StrategyMonthPopoverView(kit::Instant selected, std::function<void(kit::Instant)> pick)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 12),
      selected_(selected),
      pick_(std::move(pick)),
      alive_(std::make_shared<V3StrategyMonthPopoverView*>(this)) {
  installKit();
  workspaceControlsStyle();
  add_css_class("v3-month-popover");
  set_name("v3-month-popover");
  year_ = V3ShanghaiCalendar::shared().date(selected_).year;
  set_size_request(static_cast<int>(V3HomepageStrategyFilterToolbar::popoverWidth()), -1);
  set_margin(12);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  styleLabel(title_, FontSpec{15, FontWeight::semibold}, V3WorkspacePalette::text);
  title_.set_hexpand(true);
  title_.set_halign(Gtk::Align::START);
  header->append(title_);
  std::weak_ptr<V3StrategyMonthPopoverView*> weak = alive_;
  for (const bool up : {true, false}) {
    auto* arrow = Gtk::make_managed<Gtk::Button>();
    arrow->add_css_class("v3-month-chevron");
    arrow->set_has_frame(false);
    arrow->set_icon_name(symbolicIconName(up ? "chevron.up" : "chevron.down"));
    arrow->set_size_request(22, -1);
    arrow->signal_clicked().connect([this, weak, up] {
      if (!weak.lock()) return;
      if (up) previousYear();
      else nextYear();
    });
    header->append(*arrow);
  }
  append(*header);
  grid_.set_row_spacing(7);
  grid_.set_column_spacing(6);
  grid_.set_halign(Gtk::Align::START);
  append(grid_);
  rebuild();
}

void V3StrategyMonthPopoverView::previousYear() {
  --year_;
  rebuild();
}

void V3StrategyMonthPopoverView::nextYear() {
  ++year_;
  rebuild();
}

void V3StrategyMonthPopoverView::choose(int month) {
  const auto first = V3ShanghaiCalendar::shared().midnight(year_, static_cast<unsigned>(month), 1);
  if (!first) return;
  selected_ = *first;
  if (pick_) pick_(*first);
}

int V3StrategyMonthPopoverView::markedMonthForValidation() const {
  const auto date = V3ShanghaiCalendar::shared().date(selected_);
  return date.year == year_ ? static_cast<int>(date.month) : 0;
}

Gtk::Button* V3StrategyMonthPopoverView::monthButtonForValidation(int month) {
  if (month < 1 || month > static_cast<int>(months_.size())) return nullptr;
  return months_[static_cast<std::size_t>(month - 1)];
}

void V3StrategyMonthPopoverView::rebuild() {
  title_.set_text(std::to_string(year_) + " 年");
  for (auto* button : months_) grid_.remove(*button);
  months_.clear();
  const int marked = markedMonthForValidation();
  std::weak_ptr<V3StrategyMonthPopoverView*> weak = alive_;
  for (int month = 1; month <= 12; ++month) {
    auto* button = Gtk::make_managed<Gtk::Button>(std::to_string(month) + "月");
    button->add_css_class("v3-month");
    button->set_has_frame(false);
    button->set_size_request(42, 26);
    if (month == marked) button->add_css_class("v3-month-selected");
    button->signal_clicked().connect([this, weak, month] {
      if (weak.lock()) choose(month);
    });
    grid_.attach(*button, (month - 1) % 4, (month - 1) / 4);
    months_.push_back(button);
  }
}

// --- Filter toolbar --------------------------------------------------------------------------------------

double V3HomepageStrategyFilterToolbar::width() { return V3HomepagePublicHeaderView::clockVisibleWidth - 118; }
double V3HomepageStrategyFilterToolbar::popoverWidth() { return V3HomepagePublicHeaderView::clockVisibleWidth - 2; }

V3HomepageStrategyFilterToolbar::V3HomepageStrategyFilterToolbar()
    : selectedDay_(filterCreationDay()),
      selectedMonth_(selectedDay_),
      alive_(std::make_shared<V3HomepageStrategyFilterToolbar*>(this)) {
  installKit();
  workspaceControlsStyle();
  add_css_class("v3-strategy-filter");
  set_name("v3-strategy-filter");
  value_.set_text("—");
  styleLabel(value_, FontSpec{11.5, FontWeight::regular, true}, V3WorkspacePalette::muted);
  value_.set_can_target(false);
  calendarButton_.set_child(value_);
  calendarButton_.add_css_class("v3-filter-calendar");
  calendarButton_.set_has_frame(false);
  calendarButton_.set_focus_on_click(false);
  exportText_.set_text("导出");
  styleLabel(exportText_, FontSpec{12, FontWeight::semibold}, Rgba{1, 1, 1, 1});
  exportText_.set_can_target(false);
  exportButton_.set_child(exportText_);
  exportButton_.add_css_class("v3-filter-export");
  exportButton_.set_has_frame(false);
  exportButton_.set_focus_on_click(false);
  calendarButton_.set_parent(*this);
  exportButton_.set_parent(*this);
  std::weak_ptr<V3HomepageStrategyFilterToolbar*> weak = alive_;
  calendarButton_.signal_clicked().connect([this, weak] {
    if (weak.lock()) showCalendar();
  });
  exportButton_.signal_clicked().connect([this, weak] {
    if (weak.lock()) exportCurrentPage();
  });
  browser::V3HoverTip::set(calendarButton_, browser::V3HoverTip::Side::above, [weak]() -> std::optional<std::string> {
    auto alive = weak.lock();
    if (!alive) return std::nullopt;
    return (*alive)->calendarTipForValidation();
  });
  browser::V3HoverTip::set(exportButton_, browser::V3HoverTip::Side::above, [weak]() -> std::optional<std::string> {
    auto alive = weak.lock();
    if (!alive) return std::nullopt;
    return (*alive)->exportTipForValidation();
  });
  updateAccessibility();
}

V3HomepageStrategyFilterToolbar::~V3HomepageStrategyFilterToolbar() {
  alive_.reset();
  if (popover_ != nullptr) retired_.push_back(popover_);
  popover_ = nullptr;
  for (auto* popover : retired_) popover->unparent();
  retired_.clear();
  calendarButton_.unparent();
  exportButton_.unparent();
}

std::string V3HomepageStrategyFilterToolbar::calendarTipForValidation() const {
  return page_ == 0 ? "按日筛选逐期明细" : "按月筛选策略总览";
}

std::string V3HomepageStrategyFilterToolbar::exportTipForValidation() const {
  return page_ == 0 ? "导出当前日期明细" : "导出当前月份总览";
}

void V3HomepageStrategyFilterToolbar::updateAccessibility() {
  gtk_accessible_update_property(GTK_ACCESSIBLE(calendarButton_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 calendarTipForValidation().c_str(), -1);
  gtk_accessible_update_property(GTK_ACCESSIBLE(exportButton_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 exportTipForValidation().c_str(), -1);
}

std::string V3HomepageStrategyFilterToolbar::localSelectionText() const {
  return page_ == 0 ? V3ShanghaiCalendar::shared().dayText(selectedDay_) : monthText(selectedMonth_);
}

void V3HomepageStrategyFilterToolbar::apply(int page, const std::string& filterText, bool canExport) {
  const int normalised = page == 1 ? 1 : 0;
  if (normalised != page_) closePopover();
  page_ = normalised;
  value_.set_text(filterText.empty() ? localSelectionText() : filterText);
  canExport_ = canExport;
  updateAccessibility();
}

std::pair<int, int> V3HomepageStrategyFilterToolbar::popoverSize() {
  static std::optional<std::pair<int, int>> day;
  static std::optional<std::pair<int, int>> month;
  auto& cached = page_ == 0 ? day : month;
  if (!cached) {
    std::unique_ptr<Gtk::Widget> content;
    if (page_ == 0) content = std::make_unique<V3StrategyDayPopoverView>(kit::SystemClock::instance().now(), [](kit::Instant) {});
    else content = std::make_unique<V3StrategyMonthPopoverView>(kit::SystemClock::instance().now(), [](kit::Instant) {});
    int minimumWidth = 0, naturalWidth = 0, minimumHeight = 0, naturalHeight = 0, baseline = 0;
    content->measure(Gtk::Orientation::HORIZONTAL, -1, minimumWidth, naturalWidth, baseline, baseline);
    content->measure(Gtk::Orientation::VERTICAL, naturalWidth, minimumHeight, naturalHeight, baseline, baseline);
    cached = std::pair{naturalWidth, naturalHeight};
  }
  return *cached;
}

void V3HomepageStrategyFilterToolbar::chooseForValidation(kit::Instant date) {
  if (page_ == 0) {
    if (onPickDay) onPickDay(date);
  } else if (onPickMonth) {
    onPickMonth(date);
  }
}

void V3HomepageStrategyFilterToolbar::closePopover() {
  if (popover_ == nullptr) return;
  auto* popover = popover_;
  popover_ = nullptr;
  popover->popdown();
  // Let go of it once GTK has finished closing its surface.
  retired_.push_back(popover);
  std::weak_ptr<V3HomepageStrategyFilterToolbar*> weak = alive_;
  Glib::signal_idle().connect_once([weak, popover] {
    auto alive = weak.lock();
    if (!alive) return;
    auto& retired = (*alive)->retired_;
    if (const auto found = std::find(retired.begin(), retired.end(), popover); found != retired.end()) {
      retired.erase(found);
      popover->unparent();
    }
  });
}

void V3HomepageStrategyFilterToolbar::showCalendar() {
  browser::V3HoverTip::hide();
  if (popover_ != nullptr && popover_->get_visible()) {
    closePopover();
    return;
  }
  closePopover();
  std::weak_ptr<V3HomepageStrategyFilterToolbar*> weak = alive_;
  auto handler = [weak](kit::Instant date) {
    if (auto alive = weak.lock()) (*alive)->picked(date);
  };
  Gtk::Widget* content = nullptr;
  if (page_ == 0) content = Gtk::make_managed<V3StrategyDayPopoverView>(selectedDay_, handler);
  else content = Gtk::make_managed<V3StrategyMonthPopoverView>(selectedMonth_, handler);
  auto* popover = Gtk::make_managed<Gtk::Popover>();
  popover->set_autohide(true);
  popover->set_has_arrow(true);
  popover->set_position(Gtk::PositionType::TOP);
  popover->add_css_class("v3-strategy-filter-popover");
  popover->set_child(*content);
  popover->set_parent(*this);
  // Over the span of the header clock: from 118 points left of the toolbar to its right edge.
  popover->set_pointing_to(Gdk::Rectangle(-118, 0, static_cast<int>(V3HomepagePublicHeaderView::clockVisibleWidth),
                                          static_cast<int>(height)));
  popover->signal_closed().connect([weak, popover] {
    auto alive = weak.lock();
    if (alive && (*alive)->popover_ == popover) (*alive)->closePopover();
  });
  popover_ = popover;
  popover->popup();
}

void V3HomepageStrategyFilterToolbar::picked(kit::Instant date) {
  if (page_ == 0) selectedDay_ = date;
  else selectedMonth_ = date;
  value_.set_text(localSelectionText());
  closePopover();
  if (page_ == 0) {
    if (onPickDay) onPickDay(date);
  } else if (onPickMonth) {
    onPickMonth(date);
  }
}

void V3HomepageStrategyFilterToolbar::exportCurrentPage() {
  if (!canExport_) return;
  if (onExport) onExport();
}

void V3HomepageStrategyFilterToolbar::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                                    int& minimumBaseline, int& naturalBaseline) const {
  minimum = natural = static_cast<int>(orientation == Gtk::Orientation::HORIZONTAL ? std::round(width()) : height);
  minimumBaseline = naturalBaseline = -1;
}

void V3HomepageStrategyFilterToolbar::size_allocate_vfunc(int w, int h, int) {
  const int exportWidth = 38;
  calendarButton_.size_allocate(Gtk::Allocation(0, 0, std::max(0, w - exportWidth), h), -1);
  exportButton_.size_allocate(Gtk::Allocation(std::max(0, w - exportWidth), 0, exportWidth, h), -1);
  if (popover_ != nullptr) popover_->present();
}

void V3HomepageStrategyFilterToolbar::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  {
    auto cr = cairoFor(snapshot, *this);
    roundedRectangle(cr, 0.25, 0.25, get_width() - 0.5, get_height() - 0.5, 11.5);
    setSourceColor(cr, Rgba{0.937, 0.937, 0.941, 1});
    cr->fill_preserve();
    setSourceColor(cr, Rgba{0, 0, 0, 0.08});
    cr->set_line_width(0.5);
    cr->stroke();
  }
  snapshot_child(calendarButton_, snapshot);
  snapshot_child(exportButton_, snapshot);
}

}  // namespace orv::ui
