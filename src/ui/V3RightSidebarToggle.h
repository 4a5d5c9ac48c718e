#pragma once

// The small icon button that hides and shows a side column of the main window (either side, despite
// its name). A light wash marks it while the pointer is really over it in an active window without a
// sheet; a hover tip above it says what a click does ("显示右侧栏", "隐藏左侧栏", …). Main thread only.

#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/image.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>

namespace orv::ui {

class V3RightSidebarToggle : public Gtk::Button {
 public:
  enum class Side { left, right };

  explicit V3RightSidebarToggle(Side side = Side::right);
  ~V3RightSidebarToggle() override;

  std::function<void()> onClick;
  bool isCollapsed() const { return isCollapsed_; }
  // Set by the shell when its column collapses or comes back; read anew at every hover.
  void setCollapsed(bool collapsed) { isCollapsed_ = collapsed; }
  Side side() const { return side_; }

  // The button's action: clears the hover, then runs onClick.
  void clicked();
  // Removes the wash and the pointer watch.
  void clearHover();

  // The tip text a hover shows now.
  std::string tipText() const;
  bool isHoveredForValidation() const { return hovered_; }
  bool watchesPointerForValidation() const { return static_cast<bool>(pointerWatch_); }
  // The symbolic icon name and its accessible description.
  std::string iconNameForValidation() const;
  const std::string& imageDescriptionForValidation() const { return description_; }

 protected:
  void root_vfunc() override;
  void unroot_vfunc() override;

 private:
  bool pointerIsInside();
  void entered();
  void watchWindow(Gtk::Window* window);

  Side side_;
  bool isCollapsed_ = false;
  bool hovered_ = false;
  std::string description_;
  Gtk::Image image_;
  Glib::RefPtr<Gtk::EventControllerMotion> motion_;
  // While hovered: a capture-phase watch on the window's pointer events that clears the wash once the
  // pointer is found outside (an exit event may never reach the button).
  Glib::RefPtr<Gtk::EventControllerLegacy> pointerWatch_;
  Gtk::Window* watchedWindow_ = nullptr;
  sigc::connection activeWatch_, closeWatch_, sheetWatch_, hideWatch_, unmapWatch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orv::ui
