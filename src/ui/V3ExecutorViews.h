#pragma once

// Views of the scheduler machine's main window that the application places: the host of the run
// controls under the header's flip clock, and the builder that opens an account's edit dialog.
// Main thread only.
//
// Not built yet: the executor column (V3ExecutorColumn) and the other view builders (accounts form,
// live cards, proxy form, launchpad, management).

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <memory>

#include "executor/V3AccountInfoSnapshot.h"
#include "executor/V3AccountSettingsBackend.h"
#include "ui/V3Dialog.h"

namespace orv::ui {

class V3EditPanelController;

// The row under the header's flip clock that holds the scheduler's run controls: as wide as the
// header's clock (V3HomepagePublicHeaderView::clockVisibleWidth) and 30 tall, whatever its content
// asks; the content is pinned to all four edges.
class V3SchedulerToolbarHost : public Gtk::Widget {
 public:
  V3SchedulerToolbarHost();
  ~V3SchedulerToolbarHost() override;
  static int intrinsicWidth();
  static constexpr int intrinsicHeight = 30;

  // Replaces the content (none clears it); the caller keeps ownership unless it is managed. Content
  // destroyed while placed here is forgotten.
  void setContent(Gtk::Widget* content);
  Gtk::Widget* content() const { return content_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Gtk::Widget* content_ = nullptr;
  WidgetWatch contentWatch_;
};

namespace V3ExecutorViews {

// Opens the account edit dialog for `snapshot` over `parent` (application-modal without one), saving
// through `backend`. The dialog keeps itself while open; the controller is returned for tests.
std::shared_ptr<V3EditPanelController> editAccount(const executor::V3AccountInfoSnapshot& snapshot,
                                                   std::shared_ptr<executor::V3AccountSettingsBackend> backend,
                                                   Gtk::Window* parent);

}  // namespace V3ExecutorViews

}  // namespace orv::ui
