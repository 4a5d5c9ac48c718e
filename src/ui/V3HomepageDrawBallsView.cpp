#include "ui/V3HomepageDrawBallsView.h"

#include <gtk/gtk.h>
#include <gtkmm/label.h>

#include <charconv>
#include <cmath>

#include "browser/V3BrowserChrome.h"
#include "ui/DesignTokens.h"
#include "ui/Kit.h"
#include "ui/V3WorkspaceLabel.h"
#include "ui/V3VectorNumberBallRenderer.h"

namespace orv::ui {

namespace {

GdkRGBA gdkColor(const Rgba& c, double alphaFactor = 1) {
  return GdkRGBA{static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                 static_cast<float>(c.alpha * alphaFactor)};
}

void appendDisc(GtkSnapshot* snapshot, double centreX, double centreY, double diameter, const GdkRGBA& color) {
  const float radius = static_cast<float>(diameter / 2);
  const graphene_rect_t rect = GRAPHENE_RECT_INIT(static_cast<float>(centreX) - radius,
                                                  static_cast<float>(centreY) - radius, 2 * radius, 2 * radius);
  GskRoundedRect rounded;
  gsk_rounded_rect_init_from_rect(&rounded, &rect, radius);
  gtk_snapshot_push_rounded_clip(snapshot, &rounded);
  gtk_snapshot_append_color(snapshot, &color, &rect);
  gtk_snapshot_pop(snapshot);
}

}  // namespace

// ---- Collection dot ----------------------------------------------------------------------------------

V3HomepageCollectionDot::V3HomepageCollectionDot() {
  installKit();
  set_overflow(Gtk::Overflow::VISIBLE);  // the halo grows past the core
  browser::V3HoverTip::set(*this, browser::V3HoverTip::Side::above, [this]() -> std::optional<std::string> {
    // The tip provider lives as long as the dot's controllers, which go with the dot.
    if (appliedTip_.empty()) return std::nullopt;
    return appliedTip_;
  });
}

V3HomepageCollectionDot::~V3HomepageCollectionDot() {
  stopBreathing();
  browser::V3HoverTip::hide(*this);
}

Rgba V3HomepageCollectionDot::color(State state) {
  switch (state) {
    case State::idle:
      return Rgba{0, 0, 0, 1};
    case State::running:
      return Rgba{0.114, 0.498, 0.235, 1};
    case State::warning:
      return SystemColor::orange;
    case State::paused:
    case State::stopped:
    case State::error:
      return SystemColor::red;
    case State::officialBreak:
      return SystemColor::gray;
  }
  return Rgba{0, 0, 0, 1};
}

double V3HomepageCollectionDot::breathingPeriod(State state) {
  switch (state) {
    case State::idle:
    case State::officialBreak:
      return 2.6;
    case State::running:
    case State::warning:
      return 1.6;
    case State::paused:
    case State::stopped:
      return 2.2;
    case State::error:
      return 1.0;
  }
  return 2.6;
}

double V3HomepageCollectionDot::timingCurve(double x1, double y1, double x2, double y2, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  auto bezier = [](double a, double b, double t) {
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
  };
  // The curve's x grows with t: bisection finds the t of x.
  double low = 0;
  double high = 1;
  double t = x;
  for (int i = 0; i < 60; ++i) {
    t = (low + high) / 2;
    if (bezier(x1, x2, t) < x) low = t;
    else high = t;
  }
  return bezier(y1, y2, t);
}

V3HomepageCollectionDot::Frame V3HomepageCollectionDot::frame(State state, double seconds) {
  const double period = breathingPeriod(state);
  const double inPeriod = std::fmod(std::max(0.0, seconds), period);
  const double grown = timingCurve(0, 0, 0.58, 1, inPeriod / period);  // ease-out
  const double half = period / 2;
  // Auto-reversing: forward over the first half, the same curve backwards over the second.
  const double progress = inPeriod < half ? inPeriod / half : 1 - (inPeriod - half) / half;
  const double dimmed = timingCurve(0.42, 0, 0.58, 1, progress);  // ease-in-ease-out
  return Frame{1 + 0.9 * grown, 0.5 * (1 - grown), 1 - 0.55 * dimmed};
}

void V3HomepageCollectionDot::apply(State state, const std::string& tip) {
  appliedTip_ = tip;
  if (!appliedState_ || *appliedState_ != state) {
    appliedState_ = state;
    restartBreathing();
  }
  queue_draw();
}

void V3HomepageCollectionDot::restartBreathing() {
  startMicroseconds_.reset();
  if (appliedState_) current_ = frame(*appliedState_, 0);
  if (!get_mapped() || !appliedState_) return;
  if (tickID_ == 0) tickID_ = gtk_widget_add_tick_callback(GTK_WIDGET(gobj()), &V3HomepageCollectionDot::onTick, this, nullptr);
}

void V3HomepageCollectionDot::stopBreathing() {
  if (tickID_ != 0) gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), tickID_);
  tickID_ = 0;
}

gboolean V3HomepageCollectionDot::onTick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
  auto* self = static_cast<V3HomepageCollectionDot*>(data);
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  if (!self->startMicroseconds_) self->startMicroseconds_ = now;
  if (self->appliedState_) {
    self->current_ = frame(*self->appliedState_, static_cast<double>(now - *self->startMicroseconds_) / 1e6);
    self->queue_draw();
  }
  return G_SOURCE_CONTINUE;
}

void V3HomepageCollectionDot::on_map() {
  Gtk::Widget::on_map();
  restartBreathing();  // shown again: the applied state breathes from its start
}

void V3HomepageCollectionDot::on_unmap() {
  stopBreathing();
  Gtk::Widget::on_unmap();
}

void V3HomepageCollectionDot::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                            int& naturalBaseline) const {
  minimum = natural = static_cast<int>(side);
  minimumBaseline = naturalBaseline = -1;
}

void V3HomepageCollectionDot::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  if (!appliedState_) return;  // transparent until the first state
  const Rgba base = color(*appliedState_);
  const double cx = get_width() / 2.0;
  const double cy = get_height() / 2.0;
  appendDisc(snapshot->gobj(), cx, cy, discDiameter * current_.haloScale, gdkColor(base, 0.45 * current_.haloOpacity));
  appendDisc(snapshot->gobj(), cx, cy, discDiameter, gdkColor(base, current_.coreOpacity));
}

// ---- Balls -----------------------------------------------------------------------------------------

V3HomepageBallView::V3HomepageBallView(std::string text) : text_(std::move(text)) {
  set_overflow(Gtk::Overflow::VISIBLE);
  set_can_target(false);
}

std::optional<int> V3HomepageBallView::number(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  long long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value < 0 || value > 27) return std::nullopt;
  return static_cast<int>(value);
}

void V3HomepageBallView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                       int& naturalBaseline) const {
  minimum = natural = static_cast<int>(diameter);
  minimumBaseline = naturalBaseline = -1;
}

void V3HomepageBallView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const auto value = number(text_);
  if (!value) return;
  const double side = std::min(get_width(), get_height());
  if (side <= 0) return;
  // The view's shadow under the ball: sRGB (20, 30, 60) at 0.3, blur 6, 2 downwards.
  const auto metrics = V3VectorNumberBallRenderer::metrics(*value, side);
  const float inset = static_cast<float>(metrics.ballInset);
  const graphene_rect_t ballRect = GRAPHENE_RECT_INIT(inset, inset, static_cast<float>(side) - 2 * inset,
                                                      static_cast<float>(side) - 2 * inset);
  GskRoundedRect round;
  gsk_rounded_rect_init_from_rect(&round, &ballRect, ballRect.size.width / 2);
  const GdkRGBA shadow = gdkColor(Rgba::bytes(20, 30, 60, 0.3));
  gtk_snapshot_append_outset_shadow(snapshot->gobj(), &round, &shadow, 0, 2, 0, 6);
  auto cr = cairoFor(snapshot, *this);
  V3VectorNumberBallRenderer::draw(cr->cobj(), *value, 0, 0, side, side);
}

V3HomepageDrawBallsView::V3HomepageDrawBallsView() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 12) {
  installKit();
  set_name("v3-draw-balls");
  set_valign(Gtk::Align::CENTER);
  gtk_widget_set_cursor_from_name(GTK_WIDGET(gobj()), "pointer");
  press_ = Gtk::GestureClick::create();
  press_->set_button(GDK_BUTTON_PRIMARY);
  press_->signal_pressed().connect([this](int, double, double) {
    press_->set_state(Gtk::EventSequenceState::CLAIMED);
    if (onClick) {
      auto action = onClick;  // the action may replace or clear onClick
      action();
    }
  });
  add_controller(press_);
}

void V3HomepageDrawBallsView::apply(const std::vector<std::string>& ballTexts, const std::string& sumText) {
  while (Gtk::Widget* child = get_first_child()) remove(*child);
  std::vector<std::string> balls(ballTexts.begin(), ballTexts.begin() + std::min<std::size_t>(3, ballTexts.size()));
  displayedTexts = balls;
  if (!sumText.empty()) displayedTexts.push_back(sumText);
  const auto addItem = [this](Gtk::Widget* item) {
    item->set_can_target(false);  // the row alone takes the pointer
    item->set_valign(Gtk::Align::CENTER);
    append(*item);
  };
  if (balls.size() == 3 && !sumText.empty()) {
    for (std::size_t i = 0; i < balls.size(); ++i) {
      addItem(Gtk::make_managed<V3HomepageBallView>(balls[i]));
      auto* sign = &V3WorkspaceLabel(i == 2 ? "=" : "+", 19, V3WorkspacePalette::muted, FontWeight::medium);
      sign->set_xalign(0.5);
      sign->set_justify(Gtk::Justification::CENTER);
      sign->set_size_request(static_cast<int>(operatorWidth), -1);
      sign->set_ellipsize(Pango::EllipsizeMode::NONE);
      addItem(sign);
    }
    addItem(Gtk::make_managed<V3HomepageBallView>(sumText));
  } else {
    addItem(&V3WorkspaceLabel("暂无开奖", 13, V3WorkspacePalette::muted, FontWeight::medium));
  }
}

std::vector<std::string> V3HomepageDrawBallsView::itemTextsForValidation() const {
  std::vector<std::string> texts;
  for (const Gtk::Widget* child = get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (const auto* ball = dynamic_cast<const V3HomepageBallView*>(child)) texts.push_back("ball:" + ball->text());
    else if (const auto* label = dynamic_cast<const Gtk::Label*>(child)) texts.push_back(label->get_text());
  }
  return texts;
}

}  // namespace orv::ui
