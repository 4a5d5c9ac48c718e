#include "ui/V3StrategyModalControls.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>

#include <cmath>
#include <numbers>

#include "ui/Kit.h"

namespace orv::ui {

namespace {

// Hover through a motion controller: `changed` with the new state.
void trackModalHover(Gtk::Widget& widget, std::function<void(bool)> changed) {
  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([changed](double, double) { changed(true); });
  motion->signal_leave().connect([changed] { changed(false); });
  widget.add_controller(motion);
}

// A primary press runs `pressed` at once (not on release) and takes the press.
void onModalPress(Gtk::Widget& widget, std::function<void()> pressed) {
  auto click = Gtk::GestureClick::create();
  click->set_button(GDK_BUTTON_PRIMARY);
  click->signal_pressed().connect([pressed, gesture = click.get()](int, double, double) {
    gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    pressed();
  });
  widget.add_controller(click);
}

}  // namespace

// --- Button ----------------------------------------------------------------------------------------------

V3StrategyModalButton::V3StrategyModalButton(const std::string& title, Style style, double height, double padding)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL), style_(style) {
  installKit();
  add_css_class("v3-modal-button");
  add_css_class(style == Style::primary ? "primary" : "ghost");
  titleLabel_.set_text(title);
  styleLabel(titleLabel_, FontSpec{12.5, FontWeight::medium},
             style == Style::primary ? Rgba{1, 1, 1, 1} : Theme::text);
  titleLabel_.set_xalign(0.5);
  titleLabel_.set_yalign(0.5);
  titleLabel_.set_hexpand(false);
  titleLabel_.set_halign(Gtk::Align::CENTER);
  titleLabel_.set_margin_start(static_cast<int>(std::lround(padding)));
  titleLabel_.set_margin_end(static_cast<int>(std::lround(padding)));
  set_size_request(-1, static_cast<int>(std::lround(height)));
  set_valign(Gtk::Align::CENTER);
  set_hexpand(false);
  set_halign(Gtk::Align::START);  // as wide as its title and padding
  append(titleLabel_);
  trackModalHover(*this, [this](bool inside) {
    hovering_ = inside;
    paint();
  });
  onModalPress(*this, [this] { trigger(); });
  paint();
}

void V3StrategyModalButton::setEnabled(bool enabled) {
  enabled_ = enabled;
  paint();
}

void V3StrategyModalButton::setTitle(const std::string& title) { titleLabel_.set_text(title); }

void V3StrategyModalButton::trigger() {
  if (!enabled_) return;
  if (auto action = onClick) action();
}

void V3StrategyModalButton::paint() {
  set_opacity(enabled_ ? 1.0 : 0.45);
  if (hovering_ && enabled_) add_css_class("hover");
  else remove_css_class("hover");
  setPointerCursor(*this, enabled_);
}

// --- Radio dot -------------------------------------------------------------------------------------------

V3StrategyRadioDot::V3StrategyRadioDot(bool checked) : checked_(checked) {
  installKit();
  set_content_width(17);
  set_content_height(17);
  set_size_request(17, 17);
  set_halign(Gtk::Align::CENTER);
  set_valign(Gtk::Align::CENTER);
  set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const double inset = 0.75;
    const double diameter = std::min(width, height) - 2 * inset;
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    cr->arc(cx, cy, diameter / 2, 0, 2 * std::numbers::pi);
    cr->set_line_width(1.5);
    setSourceColor(cr, checked_ ? V3StrategyModalStyle::accent : V3StrategyModalStyle::ringOff);
    cr->stroke();
    if (checked_) {
      cr->arc(cx, cy, diameter / 2 - 3.5, 0, 2 * std::numbers::pi);
      setSourceColor(cr, V3StrategyModalStyle::accent);
      cr->fill();
    }
  });
}

void V3StrategyRadioDot::setChecked(bool checked) {
  checked_ = checked;
  queue_draw();
}

// --- Row ----------------------------------------------------------------------------------------------

V3StrategyModalRow::V3StrategyModalRow() : Gtk::Box(Gtk::Orientation::HORIZONTAL) {
  installKit();
  add_css_class("v3-modal-row");
  setPointerCursor(*this, true);
  trackModalHover(*this, [this](bool inside) {
    hovering_ = inside;
    paint();
  });
  onModalPress(*this, [this] { trigger(); });
}

void V3StrategyModalRow::setSelected(bool selected) {
  selected_ = selected;
  paint();
}

void V3StrategyModalRow::trigger() {
  if (auto pick = onPick) pick();
}

void V3StrategyModalRow::paint() {
  if (selected_) add_css_class("selected");
  else remove_css_class("selected");
  if (hovering_) add_css_class("hover");
  else remove_css_class("hover");
}

// --- Text field ------------------------------------------------------------------------------------------

V3StrategyModalTextField::V3StrategyModalTextField(const std::string& placeholder)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL) {
  installKit();
  add_css_class("v3-modal-text-field");
  field_.set_placeholder_text(placeholder);
  field_.set_alignment(0.5);
  field_.set_hexpand(true);
  field_.set_valign(Gtk::Align::CENTER);
  field_.set_margin_start(10);
  field_.set_margin_end(10);
  append(field_);
}

}  // namespace orv::ui
