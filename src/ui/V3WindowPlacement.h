#pragma once

// Panels open over the window they belong to. GTK 4 cannot move, centre or follow a toplevel (Wayland
// forbids it), so centring here picks the host as the shell always has and makes the panel transient
// for it: the window manager then places it over its host. Keeping a panel centred while its host
// moves is left to the window manager too. Sheets are overlay cards inside their window and need none
// of this. The host choice and the target maths stay as pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Gtk {
class Window;
}

namespace orv::ui {

class V3WindowPlacement {
 public:
  struct Candidate {
    std::string identifier;  // the window's name ("split-executor-window")
    bool visible = false;
    bool isSelf = false;
  };
  struct Frame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
  };
  struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };
  enum class HostSource { explicitHost, sheetParent, parent, fallback, mainWindow, none };

  // Whether a window's identifier marks one of the application's own windows: "split-" … "-window".
  static bool isApplicationWindow(std::string_view identifier);
  // The first candidate, in window-list order, that is not the panel, is visible and is one of the
  // application's own windows.
  static std::optional<std::size_t> fallbackHost(const std::vector<Candidate>& windows);
  // Where the host comes from, given which of them exist.
  static HostSource hostSource(bool explicitHost, bool sheetParent, bool parent, bool fallback, bool mainWindow);
  // The panel's origin centred over the host (screen coordinates, origin at the lower left).
  static Point target(const Frame& host, double panelWidth, double panelHeight);
  // Whether the panel must move: it is more than half a point from the target in x or in y.
  static bool needsMove(const Point& current, const Point& target);

  // Picks the host of `window` (explicit, else its transient parent, else the first visible application
  // window, else the application's active window) and makes `window` transient for it. Returns the host,
  // or none when the window would be its own host or no host exists (the window manager then places it).
  static Gtk::Window* center(Gtk::Window& window, Gtk::Window* host = nullptr, bool followHost = true);
};

}  // namespace orv::ui
