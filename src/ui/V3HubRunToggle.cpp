#include "ui/V3HubRunToggle.h"

#include <gdkmm/rgba.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>

#include "executor/HomepageUICommand.h"
#include "ui/Kit.h"
#include "ui/V3DistributionConfirmDialogs.h"
#include "ui/V3HomepageDisplayModel.h"

namespace orv::ui {

namespace {

namespace cmd = executor::ui_command;

constexpr int kHeight = 30;
constexpr double kCornerRadius = 15;
constexpr int kCenterGap = 30;

void installRunToggleStyle() {
  installStyle(
      ".v3-hub-run-segment { background: none; border: none; box-shadow: none; min-height: 0; padding: 0;"
      " color: rgba(255,255,255,0.78); font-size: 13.5px; font-weight: 600; }\n"
      ".v3-hub-run-segment.selected { color: rgba(255,255,255,1); }\n"
      ".v3-hub-run-segment:hover { background-color: rgba(255,255,255,0.07); }\n"
      ".v3-hub-run-segment:active { background-color: rgba(0,0,0,0.16); }\n");
}

void setSelected(Gtk::Button& segment, bool selected) {
  if (selected) segment.add_css_class("selected");
  else segment.remove_css_class("selected");
}

}  // namespace

V3HubRunToggleView::V3HubRunToggleView(std::shared_ptr<V3HomepageDisplayModel> model, Titles titles,
                                       Gtk::Widget* centerControl)
    : model_(std::move(model)), centerControl_(centerControl) {
  installRunToggleStyle();
  add_css_class("v3-hub-run-toggle");
  set_overflow(Gtk::Overflow::HIDDEN);
  for (auto* segment : {&start_, &stop_}) {
    segment->add_css_class("v3-hub-run-segment");
    segment->set_focus_on_click(false);
    gtk_widget_set_cursor_from_name(GTK_WIDGET(segment->gobj()), "pointer");
  }
  start_.set_label(titles.start);
  stop_.set_label(titles.stop);
  start_.set_parent(*this);
  stop_.set_parent(*this);
  if (centerControl_ != nullptr) {
    // A centre control destroyed before the toggle is forgotten.
    centerWatch_.slot = &centerControl_;
    centerControl_->add_destroy_notify_callback(&centerWatch_, [](sigc::notifiable* data) {
      *static_cast<WidgetWatch*>(data)->slot = nullptr;
    });
    centerControl_->set_parent(*this);
  }

  start_.signal_clicked().connect([this] { clickStart(); });
  stop_.signal_clicked().connect([this] { clickStop(); });

  if (model_) {
    std::weak_ptr<bool> alive = alive_;
    observer_ = model_->observe([this, alive, titles](const std::optional<executor::HomepageDisplaySnapshot>& snapshot) {
      if (alive.expired()) return;
      apply(snapshot ? snapshot->homepage.distribution.state : distribution::DistributionRuntimeState::stopped);
      refresh(titles);
    });
  } else {
    apply(distribution::DistributionRuntimeState::stopped);
  }
}

V3HubRunToggleView::~V3HubRunToggleView() {
  alive_.reset();
  if (model_) model_->removeObserver(observer_);
  start_.unparent();
  stop_.unparent();
  if (centerControl_ != nullptr) {
    centerControl_->remove_destroy_notify_callback(&centerWatch_);
    if (centerControl_->get_parent() == this) centerControl_->unparent();
  }
}

void V3HubRunToggleView::apply(distribution::DistributionRuntimeState state) {
  const bool running = state != distribution::DistributionRuntimeState::stopped;
  if (hasState_ && running == running_) return;
  running_ = running;
  hasState_ = true;
  setSelected(start_, running_);
  setSelected(stop_, !running_);
  queue_draw();
}

void V3HubRunToggleView::refresh(const Titles& titles) {
  const bool startBusy = model_->isCommandInFlight(cmd::StartDistribution{});
  const bool stopBusy = model_->isCommandInFlight(cmd::StopDistribution{});
  start_.set_label(startBusy ? "启动中…" : titles.start);
  stop_.set_label(stopBusy ? "停止中…" : titles.stop);
  start_.set_sensitive(!startBusy && !stopBusy);
  stop_.set_sensitive(!startBusy && !stopBusy);
  queue_draw();
}

void V3HubRunToggleView::clickStart() {
  if (running_ || !model_) return;
  std::size_t count = 0;
  for (const auto& card : model_->displayedAccounts()) count += card.isUserEnabled ? 1 : 0;
  auto* window = dynamic_cast<Gtk::Window*>(get_root());
  std::weak_ptr<bool> alive = alive_;
  V3DistributionConfirmDialogs::confirmStart(count, window, [alive, model = model_] {
    if (alive.expired()) return;
    model->send(cmd::StartDistribution{});
  });
}

void V3HubRunToggleView::clickStop() {
  if (!running_ || !model_) return;
  model_->send(cmd::StopDistribution{});
}

Gtk::SizeRequestMode V3HubRunToggleView::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void V3HubRunToggleView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                       int& minimumBaseline, int& naturalBaseline) const {
  // The height is fixed; the width comes from the container.
  minimum = natural = orientation == Gtk::Orientation::VERTICAL ? kHeight : 0;
  minimumBaseline = naturalBaseline = -1;
}

void V3HubRunToggleView::size_allocate_vfunc(int width, int height, int) {
  const int gap = centerControl_ != nullptr ? kCenterGap : 0;
  const int segment = std::max(0, (width - gap) / 2);
  start_.size_allocate(Gtk::Allocation(0, 0, segment, height), -1);
  stop_.size_allocate(Gtk::Allocation(width - segment, 0, segment, height), -1);
  if (centerControl_ != nullptr) {
    int min = 0, nat = 0, a = -1, b = -1;
    centerControl_->measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, a, b);
    centerControl_->size_allocate(Gtk::Allocation(width / 2 - gap / 2, 0, gap, height), -1);
  }
}

void V3HubRunToggleView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const float width = static_cast<float>(get_width());
  const float height = static_cast<float>(get_height());
  graphene_rect_t bounds;
  graphene_rect_init(&bounds, 0, 0, width, height);
  GskRoundedRect outline;
  gsk_rounded_rect_init_from_rect(&outline, &bounds, static_cast<float>(kCornerRadius));
  gtk_snapshot_push_rounded_clip(snapshot->gobj(), &outline);
  const GdkRGBA background{0.08f, 0.08f, 0.08f, 1.0f};
  gtk_snapshot_append_color(snapshot->gobj(), &background, &bounds);
  if (hasState_) {
    // The knob spans half of the whole toggle (with a centre control, half of the gap too).
    graphene_rect_t knob;
    graphene_rect_init(&knob, running_ ? 0 : width / 2, 0, width / 2, height);
    const GdkRGBA colour = running_ ? GdkRGBA{29 / 255.f, 127 / 255.f, 60 / 255.f, 1.0f}
                                    : GdkRGBA{224 / 255.f, 20 / 255.f, 20 / 255.f, 1.0f};
    gtk_snapshot_append_color(snapshot->gobj(), &colour, &knob);
  }
  snapshot_child(start_, snapshot);
  snapshot_child(stop_, snapshot);
  if (centerControl_ != nullptr) snapshot_child(*centerControl_, snapshot);
  gtk_snapshot_pop(snapshot->gobj());
}

}  // namespace orv::ui
