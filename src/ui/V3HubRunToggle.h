#pragma once

// The scheduler's start/stop switch under the header clock: two segments, "start" on the left and
// "stop" on the right, an optional centre control between them, and a knob under the active segment
// (green while scheduling runs, red while it is stopped). The run state comes from the homepage model;
// a click on start asks the start confirmation and then sends startDistribution, a click on stop sends
// stopDistribution, both through the model. While either command is in flight the segments show
// "启动中…" / "停止中…" and are disabled. Main thread only.
//
// Not built yet: the knob's slide animation, the segments' hover wash and focus mark, their symbols.

#include <gtkmm/button.h>
#include <gtkmm/widget.h>

#include <memory>
#include <optional>
#include <string>

#include "distribution/DistributionRuntimeSnapshot.h"
#include "kit/Uuid.h"
#include "ui/V3Dialog.h"

namespace orv::ui {

class V3HomepageDisplayModel;

class V3HubRunToggleView : public Gtk::Widget {
 public:
  struct Titles {
    std::string start;
    std::string stop;
  };

  // Registers with the model at once and shows its current run state. `centerControl` (optional) is
  // placed between the segments; the caller keeps ownership unless it is managed.
  V3HubRunToggleView(std::shared_ptr<V3HomepageDisplayModel> model, Titles titles,
                     Gtk::Widget* centerControl = nullptr);
  ~V3HubRunToggleView() override;

  // Shows a run state: paused and needing attention count as running.
  void apply(distribution::DistributionRuntimeState state);
  bool isRunning() const { return running_; }

  // What a click on a segment does.
  void clickStart();
  void clickStop();

  Gtk::Button& startSegmentForValidation() { return start_; }
  Gtk::Button& stopSegmentForValidation() { return stop_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  void refresh(const Titles& titles);

  std::shared_ptr<V3HomepageDisplayModel> model_;
  Gtk::Button start_;
  Gtk::Button stop_;
  Gtk::Widget* centerControl_;
  WidgetWatch centerWatch_;
  std::optional<kit::Uuid> observer_;
  bool running_ = false;
  bool hasState_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orv::ui
