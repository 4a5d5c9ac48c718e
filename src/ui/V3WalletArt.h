#pragma once

// The drawing of the cards' wallet panels: the aurora backdrop in the colours of a panel's state, the
// glossy pill with its shadow and corner rule, a diagonal light reflection and a fine noise grain.
// Rectangles are in cairo's axes (y down). Main thread only: the aurora cache and the grain tile are
// unguarded process state.

#include <cairomm/surface.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/DesignTokens.h"

typedef struct _cairo cairo_t;

namespace orv::ui {

class V3WalletArt {
 public:
  enum class PanelState { online, offline, disconnected, disabled, running, stopped };
  static std::string_view rawValue(PanelState state);
  // Exact and case-sensitive: "Online" gives none.
  static std::optional<PanelState> panelState(std::string_view raw);

  // The sRGB colour of 0xRRGGBB (the top byte is ignored) at `alpha`.
  static Rgba color(std::uint32_t code, double alpha = 1);

  // The nine colours of a state: base c0, blobs c1-c5, the wide band's middle Q and ends R, the streak P.
  struct Palette {
    Rgba c0, c1, c2, c3, c4, c5, q, r, p;
  };
  static Palette palette(PanelState state);

  // The cache key of a panel size and state: "320x180-online" (whole points, truncated).
  static std::string auroraKey(double width, double height, PanelState state);
  // The backdrop of a panel of (width × height) points, as an image of twice the size in pixels with a
  // device scale of 2; none when the size is below half a point. Built once per whole-point size and
  // state, then served from the cache.
  static Cairo::RefPtr<Cairo::ImageSurface> auroraImage(double width, double height, PanelState state);
  static std::size_t auroraCacheSize();

  // The pill's corner radius: h × 7/23 to the nearest half point, at most h / 2.
  static double pillRadius(double height);
  static void drawPillShadow(cairo_t* cr, double x, double y, double width, double height);
  static void drawGlossyPill(cairo_t* cr, double x, double y, double width, double height, bool blue,
                             bool disconnected = false);
  // The faint light band at 118 degrees; not clipped to the rectangle (the caller clips to the panel).
  static void drawDiagonalReflection(cairo_t* cr, double x, double y, double width, double height);
  // The grain tile laid over the rectangle: overlay at alpha 0.13, 32-point tiles from its origin.
  static void drawGrain(cairo_t* cr, double x, double y, double width, double height);

  // The grain tile's bytes, 64 × 64 pixels of red, green, blue, alpha (the fixed generator's output).
  static const std::vector<std::uint8_t>& grainBytes();

  // A Gaussian blur of `sigma` pixels over an ARGB32 image, edges clamped (three box passes each way).
  static void blur(const Cairo::RefPtr<Cairo::ImageSurface>& image, double sigma);
};

}  // namespace orv::ui
