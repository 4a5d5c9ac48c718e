#include "ui/V3ExecutorViews.h"

#include <gtkmm/snapshot.h>

#include <cmath>

#include "ui/V3AccountEditDialog.h"
#include "ui/V3HomepagePublicHeaderView.h"

namespace orv::ui {

V3SchedulerToolbarHost::V3SchedulerToolbarHost() { add_css_class("v3-scheduler-toolbar-host"); }

V3SchedulerToolbarHost::~V3SchedulerToolbarHost() {
  setContent(nullptr);
  // What is left of a content destroyed while placed here.
  while (Gtk::Widget* child = get_first_child()) child->unparent();
}

void V3SchedulerToolbarHost::setContent(Gtk::Widget* content) {
  if (content == content_) return;
  if (content_ != nullptr) {
    content_->remove_destroy_notify_callback(&contentWatch_);
    if (content_->get_parent() == this) content_->unparent();
  }
  content_ = content;
  contentWatch_.slot = &content_;
  if (content_ != nullptr) {
    content_->add_destroy_notify_callback(&contentWatch_, [](sigc::notifiable* data) {
      *static_cast<WidgetWatch*>(data)->slot = nullptr;
    });
    content_->set_parent(*this);
  }
  queue_resize();
}

int V3SchedulerToolbarHost::intrinsicWidth() {
  return static_cast<int>(std::lround(V3HomepagePublicHeaderView::clockVisibleWidth));
}

Gtk::SizeRequestMode V3SchedulerToolbarHost::get_request_mode_vfunc() const {
  return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void V3SchedulerToolbarHost::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                           int& minimumBaseline, int& naturalBaseline) const {
  minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? intrinsicWidth() : intrinsicHeight;
  minimumBaseline = naturalBaseline = -1;
}

void V3SchedulerToolbarHost::size_allocate_vfunc(int width, int height, int) {
  if (content_ == nullptr) return;
  int min = 0, nat = 0, a = -1, b = -1;
  content_->measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, a, b);
  content_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
}

void V3SchedulerToolbarHost::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  // Only the placed content: what is left of a destroyed one is neither laid out nor drawn.
  if (content_ != nullptr) snapshot_child(*content_, snapshot);
}

namespace V3ExecutorViews {

std::shared_ptr<V3EditPanelController> editAccount(const executor::V3AccountInfoSnapshot& snapshot,
                                                   std::shared_ptr<executor::V3AccountSettingsBackend> backend,
                                                   Gtk::Window* parent) {
  return V3AccountEditDialog::present(snapshot, parent, std::move(backend), {}, [] {});
}

}  // namespace V3ExecutorViews

}  // namespace orv::ui
