#pragma once

// The distribution screens of the homepage: the plan management centre (the centre of the scheduler
// machine's main window, or a window of its own) and the controller of the homepage's separate
// windows. Main thread only.
//
// Not built yet: the management centre's pages, account sections, order lines, actions, titlebar form
// and the submission history. Their places show a labelled placeholder.

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <map>
#include <memory>

#include "executor/HomepageDisplayPolicy.h"

namespace orv::ui {

class V3HomepageDisplayModel;

// The plan management centre ("分销计划管理中心") over the homepage model.
class V3DistributionManagementSectionsView : public Gtk::Box {
 public:
  explicit V3DistributionManagementSectionsView(std::shared_ptr<V3HomepageDisplayModel> model);

  // Switches to the scheduler panel's layout (frozen column header, submission history docked at the
  // bottom); once entered it stays. A second call changes nothing.
  void installSchedulerBottomBar();
  bool fillsSchedulerPanel() const { return fillsSchedulerPanel_; }

  // Moves the title and the header row into `window`'s titlebar (a Gtk::HeaderBar). For the centre
  // shown in a window of its own; a second call changes nothing.
  void installTitlebar(Gtk::Window& window);
  // Re-places the titlebar's title and header for a window `frameWidth` wide.
  void updateTitlebarWidth(double frameWidth);
  // The width of the titlebar's host for a window `frameWidth` wide: room for the window buttons
  // (88) is left, and the host never gets narrower than 600.
  static double titlebarHostWidth(double frameWidth);

  const std::shared_ptr<V3HomepageDisplayModel>& model() const { return model_; }

 private:
  std::shared_ptr<V3HomepageDisplayModel> model_;
  bool fillsSchedulerPanel_ = false;
  Gtk::Label title_;
  Gtk::Label placeholder_;
  Gtk::Box bottomBar_{Gtk::Orientation::HORIZONTAL};
  Gtk::Label bottomTitle_;
  Gtk::Box* titlebarHost_ = nullptr;
};

// The homepage's separate windows, at most one per kind, each made on first use and only hidden when
// closed (its content and state stay for the next present). The windows go with the controller.
class V3AuxiliaryWindowController {
 public:
  explicit V3AuxiliaryWindowController(std::shared_ptr<V3HomepageDisplayModel> model);
  ~V3AuxiliaryWindowController();
  V3AuxiliaryWindowController(const V3AuxiliaryWindowController&) = delete;
  V3AuxiliaryWindowController& operator=(const V3AuxiliaryWindowController&) = delete;

  // Shows the window of `kind` in front with the focus, making it first when needed.
  // distributionSettings: "调度设置" in the scheduler machine ("分销设置" otherwise), 1050 × 560
  // (minimum 1050 × 440); distributionManagement: "计划管理中心", 1050 × 982.
  void present(executor::AuxiliaryWindowKind kind);
  // The window made for `kind`, or none.
  Gtk::Window* window(executor::AuxiliaryWindowKind kind) const;

 private:
  std::unique_ptr<Gtk::Window> makeWindow(executor::AuxiliaryWindowKind kind);

  std::shared_ptr<V3HomepageDisplayModel> model_;
  std::map<executor::AuxiliaryWindowKind, std::unique_ptr<Gtk::Window>> windows_;
};

}  // namespace orv::ui
