#include "ui/V3WalletArt.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "ui/V3VectorNumberBallRenderer.h"

namespace orv::ui {

namespace {

constexpr double kArtPi = 3.14159265358979323846;

void artStop(cairo_pattern_t* pattern, double location, const Rgba& c) {
  cairo_pattern_add_color_stop_rgba(pattern, location, c.red, c.green, c.blue, c.alpha);
}

void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::max(0.0, std::min({r, w / 2, h / 2}));
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kArtPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kArtPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kArtPi / 2, kArtPi);
  cairo_arc(cr, x + r, y + r, r, kArtPi, 3 * kArtPi / 2);
  cairo_close_path(cr);
}

// A vertical two-stop gradient over (x, y, w, h): `first` at the top when `fromTop`, else at the bottom.
void fillVertical(cairo_t* cr, double x, double y, double w, double h, const Rgba& first, const Rgba& last,
                  bool fromTop) {
  cairo_pattern_t* pattern =
      fromTop ? cairo_pattern_create_linear(0, y, 0, y + h) : cairo_pattern_create_linear(0, y + h, 0, y);
  artStop(pattern, 0, first);
  artStop(pattern, 1, last);
  cairo_rectangle(cr, x, y, w, h);
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
}

// The three box widths whose passes together approximate a Gaussian of `sigma`.
std::array<int, 3> boxRadii(double sigma) {
  constexpr int n = 3;
  const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
  int wl = static_cast<int>(std::floor(ideal));
  if (wl % 2 == 0) --wl;
  const int wu = wl + 2;
  const double mIdeal = (12 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4);
  const int m = static_cast<int>(std::lround(mIdeal));
  std::array<int, 3> radii{};
  for (int i = 0; i < n; ++i) radii[i] = std::max(0, ((i < m ? wl : wu) - 1) / 2);
  return radii;
}

// One box pass along a line of `count` values `stride` apart, edges clamped.
void boxLine(float* data, int count, int stride, int radius, std::vector<float>& scratch) {
  if (radius <= 0 || count <= 0) return;
  scratch.resize(static_cast<std::size_t>(count));
  auto at = [&](int i) { return data[static_cast<std::ptrdiff_t>(std::clamp(i, 0, count - 1)) * stride]; };
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += at(i);
  const double scale = 1.0 / (2 * radius + 1);
  for (int i = 0; i < count; ++i) {
    scratch[static_cast<std::size_t>(i)] = static_cast<float>(sum * scale);
    sum += at(i + radius + 1) - at(i - radius);
  }
  for (int i = 0; i < count; ++i) data[static_cast<std::ptrdiff_t>(i) * stride] = scratch[static_cast<std::size_t>(i)];
}

struct ArtState {
  std::map<std::string, Cairo::RefPtr<Cairo::ImageSurface>, std::less<>> cache;
  Cairo::RefPtr<Cairo::ImageSurface> grainImage;
};

ArtState& artState() {
  static ArtState state;
  return state;
}

using Draw = void (*)(cairo_t*, double w, double h, const V3WalletArt::Palette&);

// A transparent W × H layer drawn in points (scale 2, origin top left).
Cairo::RefPtr<Cairo::ImageSurface> artLayer(int pixelsW, int pixelsH, double w, double h, const V3WalletArt::Palette& p,
                                         Draw draw) {
  auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, pixelsW, pixelsH);
  if (surface->get_status() != CAIRO_STATUS_SUCCESS) return {};
  cairo_t* cr = cairo_create(surface->cobj());
  cairo_scale(cr, 2, 2);
  draw(cr, w, h, p);
  cairo_destroy(cr);
  surface->flush();
  return surface;
}

void artEllipse(cairo_t* cr, double x, double y, double rw, double rh, const Rgba& color, double degrees = 0) {
  cairo_save(cr);
  cairo_translate(cr, x + rw / 2, y + rh / 2);
  cairo_rotate(cr, degrees * kArtPi / 180);
  cairo_scale(cr, rw / 2, rh / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kArtPi);
  cairo_restore(cr);
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
  cairo_fill(cr);
}

struct ArtStop {
  double location;
  Rgba color;
};

void artBand(cairo_t* cr, double x, double y, double rw, double rh, const std::vector<ArtStop>& stops, double degrees) {
  cairo_save(cr);
  cairo_translate(cr, x + rw / 2, y + rh / 2);
  cairo_rotate(cr, degrees * kArtPi / 180);
  cairo_rectangle(cr, -rw / 2, -rh / 2, rw, rh);
  cairo_clip(cr);
  cairo_pattern_t* pattern = cairo_pattern_create_linear(0, -rh / 2, 0, rh / 2);
  for (const ArtStop& stop : stops) artStop(pattern, stop.location, stop.color);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_pattern_destroy(pattern);
  cairo_restore(cr);
}

}  // namespace

std::string_view V3WalletArt::rawValue(PanelState state) {
  switch (state) {
    case PanelState::online: return "online";
    case PanelState::offline: return "offline";
    case PanelState::disconnected: return "disconnected";
    case PanelState::disabled: return "disabled";
    case PanelState::running: return "running";
    case PanelState::stopped: return "stopped";
  }
  return "online";
}

std::optional<V3WalletArt::PanelState> V3WalletArt::panelState(std::string_view raw) {
  for (PanelState state : {PanelState::online, PanelState::offline, PanelState::disconnected, PanelState::disabled,
                           PanelState::running, PanelState::stopped}) {
    if (rawValue(state) == raw) return state;
  }
  return std::nullopt;
}

Rgba V3WalletArt::color(std::uint32_t code, double alpha) {
  return {((code >> 16) & 0xFF) / 255.0, ((code >> 8) & 0xFF) / 255.0, (code & 0xFF) / 255.0, alpha};
}

V3WalletArt::Palette V3WalletArt::palette(PanelState state) {
  switch (state) {
    case PanelState::online:
      return {color(0x0C2CF0), color(0x1748FF), color(0x0A26DC), color(0x040A52), color(0x0B1FC8),
              color(0x2F8CFF), color(0x5AF0FF), color(0x78EBFF, 0.55), color(0xAAFAFF, 0.9)};
    case PanelState::offline:
      return {color(0x26335F), color(0x34467C), color(0x1F2B4F), color(0x121A3A), color(0x172040),
              color(0x4D6AA6), color(0xBEDCFF, 0.55), color(0xBEDCFF, 0.3), color(0xD0E6FF, 0.45)};
    case PanelState::disconnected: {
      auto red = V3VectorNumberBallRenderer::redPanelColors();
      return {red.middle, red.middle, red.dark, red.dark, red.dark, red.top, red.top, red.top.withAlpha(0.55),
              red.top.withAlpha(0.9)};
    }
    case PanelState::disabled:
      return {color(0x3A3B45), color(0x4A4B57), color(0x2E2F3A), color(0x1B1C24), color(0x24252E),
              color(0x6A5A60), color(0xFF8C82, 0.55), color(0xFF786E, 0.25), color(0xFFAAA0, 0.5)};
    case PanelState::running:
      return {color(0x0F9A45), color(0x18B552), color(0x0B8A3B), color(0x043A19), color(0x0C7F33),
              color(0x3FDC7A), color(0x9DFFB3), color(0xB0FFC4, 0.55), color(0xD6FFE0, 0.9)};
    case PanelState::stopped:
      break;
  }
  return {color(0xD0262F), color(0xE83A42), color(0xB81F27), color(0x4A0A0E), color(0xA31A21),
          color(0xFF6B5E), color(0xFFC1A8), color(0xFFD0BD, 0.55), color(0xFFE6DC, 0.9)};
}

std::string V3WalletArt::auroraKey(double width, double height, PanelState state) {
  auto whole = [](double v) { return std::to_string(static_cast<long long>(std::trunc(v))); };
  return whole(width) + "x" + whole(height) + "-" + std::string(rawValue(state));
}

std::size_t V3WalletArt::auroraCacheSize() { return artState().cache.size(); }

void V3WalletArt::blur(const Cairo::RefPtr<Cairo::ImageSurface>& image, double sigma) {
  if (!image || sigma <= 0) return;
  image->flush();
  const int w = image->get_width();
  const int h = image->get_height();
  const int stride = image->get_stride();
  unsigned char* bytes = image->get_data();
  if (w <= 0 || h <= 0 || bytes == nullptr) return;
  std::vector<float> values(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * 4; ++x) values[static_cast<std::size_t>(y) * w * 4 + x] = bytes[y * stride + x];
  }
  std::vector<float> scratch;
  for (int radius : boxRadii(sigma)) {
    for (int y = 0; y < h; ++y) {
      for (int c = 0; c < 4; ++c) boxLine(&values[static_cast<std::size_t>(y) * w * 4 + c], w, 4, radius, scratch);
    }
  }
  for (int radius : boxRadii(sigma)) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) boxLine(&values[static_cast<std::size_t>(x) * 4 + c], h, w * 4, radius, scratch);
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * 4; ++x) {
      float v = values[static_cast<std::size_t>(y) * w * 4 + x];
      bytes[y * stride + x] = static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
  image->mark_dirty();
}

Cairo::RefPtr<Cairo::ImageSurface> V3WalletArt::auroraImage(double width, double height, PanelState state) {
  ArtState& art = artState();
  const std::string key = auroraKey(width, height, state);
  if (auto found = art.cache.find(key); found != art.cache.end()) return found->second;
  const double pw = std::trunc(width * 2);
  const double ph = std::trunc(height * 2);
  if (!(pw >= 1) || !(ph >= 1) || pw > 32768 || ph > 32768) return {};
  const int W = static_cast<int>(pw);
  const int H = static_cast<int>(ph);
  const Palette p = palette(state);

  auto blobs = artLayer(W, H, width, height, p, [](cairo_t* cr, double w, double h, const Palette& p) {
    cairo_rectangle(cr, -w, -h, 3 * w, 3 * h);
    cairo_set_source_rgba(cr, p.c0.red, p.c0.green, p.c0.blue, p.c0.alpha);
    cairo_fill(cr);
    artEllipse(cr, -0.15 * w, -0.3 * h, 0.7 * w, 1.4 * h, p.c1);
    artEllipse(cr, -0.1 * w, 0.5 * h, 0.55 * w, 0.9 * h, p.c2);
    artEllipse(cr, 0.5 * w, -0.55 * h, 0.75 * w, 1.1 * h, p.c3, -32);
    artEllipse(cr, 0.8 * w, 0.7 * h, 0.45 * w, 0.7 * h, p.c4);
    artEllipse(cr, 0.58 * w, 0.45 * h, 0.4 * w, 1.3 * h, p.c5, -40);
  });
  auto wide = artLayer(W, H, width, height, p, [](cairo_t* cr, double w, double h, const Palette& p) {
    artBand(cr, 0.72 * w, -0.1 * h, 0.26 * w, 1.7 * h,
         {{0, p.r.withAlpha(0)}, {0.3, p.r}, {0.55, p.q}, {0.78, p.r}, {1, p.r.withAlpha(0)}}, -40);
  });
  auto streak = artLayer(W, H, width, height, p, [](cairo_t* cr, double w, double h, const Palette& p) {
    artBand(cr, 0.78 * w, 0, 0.12 * w, 1.4 * h, {{0, p.p.withAlpha(0)}, {0.5, p.p}, {1, p.p.withAlpha(0)}}, -40);
  });
  if (!blobs || !wide || !streak) return {};
  blur(blobs, 19 * 2);
  blur(wide, 10 * 2);
  blur(streak, 6 * 2);
  cairo_t* cr = cairo_create(blobs->cobj());
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, wide->cobj(), 0, 0);
  cairo_paint(cr);
  cairo_set_source_surface(cr, streak->cobj(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  blobs->flush();
  cairo_surface_set_device_scale(blobs->cobj(), 2, 2);
  art.cache.emplace(key, blobs);
  return blobs;
}

double V3WalletArt::pillRadius(double height) {
  const double r = std::round(height * 7 / 23 * 2) / 2;  // halves away from zero
  return std::min(r, height / 2);
}

void V3WalletArt::drawPillShadow(cairo_t* cr, double x, double y, double width, double height) {
  if (!(width > 0) || !(height > 0)) return;
  // The shadow of the pill's shape: black at 0.45, blurred by 2 points, 1.5 points down; drawn through a
  // blurred mask at the device's resolution.
  double sx = 1;
  double sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  const double scale = std::max({sx * std::hypot(ctm.xx, ctm.yx), 1.0});
  const double margin = 6;
  const int mw = static_cast<int>(std::ceil((width + 2 * margin) * scale));
  const int mh = static_cast<int>(std::ceil((height + 2 * margin) * scale));
  if (mw <= 0 || mh <= 0 || mw > 16384 || mh > 16384) return;
  auto mask = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, mw, mh);
  {
    cairo_t* m = cairo_create(mask->cobj());
    cairo_scale(m, scale, scale);
    roundedRectPath(m, margin + 0.5, margin + 0.5, width - 1, height - 1, pillRadius(height));
    cairo_set_source_rgba(m, 0, 0, 0, 1);
    cairo_fill(m);
    cairo_destroy(m);
  }
  blur(mask, 1.0 * scale);  // a blur radius of 2 points is a sigma of about 1
  cairo_surface_set_device_scale(mask->cobj(), scale, scale);
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  cairo_mask_surface(cr, mask->cobj(), x - margin, y - margin + 1.5);
  roundedRectPath(cr, x + 0.5, y + 0.5, width - 1, height - 1, pillRadius(height));
  cairo_set_source_rgba(cr, 0.2, 0.2, 0.2, 1);
  cairo_fill(cr);
  cairo_restore(cr);
}

void V3WalletArt::drawGlossyPill(cairo_t* cr, double x, double y, double w, double h, bool blue, bool disconnected) {
  if (!(w > 0) || !(h > 0)) return;
  const double radius = pillRadius(h);
  cairo_save(cr);
  roundedRectPath(cr, x + 0.5, y + 0.5, w - 1, h - 1, radius);
  cairo_clip(cr);
  {
    cairo_pattern_t* body = cairo_pattern_create_linear(0, y, 0, y + h);
    if (blue && disconnected) {
      artStop(body, 0, color(0xF66E72));
      artStop(body, 0.4, color(0xD63A46));
      artStop(body, 1, color(0xA82235));
    } else if (!blue) {
      artStop(body, 0, color(0x8A93A6));
      artStop(body, 0.45, color(0x656D80));
      artStop(body, 1, color(0x4D5466));
    } else {
      artStop(body, 0, color(0x4D95FF));
      artStop(body, 0.4, color(0x2D6EF2));
      artStop(body, 1, color(0x1C56D8));
    }
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
  }
  fillVertical(cr, x + 0.1 * w, y + 1, 0.8 * w, 0.4 * h, Rgba{1, 1, 1, 0.28}, Rgba{1, 1, 1, 0}, true);
  fillVertical(cr, x, y + 0.5, w, 1.5, Rgba{1, 1, 1, 0.35}, Rgba{1, 1, 1, 0}, true);
  fillVertical(cr, x, y + h - 2.5, w, 2.5, Rgba{0, 0, 0, 0.3}, Rgba{0, 0, 0, 0}, false);
  cairo_restore(cr);
  cairo_save(cr);
  roundedRectPath(cr, x + 0.5, y + 0.5, w - 1, h - 1, radius);
  const Rgba outline = !blue ? Rgba{1, 1, 1, 0.2} : disconnected ? color(0xFFA0A4, 0.45) : color(0x78AAFF, 0.45);
  cairo_set_source_rgba(cr, outline.red, outline.green, outline.blue, outline.alpha);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void V3WalletArt::drawDiagonalReflection(cairo_t* cr, double x, double y, double w, double h) {
  const double theta = 2.0594885173533086;  // 118 degrees
  // Along (sin θ, cos θ) with y up, which is (sin θ, -cos θ) in cairo's axes.
  const double dx = std::sin(theta);
  const double dy = -std::cos(theta);
  const double length = std::abs(w * std::sin(theta)) + std::abs(h * std::cos(theta));
  const double mx = x + w / 2;
  const double my = y + h / 2;
  cairo_pattern_t* pattern =
      cairo_pattern_create_linear(mx - dx * length / 2, my - dy * length / 2, mx + dx * length / 2, my + dy * length / 2);
  cairo_pattern_add_color_stop_rgba(pattern, 0.3, 1, 1, 1, 0);
  cairo_pattern_add_color_stop_rgba(pattern, 0.4, 1, 1, 1, 0.06);
  cairo_pattern_add_color_stop_rgba(pattern, 0.48, 1, 1, 1, 0.14);
  cairo_pattern_add_color_stop_rgba(pattern, 0.56, 1, 1, 1, 0.04);
  cairo_pattern_add_color_stop_rgba(pattern, 0.68, 1, 1, 1, 0);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
  cairo_save(cr);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(pattern);
}

const std::vector<std::uint8_t>& V3WalletArt::grainBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out(64 * 64 * 4, 0);
    std::uint32_t s = 0x9E3779B9u;
    auto step = [&s] {
      s = s * 1664525u + 1013904223u;
      return s;
    };
    for (std::size_t i = 0; i < 64 * 64; ++i) {
      step();
      for (std::size_t c = 0; c < 3; ++c) {
        const int v = static_cast<int>(step() >> 24);
        out[i * 4 + c] = static_cast<std::uint8_t>(128 + (v - 128) * 2 / 5);  // truncates towards zero
      }
      out[i * 4 + 3] = 255;
    }
    return out;
  }();
  return bytes;
}

void V3WalletArt::drawGrain(cairo_t* cr, double x, double y, double width, double height) {
  ArtState& art = artState();
  if (!art.grainImage) {
    auto tile = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 64, 64);
    if (tile->get_status() != CAIRO_STATUS_SUCCESS) return;
    tile->flush();
    const auto& bytes = grainBytes();
    unsigned char* data = tile->get_data();
    const int stride = tile->get_stride();
    for (int py = 0; py < 64; ++py) {
      for (int px = 0; px < 64; ++px) {
        const std::size_t i = (static_cast<std::size_t>(py) * 64 + px) * 4;
        // One native-endian word a pixel: alpha, red, green, blue from the high byte down.
        const std::uint32_t word = (std::uint32_t(bytes[i + 3]) << 24) | (std::uint32_t(bytes[i]) << 16) |
                                   (std::uint32_t(bytes[i + 1]) << 8) | std::uint32_t(bytes[i + 2]);
        std::memcpy(data + py * stride + px * 4, &word, 4);
      }
    }
    tile->mark_dirty();
    art.grainImage = tile;
  }
  cairo_save(cr);
  cairo_rectangle(cr, x, y, width, height);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVERLAY);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(art.grainImage->cobj());
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_matrix_t matrix;
  cairo_matrix_init_scale(&matrix, 2, 2);  // 64 pixels over 32 points
  cairo_matrix_translate(&matrix, -x, -y);
  cairo_pattern_set_matrix(pattern, &matrix);
  cairo_set_source(cr, pattern);
  cairo_paint_with_alpha(cr, 0.13);
  cairo_pattern_destroy(pattern);
  cairo_restore(cr);
}

}  // namespace orv::ui
