#include <cstdio>

#include "foundation/Orvane28BusinessDay.h"
#include "kit/Clock.h"
#include "ui/Kit.h"
#include "ui/Resources.h"
#include "ui/V3DrawRecordTexts.h"
#include "ui/V3HomepagePublicHeaderView.h"
#include "ui/V3HomepageStrategyWorkspaceView.h"

namespace orv::ui {

namespace {

std::string dayPopoverCss() {
  return ".v3-day-popover button.v3-day { min-width: 24px; min-height: 23px; padding: 0; border-radius: " +
         std::to_string(V3Radius::clock) + "px; background: none; border: none; box-shadow: none; color: " +
         V3WorkspacePalette::text.css() + "; font-size: 11.5px; }\n"
         ".v3-day-popover button.v3-day:hover { background: rgba(20, 24, 34, 0.06); }\n"
         ".v3-day-popover button.v3-day.v3-day-selected { background: " + V3WorkspacePalette::blue.css() +
         "; color: white; font-weight: 600; }\n"
         ".v3-day-popover button.v3-day-chevron { min-width: 20px; min-height: 20px; padding: 0; background: none; border: none; box-shadow: none; color: " +
         V3WorkspacePalette::muted.css() + "; }\n"
         ".v3-day-popover button.v3-day-today { padding: 2px 8px; background: none; border: none; box-shadow: none; color: " +
         V3WorkspacePalette::blue.css() + "; font-size: 12px; font-weight: 500; }\n"
         ".v3-day-popover .v3-day-week { color: " + V3WorkspacePalette::muted.css() + "; }\n";
}

void dayPopoverStyle() {
  static const bool done = [] {
    installStyle(dayPopoverCss());
    return true;
  }();
  (void)done;
}

unsigned daysIn(int year, unsigned month) {
  return static_cast<unsigned>(
      (std::chrono::year_month_day_last{std::chrono::year{year}, std::chrono::month_day_last{std::chrono::month{month}}}).day());
}

}  // namespace

V3StrategyDayPopoverView::V3StrategyDayPopoverView(kit::Instant selected, std::function<void(kit::Instant)> pick)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6),
      selected_(selected),
      pick_(std::move(pick)),
      alive_(std::make_shared<V3StrategyDayPopoverView*>(this)) {
  installKit();
  dayPopoverStyle();
  add_css_class("v3-day-popover");
  set_name("v3-day-popover");
  set_margin_start(12);
  set_margin_end(12);
  set_margin_top(12);
  set_margin_bottom(10);
  set_size_request(static_cast<int>(V3HomepagePublicHeaderView::clockVisibleWidth - 2 - 24), -1);
  const auto date = V3ShanghaiCalendar::shared().date(selected);
  year_ = date.year;
  month_ = date.month;

  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  styleLabel(title_, FontSpec{14, FontWeight::semibold}, V3WorkspacePalette::text);
  title_.set_hexpand(true);
  title_.set_halign(Gtk::Align::START);
  top->append(title_);
  for (auto* chevron : {&previous_, &next_}) {
    chevron->add_css_class("v3-day-chevron");
    chevron->set_has_frame(false);
    chevron->set_focusable(false);
    top->append(*chevron);
  }
  previous_.set_icon_name(symbolicIconName("chevron.up"));
  next_.set_icon_name(symbolicIconName("chevron.down"));
  std::weak_ptr<V3StrategyDayPopoverView*> weak = alive_;
  previous_.signal_clicked().connect([this, weak] {
    if (weak.lock()) showPreviousMonth();
  });
  next_.signal_clicked().connect([this, weak] {
    if (weak.lock()) showNextMonth();
  });
  append(*top);

  auto* week = Gtk::make_managed<Gtk::Grid>();
  week->set_column_homogeneous(true);
  week->set_column_spacing(3);
  week->set_halign(Gtk::Align::CENTER);
  int column = 0;
  for (const char* name : {"日", "一", "二", "三", "四", "五", "六"}) {
    auto* label = Gtk::make_managed<Gtk::Label>(name);
    styleLabel(*label, FontSpec{11.5}, V3WorkspacePalette::muted);
    label->add_css_class("v3-day-week");
    label->set_size_request(24, -1);
    week->attach(*label, column++, 0);
  }
  append(*week);

  days_.set_column_homogeneous(true);
  days_.set_column_spacing(3);
  days_.set_row_spacing(3);
  days_.set_halign(Gtk::Align::CENTER);
  append(days_);

  today_.set_label("今天");
  today_.add_css_class("v3-day-today");
  today_.set_halign(Gtk::Align::END);
  today_.set_has_frame(false);
  today_.signal_clicked().connect([this, weak] {
    if (!weak.lock() || !pick_) return;
    const auto now = kit::SystemClock::instance().now();
    kit::Instant noon = now;
    try {
      noon = foundation::Orvane28BusinessDay::displayDate(now);
    } catch (const foundation::Orvane28BusinessDayError&) {
      noon = V3ShanghaiCalendar::shared().startOfDay(now).plus(12 * 3600);
    }
    pick_(noon);
  });
  append(today_);
  rebuild();
}

void V3StrategyDayPopoverView::showPreviousMonth() {
  if (month_ == 1) {
    month_ = 12;
    --year_;
  } else {
    --month_;
  }
  rebuild();
}

void V3StrategyDayPopoverView::showNextMonth() {
  if (month_ == 12) {
    month_ = 1;
    ++year_;
  } else {
    ++month_;
  }
  rebuild();
}

std::string V3StrategyDayPopoverView::monthTitleForValidation() const { return title_.get_text(); }

Gtk::Button* V3StrategyDayPopoverView::dayButtonForValidation(int day) {
  if (day < 1 || day > static_cast<int>(dayButtons_.size())) return nullptr;
  return dayButtons_[static_cast<std::size_t>(day - 1)];
}

void V3StrategyDayPopoverView::rebuild() {
  char title[32];
  std::snprintf(title, sizeof title, "%04d年%02u月", year_, month_);
  title_.set_text(title);
  for (auto* cell : cells_) days_.remove(*cell);
  cells_.clear();
  dayButtons_.clear();
  leadingBlanks_ = 0;
  const auto& calendar = V3ShanghaiCalendar::shared();
  const auto first = calendar.midnight(year_, month_, 1);
  if (!first) return;
  const auto selected = calendar.date(selected_);
  const unsigned lead = calendar.date(*first).weekday;
  const unsigned count = daysIn(year_, month_);
  leadingBlanks_ = static_cast<int>(lead);
  std::weak_ptr<V3StrategyDayPopoverView*> weak = alive_;
  auto addCell = [this](Gtk::Widget* cell) {
    const auto index = static_cast<int>(cells_.size());
    days_.attach(*cell, index % 7, index / 7);
    cells_.push_back(cell);
  };
  auto spacer = [] {
    auto* cell = Gtk::make_managed<Gtk::Box>();
    cell->set_size_request(24, 23);
    return cell;
  };
  // Six rows of seven, Sunday first: blanks before day 1 and after the last day.
  for (unsigned i = 0; i < lead; ++i) addCell(spacer());
  for (unsigned day = 1; day <= count; ++day) {
    auto* button = Gtk::make_managed<Gtk::Button>(std::to_string(day));
    button->add_css_class("v3-day");
    button->set_has_frame(false);
    button->set_size_request(24, 23);
    if (selected.year == year_ && selected.month == month_ && selected.day == day) button->add_css_class("v3-day-selected");
    const auto midnight = *calendar.midnight(year_, month_, day);
    button->signal_clicked().connect([this, weak, midnight] {
      if (weak.lock() && pick_) pick_(midnight);
    });
    addCell(button);
    dayButtons_.push_back(button);
  }
  while (cells_.size() < 42) addCell(spacer());
}

}  // namespace orv::ui
