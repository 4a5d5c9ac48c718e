#pragma once

// The centre workspace of the main window as the shell holds it (a stand-in: the statistics pages,
// the flip clock and the public header's facts are built with the statistics workspace): the public
// header band at its top with the Beijing clock text, the clock controls, an accessory beside the
// clock and the two places where collapsed sidebar toggles are parked; below it the body when the
// shell does not place the body itself.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <string>

#include "kit/Instant.h"

namespace orv::ui {

class V3HomepageDisplayModel;

class V3HomepageStrategyWorkspaceView : public Gtk::Box {
 public:
  V3HomepageStrategyWorkspaceView(std::shared_ptr<V3HomepageDisplayModel> model, Gtk::Widget* body,
                                  bool bodyPlacedByShell, Gtk::Widget* clockControls);

  bool hasCustomBody() const { return hasCustomBody_; }
  // Where the right and the left sidebar toggle are parked while their column is collapsed.
  Gtk::Box& toggleParkingHost() { return rightParking_; }
  Gtk::Box& leftToggleParkingHost() { return leftParking_; }
  // Whether the left toggle is parked here (room is then reserved at the header's left edge).
  void setLeftToggleParked(bool parked);
  bool isLeftToggleParked() const { return leftParking_.get_visible(); }
  void applyBeijingClockText(const std::string& text);
  std::string clockTextForValidation() const { return clock_.get_text(); }
  Gtk::Widget* clockAccessory() const { return accessory_; }
  void setClockAccessory(Gtk::Widget* accessory);
  Gtk::Box& headerForValidation() { return header_; }

 private:
  std::shared_ptr<V3HomepageDisplayModel> model_;
  bool hasCustomBody_;
  Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Box leftParking_{Gtk::Orientation::HORIZONTAL};
  Gtk::Label clock_;
  Gtk::Box accessoryHost_{Gtk::Orientation::HORIZONTAL};
  Gtk::Widget* accessory_ = nullptr;
  Gtk::Box spacer_{Gtk::Orientation::HORIZONTAL};
  Gtk::Box rightParking_{Gtk::Orientation::HORIZONTAL};
  Gtk::Box bodyHost_{Gtk::Orientation::VERTICAL};
};

// The statistics workspace's day picker (a stand-in): the selected date and the action that takes a
// picked one.
class V3StrategyDayPopoverView : public Gtk::Box {
 public:
  V3StrategyDayPopoverView(kit::Instant selected, std::function<void(kit::Instant)> pick);
  kit::Instant selected() const { return selected_; }
  void pickForValidation(kit::Instant date) {
    if (pick_) pick_(date);
  }

 private:
  kit::Instant selected_;
  std::function<void(kit::Instant)> pick_;
};

}  // namespace orv::ui
