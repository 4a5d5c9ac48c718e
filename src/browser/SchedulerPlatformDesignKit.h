#pragma once

// The platform layer's small design kit for views built in code: layout constants of a three-column
// window, thirteen named colours, a rounded surface and ready-styled widgets. The browser chrome does
// not draw with it (it has V3BrowserStyle); the shell's kit of the same names lives elsewhere.

#include <gtkmm.h>

#include <string>
#include <vector>

#include "browser/V3BrowserStyle.h"

namespace orv::browser::platformkit {

namespace UIConstants {
inline constexpr double leftWidth = 300;
inline constexpr double centerWidth = 910;
inline constexpr double rightWidth = 300;
inline constexpr double separator = 1;
inline constexpr double height = 982;
inline constexpr double twoColumnsWidth = leftWidth + separator + centerWidth;                                 // 1211
inline constexpr double threeColumnsWidth = leftWidth + separator + centerWidth + separator + rightWidth;    // 1512
}  // namespace UIConstants

namespace Theme {
inline constexpr Rgba canvas{0.955, 0.965, 0.98, 1};
inline constexpr Rgba sidebar{0.975, 0.98, 0.99, 1};
inline constexpr Rgba surface{1, 1, 1, 1};
inline constexpr Rgba soft{0.945, 0.96, 0.985, 1};
inline constexpr Rgba header{0.91, 0.95, 0.99, 1};
inline constexpr Rgba line{0.82, 0.86, 0.91, 1};
inline constexpr Rgba text{0.12, 0.145, 0.19, 1};
inline constexpr Rgba muted{0.44, 0.49, 0.58, 1};
inline constexpr Rgba faint{0.62, 0.66, 0.73, 1};
inline constexpr Rgba blue{0.1, 0.38, 0.96, 1};
inline constexpr Rgba orange{0.96, 0.5, 0.08, 1};
inline constexpr Rgba red{0.93, 0.22, 0.22, 1};
inline constexpr Rgba green{0.04, 0.62, 0.34, 1};
}  // namespace Theme

namespace V3Radius {
inline constexpr double clock = 14;
}

// A filled, rounded box; with `border`, a 1-px line in Theme.line at 0.7 (without it, no line at all).
class SurfaceView : public Gtk::Box {
 public:
  explicit SurfaceView(Rgba color = Theme::surface, double radius = V3Radius::clock, bool border = true);
  // The CSS applied to it (for tests).
  const std::string& styleForValidation() const { return css_; }

 private:
  std::string css_;
};

Gtk::Label* label(const std::string& text, double size = 13, Rgba color = Theme::text, int weight = 400);
Gtk::Box* hStack(const std::vector<Gtk::Widget*>& views, int spacing = 8);
Gtk::Box* vStack(const std::vector<Gtk::Widget*>& views, int spacing = 8);
Gtk::Box* flexibleSpace();
SurfaceView* pill(const std::string& text, Rgba background, Rgba foreground = Rgba{1, 1, 1, 1});
// Blue (or the given colour), 14 rounded, 32 high; the title is Theme.text on white, else white.
Gtk::Button* actionButton(const std::string& title, Rgba color = Theme::blue);
// A static picture of a switch: a 44 x 26 track (blue on, line off) with a 20 x 20 knob 3 in from
// the trailing (on) or leading (off) edge.
SurfaceView* toggle(bool on = true);
Gtk::Box* divider();
// Whether actionButton draws its title in Theme.text (white button) rather than white.
bool actionTitleIsDark(Rgba color);

}  // namespace orv::browser::platformkit
