#pragma once

// The chrome of the program's own windows, which have no system title bar.
//
// WindowChrome: the window's whole content inside a Gtk::WindowHandle (dragging any place that does not
// take the click itself moves the window), with a top strip over its top-left corner holding
// Gtk::WindowControls: close, minimise and maximise as 12-point round buttons at x 12, 32 and 52
// (a button the window does not offer, such as maximise for a window that cannot be resized, is left
// out and the others keep their places).
//
//   auto& chrome = app::WindowChrome::install(window, content);   // window undecorated, chrome its child
//
// FullScreenFollower: the main window's full screen, followed through "notify::fullscreened" and the
// surface's size: entering hands the content height to the shell controller's full-screen geometry,
// resizes while in full screen update it, and leaving ends it, brings the right column back and sets
// the window back to its design size 1512 × 982.
//
//   fullScreen = std::make_unique<app::FullScreenFollower>(window, [weakSelf]() -> ui::V3MainShellController* {
//     auto self = weakSelf.lock();
//     return self ? self->controller.get() : nullptr;
//   });
//
// closeRequestsQuit: a click on a window's close button asks to quit (the quit guard decides) and never
// closes the window itself.
//
//   app::closeRequestsQuit(window, [weakSelf] { if (auto s = weakSelf.lock()) s->requestQuit(); });
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>
#include <gtkmm/windowcontrols.h>
#include <gtkmm/windowhandle.h>
#include <gtkmm/window.h>

#include <functional>
#include <vector>

namespace orv::ui {
class V3MainShellController;
}

namespace orv::app {

class WindowChrome : public Gtk::WindowHandle {
 public:
  static constexpr int kStripHeight = 28;
  static constexpr int kFirstButtonX = 12;
  static constexpr int kButtonPitch = 20;
  static constexpr int kButtonSize = 12;
  static constexpr const char* kDecorationLayout = "close,minimize,maximize:";

  // Makes `window` undecorated and sets a new chrome around `content` as its child, or as the content
  // of its sheet host when it has one (the window owns the chrome; the caller keeps owning `content`,
  // which must outlive the window's chrome).
  static WindowChrome& install(Gtk::Window& window, Gtk::Widget& content);

  explicit WindowChrome(Gtk::Widget& content);
  ~WindowChrome() override;

  Gtk::WindowControls& windowControls() { return controls_; }
  Gtk::Widget& content() { return content_; }
  // The x of each shown button in the window's coordinates, in order (for checks).
  std::vector<double> buttonOrigins();

 private:
  Gtk::Widget& content_;
  Gtk::Overlay overlay_;
  Gtk::Box strip_{Gtk::Orientation::HORIZONTAL};
  Gtk::WindowControls controls_{Gtk::PackType::START};
};

class FullScreenFollower {
 public:
  static constexpr int kDesiredContentWidth = 1512;
  static constexpr int kDesiredContentHeight = 982;
  using ControllerSource = std::function<ui::V3MainShellController*()>;

  FullScreenFollower(Gtk::Window& window, ControllerSource controller);
  ~FullScreenFollower();
  FullScreenFollower(const FullScreenFollower&) = delete;
  FullScreenFollower& operator=(const FullScreenFollower&) = delete;

  // True from entering full screen until it has been left.
  bool wasFullScreen() const { return wasFullScreen_; }

  // What the window's signals call: the full-screen flag changed; the content height changed.
  void fullscreenChanged(bool fullscreened);
  void contentHeightChanged(int height);

 private:
  void watchSurface();

  Gtk::Window& window_;
  ControllerSource controller_;
  bool wasFullScreen_ = false;
  sigc::connection fullscreenWatch_, realizeWatch_, layoutWatch_;
};

// The window's close button (and any other close request) calls `requestQuit` and leaves the window open.
void closeRequestsQuit(Gtk::Window& window, std::function<void()> requestQuit);

}  // namespace orv::app
