#pragma once

// The about card: the application icon, a product name and the version line. Shown as an overlay over a
// window's content ("v3-about-overlay", dismissed by a click outside the card, Escape, or the window
// ceasing to be active), or in a small window of its own (Control-W and Escape close it).

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/image.h>
#include <gtkmm/window.h>
#include <nlohmann/json_fwd.hpp>

#include <string>

namespace orv::ui {

class V3AboutContentView : public Gtk::Box {
 public:
  explicit V3AboutContentView(const std::string& name = "奥凡28");
  Gtk::Label& nameLabel() { return name_; }
  Gtk::Label& versionLabel() { return version_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Gtk::Image icon_;
  Gtk::Label name_;
  Gtk::Label version_;
};

namespace V3AboutPanel {
inline constexpr int kWidth = 280;
inline constexpr int kHeight = 170;
inline constexpr double kCornerRadius = 16;
// Shows the overlay card over the window's content; nothing without a window. A previous overlay is
// dismissed first.
void show(Gtk::Window* window, const std::string& name);
// Shows the stand-alone about window (made once, reused).
void show();
// The version line of the build-time values ("版本 …-…（…）", "未知" for what the build did not set).
std::string versionText();
std::string versionText(const nlohmann::json* info);
// The overlay shown last (while shown), the stand-alone window (once made).
Gtk::Widget* overlayForValidation();
Gtk::Window* windowForValidation();
// Removes the shown overlay.
void dismissOverlay();
}  // namespace V3AboutPanel

}  // namespace orv::ui
