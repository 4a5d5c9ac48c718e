#include "ui/V3ExecutorViews.h"

#include <cmath>

#include "ui/V3AccountEditDialog.h"
#include "ui/V3HomepagePublicHeaderView.h"

namespace orv::ui {

V3SchedulerToolbarHost::V3SchedulerToolbarHost() { add_css_class("v3-scheduler-toolbar-host"); }

V3SchedulerToolbarHost::~V3SchedulerToolbarHost() { setContent(nullptr); }

void V3SchedulerToolbarHost::setContent(Gtk::Widget* content) {
  if (content == content_) return;
  if (content_ != nullptr && content_->get_parent() == this) content_->unparent();
  content_ = content;
  if (content_ != nullptr) content_->set_parent(*this);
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

namespace V3ExecutorViews {

std::shared_ptr<V3EditPanelController> editAccount(const executor::V3AccountInfoSnapshot& snapshot,
                                                   std::shared_ptr<executor::V3AccountSettingsBackend> backend,
                                                   Gtk::Window* parent) {
  return V3AccountEditDialog::present(snapshot, parent, std::move(backend), {}, [] {});
}

}  // namespace V3ExecutorViews

}  // namespace orv::ui
