#pragma once

// The Beijing-time flip clock at the left of the homepage's public header: three dark rounded tiles
// (hours, minutes, seconds), each with one group of the time text in large white digits of a condensed
// display face, centred by their ink, and a band of tile colour across the middle like the split of a
// flip card. The clock shows only what it is given; its owner calls setTime(). Its geometry statics
// size the whole header. Main thread only.

#include <gtkmm/widget.h>
#include <pangomm/fontdescription.h>

#include <array>
#include <string>
#include <vector>

#include "ui/DesignTokens.h"

namespace orv::ui {

// The colours every clock face and seam reads each time it draws.
struct V3ClockTheme {
  // A grey of white level 0.04; settable, taking effect at the next redraw.
  static Rgba tileColor;
  // The seam is the tile colour, so that it hides a band of the digits.
  static Rgba seamColor() { return tileColor; }
};

// The clock's typeface: Bebas Neue when fontconfig knows it (PostScript "BebasNeue-Regular", else the
// family "Bebas Neue"), else the system font with digits of equal width.
struct V3HomepageClockFont {
  static Pango::FontDescription font(double px);
  // The family found on the first call (the lookup is made once per process); empty for the fallback.
  static const std::string& family();
};

class V3HomepageFlipClockView : public Gtk::Widget {
  // Reference dimensions scaled to the visible height.
  static constexpr double legacyWidth = 230;
  static constexpr double legacyHeight = 108;
  static constexpr double legacyBlockHeight = 7590.0 / 119.0;
  static constexpr double visibleHeight = 78;
  static constexpr double clockScale = visibleHeight / legacyBlockHeight;

 public:
  struct Size {
    double width;
    double height;
  };

  // 58 × clockScale (70.93) rounded down.
  static constexpr double tileWidth = static_cast<double>(static_cast<long long>(58 * clockScale));
  static constexpr double visualScale = tileWidth / 92;
  static constexpr double tileGap = 16 * visualScale;
  static constexpr double tileCornerRadius = 14 * visualScale;
  static constexpr double visibleClockWidth = 3 * tileWidth + 2 * (16 * visualScale);
  static constexpr Size size{legacyWidth * clockScale, visibleHeight};
  static constexpr double seamHeight = 12 * visualScale;
  static constexpr double glyphFontSize = 96 * visualScale;
  // The tiles' drop shadow: opacity, blur radius, vertical offset (upwards positive, as designed).
  static constexpr double shadowAlpha = 0.22;
  static constexpr double shadowBlurRadius = 8;
  static constexpr double shadowVerticalOffset = -3;

  // The left edge of tile `index` (0 hours, 1 minutes, 2 seconds) in the clock.
  static constexpr double tileLeading(int index) { return index * (tileWidth + tileGap); }

  V3HomepageFlipClockView();

  // Splits the text at every ":" (empty pieces kept) and shows piece i in tile i, "--" where there is
  // no piece; pieces after the third are ignored.
  void setTime(const std::string& text);
  // The tiles' texts in order (hours, minutes, seconds).
  std::vector<std::string> components() const { return {tiles_[0], tiles_[1], tiles_[2]}; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::array<std::string, 3> tiles_{"00", "00", "00"};
};

}  // namespace orv::ui
