#include "ui/SettingsControls.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/tooltip.h>

#include <cmath>

#include "ui/Kit.h"
#include "ui/Layout.h"

namespace orv::ui {

namespace {

void fixedMeasure(Gtk::Orientation orientation, double width, double height, int& minimum, int& natural,
                  int& minimumBaseline, int& naturalBaseline) {
  minimumBaseline = naturalBaseline = -1;
  minimum = natural = static_cast<int>(std::ceil(orientation == Gtk::Orientation::HORIZONTAL ? width : height));
}

void drawCentred(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Pango::Layout>& layout, double x,
                 double width, double height, bool snap) {
  double dx = x + (width - layoutWidth(layout)) / 2;
  double dy = (height - layoutHeight(layout)) / 2;
  if (snap) {
    dx = std::round(dx);
    dy = std::round(dy);
  }
  cr->move_to(dx, dy);
  layout->show_in_cairo_context(cr);
}

// A soft drop shadow under a rounded shape: a few widening translucent outlines.
void softShadow(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
                double radius, const Shadow& shadow) {
  const int steps = 4;
  for (int i = steps; i >= 1; --i) {
    double grow = shadow.blurRadius * i / (2.0 * steps);
    roundedRectangle(cr, x - grow + shadow.offsetX, y - grow - shadow.offsetY, width + 2 * grow, height + 2 * grow,
                     radius + grow);
    setSourceColor(cr, shadow.color.withAlpha(shadow.color.alpha / steps));
    cr->fill();
  }
}

}  // namespace

// --- Action button -------------------------------------------------------------------------------------

V3SettingsActionButton::V3SettingsActionButton(std::string title, Kind kind, double height, double padding,
                                               double fontSize, bool preciseTextCentering)
    : Control(false, true),
      title_(std::move(title)),
      kind_(kind),
      height_(height),
      padding_(padding),
      fontSize_(fontSize),
      precise_(preciseTextCentering) {}

void V3SettingsActionButton::setTitle(std::string title) {
  title_ = std::move(title);
  queue_resize();
}

FontSpec V3SettingsActionButton::font() const {
  return {fontSize_, kind_ == Kind::normal ? FontWeight::regular : FontWeight::medium};
}

Rgba V3SettingsActionButton::currentFill() const {
  bool inside = isHovering();
  switch (kind_) {
    case Kind::normal:
      return inside ? V3SettingsStyle::fill : Rgba{0, 0, 0, 0};
    case Kind::primary:
      return V3SettingsStyle::accent.withAlpha(inside ? 0.86 : 1);
    case Kind::danger:
      return V3SettingsStyle::dangerFill.withAlpha(inside ? 0.18 : 0.10);
    case Kind::dangerSolid:
      return Palette::dangerSolid.withAlpha(inside ? 0.88 : 1);
  }
  return {};
}

void V3SettingsActionButton::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                           int& minimumBaseline, int& naturalBaseline) const {
  auto layout = makeLayout(const_cast<V3SettingsActionButton&>(*this), title_, font());
  fixedMeasure(orientation, actionButtonWidth(layoutWidth(layout), padding_), height_, minimum, natural,
               minimumBaseline, naturalBaseline);
}

void V3SettingsActionButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  const double width = get_width();
  const double height = get_height();
  roundedRectangle(cr, 0, 0, width, height, height / 2);
  setSourceColor(cr, currentFill());
  cr->fill();
  if (kind_ == Kind::normal) {
    roundedRectangle(cr, 0.5, 0.5, width - 1, height - 1, (height - 1) / 2);
    setSourceColor(cr, V3SettingsStyle::line);
    cr->set_line_width(1);
    cr->stroke();
  }
  Rgba ink = kind_ == Kind::normal ? V3SettingsStyle::txt
             : kind_ == Kind::danger ? V3SettingsStyle::danger
                                     : Rgba{1, 1, 1, 1};
  auto layout = makeLayout(*this, title_, font());
  setSourceColor(cr, ink);
  drawCentred(cr, layout, 0, width, height, !precise_);
}

void V3SettingsActionButton::enabledChanged() { set_opacity(isEnabled() ? 1 : 0.55); }

// --- Tag -----------------------------------------------------------------------------------------------

namespace {
const FontSpec kTagFont{12, FontWeight::semibold};
}

V3SettingsTag::V3SettingsTag(std::string text, Rgba color) : text_(std::move(text)), color_(color) {
  installKit();
  set_tooltip_text(text_);
}

double V3SettingsTag::fittingTextWidth() const {
  auto layout = makeLayout(const_cast<V3SettingsTag&>(*this), text_, kTagFont);
  return tagFittingWidth(layoutWidth(layout));
}

void V3SettingsTag::update(std::string text, Rgba color) {
  text_ = std::move(text);
  color_ = color;
  queue_resize();
}

void V3SettingsTag::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                  int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  auto layout = makeLayout(const_cast<V3SettingsTag&>(*this), text_, kTagFont);
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    natural = static_cast<int>(fittingTextWidth());
    minimum = 18 + 12;  // room for the ellipsis when squeezed
    minimum = std::min(minimum, natural);
  } else {
    minimum = natural = static_cast<int>(std::ceil(layoutHeight(layout) + 6));
  }
}

void V3SettingsTag::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  const double width = get_width();
  const double height = get_height();
  roundedRectangle(cr, 0, 0, width, height, 11.5);
  setSourceColor(cr, color_.withAlpha(0.12));
  cr->fill();
  auto layout = makeLayout(*this, text_, kTagFont);
  layout->set_width(static_cast<int>(std::max(0.0, width - 18) * PANGO_SCALE));
  layout->set_ellipsize(Pango::EllipsizeMode::END);
  layout->set_alignment(Pango::Alignment::CENTER);
  setSourceColor(cr, color_);
  cr->move_to(9, (height - layoutHeight(layout)) / 2);
  layout->show_in_cairo_context(cr);
}

// --- Switch --------------------------------------------------------------------------------------------

V3SettingsSwitch::V3SettingsSwitch(bool on) : Control(true, true), on_(on) {
  knob_.set(switchKnobX(on));
  signal_clicked().connect([this] { toggleByUser(); });
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        if (keyval != GDK_KEY_space && keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter) return false;
        performClick();
        return true;
      },
      false);
  add_controller(keys);
}

void V3SettingsSwitch::setOn(bool on) {
  on_ = on;
  knob_.set(switchKnobX(on));
}

void V3SettingsSwitch::toggleByUser() {
  on_ = !on_;
  knob_.animateTo(switchKnobX(on_), kSwitchDuration);
  if (onChange) onChange(on_);
}

void V3SettingsSwitch::enabledChanged() { set_opacity(isEnabled() ? 1 : 0.55); }

void V3SettingsSwitch::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                     int& minimumBaseline, int& naturalBaseline) const {
  fixedMeasure(orientation, kSwitchWidth, kSwitchHeight, minimum, natural, minimumBaseline, naturalBaseline);
}

void V3SettingsSwitch::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  roundedRectangle(cr, 0, 0, kSwitchWidth, kSwitchHeight, 10);
  setSourceColor(cr, on_ ? V3SettingsStyle::accent : V3SettingsStyle::fill);
  cr->fill();
  const double x = knob_.value();
  const double y = (kSwitchHeight - kSwitchKnob) / 2;
  softShadow(cr, x, y, kSwitchKnob, kSwitchKnob, kSwitchKnob / 2, Shadows::switchKnob);
  roundedRectangle(cr, x, y, kSwitchKnob, kSwitchKnob, kSwitchKnob / 2);
  cr->set_source_rgb(1, 1, 1);
  cr->fill();
}

// --- Pill selector -------------------------------------------------------------------------------------

namespace {
const FontSpec kPillFont{12, FontWeight::medium};
}

V3PillSelector::V3PillSelector(std::vector<std::string> titles, double segmentWidth, double height, bool fillsWidth)
    : titles_(std::move(titles)),
      tips_(titles_.size()),
      segmentWidth_(segmentWidth),
      height_(height),
      fillsWidth_(fillsWidth) {
  installKit();
  auto click = Gtk::GestureClick::create();
  click->set_button(GDK_BUTTON_PRIMARY);
  click->signal_pressed().connect([this](int, double x, double) {
    pressedSegment_ = enabled_ ? segmentAt(x) : -1;
  });
  click->signal_released().connect([this](int, double x, double y) {
    int segment = pressedSegment_;
    pressedSegment_ = -1;
    if (!enabled_ || segment < 0 || y < 0 || y > get_height() || segmentAt(x) != segment) return;
    pick(segment);
  });
  add_controller(click);
  set_has_tooltip(true);
  signal_query_tooltip().connect(
      [this](int x, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
        int segment = segmentAt(x);
        if (segment < 0 || tips_[static_cast<std::size_t>(segment)].empty()) return false;
        tooltip->set_text(tips_[static_cast<std::size_t>(segment)]);
        return true;
      },
      false);
  setPointerCursor(*this, false);
}

std::optional<std::string> V3PillSelector::selectedTitle() const {
  if (selected_ < 0 || selected_ >= static_cast<int>(titles_.size())) return std::nullopt;
  return titles_[static_cast<std::size_t>(selected_)];
}

double V3PillSelector::currentSegmentWidth() const {
  return pillSegmentWidth(fillsWidth_, segmentWidth_, get_width(), static_cast<int>(titles_.size()));
}

int V3PillSelector::segmentAt(double x) const {
  double width = currentSegmentWidth();
  if (width <= 0 || x < 0) return -1;
  int index = static_cast<int>(x / width);
  return index < static_cast<int>(titles_.size()) ? index : -1;
}

void V3PillSelector::select(int index) {
  if (index != -1 && (index < 0 || index >= static_cast<int>(titles_.size()))) return;
  selected_ = index;
  thumb_.set(pillThumbX(currentSegmentWidth(), selected_));
}

void V3PillSelector::select(const std::optional<std::string>& title) {
  for (std::size_t i = 0; title && i < titles_.size(); ++i) {
    if (titles_[i] == *title) {
      select(static_cast<int>(i));
      return;
    }
  }
  select(-1);
}

void V3PillSelector::setSelectionEnabled(bool enabled) {
  enabled_ = enabled;
  set_opacity(enabled ? 1 : 0.72);
}

void V3PillSelector::setToolTip(const std::string& tip, int index) {
  if (index < 0 || index >= static_cast<int>(tips_.size())) return;
  tips_[static_cast<std::size_t>(index)] = tip;
}

void V3PillSelector::pick(int index) {
  if (index < 0 || index >= static_cast<int>(titles_.size())) return;
  selected_ = index;
  thumb_.animateTo(pillThumbX(currentSegmentWidth(), selected_), kPillDuration);
  queue_draw();
  if (onSelectionChanged) onSelectionChanged(selected_);
}

void V3PillSelector::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                   int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  if (orientation == Gtk::Orientation::VERTICAL) {
    minimum = natural = static_cast<int>(std::ceil(height_));
    return;
  }
  int fixed = static_cast<int>(std::ceil(segmentWidth_ * static_cast<double>(titles_.size())));
  minimum = fillsWidth_ ? 0 : fixed;
  natural = fixed;
}

void V3PillSelector::size_allocate_vfunc(int width, int height, int baseline) {
  Gtk::Widget::size_allocate_vfunc(width, height, baseline);
  // The thumb keeps under its segment at every width.
  if (fillsWidth_ && !thumb_.running()) thumb_.set(pillThumbX(currentSegmentWidth(), selected_));
}

void V3PillSelector::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  const double width = get_width();
  const double height = height_;
  const double segment = currentSegmentWidth();
  roundedRectangle(cr, 0, 0, width, height, height / 2);
  setSourceColor(cr, Palette::pillTrack);
  cr->fill();
  if (selected_ >= 0) {
    double x = thumb_.value();
    softShadow(cr, x, 0, segment, height, height / 2, Shadows::pillThumb);
    roundedRectangle(cr, x, 0, segment, height, height / 2);
    setSourceColor(cr, V3SettingsStyle::accent);
    cr->fill();
    roundedRectangle(cr, x + 0.25, 0.25, segment - 0.5, height - 0.5, (height - 0.5) / 2);
    setSourceColor(cr, Palette::pillThumbBorder);
    cr->set_line_width(0.5);
    cr->stroke();
  }
  for (std::size_t i = 0; i < titles_.size(); ++i) {
    auto layout = makeLayout(*this, titles_[i], kPillFont);
    setSourceColor(cr, static_cast<int>(i) == selected_ ? Rgba{1, 1, 1, 1} : Palette::pillIdleTitle);
    drawCentred(cr, layout, segment * static_cast<double>(i), segment, height, true);
  }
}

// --- Dialog segmented control --------------------------------------------------------------------------

namespace {
const FontSpec kSegmentMeasureFont{13, FontWeight::regular};
const FontSpec kSegmentDrawFont{13, FontWeight::medium};
}  // namespace

V3DialogSegmentedControl::V3DialogSegmentedControl(std::vector<std::string> labels, int selected)
    : Control(true, false), labels_(std::move(labels)), selected_(selected) {
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        if (keyval != GDK_KEY_Left && keyval != GDK_KEY_Right) return false;
        setSelectedSegment(segmentedArrowSelection(selected_, keyval == GDK_KEY_Left ? -1 : +1, segmentCount()));
        action_.emit();
        return true;
      },
      false);
  add_controller(keys);
  auto press = Gtk::GestureClick::create();
  press->signal_pressed().connect([this](int, double x, double) {
    if (!isEnabled() || labels_.empty()) return;
    double width = segmentWidth(get_width(), segmentCount());
    if (width <= 0) return;
    int index = std::clamp(static_cast<int>((x - 1) / width), 0, segmentCount() - 1);
    setSelectedSegment(index);
    action_.emit();
  });
  add_controller(press);
}

void V3DialogSegmentedControl::setSelectedSegment(int index) {
  selected_ = index;
  queue_draw();
}

void V3DialogSegmentedControl::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                             int& minimumBaseline, int& naturalBaseline) const {
  std::vector<double> widths;
  for (const auto& label : labels_) {
    widths.push_back(layoutWidth(makeLayout(const_cast<V3DialogSegmentedControl&>(*this), label, kSegmentMeasureFont)));
  }
  fixedMeasure(orientation, segmentedNaturalWidth(widths), kSegmentedHeight, minimum, natural, minimumBaseline,
               naturalBaseline);
}

void V3DialogSegmentedControl::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  const double innerWidth = get_width() - 2.0;
  const double innerHeight = get_height() - 2.0;
  roundedRectangle(cr, 1, 1, innerWidth, innerHeight, 9);
  setSourceColor(cr, Palette::controlTrack);
  cr->fill();
  const double segment = innerWidth / std::max(segmentCount(), 1);
  if (selected_ >= 0 && selected_ < segmentCount()) {
    roundedRectangle(cr, 1 + selected_ * segment, 1, segment, innerHeight, 9);
    setSourceColor(cr, V3SettingsStyle::accent);
    cr->fill();
  }
  for (int i = 0; i < segmentCount(); ++i) {
    auto layout = makeLayout(*this, labels_[static_cast<std::size_t>(i)], kSegmentDrawFont);
    setSourceColor(cr, i == selected_ ? Rgba{1, 1, 1, 1} : V3SettingsStyle::txt2);
    cr->save();
    cr->translate(0, 1);
    drawCentred(cr, layout, 1 + i * segment, segment, innerHeight, true);
    cr->restore();
  }
}

// --- Dialog check box ----------------------------------------------------------------------------------

namespace {
const FontSpec kCheckTitleFont{12.5, FontWeight::regular};
const FontSpec kTickFont{13, FontWeight::bold};
}  // namespace

V3DialogCheckbox::V3DialogCheckbox(std::string title, State state)
    : Control(false, false), title_(std::move(title)), state_(state) {
  signal_clicked().connect([this] {
    state_ = state_ == State::on ? State::off : State::on;
    queue_draw();
    toggled_.emit();
  });
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        if (keyval != GDK_KEY_space) return false;
        performClick();
        return true;
      },
      false);
  add_controller(keys);
}

void V3DialogCheckbox::setState(State state) {
  state_ = state;
  queue_draw();
}

void V3DialogCheckbox::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                     int& minimumBaseline, int& naturalBaseline) const {
  auto layout = makeLayout(const_cast<V3DialogCheckbox&>(*this), title_, kCheckTitleFont);
  double width = title_.empty() ? 18 : 23 + layoutWidth(layout);
  double height = std::max(18.0, layoutHeight(layout));
  fixedMeasure(orientation, width, height, minimum, natural, minimumBaseline, naturalBaseline);
}

void V3DialogCheckbox::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  const double height = get_height();
  const double boxY = (height - 16) / 2;
  roundedRectangle(cr, 1, boxY, 16, 16, 4);
  if (state_ == State::on) setSourceColor(cr, V3SettingsStyle::accent);
  else cr->set_source_rgb(1, 1, 1);
  cr->fill_preserve();
  setSourceColor(cr, V3SettingsStyle::line);
  cr->set_line_width(1);
  cr->stroke();
  if (state_ == State::on) {
    auto tick = makeLayout(*this, "✓", kTickFont);
    cr->set_source_rgb(1, 1, 1);
    cr->move_to(9 - layoutWidth(tick) / 2, boxY + 8 - layoutHeight(tick) / 2);
    tick->show_in_cairo_context(cr);
  }
  if (!title_.empty()) {
    auto layout = makeLayout(*this, title_, kCheckTitleFont);
    setSourceColor(cr, V3SettingsStyle::txt);
    cr->move_to(23, (height - layoutHeight(layout)) / 2);
    layout->show_in_cairo_context(cr);
  }
}

}  // namespace orv::ui
