#pragma once

// The glossy number ball of the game's numbers 0-27: a ball in the colour of the number's wave with a
// white disc that carries the number, drawn from vectors at any size and pixel density. Every length
// derives from one unit u = side / 45, so the ball looks the same at every size. The geometry below is
// given with y growing upwards (as the ball was designed); drawing flips it once onto cairo's axes.

#include <gdkmm/paintable.h>

#include <optional>

#include "ui/DesignTokens.h"

typedef struct _cairo cairo_t;

namespace orv::ui {

class V3VectorNumberBallRenderer {
 public:
  enum class Style { yellow, green, blue, red };
  struct Colors {
    Rgba top;
    Rgba middle;
    Rgba dark;
    Rgba outline;
  };
  struct RedPanelColors {
    Rgba top;
    Rgba middle;
    Rgba dark;
  };

  // The measures of one ball of the given side (the smaller edge of its rectangle).
  struct Metrics {
    double unit = 0;
    double ballInset = 0;          // 0.7 u on every side
    double shadowAlpha = 0;        // 0.14 up to a side of 30, 0.18 above
    double shadowBlur = 0;         // max(0.7, 0.04 side)
    double shadowOffsetY = 0;      // -0.02 side (downwards)
    double rimWidth = 0;           // max(0.45, 0.65 u)
    double discDiameter = 0;       // 29 u
    double discDrop = 0;           // the disc's centre lies 0.6 u below the ball's
    double discStrokeWidth = 0;    // max(0.45, 0.85 u)
    double fontSize = 0;           // 25.5 u below 10, 22.5 u otherwise
    double fallbackFontSize = 0;   // the bold system font's size: fontSize - u
    double softArcRadiusInset = 0; // 2.25 u inside the ball's radius
  };

  V3VectorNumberBallRenderer() = delete;

  // A ball of `diameter` points drawing itself at whatever size and scale it is shown; none for a
  // number outside 0-27 or a diameter that is not greater than 0 (NaN included).
  static Glib::RefPtr<Gdk::Paintable> image(int number, double diameter);

  static std::optional<Style> style(int number);  // none outside 0-27
  static Colors colors(Style style);
  static Rgba yellowBaseColor();
  static RedPanelColors redPanelColors();
  static Metrics metrics(int number, double side);

  // Draws the ball of `number` (0-27; others draw nothing) into the rectangle (x, y, width, height) of
  // `cr`, whose y grows downwards. A ball that lands on whole device pixels of an image surface is
  // painted from the pixels of the same ball drawn before (same number, pixel size and scale).
  static void draw(cairo_t* cr, int number, double x, double y, double width, double height);
  // The same, always from the vectors.
  static void drawVectors(cairo_t* cr, int number, double x, double y, double width, double height);
};

}  // namespace orv::ui
