#include "ui/V3HeaderPillControl.h"

#include <gtk/gtk.h>
#include <gtkmm/binlayout.h>

#include <algorithm>
#include <cmath>

#include "ui/Kit.h"

namespace orv::ui {

namespace V3PeriodStyle {

void snapshotCard(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double width, double height) {
  if (width <= 0 || height <= 0) return;
  const Shadow shadow = cardShadow();
  const auto radius = static_cast<float>(V3Radius::clock);
  GskRoundedRect outline;
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  gsk_rounded_rect_init_from_rect(&outline, &bounds, radius);
  GdkRGBA shadowColor{static_cast<float>(shadow.color.red), static_cast<float>(shadow.color.green),
                      static_cast<float>(shadow.color.blue), static_cast<float>(shadow.color.alpha)};
  // The shadow's offset is given with y upwards; GTK's y grows downwards.
  gtk_snapshot_append_outset_shadow(snapshot->gobj(), &outline, &shadowColor, static_cast<float>(shadow.offsetX),
                                    static_cast<float>(-shadow.offsetY), 0, static_cast<float>(shadow.blurRadius));
  GdkRGBA white{1, 1, 1, 1};
  gtk_snapshot_push_rounded_clip(snapshot->gobj(), &outline);
  gtk_snapshot_append_color(snapshot->gobj(), &white, &outline.bounds);
  gtk_snapshot_pop(snapshot->gobj());
  const Rgba border = wash(0.09);
  GdkRGBA borderColor{static_cast<float>(border.red), static_cast<float>(border.green),
                      static_cast<float>(border.blue), static_cast<float>(border.alpha)};
  const float widths[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  const GdkRGBA colors[4] = {borderColor, borderColor, borderColor, borderColor};
  gtk_snapshot_append_border(snapshot->gobj(), &outline, widths, colors);
}

}  // namespace V3PeriodStyle

V3PeriodCard::V3PeriodCard() : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
  installKit();
  add_css_class("v3-period-card");
}

void V3PeriodCard::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  V3PeriodStyle::snapshotCard(snapshot, get_width(), get_height());
  Gtk::Box::snapshot_vfunc(snapshot);
}

// --- Hover ----------------------------------------------------------------------------------------

V3ActiveWindowHover::V3ActiveWindowHover(Gtk::Widget& widget, std::function<void(bool)> changed)
    : widget_(widget), changed_(std::move(changed)) {
  motion_ = Gtk::EventControllerMotion::create();
  motion_->signal_enter().connect([this](double, double) {
    auto* window = dynamic_cast<Gtk::Window*>(widget_.get_root());
    if (window != nullptr && window->is_active()) set(true);
  });
  motion_->signal_leave().connect([this] { set(false); });
  widget_.add_controller(motion_);
  mapWatch_ = widget_.signal_map().connect([this] { watch(dynamic_cast<Gtk::Window*>(widget_.get_root())); });
  unmapWatch_ = widget_.signal_unmap().connect([this] {
    watch(nullptr);
    set(false);
  });
}

V3ActiveWindowHover::~V3ActiveWindowHover() {
  mapWatch_.disconnect();
  unmapWatch_.disconnect();
  activeWatch_.disconnect();
  // The widget outlives this member for a moment (its base is destroyed last): no crossing event of
  // its removal may reach this object.
  changed_ = nullptr;
  widget_.remove_controller(motion_);
}

void V3ActiveWindowHover::set(bool hovering) {
  if (hovering_ == hovering) return;
  hovering_ = hovering;
  if (changed_) changed_(hovering);
}

void V3ActiveWindowHover::watch(Gtk::Window* window) {
  activeWatch_.disconnect();
  window_ = window;
  if (window == nullptr) return;
  activeWatch_ = window->property_is_active().signal_changed().connect([this] {
    if (window_ != nullptr && !window_->is_active()) set(false);
  });
}

// --- Chevron --------------------------------------------------------------------------------------

V3ChevronView::V3ChevronView(double size) : size_(size) {
  set_size_request(static_cast<int>(size), static_cast<int>(size));
  set_halign(Gtk::Align::CENTER);
  set_valign(Gtk::Align::CENTER);
  set_can_target(false);
}

void V3ChevronView::setPointingUp(bool up) {
  if (pointingUp_ == up) return;
  pointingUp_ = up;
  queue_draw();
}

void V3ChevronView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  V3PeriodStyle::drawChevron(cr, (get_width() - size_) / 2, (get_height() - size_) / 2, size_, pointingUp_);
}

// --- Pill -----------------------------------------------------------------------------------------

V3HeaderPillControl::V3HeaderPillControl() : hover_(*this, [this](bool) { refresh(); }) {
  installKit();
  set_layout_manager(Gtk::BinLayout::create());
  set_cursor("pointer");
  set_focusable(false);
  press_ = Gtk::GestureClick::create();
  press_->set_button(GDK_BUTTON_PRIMARY);
  press_->signal_pressed().connect([this](int, double, double) {
    press_->set_state(Gtk::EventSequenceState::CLAIMED);
    pressed();
  });
  add_controller(press_);
}

V3HeaderPillControl::~V3HeaderPillControl() {
  if (content_ != nullptr && content_->get_parent() == this) content_->unparent();
}

void V3HeaderPillControl::setContent(Gtk::Widget& content) {
  if (content_ != nullptr && content_->get_parent() == this) content_->unparent();
  content_ = &content;
  content.insert_at_end(*this);
}

void V3HeaderPillControl::setOpen(bool open) {
  isOpen_ = open;
  refresh();
}

void V3HeaderPillControl::pressed() {
  isOpen_ = !isOpen_;
  refresh();
  if (onToggle) {
    auto toggle = onToggle;  // the callback may replace itself
    toggle(isOpen_);
  }
}

Rgba V3HeaderPillControl::backgroundForValidation() const {
  if (isOpen_) return V3PeriodStyle::wash(0.07);
  if (hover_.hovering()) return V3PeriodStyle::wash(0.06);
  return V3PeriodStyle::wash(0);
}

void V3HeaderPillControl::refresh() {
  chevron.setPointingUp(isOpen_);
  queue_draw();
}

void V3HeaderPillControl::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const Rgba background = backgroundForValidation();
  if (background.alpha > 0) {
    auto cr = cairoFor(snapshot, *this);
    roundedRectangle(cr, 0, 0, get_width(), get_height(), V3Radius::clock);
    setSourceColor(cr, background);
    cr->fill();
  }
  Gtk::Widget::snapshot_vfunc(snapshot);
}

// --- Overlay button -------------------------------------------------------------------------------

namespace {

constexpr Rgba kOverlaySecondaryText = Rgba::bytes(43, 49, 64);

}  // namespace

V3OverlayButton::V3OverlayButton(const std::string& title, bool primary, double height)
    : primary_(primary), height_(height), hover_(*this, [this](bool) { queue_draw(); }) {
  installKit();
  label_.set_text(title);
  label_.set_halign(Gtk::Align::CENTER);
  label_.set_valign(Gtk::Align::CENTER);
  label_.set_can_target(false);
  styleLabel(label_, FontSpec{V3PeriodStyle::px(12.5), primary ? FontWeight::medium : FontWeight::regular},
             primary ? Rgba{1, 1, 1, 1} : kOverlaySecondaryText);
  label_.insert_at_end(*this);
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
  set_cursor("pointer");
  press_ = Gtk::GestureClick::create();
  press_->set_button(GDK_BUTTON_PRIMARY);
  press_->signal_pressed().connect(
      [this](int, double, double) { press_->set_state(Gtk::EventSequenceState::CLAIMED); });
  press_->signal_released().connect([this](int, double x, double y) {
    if (x >= 0 && y >= 0 && x < get_width() && y < get_height()) released();
  });
  add_controller(press_);
}

V3OverlayButton::~V3OverlayButton() { label_.unparent(); }

void V3OverlayButton::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                    int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  if (orientation == Gtk::Orientation::VERTICAL) {
    minimum = natural = static_cast<int>(std::ceil(height_));
    return;
  }
  int labelMinimum = 0, labelNatural = 0, ignored = -1, ignoredToo = -1;
  label_.measure(Gtk::Orientation::HORIZONTAL, -1, labelMinimum, labelNatural, ignored, ignoredToo);
  minimum = 0;  // the owner's layout gives the width
  natural = labelNatural + 24;
}

void V3OverlayButton::size_allocate_vfunc(int width, int height, int) {
  int minimum = 0, natural = 0, ignored = -1, ignoredToo = -1;
  label_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignoredToo);
  int labelHeightMinimum = 0, labelHeight = 0;
  label_.measure(Gtk::Orientation::VERTICAL, -1, labelHeightMinimum, labelHeight, ignored, ignoredToo);
  const int w = std::max(minimum, std::min(width, natural));
  label_.size_allocate(Gtk::Allocation((width - w) / 2, (height - labelHeight) / 2, w, labelHeight), -1);
}

void V3OverlayButton::setEnabled(bool enabled) {
  enabled_ = enabled;
  set_opacity(enabled ? 1.0 : 0.45);
  if (enabled) set_cursor("pointer");
  else set_cursor(Glib::RefPtr<Gdk::Cursor>());
  gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_DISABLED, !enabled, -1);
}

void V3OverlayButton::released() {
  if (!enabled_ || !onClick) return;
  auto action = onClick;  // the action may destroy the button's owner
  action();
}

Rgba V3OverlayButton::backgroundForValidation() const {
  const bool hover = hover_.hovering();
  if (primary_) return hover ? Rgba::grey(0.22) : Rgba::grey(0.08);
  return hover ? Rgba::bytes(243, 248, 255) : Rgba{1, 1, 1, 0.7};
}

void V3OverlayButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  const double w = get_width();
  const double h = get_height();
  // A 1-wide border inside the bounds, over the background.
  roundedRectangle(cr, 0, 0, w, h, V3Radius::clock);
  setSourceColor(cr, backgroundForValidation());
  cr->fill();
  roundedRectangle(cr, 0.5, 0.5, w - 1, h - 1, V3Radius::clock - 0.5);
  setSourceColor(cr, primary_ ? Rgba::grey(0.08) : Rgba::bytes(207, 218, 231));
  cr->set_line_width(1);
  cr->stroke();
  Gtk::Widget::snapshot_vfunc(snapshot);
}

}  // namespace orv::ui
