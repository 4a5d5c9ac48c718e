#include "ui/SettingsViews.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gtkmm/listitem.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/snapshot.h>

#include <cmath>

#include "ui/Kit.h"
#include "ui/Layout.h"

namespace orv::ui {

namespace {

void measureChild(const Gtk::Widget& child, Gtk::Orientation orientation, int forSize, int& minimum, int& natural) {
  int minimumBaseline = -1;
  int naturalBaseline = -1;
  const_cast<Gtk::Widget&>(child).measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

int naturalOf(const Gtk::Widget& child, Gtk::Orientation orientation, int forSize = -1) {
  int minimum = 0;
  int natural = 0;
  measureChild(child, orientation, forSize, minimum, natural);
  return natural;
}

void allocate(Gtk::Widget& child, double x, double y, double width, double height) {
  Gtk::Allocation allocation(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                             std::max(0, static_cast<int>(std::lround(width))),
                             std::max(0, static_cast<int>(std::lround(height))));
  child.size_allocate(allocation, -1);
}

void drawBottomHairline(Gtk::Widget& widget, const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  double thickness = hairlineFor(widget);
  auto cr = cairoFor(snapshot, widget);
  setSourceColor(cr, V3SettingsStyle::line2);
  cr->rectangle(0, widget.get_height() - thickness, widget.get_width(), thickness);
  cr->fill();
}

Gtk::Label* wrappingLabel(const std::string& text, const FontSpec& font, Rgba color) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_wrap(true);
  label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  styleLabel(*label, font, color);
  return label;
}

}  // namespace

Gtk::Label* V3SettingsLabel(const std::string& text, double size, int weight, Rgba color, bool mono) {
  installKit();
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_single_line_mode(true);
  label->set_ellipsize(Pango::EllipsizeMode::END);
  styleLabel(*label, {size, weight, mono}, color);
  return label;
}

Gtk::Label* V3SettingsUnit(const std::string& text) { return V3SettingsLabel(text, 12.5, FontWeight::regular, V3SettingsStyle::txt3); }

// --- Hairline ------------------------------------------------------------------------------------------

V3SettingsHairline::V3SettingsHairline() {
  installKit();
  set_hexpand(true);
}

double V3SettingsHairline::thickness() {
  auto display = Gdk::Display::get_default();
  if (!display) return hairlineThickness(std::nullopt);
  auto monitors = display->get_monitors();
  if (!monitors || monitors->get_n_items() == 0) return hairlineThickness(std::nullopt);
  auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(0));
  return hairlineThickness(monitor ? std::optional<int>(monitor->get_scale_factor()) : std::nullopt);
}

void V3SettingsHairline::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                       int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  minimum = natural = orientation == Gtk::Orientation::VERTICAL ? 1 : 0;
}

void V3SettingsHairline::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  setSourceColor(cr, V3SettingsStyle::line2);
  cr->rectangle(0, 0, get_width(), std::min<double>(get_height(), hairlineFor(*this)));
  cr->fill();
}

// --- Row -----------------------------------------------------------------------------------------------

V3SettingsRow::V3SettingsRow(const std::string& title, const std::string& note,
                             const std::vector<Gtk::Widget*>& controls) {
  installKit();
  set_layout_manager({});
  text_.set_spacing(2);
  auto* titleLabel = V3SettingsLabel(title, 14, FontWeight::medium);
  text_.append(*titleLabel);
  if (!note.empty()) text_.append(*wrappingLabel(note, {11.5}, V3SettingsStyle::txt3));
  controls_.set_spacing(10);
  controls_.set_valign(Gtk::Align::CENTER);
  for (auto* control : controls) {
    control->set_valign(Gtk::Align::CENTER);
    controls_.append(*control);
  }
  append(text_);
  append(controls_);
}

void V3SettingsRow::setLast(bool last) {
  isLast_ = last;
  queue_draw();
}

Gtk::SizeRequestMode V3SettingsRow::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

double V3SettingsRow::textWidthFor(double rowWidth) const {
  double controlsWidth = controls_.get_first_child() != nullptr ? naturalOf(controls_, Gtk::Orientation::HORIZONTAL) : 0;
  return settingsRowTextWidth(rowWidth, naturalOf(text_, Gtk::Orientation::HORIZONTAL), controlsWidth);
}

void V3SettingsRow::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                  int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  bool hasControls = controls_.get_first_child() != nullptr;
  int controlsMinimum = 0;
  int controlsNatural = 0;
  if (hasControls) measureChild(controls_, orientation, -1, controlsMinimum, controlsNatural);
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    int textMinimum = 0;
    int textNatural = 0;
    measureChild(text_, orientation, -1, textMinimum, textNatural);
    int gap = hasControls ? 20 : 0;
    minimum = 32 + controlsMinimum + gap;
    natural = 32 + static_cast<int>(std::ceil(textNatural / kRowTextShare)) + controlsNatural + gap;
    natural = std::max(natural, 32 + textNatural + gap + controlsNatural);
    return;
  }
  double width = forSize >= 0 ? forSize : naturalOf(*this, Gtk::Orientation::HORIZONTAL);
  int textWidth = static_cast<int>(std::floor(textWidthFor(width)));
  int textHeight = naturalOf(text_, Gtk::Orientation::VERTICAL, std::max(textWidth, 1));
  minimum = natural = static_cast<int>(std::ceil(settingsRowHeight(textHeight, hasControls ? controlsNatural : 0)));
}

void V3SettingsRow::size_allocate_vfunc(int width, int height, int) {
  int textWidth = static_cast<int>(std::floor(textWidthFor(width)));
  int textHeight = naturalOf(text_, Gtk::Orientation::VERTICAL, std::max(textWidth, 1));
  allocate(text_, 16, (height - textHeight) / 2.0, textWidth, textHeight);
  if (controls_.get_first_child() != nullptr) {
    int controlsWidth = naturalOf(controls_, Gtk::Orientation::HORIZONTAL);
    int controlsHeight = naturalOf(controls_, Gtk::Orientation::VERTICAL, controlsWidth);
    allocate(controls_, width - 16 - controlsWidth, (height - controlsHeight) / 2.0, controlsWidth, controlsHeight);
  } else {
    allocate(controls_, width - 16, height / 2.0, 0, 0);
  }
}

void V3SettingsRow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  snapshot_child(text_, snapshot);
  snapshot_child(controls_, snapshot);
  if (!isLast_) drawBottomHairline(*this, snapshot);
}

// --- Card ----------------------------------------------------------------------------------------------

V3SettingsCard::V3SettingsCard(const std::vector<Gtk::Widget*>& rows) : Gtk::Box(Gtk::Orientation::VERTICAL) {
  installKit();
  add_css_class("v3-settings-card");
  set_overflow(Gtk::Overflow::HIDDEN);
  setRows(rows);
}

void V3SettingsCard::setRows(const std::vector<Gtk::Widget*>& rows) {
  while (auto* child = get_first_child()) remove(*child);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (auto* row = dynamic_cast<V3SettingsRow*>(rows[i])) row->setLast(i + 1 == rows.size());
    if (auto* pair = dynamic_cast<V3SettingsPairRow*>(rows[i])) pair->setLast(i + 1 == rows.size());
    rows[i]->set_hexpand(true);
    append(*rows[i]);
  }
}

// --- Note card -----------------------------------------------------------------------------------------

V3SettingsNoteCard::V3SettingsNoteCard(const std::vector<std::pair<std::string, std::string>>& paragraphs)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8) {
  installKit();
  add_css_class("v3-note-card");
  // The border's pixel counts inside the 18 and 16 margins of the original's layout.
  set_margin_top(0);
  auto* stack = this;
  stack->set_size_request(-1, 36);
  for (const auto& [heading, body] : paragraphs) {
    auto* headingLabel = V3SettingsLabel(heading, 13.5, FontWeight::semibold);
    auto* bodyLabel = wrappingLabel(body, {12.5}, V3SettingsStyle::txt2);
    for (Gtk::Label* label : {headingLabel, bodyLabel}) {
      label->set_margin_start(15);
      label->set_margin_end(15);
      append(*label);
    }
  }
  if (auto* first = get_first_child()) first->set_margin_top(17);
  if (auto* last = get_last_child()) last->set_margin_bottom(17);
}

// --- Pair row ------------------------------------------------------------------------------------------

namespace {

void buildHalf(Gtk::Box& half, const V3SettingsPairRow::Half& content) {
  half.set_spacing(10);
  auto* title = V3SettingsLabel(content.title, 14, FontWeight::medium);
  auto* note = V3SettingsLabel(content.note, 11.5, FontWeight::regular, V3SettingsStyle::txt3);
  auto* column = V3SettingsLayout::vStack({title, note}, 2);
  column->set_hexpand(false);
  half.append(*column);
  half.append(*V3SettingsLayout::flexibleSpace());
  for (auto* control : content.controls) {
    control->set_valign(Gtk::Align::CENTER);
    half.append(*control);
  }
}

}  // namespace

V3SettingsPairRow::V3SettingsPairRow(const Half& left, const Half& right) {
  installKit();
  set_layout_manager({});
  buildHalf(left_, left);
  buildHalf(right_, right);
  append(left_);
  append(right_);
}

void V3SettingsPairRow::setLast(bool last) {
  isLast_ = last;
  queue_draw();
}

Gtk::SizeRequestMode V3SettingsPairRow::get_request_mode_vfunc() const {
  return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

void V3SettingsPairRow::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                      int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    int leftMinimum = 0;
    int leftNatural = 0;
    measureChild(left_, orientation, -1, leftMinimum, leftNatural);
    int rightMinimum = 0;
    int rightNatural = 0;
    measureChild(right_, orientation, -1, rightMinimum, rightNatural);
    // The split fixes right = 0.62 × left, so the row must be wide enough for both minimums.
    double left = std::max<double>(leftMinimum, rightMinimum / 0.62);
    double leftWanted = std::max<double>(leftNatural, rightNatural / 0.62);
    minimum = static_cast<int>(std::ceil(32 + 24 + 1.62 * left));
    natural = static_cast<int>(std::ceil(32 + 24 + 1.62 * leftWanted));
    return;
  }
  double width = forSize >= 0 ? forSize : naturalOf(*this, Gtk::Orientation::HORIZONTAL);
  auto split = pairRowSplit(width);
  int leftHeight = naturalOf(left_, Gtk::Orientation::VERTICAL, static_cast<int>(split.left));
  minimum = natural = leftHeight + 18;
}

void V3SettingsPairRow::size_allocate_vfunc(int width, int height, int) {
  auto split = pairRowSplit(width);
  int leftHeight = naturalOf(left_, Gtk::Orientation::VERTICAL, static_cast<int>(split.left));
  int rightHeight = naturalOf(right_, Gtk::Orientation::VERTICAL, static_cast<int>(split.right));
  allocate(left_, 16, (height - leftHeight) / 2.0, split.left, leftHeight);
  allocate(right_, 16 + split.left + 24, (height - rightHeight) / 2.0, split.right, rightHeight);
}

void V3SettingsPairRow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  snapshot_child(left_, snapshot);
  snapshot_child(right_, snapshot);
  if (!isLast_) drawBottomHairline(*this, snapshot);
}

// --- Info card -----------------------------------------------------------------------------------------

V3SettingsInfoCard::V3SettingsInfoCard(const std::string& title, const std::string& tag, Rgba tagColor,
                                       const std::vector<std::pair<std::string, std::string>>& rows,
                                       Gtk::Widget* trailing, const std::pair<std::string, Gtk::Widget*>* statusRow,
                                       const std::vector<std::vector<Gtk::Widget*>>& actionRows)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
  installKit();
  add_css_class("v3-info-card");
  std::vector<Gtk::Widget*> headerViews = {V3SettingsLabel(title, 13.5, FontWeight::semibold),
                                           V3SettingsLayout::flexibleSpace(),
                                           Gtk::make_managed<V3SettingsTag>(tag, tagColor)};
  if (trailing != nullptr) headerViews.push_back(trailing);
  std::vector<Gtk::Widget*> items = {V3SettingsLayout::hStack(headerViews, 7)};
  for (const auto& [name, value] : rows) {
    auto* valueLabel = V3SettingsLabel(value, 11.5, FontWeight::regular, V3SettingsStyle::txt2);
    valueLabel->set_xalign(1);
    valueLabel->set_ellipsize(Pango::EllipsizeMode::START);
    valueLabels_.push_back(valueLabel);
    items.push_back(V3SettingsLayout::hStack(
        {V3SettingsLabel(name, 11.5, FontWeight::regular, V3SettingsStyle::txt2), V3SettingsLayout::flexibleSpace(),
         valueLabel},
        8));
  }
  if (statusRow != nullptr) {
    items.push_back(V3SettingsLayout::hStack({V3SettingsLabel(statusRow->first, 11.5, FontWeight::regular,
                                                              V3SettingsStyle::txt2),
                                              V3SettingsLayout::flexibleSpace(), statusRow->second},
                                             8));
  }
  for (const auto& actions : actionRows) {
    if (actions.empty()) continue;
    auto* row = V3SettingsLayout::hStack(actions, 6);
    row->set_homogeneous(true);
    items.push_back(row);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* item = items[i];
    item->set_margin_start(12);
    item->set_margin_end(12);
    if (i == 0) item->set_margin_top(11);
    else item->set_margin_top(i == 1 ? 5 : 6);
    if (i + 1 == items.size()) item->set_margin_bottom(11);
    append(*item);
  }
}

// --- Layout builders -----------------------------------------------------------------------------------

namespace V3SettingsLayout {

Gtk::Box* hStack(const std::vector<Gtk::Widget*>& views, int spacing) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, spacing);
  for (auto* view : views) {
    if (view->get_valign() == Gtk::Align::FILL) view->set_valign(Gtk::Align::CENTER);
    box->append(*view);
  }
  return box;
}

Gtk::Box* vStack(const std::vector<Gtk::Widget*>& views, int spacing) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, spacing);
  for (auto* view : views) {
    if (view->get_halign() == Gtk::Align::FILL) view->set_halign(Gtk::Align::START);
    box->append(*view);
  }
  return box;
}

Gtk::Widget* flexibleSpace() {
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_hexpand(true);
  return space;
}

Gtk::Widget* divider() {
  installKit();
  auto* bar = Gtk::make_managed<Gtk::Box>();
  bar->add_css_class("v3-divider");
  return bar;
}

Gtk::Label* sectionTitle(const std::string& text) {
  return V3SettingsLabel(text, 12, FontWeight::semibold, V3SettingsStyle::txt3);
}

Gtk::Box* group(const std::string& title, Gtk::Widget& content) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  auto* label = sectionTitle(title);
  label->set_margin_start(4);
  box->append(*label);
  content.set_margin_bottom(11);
  box->append(content);
  return box;
}

Gtk::Box* actionRow(const std::vector<Gtk::Widget*>& views) {
  std::vector<Gtk::Widget*> all = {flexibleSpace()};
  all.insert(all.end(), views.begin(), views.end());
  auto* row = hStack(all, 8);
  row->set_margin_top(18);
  row->set_margin_bottom(14);
  return row;
}

}  // namespace V3SettingsLayout

// --- Surface and view builders -------------------------------------------------------------------------

SurfaceView::SurfaceView(Rgba color, double radius, bool border) : color_(color), radius_(radius), border_(border) {
  installKit();
}

void SurfaceView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  roundedRectangle(cr, 0, 0, get_width(), get_height(), radius_);
  setSourceColor(cr, color_);
  cr->fill();
  if (border_) {
    roundedRectangle(cr, 0.5, 0.5, get_width() - 1, get_height() - 1, radius_);
    setSourceColor(cr, Theme::line.withAlpha(0.7));
    cr->set_line_width(1);
    cr->stroke();
  }
  Gtk::Box::snapshot_vfunc(snapshot);
}

namespace ViewBuilders {

Gtk::Label* label(const std::string& text, double size, Rgba color, int weight) {
  installKit();
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_wrap(true);
  label->set_ellipsize(Pango::EllipsizeMode::END);
  styleLabel(*label, {size, weight}, color);
  return label;
}

Gtk::Widget* pill(const std::string& text, Rgba background, Rgba foreground) {
  auto* surface = Gtk::make_managed<SurfaceView>(background, 8, false);
  auto* inner = label(text, 11, foreground, FontWeight::medium);
  inner->set_wrap(false);
  inner->set_margin_start(9);
  inner->set_margin_end(9);
  inner->set_margin_top(5);
  inner->set_margin_bottom(5);
  surface->append(*inner);
  surface->set_halign(Gtk::Align::START);
  surface->set_valign(Gtk::Align::CENTER);
  return surface;
}

Gtk::Widget* toggle(bool on) {
  auto* track = Gtk::make_managed<SurfaceView>(on ? Theme::blue : Theme::line, 13, false);
  track->set_size_request(44, 26);
  track->set_halign(Gtk::Align::START);
  track->set_valign(Gtk::Align::CENTER);
  auto* knob = Gtk::make_managed<SurfaceView>(Theme::surface, 10, false);
  knob->set_size_request(20, 20);
  knob->set_valign(Gtk::Align::CENTER);
  knob->set_hexpand(true);
  knob->set_halign(on ? Gtk::Align::END : Gtk::Align::START);
  knob->set_margin_start(3);
  knob->set_margin_end(3);
  track->append(*knob);
  return track;
}

namespace {

class ThemeButton : public Control {
 public:
  ThemeButton(std::string title, Rgba color) : Control(false, true), title_(std::move(title)), color_(color) {}

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override {
    minimumBaseline = naturalBaseline = -1;
    auto layout = makeLayout(const_cast<ThemeButton&>(*this), title_, {12.5, FontWeight::medium});
    minimum = natural = orientation == Gtk::Orientation::VERTICAL
                            ? 32
                            : static_cast<int>(std::ceil(layoutWidth(layout))) + 24;
  }
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    auto cr = cairoFor(snapshot, *this);
    roundedRectangle(cr, 0, 0, get_width(), get_height(), V3Radius::clock);
    setSourceColor(cr, color_);
    cr->fill();
    auto layout = makeLayout(*this, title_, {12.5, FontWeight::medium});
    setSourceColor(cr, color_ == Theme::surface ? Theme::text : Rgba{1, 1, 1, 1});
    cr->move_to(std::round((get_width() - layoutWidth(layout)) / 2), std::round((get_height() - layoutHeight(layout)) / 2));
    layout->show_in_cairo_context(cr);
  }

 private:
  std::string title_;
  Rgba color_;
};

}  // namespace

Control* actionButton(const std::string& title, Rgba color) { return Gtk::make_managed<ThemeButton>(title, color); }

Gtk::Widget* divider() { return V3SettingsLayout::divider(); }

}  // namespace ViewBuilders

// --- Board table ---------------------------------------------------------------------------------------

void styleBoardTable(Gtk::ColumnView& table) {
  installKit();
  table.add_css_class("v3-board-table");
  table.set_show_row_separators(false);
  table.set_show_column_separators(false);
  table.set_reorderable(false);
}

Gtk::ScrolledWindow* slimScrolledWindow(bool autoHide) {
  installKit();
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->add_css_class("v3-slim");
  scroll->set_policy(Gtk::PolicyType::NEVER, autoHide ? Gtk::PolicyType::AUTOMATIC : Gtk::PolicyType::ALWAYS);
  scroll->set_overlay_scrolling(autoHide);
  scroll->set_has_frame(false);
  return scroll;
}

}  // namespace orv::ui
