#include "ui/V3SidebarParts.h"

#include <gtk/gtk.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "ui/Kit.h"
#include "ui/V3AccountCardFont.h"

namespace orv::ui {

namespace {


GdkRGBA gdkColor(const Rgba& c) {
  return {static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
          static_cast<float>(c.alpha)};
}

}  // namespace

// --- Footer line ------------------------------------------------------------------------------------

V3V2SidebarFooterLine::V3V2SidebarFooterLine() { set_can_target(false); }

void V3V2SidebarFooterLine::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const GdkRGBA color = gdkColor({0, 0, 0, 0.1});
  graphene_rect_t line = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), 0.5f);
  gtk_snapshot_append_color(snapshot->gobj(), &color, &line);
}

// --- Management row ---------------------------------------------------------------------------------

V3V2ManagementRow::V3V2ManagementRow(double /*radius*/) : Gtk::Box(Gtk::Orientation::HORIZONTAL), radius_(V3Radius::clock) {
  installKit();
  set_cursor("pointer");
  auto motion = Gtk::EventControllerMotion::create();
  enterWatch_ = motion->signal_enter().connect([this](double, double) {
    hovered_ = true;
    queue_draw();
  });
  leaveWatch_ = motion->signal_leave().connect([this] {
    hovered_ = false;
    queue_draw();
  });
  add_controller(motion);
  auto press = Gtk::GestureClick::create();
  press->set_button(0);
  Gtk::GestureClick* gesture = press.get();
  press->signal_pressed().connect([this, gesture](int, double, double) {
    gesture->set_state(Gtk::EventSequenceState::CLAIMED);  // the press ends here
    if (onClick) onClick();
  });
  add_controller(press);
}

V3V2ManagementRow::~V3V2ManagementRow() {
  // Unparenting a hovered row reports a leave; by then this row is gone.
  activeWatch_.disconnect();
  enterWatch_.disconnect();
  leaveWatch_.disconnect();
}

bool V3V2ManagementRow::windowActive() const {
  auto* window = dynamic_cast<const Gtk::Window*>(const_cast<V3V2ManagementRow*>(this)->get_root());
  return window != nullptr && window->is_active();
}

void V3V2ManagementRow::on_realize() {
  Gtk::Box::on_realize();
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) {
    activeWatch_ = window->property_is_active().signal_changed().connect([this] { queue_draw(); });
  }
}

void V3V2ManagementRow::on_unrealize() {
  activeWatch_.disconnect();
  Gtk::Box::on_unrealize();
}

void V3V2ManagementRow::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  if (washShown() && get_width() > 0 && get_height() > 0) {
    auto cr = cairoFor(snapshot, *this);
    roundedRectangle(cr, 0, 0, get_width(), get_height(), radius_);
    setSourceColor(cr, kWash);
    cr->fill();
  }
  Gtk::Box::snapshot_vfunc(snapshot);
}

// --- Bottom fade and edge ---------------------------------------------------------------------------

V3V2SidebarBottomFade::V3V2SidebarBottomFade() { set_can_target(false); }

void V3V2SidebarBottomFade::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const float w = static_cast<float>(get_width());
  const float h = static_cast<float>(get_height());
  if (w <= 0 || h <= 0) return;
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
  graphene_point_t top = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t bottom = GRAPHENE_POINT_INIT(0, h);
  const GskColorStop stops[] = {{0, {1, 1, 1, 0}}, {0.45f, {1, 1, 1, 0.18f}}, {1, {1, 1, 1, 0.55f}}};
  gtk_snapshot_append_linear_gradient(snapshot->gobj(), &bounds, &top, &bottom, stops, 3);
}

V3V2SidebarEdge::V3V2SidebarEdge() { set_can_target(false); }

V3Frame V3V2SidebarEdge::hairline(double width, double height, std::optional<int> scale) {
  const double px = hairlineThickness(scale);
  const double device = scale && *scale > 0 ? *scale : 2;
  auto align = [device](double v) { return std::round(v * device) / device; };
  const double left = align(width - px);
  const double right = align(width);
  return {left, align(0), right - left, align(height) - align(0)};
}

void V3V2SidebarEdge::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const double w = get_width();
  const double h = get_height();
  if (w <= 0 || h <= 0) return;
  std::optional<int> scale;
  if (get_realized()) {
    if (auto* native = get_native()) {
      if (auto surface = native->get_surface()) scale = surface->get_scale_factor();
    }
  }
  const double px = hairlineThickness(scale);
  graphene_rect_t shade = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w - px), static_cast<float>(h));
  graphene_point_t left = GRAPHENE_POINT_INIT(0, 0);
  graphene_point_t right = GRAPHENE_POINT_INIT(static_cast<float>(w - px), 0);
  const GskColorStop stops[] = {{0, {0, 0, 0, 0}}, {0.5f, {0, 0, 0, 0.006f}}, {0.8f, {0, 0, 0, 0.016f}},
                                {1, {0, 0, 0, 0.028f}}};
  if (w - px > 0) gtk_snapshot_append_linear_gradient(snapshot->gobj(), &shade, &left, &right, stops, 4);
  const V3Frame line = hairline(w, h, scale);
  const GdkRGBA color = gdkColor({0, 0, 0, 0.1});
  graphene_rect_t rect = GRAPHENE_RECT_INIT(static_cast<float>(line.x), static_cast<float>(line.y),
                                            static_cast<float>(line.width), static_cast<float>(line.height));
  gtk_snapshot_append_color(snapshot->gobj(), &color, &rect);
}

void V3SlimScroller::apply(Gtk::ScrolledWindow& scroll) {
  installKit();
  scroll.add_css_class("v3-slim");
}

// --- Breathing --------------------------------------------------------------------------------------

double V3Breathing::phase(std::int64_t monotonicMicros) {
  constexpr std::int64_t cycle = 1'400'000;
  std::int64_t within = monotonicMicros % cycle;
  if (within < 0) within += cycle;
  return static_cast<double>(within) / 1e6;
}

V3Breathing::Look V3Breathing::look(double phaseSeconds) {
  static constexpr CubicBezier kEaseInEaseOut{0.42, 0, 0.58, 1};
  double t = std::fmod(phaseSeconds, 2 * duration);
  if (t < 0) t += 2 * duration;
  const double progress = t <= duration ? t / duration : (2 * duration - t) / duration;  // out, then back
  const double eased = kEaseInEaseOut.value(progress);
  return {1 + (0.38 - 1) * eased, 1 + (0.82 - 1) * eased};
}

// --- Status dot chip --------------------------------------------------------------------------------

class V3V2StatusDotChip::Dot : public Gtk::Widget {
 public:
  Dot(const Rgba& color, bool breathing) : color_(color), breathing_(breathing) {
    set_size_request(8, 8);
    set_valign(Gtk::Align::CENTER);
    set_halign(Gtk::Align::CENTER);
    set_can_target(false);
    if (breathing_) {
      tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        queue_draw();
        return true;
      });
    }
  }
  ~Dot() override {
    if (tick_ != 0) remove_tick_callback(tick_);
  }

  V3Breathing::Look lookAt(std::int64_t micros) const {
    return breathing_ ? V3Breathing::lookAt(micros) : V3Breathing::Look{};
  }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    auto clock = get_frame_clock();
    const std::int64_t now = clock ? clock->get_frame_time() : g_get_monotonic_time();
    const V3Breathing::Look look = lookAt(now);
    GtkSnapshot* s = snapshot->gobj();
    gtk_snapshot_push_opacity(s, look.opacity);
    gtk_snapshot_save(s);
    graphene_point_t centre = GRAPHENE_POINT_INIT(4, 4);
    gtk_snapshot_translate(s, &centre);
    gtk_snapshot_scale(s, static_cast<float>(look.scale), static_cast<float>(look.scale));
    graphene_point_t back = GRAPHENE_POINT_INIT(-4, -4);
    gtk_snapshot_translate(s, &back);
    GskRoundedRect dot;
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 8, 8);
    gsk_rounded_rect_init_from_rect(&dot, &bounds, 4);
    if (breathing_) {
      // The glow: a box shadow of the dot's colour at 0.55, blurred by 5.
      const GdkRGBA glow = gdkColor(color_.withAlpha(0.55));
      gtk_snapshot_append_outset_shadow(s, &dot, &glow, 0, 0, 0, 5);
    }
    gtk_snapshot_push_rounded_clip(s, &dot);
    const GdkRGBA fill = gdkColor(color_);
    gtk_snapshot_append_color(s, &fill, &bounds);
    gtk_snapshot_pop(s);
    gtk_snapshot_restore(s);
    gtk_snapshot_pop(s);
  }

 private:
  Rgba color_;
  bool breathing_;
  guint tick_ = 0;
};

V3V2StatusDotChip::V3V2StatusDotChip(const std::string& title, const std::string& count, const Rgba& color,
                                     bool breathing, bool tintText, std::optional<Rgba> titleColor)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6),
      dot_(std::make_unique<Dot>(color, breathing)),
      inner_(Gtk::Orientation::HORIZONTAL, 5),
      titleColor_(titleColor ? *titleColor : tintText ? color : kDefaultTitle),
      countColor_(tintText ? color : kDefaultCount),
      breathing_(breathing) {
  installKit();
  title_.set_text(title);
  styleLabel(title_, FontSpec{13, FontWeight::regular}, titleColor_);
  count_.set_text(count);
  styleLabel(count_, FontSpec{13.5, FontWeight::semibold, true}, countColor_);
  title_.set_valign(Gtk::Align::BASELINE);
  count_.set_valign(Gtk::Align::BASELINE);
  inner_.append(title_);
  inner_.append(count_);
  inner_.set_valign(Gtk::Align::BASELINE);
  append(*dot_);
  append(inner_);
}

V3V2StatusDotChip::~V3V2StatusDotChip() = default;

void V3V2StatusDotChip::setCount(long long count) { count_.set_text(std::to_string(count)); }
std::string V3V2StatusDotChip::countText() const { return count_.get_text(); }
V3Breathing::Look V3V2StatusDotChip::dotLookAt(std::int64_t monotonicMicros) const {
  return dot_->lookAt(monotonicMicros);
}

// --- Card action button -----------------------------------------------------------------------------

V3CardActionButton::V3CardActionButton(const std::string& title) : title_(title) {
  installKit();
  add_css_class("v3-card-action");
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
}

void V3CardActionButton::setGray(bool gray) {
  gray_ = gray;
  queue_draw();
}

void V3CardActionButton::setDisconnected(bool disconnected) {
  disconnected_ = disconnected;
  queue_draw();
}

V3CardActionButton::Look V3CardActionButton::look(const std::string& title, bool enabled, double height) {
  const bool primary = title == kPrimaryTitle;
  Look look;
  look.background = primary ? Rgba::grey(0.96) : Rgba::grey(1, 0.22);
  look.text = primary ? Rgba{0.1, 0.2, 0.17, 1} : Rgba::grey(1, enabled ? 1 : 0.5);
  look.radius = height / 2;
  return look;
}

void V3CardActionButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const double w = get_width();
  const double h = get_height();
  if (w <= 0 || h <= 0) return;
  const Look style = look(title_, is_sensitive(), h);
  auto cr = cairoFor(snapshot, *this);
  roundedRectangle(cr, 0, 0, w, h, style.radius);
  setSourceColor(cr, style.background);
  cr->fill();
  auto layout = create_pango_layout(title_);
  layout->set_font_description(V3AccountCardFont::current().font(10, FontWeight::medium));
  layout->set_alignment(Pango::Alignment::CENTER);
  layout->set_width(static_cast<int>(w * PANGO_SCALE));
  const double th = layoutHeight(layout);
  cr->move_to(0, (h - th) / 2 + 0.5);
  setSourceColor(cr, style.text);
  layout->show_in_cairo_context(cr);
}

// --- Wallet knob and toggle -------------------------------------------------------------------------

V3WalletKnobView::V3WalletKnobView() {
  set_can_target(false);
  set_overflow(Gtk::Overflow::VISIBLE);
}

void V3WalletKnobView::setBlue(bool blue) {
  blue_ = blue;
  queue_draw();
}

void V3WalletKnobView::setDisconnected(bool disconnected) {
  disconnected_ = disconnected;
  queue_draw();
}

void V3WalletKnobView::setExactSize(double width, double height) {
  width_ = width;
  height_ = height;
}

void V3WalletKnobView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const double w = width_ > 0 ? width_ : get_width();
  const double h = height_ > 0 ? height_ : get_height();
  if (w <= 0 || h <= 0) return;
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
  auto cr = snapshot->append_cairo(&bounds);
  roundedRectangle(cr, 0, 0, w, h, 6);
  setSourceColor(cr, blue_ ? kBlueColor : kRedColor);
  cr->fill();
}

double V3WalletToggle::segmentWidth(double width, int count) {
  return (width - 2 * kKnobInset) / (count > 0 ? count : 1);
}

V3Frame V3WalletToggle::knobFrame(double width, double height, int index, int count) {
  const double s = segmentWidth(width, count);
  return {kKnobInset + index * s, kKnobInset, s, height - 2 * kKnobInset};
}

int V3WalletToggle::indexForPress(double x, double width) { return x >= width / 2 ? 1 : 0; }

V3WalletToggle::LabelColors V3WalletToggle::labelColors(int index) {
  return {index == 0 ? Rgba::grey(1) : Rgba::grey(0.12), Rgba::grey(1, 0.65)};
}

V3WalletToggle::V3WalletToggle(const std::vector<std::string>& titles) {
  installKit();
  set_overflow(Gtk::Overflow::VISIBLE);
  knob_.set_parent(*this);
  for (const std::string& title : titles) {
    auto label = std::make_unique<Gtk::Label>(title);
    label->set_justify(Gtk::Justification::CENTER);
    label->set_xalign(0.5f);
    label->set_can_target(false);
    label->set_parent(*this);
    labels_.push_back(std::move(label));
  }
  auto press = Gtk::GestureClick::create();
  Gtk::GestureClick* gesture = press.get();
  press->signal_pressed().connect([this, gesture](int, double x, double) {
    gesture->set_state(Gtk::EventSequenceState::CLAIMED);  // the press goes no further
    if (!enabled_) return;
    const int next = indexForPress(x, get_width());
    if (next == index_) return;
    setSelected(next);
    if (onChange) onChange(next);
  });
  add_controller(press);
  paint();
}

V3WalletToggle::~V3WalletToggle() {
  stopSlide();
  knob_.unparent();
  for (auto& label : labels_) label->unparent();
}

void V3WalletToggle::paint() {
  knob_.setBlue(index_ == 1);
  const LabelColors colors = labelColors(index_);
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    styleLabel(*labels_[i], FontSpec{labelPx_, FontWeight::semibold},
               static_cast<int>(i) == index_ ? colors.selected : colors.other);
  }
}

void V3WalletToggle::setEnabled(bool enabled) {
  enabled_ = enabled;
  set_opacity(enabled ? 1 : 0.5);
}

void V3WalletToggle::setDisconnected(bool disconnected) {
  disconnected_ = disconnected;
  knob_.setDisconnected(disconnected);
}

void V3WalletToggle::setLabelFontPx(double px) {
  labelPx_ = px;
  paint();
  queue_resize();
}

void V3WalletToggle::stopSlide() {
  if (slideTick_ == 0) return;
  gtk_widget_remove_tick_callback(gobj(), slideTick_);
  slideTick_ = 0;
}

void V3WalletToggle::setSelected(int index) {
  if (index == index_) return;
  const double s = segmentWidth(get_width(), static_cast<int>(labels_.size()));
  const double from = knobX_ >= 0 ? knobX_ : kKnobInset + index_ * s;
  index_ = index;
  paint();  // colours switch at once, while the knob still moves
  stopSlide();
  if (!get_mapped()) {
    knobX_ = -1;
    queue_allocate();
    return;
  }
  knobFrom_ = from;
  knobTo_ = kKnobInset + index_ * s;
  knobX_ = from;
  slideStart_ = -1;
  slideTick_ = gtk_widget_add_tick_callback(
      gobj(),
      [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
        auto* self = static_cast<V3WalletToggle*>(data);
        const gint64 now = gdk_frame_clock_get_frame_time(clock);
        if (self->slideStart_ < 0) self->slideStart_ = now;
        const double t = static_cast<double>(now - self->slideStart_) / 1e6 / kMoveSeconds;
        if (t >= 1) {
          self->knobX_ = -1;
          self->slideTick_ = 0;
          self->queue_allocate();
          self->queue_draw();
          return G_SOURCE_REMOVE;
        }
        self->knobX_ = self->knobFrom_ + (self->knobTo_ - self->knobFrom_) * kMoveCurve.value(t);
        self->queue_allocate();
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
}

Gtk::SizeRequestMode V3WalletToggle::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void V3WalletToggle::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                   int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  int sum = 0;
  int tallest = 0;
  for (const auto& label : labels_) {
    int lmin = 0, lnat = 0, b1 = 0, b2 = 0;
    label->measure(Gtk::Orientation::HORIZONTAL, -1, lmin, lnat, b1, b2);
    sum += lnat;
    label->measure(Gtk::Orientation::VERTICAL, -1, lmin, lnat, b1, b2);
    tallest = std::max(tallest, lnat);
  }
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    minimum = sum + 2 * static_cast<int>(std::ceil(kKnobInset));
    natural = std::max(minimum, 60);
  } else {
    minimum = tallest + 2;
    natural = std::max(minimum, 18);
  }
}

void V3WalletToggle::size_allocate_vfunc(int width, int height, int) {
  const int count = static_cast<int>(labels_.size());
  const double s = segmentWidth(width, count);
  V3Frame frame = knobFrame(width, height, index_, count);
  if (knobX_ >= 0) frame.x = knobX_;
  knob_.setExactSize(frame.width, frame.height);
  {
    graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(frame.x), static_cast<float>(frame.y));
    gtk_widget_allocate(GTK_WIDGET(knob_.gobj()), static_cast<int>(std::ceil(frame.width)),
                        static_cast<int>(std::ceil(frame.height)), -1, gsk_transform_translate(nullptr, &at));
  }
  for (int i = 0; i < count; ++i) {
    Gtk::Label& label = *labels_[static_cast<std::size_t>(i)];
    int lmin = 0, lnat = 0, b1 = 0, b2 = 0;
    label.measure(Gtk::Orientation::VERTICAL, -1, lmin, lnat, b1, b2);
    // Each label spans its segment, half a point above exact centring.
    graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(kKnobInset + i * s),
                                              static_cast<float>((height - lnat) / 2.0 - 0.5));
    gtk_widget_allocate(GTK_WIDGET(label.gobj()), std::max(0, static_cast<int>(std::lround(s))), lnat, -1,
                        gsk_transform_translate(nullptr, &at));
  }
}

void V3WalletToggle::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  if (get_width() > 0 && get_height() > 0) {
    auto cr = cairoFor(snapshot, *this);
    roundedRectangle(cr, 0, 0, get_width(), get_height(), 8);
    setSourceColor(cr, Rgba{0, 0, 0, 0.25});
    cr->fill();
  }
  snapshot_child(knob_, snapshot);
  for (auto& label : labels_) snapshot_child(*label, snapshot);
}

}  // namespace orv::ui
