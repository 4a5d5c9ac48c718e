#pragma once

// The small borderless icon button in the middle of the run toggle under the header's clock, which
// opens the distribution settings:
//
//   auto* icon = Gtk::make_managed<app::HoverIconButton>("slider.horizontal.3", "调度设置",
//                                                        [weakSelf] { if (auto s = weakSelf.lock()) s->openDistributionSettings(); });
//
// A white 12-point icon of the design kit's symbol (none when the kit has no such symbol) centred in
// the button; a light fill (white at 0.08) while the pointer is over it in the active window, a darker
// one (black at 0.16) while pressed; a white focus ring (alpha 0.8) inset by 3 with corner radius 5
// while it has the keyboard focus; the pointing hand; a click (press and release inside) runs
// `onClick` once. Its size comes from where it is placed. Tooltip and accessible label are `tip`, its
// widget name "executor-distribution-settings-icon". Main thread only.

#include <gtkmm/image.h>

#include <functional>
#include <string>

#include "ui/Control.h"
#include "ui/V3HeaderPillControl.h"

namespace orv::app {

class HoverIconButton : public ui::Control {
 public:
  static constexpr const char* kIdentifier = "executor-distribution-settings-icon";
  static constexpr int kIconPointSize = 12;

  HoverIconButton(const std::string& symbol, const std::string& tip, std::function<void()> onClick);
  ~HoverIconButton() override;

  // The button's action: runs onClick.
  void activateSettings();

  bool hovered() const { return hover_.hovering(); }
  bool highlighted() const { return isPressed(); }
  // The icon name shown (empty without a symbol of the kit).
  std::string iconNameForValidation() const { return icon_.get_icon_name(); }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Gtk::Image icon_;
  std::function<void()> onClick_;
  ui::V3ActiveWindowHover hover_;
};

}  // namespace orv::app
