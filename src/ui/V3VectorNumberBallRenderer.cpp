#include "ui/V3VectorNumberBallRenderer.h"

#include <cairo.h>
#include <gdkmm/snapshot.h>
#include <gtk/gtk.h>
#include <gdkmm/snapshot.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace orv::ui {

namespace {

constexpr double kBallPi = 3.14159265358979323846;

void ballColor(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

void ballStop(cairo_pattern_t* pattern, double location, const Rgba& c) {
  cairo_pattern_add_color_stop_rgba(pattern, location, c.red, c.green, c.blue, c.alpha);
}

// The path of the oval inscribed in (x, y, w, h).
void ovalPath(cairo_t* cr, double x, double y, double w, double h) {
  if (w <= 0 || h <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, x + w / 2, y + h / 2);
  cairo_scale(cr, w / 2, h / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kBallPi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

// A linear gradient across (x, y, w, h) along `degrees` (0 right, 90 up, in the y-up drawing space):
// the line runs through the rectangle's centre and is just long enough to reach every corner, the
// first stop at the start.
cairo_pattern_t* angledGradient(double x, double y, double w, double h, double degrees) {
  const double a = degrees * kBallPi / 180;
  const double dx = std::cos(a);
  const double dy = std::sin(a);
  const double half = (std::abs(w * dx) + std::abs(h * dy)) / 2;
  const double cx = x + w / 2;
  const double cy = y + h / 2;
  return cairo_pattern_create_linear(cx - dx * half, cy - dy * half, cx + dx * half, cy + dy * half);
}

void fillOvalWithGradient(cairo_t* cr, double x, double y, double w, double h, double degrees, const Rgba& from,
                          const Rgba& to) {
  cairo_pattern_t* pattern = angledGradient(x, y, w, h, degrees);
  ballStop(pattern, 0, from);
  ballStop(pattern, 1, to);
  ovalPath(cr, x, y, w, h);
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
}

// A soft arc: six round-capped strokes, widest and faintest first, into one glow.
void drawSoftArc(cairo_t* cr, double cx, double cy, double radius, double startDegrees, double endDegrees,
                 double scale) {
  struct Pass {
    double width;
    double alpha;
  };
  static constexpr Pass kPasses[] = {{8.4, 0.055}, {6.8, 0.085}, {5.4, 0.13}, {4.2, 0.2}, {3.0, 0.34}, {1.8, 0.48}};
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (const Pass& pass : kPasses) {
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, startDegrees * kBallPi / 180, endDegrees * kBallPi / 180);  // counter-clockwise here
    cairo_set_line_width(cr, pass.width * scale);
    cairo_set_source_rgba(cr, 1, 1, 1, pass.alpha);
    cairo_stroke(cr);
  }
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// The drop shadow: the ball's oval blurred, drawn as a radial ramp that follows a Gaussian edge
// (sigma = blur / 2) from full shadow inside to nothing three sigmas outside.
void drawShadow(cairo_t* cr, double cx, double cy, double rx, double ry, double blur, double alpha) {
  const double sigma = std::max(blur / 2, 1e-3);
  const double outer = 1 + 3 * sigma / std::min(rx, ry);
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_pattern_t* pattern = cairo_pattern_create_radial(0, 0, 0, 0, 0, outer);
  // Φ(-k) at the edge plus k sigmas.
  static constexpr double kSteps[][2] = {{-3, 0.99865}, {-2, 0.97725}, {-1, 0.84134}, {0, 0.5},
                                         {1, 0.15866},  {2, 0.02275},  {3, 0.0}};
  const double edgeToUnit = sigma / std::min(rx, ry);
  cairo_pattern_add_color_stop_rgba(pattern, 0, 0, 0, 0, alpha);
  for (const auto& step : kSteps) {
    double at = std::clamp((1 + step[0] * edgeToUnit) / outer, 0.0, 1.0);
    cairo_pattern_add_color_stop_rgba(pattern, at, 0, 0, 0, alpha * step[1]);
  }
  cairo_arc(cr, 0, 0, outer, 0, 2 * kBallPi);
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
  cairo_restore(cr);
}

// The number's text, set once per thread on a reused layout (the ball draws on the main thread).
PangoLayout* numberLayout(cairo_t* cr) {
  thread_local PangoContext* context = nullptr;
  thread_local PangoLayout* layout = nullptr;
  if (context == nullptr) {
    context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    layout = pango_layout_new(context);
  }
  pango_cairo_update_context(cr, context);
  pango_layout_context_changed(layout);
  return layout;
}

// The number, centred on its inked glyphs in the disc (cx, cy is where the ink's centre goes, in
// cairo's y-down axes); `cr` is unflipped here.
void drawNumber(cairo_t* cr, int number, double cx, double cy, double unit, double fontSize) {
  PangoLayout* layout = numberLayout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family_static(font, kFontFamily);
  pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  const std::string text = std::to_string(number);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  PangoRectangle ink;
  pango_layout_get_extents(layout, &ink, nullptr);
  const double ix = ink.x / double(PANGO_SCALE);
  const double iy = ink.y / double(PANGO_SCALE);
  const double iw = ink.width / double(PANGO_SCALE);
  const double ih = ink.height / double(PANGO_SCALE);
  const double x = cx - iw / 2 - ix;
  const double y = cy - ih / 2 - iy;
  // A crisp white shadow 0.35 u below, then the glyphs filled and outlined (0.25 % of the size).
  cairo_save(cr);
  cairo_move_to(cr, x, y + 0.35 * unit);
  pango_cairo_layout_path(cr, layout);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
  cairo_fill(cr);
  cairo_move_to(cr, x, y);
  pango_cairo_layout_path(cr, layout);
  cairo_set_source_rgba(cr, 0.03, 0.035, 0.04, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_set_line_width(cr, fontSize * 0.0025);
  cairo_stroke(cr);
  cairo_restore(cr);
}

class BallPaintable : public Gdk::Paintable, public Glib::Object {
 public:
  BallPaintable(int number, double diameter)
      : Glib::ObjectBase("OrvNumberBallPaintable"), Gdk::Paintable(), Glib::Object(), number_(number), diameter_(diameter) {}

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gdk::Snapshot>& snapshot, double width, double height) override {
    if (width <= 0 || height <= 0) return;
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    cairo_t* cr = gtk_snapshot_append_cairo(GTK_SNAPSHOT(snapshot->gobj()), &bounds);
    V3VectorNumberBallRenderer::draw(cr, number_, 0, 0, width, height);
    cairo_destroy(cr);
  }
  Flags get_flags_vfunc() const override { return Flags::STATIC_SIZE | Flags::STATIC_CONTENTS; }
  int get_intrinsic_width_vfunc() const override { return static_cast<int>(std::ceil(diameter_)); }
  int get_intrinsic_height_vfunc() const override { return static_cast<int>(std::ceil(diameter_)); }
  double get_intrinsic_aspect_ratio_vfunc() const override { return 1.0; }

 private:
  int number_;
  double diameter_;
};

}  // namespace

std::optional<V3VectorNumberBallRenderer::Style> V3VectorNumberBallRenderer::style(int number) {
  if (number < 0 || number > 27) return std::nullopt;
  if (number == 0 || number == 13 || number == 14 || number == 27) return Style::yellow;
  switch (number % 3) {
    case 1: return Style::green;
    case 2: return Style::blue;
    default: return Style::red;
  }
}

V3VectorNumberBallRenderer::Colors V3VectorNumberBallRenderer::colors(Style style) {
  switch (style) {
    case Style::yellow:
      return {{1, 0.98, 0.58, 1}, {1, 0.89, 0.27, 1}, {0.97, 0.8, 0.06, 1}, {0.91, 0.75, 0.04, 0.26}};
    case Style::green:
      return {{0.68, 0.98, 0.71, 1}, {0.31, 0.88, 0.39, 1}, {0.1, 0.73, 0.21, 1}, {0.06, 0.61, 0.15, 0.28}};
    case Style::blue:
      return {{0.68, 0.89, 1, 1}, {0.29, 0.69, 0.94, 1}, {0.08, 0.48, 0.78, 1}, {0.05, 0.39, 0.68, 0.28}};
    case Style::red:
      break;
  }
  return {{1, 0.56, 0.59, 1}, {0.97, 0.13, 0.19, 1}, {0.85, 0.05, 0.1, 1}, {0.76, 0.03, 0.08, 0.28}};
}

Rgba V3VectorNumberBallRenderer::yellowBaseColor() { return colors(Style::yellow).middle; }

V3VectorNumberBallRenderer::RedPanelColors V3VectorNumberBallRenderer::redPanelColors() {
  Colors red = colors(Style::red);
  return {red.top, red.middle, red.dark};
}

V3VectorNumberBallRenderer::Metrics V3VectorNumberBallRenderer::metrics(int number, double side) {
  Metrics m;
  const double u = side / 45;
  m.unit = u;
  m.ballInset = 0.7 * u;
  m.shadowAlpha = side <= 30 ? 0.14 : 0.18;
  m.shadowBlur = std::max(0.7, 0.04 * side);
  m.shadowOffsetY = -0.02 * side;
  m.rimWidth = std::max(0.45, 0.65 * u);
  m.discDiameter = 29 * u;
  m.discDrop = 0.6 * u;
  m.discStrokeWidth = std::max(0.45, 0.85 * u);
  m.fontSize = (number < 10 ? 25.5 : 22.5) * u;
  m.fallbackFontSize = m.fontSize - u;
  m.softArcRadiusInset = 2.25 * u;
  return m;
}

Glib::RefPtr<Gdk::Paintable> V3VectorNumberBallRenderer::image(int number, double diameter) {
  if (!style(number) || !(diameter > 0) || !std::isfinite(diameter)) return {};
  return Glib::make_refptr_for_instance<Gdk::Paintable>(new BallPaintable(number, diameter));
}

namespace {

// The pixels of balls already drawn into images, by number, pixel size and scale: a page of draw
// history repeats the same few balls hundreds of times. Used only where the ball lands on whole device
// pixels of an image surface; everything else (GTK's recordings included) is drawn from the vectors.
struct BallRasterKey {
  int number;
  int width;
  int height;
  long scaleMillis;
  friend auto operator<=>(const BallRasterKey&, const BallRasterKey&) = default;
};

struct BallRasterCache {
  std::map<BallRasterKey, cairo_surface_t*> entries;
  ~BallRasterCache() { clear(); }
  void clear() {
    for (auto& [key, surface] : entries) cairo_surface_destroy(surface);
    entries.clear();
  }
};

bool nearWhole(double v) { return std::abs(v - std::round(v)) < 1e-6; }

}  // namespace

void V3VectorNumberBallRenderer::draw(cairo_t* cr, int number, double x, double y, double width, double height) {
  if (!style(number) || !(width > 0) || !(height > 0)) return;
  cairo_surface_t* target = cairo_get_target(cr);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double dsx = 1, dsy = 1;
  cairo_surface_get_device_scale(target, &dsx, &dsy);
  const double scale = m.xx * dsx;
  if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE && m.xy == 0 && m.yx == 0 && m.xx > 0 &&
      m.xx == m.yy && dsx == dsy && std::isfinite(width) && std::isfinite(height)) {
    const double px = (m.x0 + x * m.xx) * dsx;
    const double py = (m.y0 + y * m.yy) * dsy;
    const double pw = width * scale;
    const double ph = height * scale;
    if (nearWhole(px) && nearWhole(py) && nearWhole(pw) && nearWhole(ph) && pw <= 512 && ph <= 512) {
      thread_local BallRasterCache cache;
      const BallRasterKey key{number, static_cast<int>(std::lround(pw)), static_cast<int>(std::lround(ph)),
                              std::lround(scale * 1000)};
      auto found = cache.entries.find(key);
      if (found == cache.entries.end()) {
        if (cache.entries.size() >= 512) cache.clear();
        cairo_surface_t* raster = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, key.width, key.height);
        cairo_t* rc = cairo_create(raster);
        cairo_scale(rc, scale, scale);
        drawVectors(rc, number, 0, 0, width, height);
        cairo_destroy(rc);
        cairo_surface_flush(raster);
        cairo_surface_set_device_scale(raster, scale, scale);
        found = cache.entries.emplace(key, raster).first;
      }
      cairo_save(cr);
      cairo_set_source_surface(cr, found->second, x, y);
      cairo_rectangle(cr, x, y, width, height);
      cairo_fill(cr);
      cairo_restore(cr);
      return;
    }
  }
  drawVectors(cr, number, x, y, width, height);
}

void V3VectorNumberBallRenderer::drawVectors(cairo_t* cr, int number, double x, double y, double width,
                                             double height) {
  auto ballStyle = style(number);
  if (!ballStyle || !(width > 0) || !(height > 0)) return;
  const double side = std::min(width, height);
  const Metrics m = metrics(number, side);
  const double u = m.unit;
  const Colors c = colors(*ballStyle);

  // The ball's image ends at its rectangle (the shadow's blur included).
  cairo_save(cr);
  cairo_rectangle(cr, x, y, width, height);
  cairo_clip(cr);
  cairo_save(cr);
  // From here on y grows upwards inside (x, y, width, height): the one flip of the drawing.
  cairo_translate(cr, 0, 2 * y + height);
  cairo_scale(cr, 1, -1);

  const double bx = x + m.ballInset;
  const double by = y + m.ballInset;
  const double bw = width - 2 * m.ballInset;
  const double bh = height - 2 * m.ballInset;
  const double bcx = bx + bw / 2;
  const double bcy = by + bh / 2;

  // Body with its drop shadow.
  drawShadow(cr, bcx, bcy + m.shadowOffsetY, bw / 2, bh / 2, m.shadowBlur, m.shadowAlpha);
  ovalPath(cr, bx, by, bw, bh);
  ballColor(cr, c.dark);
  cairo_fill(cr);

  // Inside the ball.
  cairo_save(cr);
  ovalPath(cr, bx, by, bw, bh);
  cairo_clip(cr);
  {
    cairo_pattern_t* body = angledGradient(bx, by, bw, bh, -90);
    ballStop(body, 0, c.top);
    ballStop(body, 0.46, c.middle);
    ballStop(body, 1, c.dark);
    cairo_rectangle(cr, bx, by, bw, bh);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
  }
  fillOvalWithGradient(cr, bx + 2 * u, by - 8.5 * u, bw - 4 * u, 25 * u, 90, Rgba{0, 0, 0, 0.025},
                       Rgba{0, 0, 0, 0});
  fillOvalWithGradient(cr, bx + 6 * u, by + bh - 13 * u, 29 * u, 10.5 * u, -90, Rgba{1, 1, 1, 0.72},
                       Rgba{1, 1, 1, 0.02});
  fillOvalWithGradient(cr, bx + 4.2 * u, bcy + 5 * u, 7.5 * u, 15.5 * u, 15, Rgba{1, 1, 1, 0.38},
                       Rgba{1, 1, 1, 0.02});
  const double arcRadius = bw / 2 - m.softArcRadiusInset;
  if (arcRadius > 0) {
    drawSoftArc(cr, bcx, bcy, arcRadius, 65, 107, u);
    drawSoftArc(cr, bcx, bcy, arcRadius, 185, 227, u);
    drawSoftArc(cr, bcx, bcy, arcRadius, 305, 347, u);
  }
  cairo_restore(cr);

  // Rim.
  ovalPath(cr, bx, by, bw, bh);
  ballColor(cr, c.outline);
  cairo_set_line_width(cr, m.rimWidth);
  cairo_stroke(cr);

  // Number disc, its centre 0.6 u below the rectangle's.
  const double cx = x + width / 2;
  const double cyUp = y + height / 2 - m.discDrop;
  const double d = m.discDiameter;
  {
    cairo_pattern_t* disc = angledGradient(cx - d / 2, cyUp - d / 2, d, d, -90);
    cairo_pattern_add_color_stop_rgba(disc, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(disc, 0.48, 0.99, 0.985, 0.985, 1);
    cairo_pattern_add_color_stop_rgba(disc, 1, 0.88, 0.865, 0.87, 1);
    ovalPath(cr, cx - d / 2, cyUp - d / 2, d, d);
    cairo_set_source(cr, disc);
    cairo_fill(cr);
    cairo_pattern_destroy(disc);
    ovalPath(cr, cx - d / 2, cyUp - d / 2, d, d);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.86);
    cairo_set_line_width(cr, m.discStrokeWidth);
    cairo_stroke(cr);
  }
  cairo_restore(cr);

  // The number, raised 0.4 u above the disc's centre (back in cairo's own axes for the text).
  const double cyDown = y + height / 2 + m.discDrop - 0.4 * u;
  drawNumber(cr, number, cx, cyDown, u, m.fallbackFontSize);
  cairo_restore(cr);
}

}  // namespace orv::ui
