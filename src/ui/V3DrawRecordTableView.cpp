#include "ui/V3DrawRecordTableView.h"

#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>

#include <algorithm>
#include <cmath>

#include "ui/Kit.h"
#include "ui/SettingsViews.h"
#include "ui/V3VectorNumberBallRenderer.h"

namespace orv::ui {

namespace {

constexpr const char* kTableCss = R"(
.v3-draw-record-list { background: white; }
.v3-draw-record-list > row { padding: 0; margin: 0; min-height: 0; background: none; border: none; outline: none; box-shadow: none; }
)";

// The x of each column's left edge for a row or header of `width`.
std::array<double, V3DrawRecordColumns::kCount + 1> columnEdges(double width) {
  const auto widths = V3DrawRecordColumns::columnWidths(width);
  std::array<double, V3DrawRecordColumns::kCount + 1> edges{};
  for (std::size_t i = 0; i < widths.size(); ++i) edges[i + 1] = edges[i] + widths[i];
  return edges;
}

void fillRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, const Rgba& color) {
  setSourceColor(cr, color);
  cr->rectangle(x, y, w, h);
  cr->fill();
}

// Draws `text` centred in the rectangle, cut to its width.
void centredText(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, const FontSpec& font,
                 const Rgba& color, double x, double y, double w, double h, double inset) {
  if (text.empty()) return;
  auto layout = makeLayout(widget, text, font);
  const double room = std::max(0.0, w - 2 * inset);
  layout->set_width(static_cast<int>(room * PANGO_SCALE));
  layout->set_ellipsize(Pango::EllipsizeMode::END);
  layout->set_alignment(Pango::Alignment::CENTER);
  const double textHeight = layoutHeight(layout);
  setSourceColor(cr, color);
  cr->move_to(x + inset, y + (h - textHeight) / 2);
  layout->show_in_cairo_context(cr);
}

}  // namespace

// --- Header ---------------------------------------------------------------------------------------------

class V3DrawRecordTableView::Header : public Gtk::Widget {
 public:
  Header() { set_size_request(-1, kHeaderHeight); }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    auto cr = cairoFor(snapshot, *this);
    const double width = get_width();
    const double hairline = hairlineFor(*this);
    const auto edges = columnEdges(width);
    for (std::size_t c = 0; c < V3DrawRecordColumns::kCount; ++c) {
      const double x = edges[c];
      const double w = edges[c + 1] - edges[c];
      fillRect(cr, x, 0, w, kHeaderHeight, V3SettingsStyle::tableHeader);
      fillRect(cr, x, kHeaderHeight - hairline, w, hairline, V3SettingsStyle::line);
      fillRect(cr, x + w - hairline, 0, hairline, kHeaderHeight, V3SettingsStyle::line);
      centredText(*this, cr, V3DrawRecordColumns::columns()[c], FontSpec{13, FontWeight::semibold},
                  V3SettingsStyle::headText, x, 0, w, kHeaderHeight, 0);
    }
  }
};

// --- Row ------------------------------------------------------------------------------------------------

class V3DrawRecordTableView::Row : public Gtk::Widget {
 public:
  explicit Row(V3DrawRecordTableView* table) : table_(table) {
    set_size_request(-1, kRowHeight);
    table_->rows_.insert(this);
  }
  ~Row() override {
    if (table_ != nullptr) table_->rows_.erase(this);
  }
  void bind(Gtk::ListItem* item) {
    item_ = item;
    queue_draw();
  }
  void detach() { table_ = nullptr; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override {
    minimum = natural = orientation == Gtk::Orientation::VERTICAL ? kRowHeight : 0;
    minimumBaseline = naturalBaseline = -1;
  }

  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    if (table_ == nullptr || item_ == nullptr) return;
    const auto position = item_->get_position();
    auto cr = cairoFor(snapshot, *this);
    const double width = get_width();
    const double height = kRowHeight;
    const bool alternate = position != GTK_INVALID_LIST_POSITION && position % 2 == 1;
    fillRect(cr, 0, 0, width, height, alternate ? V3SettingsStyle::zebra : Rgba{1, 1, 1, 1});
    const double hairline = hairlineFor(*this);
    fillRect(cr, 0, height - hairline, width, hairline, V3SettingsStyle::line);
    const auto edges = columnEdges(width);
    for (std::size_t c = 0; c + 1 < V3DrawRecordColumns::kCount; ++c)
      fillRect(cr, edges[c + 1] - hairline, 0, hairline, height, V3SettingsStyle::line);
    if (position == GTK_INVALID_LIST_POSITION || position >= table_->records_.size()) return;
    const auto& row = table_->records_[position];
    for (std::size_t c = 0; c < V3DrawRecordColumns::kCount; ++c) {
      const double x = edges[c];
      const double w = edges[c + 1] - edges[c];
      if (c == 2 || c == 3) {
        std::vector<std::int64_t> balls = c == 2 ? row.balls : std::vector<std::int64_t>{row.sum};
        const double total = static_cast<double>(balls.size()) * kBallDiameter +
                             8.0 * static_cast<double>(std::max<std::size_t>(balls.size(), 1) - 1);
        double bx = x + (w - total) / 2;
        const double by = (height - kBallDiameter) / 2;
        for (const auto number : balls) {
          if (number >= 0 && number <= 27)
            V3VectorNumberBallRenderer::draw(cr->cobj(), static_cast<int>(number), bx, by, kBallDiameter, kBallDiameter);
          bx += kBallDiameter + 8;
        }
        continue;
      }
      Rgba color = Theme::text;
      if (c == 7) {
        switch (V3DrawRecordColumns::comboTone(row)) {
          case V3DrawRecordColumns::ComboTone::text: color = Theme::text; break;
          case V3DrawRecordColumns::ComboTone::red: color = Theme::red; break;
          case V3DrawRecordColumns::ComboTone::blue: color = Theme::blue; break;
        }
      }
      centredText(*this, cr, V3DrawRecordColumns::cellText(row, c), FontSpec{c == 0 ? 15.0 : 14.0}, color, x, 0, w,
                  height, 6);
    }
  }

 private:
  V3DrawRecordTableView* table_;
  Gtk::ListItem* item_ = nullptr;
};

// --- Table ----------------------------------------------------------------------------------------------

V3DrawRecordTableView::V3DrawRecordTableView()
    : Gtk::Box(Gtk::Orientation::VERTICAL), alive_(std::make_shared<V3DrawRecordTableView*>(this)) {
  installKit();
  static const bool styled = [] {
    installStyle(kTableCss);
    return true;
  }();
  (void)styled;
  set_name("v3-draw-record-table");
  header_ = std::make_unique<Header>();
  append(*header_);

  items_ = Gtk::StringList::create({});
  auto factory = Gtk::SignalListItemFactory::create();
  std::weak_ptr<V3DrawRecordTableView*> weak = alive_;
  factory->signal_setup().connect([weak](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto self = weak.lock();
    if (!self) return;
    item->set_activatable(false);
    item->set_selectable(false);
    item->set_child(*Gtk::make_managed<Row>(*self));
  });
  factory->signal_bind().connect([weak](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (auto* row = dynamic_cast<Row*>(item->get_child())) row->bind(item.get());
    if (auto self = weak.lock()) ++(*self)->reloads_;
  });
  factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (auto* row = dynamic_cast<Row*>(item->get_child())) row->bind(nullptr);
  });
  list_ = Gtk::make_managed<Gtk::ListView>(Gtk::NoSelection::create(items_), factory);
  list_->add_css_class("v3-draw-record-list");
  list_->set_single_click_activate(false);
  list_->set_can_focus(true);

  scroll_ = slimScrolledWindow(true);
  scroll_->set_child(*list_);
  scroll_->set_vexpand(true);
  scroll_->set_hexpand(true);
  overlay_.set_child(*scroll_);
  overlay_.set_vexpand(true);
  emptyLabel_ = V3SettingsLabel("当前范围暂无开奖记录", 13.5, FontWeight::regular, V3SettingsStyle::txt3);
  emptyLabel_->set_halign(Gtk::Align::CENTER);
  emptyLabel_->set_valign(Gtk::Align::CENTER);  // the overlay's centre lies 18 below the table's
  emptyLabel_->set_can_target(false);
  overlay_.add_overlay(*emptyLabel_);
  append(overlay_);

  auto adjustment = scroll_->get_vadjustment();
  adjustment->signal_value_changed().connect([weak] {
    if (auto self = weak.lock()) (*self)->scrolled();
  });
}

V3DrawRecordTableView::~V3DrawRecordTableView() {
  alive_.reset();
  if (tick_ != 0 && GTK_IS_WIDGET(list_->gobj())) list_->remove_tick_callback(tick_);
  for (auto* row : rows_) row->detach();
  rows_.clear();
}

void V3DrawRecordTableView::update(const std::vector<V3DrawRecordRow>& records) {
  if (records == records_) return;
  auto adjustment = scroll_->get_vadjustment();
  const double top = adjustment->get_value();
  std::optional<std::string> anchor;
  double offset = 0;
  const auto firstVisible = static_cast<std::size_t>(std::max(0.0, std::floor(top / kRowHeight)));
  if (!records_.empty() && firstVisible < records_.size()) {
    anchor = records_[firstVisible].period;
    offset = top - static_cast<double>(firstVisible) * kRowHeight;
  }
  const bool wasAtTop = records_.empty() || top <= 2;

  // Splice only the stretch that changed, so the list keeps the rows before and after it.
  std::size_t prefix = 0;
  while (prefix < records_.size() && prefix < records.size() && records_[prefix].period == records[prefix].period) ++prefix;
  std::size_t suffix = 0;
  while (suffix < records_.size() - prefix && suffix < records.size() - prefix &&
         records_[records_.size() - 1 - suffix].period == records[records.size() - 1 - suffix].period)
    ++suffix;
  std::vector<Glib::ustring> additions;
  additions.reserve(records.size() - prefix - suffix);
  for (std::size_t i = prefix; i < records.size() - suffix; ++i) additions.emplace_back(records[i].period);
  records_ = records;
  items_->splice(static_cast<guint>(prefix), static_cast<guint>(items_->get_n_items() - prefix - suffix), additions);
  emptyLabel_->set_visible(records_.empty());
  for (auto* row : rows_) row->queue_draw();

  if (wasAtTop) {
    scrollToTop();
    return;
  }
  if (anchor) {
    const auto it = std::find_if(records_.begin(), records_.end(), [&](const V3DrawRecordRow& row) { return row.period == *anchor; });
    if (it != records_.end()) {
      pendingScroll_ = std::max(0.0, static_cast<double>(it - records_.begin()) * kRowHeight + offset);
      schedulePendingScroll();
    }
  }
}

void V3DrawRecordTableView::scrollToTop() {
  pendingScroll_ = 0.0;
  schedulePendingScroll();
}

void V3DrawRecordTableView::schedulePendingScroll() {
  // The list lays the new rows out at the next frame (and moves its own anchor then): the place is set
  // after that layout, when the adjustment knows the new height.
  pendingFrames_ = 0;
  if (tick_ != 0) return;
  std::weak_ptr<V3DrawRecordTableView*> weak = alive_;
  tick_ = list_->add_tick_callback([weak](const Glib::RefPtr<Gdk::FrameClock>&) {
    auto self = weak.lock();
    if (!self) return false;
    auto& table = **self;
    if (++table.pendingFrames_ < 2) return true;
    table.tick_ = 0;
    table.applyPendingScroll();
    return false;
  });
}

void V3DrawRecordTableView::applyPendingScroll() {
  if (!pendingScroll_) return;
  auto adjustment = scroll_->get_vadjustment();
  const double highest = std::max(0.0, adjustment->get_upper() - adjustment->get_page_size());
  const double target = std::min(*pendingScroll_, highest);
  pendingScroll_.reset();
  if (adjustment->get_value() != target) adjustment->set_value(target);
}

void V3DrawRecordTableView::scrolled() {
  auto adjustment = scroll_->get_vadjustment();
  // The rows' height: with no rows (or before the list has any) nothing is near its end.
  const double height = std::min(adjustment->get_upper(), static_cast<double>(records_.size()) * kRowHeight);
  if (!(height > 0)) return;
  const double visible = adjustment->get_page_size();
  const double zone = std::max(visible, 120.0);
  if (adjustment->get_value() + visible >= height - zone && onNearBottom) onNearBottom();
}

}  // namespace orv::ui
