#include "ui/V3LiquidButtonSurface.h"

#include <cairo.h>
#include <glib.h>

#include <cmath>

#include "browser/V3LiquidButtonSurface.h"

namespace orv::ui {

namespace {

constexpr const char* kHeader =
    "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
    "'none'; style-src 'unsafe-inline'; img-src data:; connect-src 'none'; frame-src 'none'; form-action "
    "'none'\"><style>";

// Eleven stops alternating the two layer colours, beginning and ending with the first.
std::string layerGradient() {
  std::string stops;
  for (int i = 0; i < 11; ++i) stops += std::string(i ? "," : "") + (i % 2 == 0 ? "var(--layer-a)" : "var(--layer-b)");
  return "radial-gradient(ellipse at 65% 180%," + stops + ")";
}

std::string makeStyles() {
  std::string css;
  css += "*{box-sizing:border-box}\n";
  css += "html,body{width:100%;height:100%;margin:0;overflow:hidden;background:transparent!important;"
         "font-family:system-ui,sans-serif;user-select:none;-webkit-user-select:none}\n";
  css += ".button-shell{position:relative;width:100%;height:100%;flex:none;overflow:hidden;border-radius:14px;"
         "clip-path:inset(0 round 14px);isolation:isolate;display:flex;align-items:center;justify-content:center}\n";
  css += ".btn-wrapper{--radius:12px;--wrapper-border:#fff;--btn-bg:#f00;--btn-text:#000;--btn-text-shadow:#fff;"
         "--btn-inset-shadow:#558;--layer-a:#fff;--layer-b:#00f;--overlay-text:#000;--overlay-glow:#fff;"
         "--overlay-shadow:#0004;--overlay-highlight:#fff5;position:relative;display:flex;align-items:center;"
         "justify-content:center;width:calc(100% - 4px);height:calc(100% - 4px);flex:none;overflow:visible;"
         "overflow-clip-margin:2px;border:2px solid var(--wrapper-border);border-radius:var(--radius);"
         "font-family:Inter,sans-serif;font-weight:600;filter:saturate(.65) brightness(1.8);cursor:pointer}\n";
  css += ".stop{filter:saturate(.65) brightness(1.8) hue-rotate(120deg)}\n";
  css += ".gradient-btn{position:relative;z-index:-1;width:100%;height:100%;padding:0;border:none;"
         "border-radius:var(--radius);display:flex;align-items:center;justify-content:center;font-family:inherit;"
         "font-size:20px;font-weight:600;letter-spacing:2px;color:var(--btn-text);background-color:var(--btn-bg);"
         "background-size:200% 200%;box-shadow:inset 0 0 10px 9px var(--btn-inset-shadow);"
         "text-shadow:0 1px 3px var(--btn-text-shadow);cursor:pointer;mix-blend-mode:color-dodge;"
         "transition:color .3s ease,text-shadow .3s ease}\n";
  css += ".gradient-btn::after{content:\"\";position:absolute;left:0;top:0;width:100%;height:100%;"
         "pointer-events:none;border-radius:var(--radius);background-size:200% 200%;mix-blend-mode:difference;"
         "z-index:1}\n";
  css += ".gradient-layer{position:absolute;pointer-events:none;left:-160px;width:500%;aspect-ratio:1/1;"
         "background:" + layerGradient() + ";mix-blend-mode:difference;animation:rotate 8s linear infinite}\n";
  css += ".gradient-layer:last-child{mix-blend-mode:color-dodge}\n";
  css += ".text-overlay{position:absolute;pointer-events:none;z-index:2;width:100%;height:100%;padding:0;"
         "border-radius:var(--radius);display:flex;align-items:center;justify-content:center;font-family:inherit;"
         "font-size:20px;font-weight:600;letter-spacing:2px;color:var(--overlay-text);"
         "text-shadow:0 0 4px var(--overlay-glow);box-shadow:inset 0 -4px 4px 0 var(--overlay-shadow),"
         "inset 0 4px 4px 0 var(--overlay-highlight);mix-blend-mode:multiply;transition:transform .3s ease;"
         "animation:opacityPulse 5s ease infinite}\n";
  css += ".light{position:absolute;pointer-events:none;z-index:1;border-radius:50px;width:80%;height:1.9rem;"
         "background:#fff5;filter:blur(5px);animation:pulse 3s ease-in-out infinite}\n";
  css += ".button-icon{width:20px;height:20px;object-fit:contain;flex:none;margin-right:8px}\n";
  css += ".btn-wrapper.hovering .text-overlay{transform:scale(1.1)}\n";
  css += ".btn-wrapper.hovering .gradient-btn{color:transparent;text-shadow:0 1px 3px transparent}\n";
  css += ".btn-wrapper *{animation-play-state:paused}\n";
  css += ".btn-wrapper.running *{animation-play-state:running}\n";
  css += "@keyframes rotate{from{transform:rotate(0deg)}to{transform:rotate(360deg)}}\n";
  css += "@keyframes pulse{0%,100%{opacity:1}50%{opacity:.1}}\n";
  css += "@keyframes opacityPulse{0%,100%{opacity:1}50%{opacity:.5}}\n";
  return css;
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The 80 × 80 icon, black on transparent, as a PNG data address: a rounded play triangle or a
// rounded square.
std::string iconAddress(bool stop) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 80);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  if (stop) {
    const double x = 14, y = 14, s = 52, r = 10, pi = 3.14159265358979323846;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + s - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + s - r, y + s - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + s - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
  } else {
    cairo_move_to(cr, 22, 14);
    cairo_line_to(cr, 66, 40);
    cairo_line_to(cr, 22, 66);
    cairo_close_path(cr);
    cairo_set_line_width(cr, 10);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(surface, appendBytes, &png);
  cairo_surface_destroy(surface);
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
  std::string address = std::string("data:image/png;base64,") + encoded;
  g_free(encoded);
  return address;
}

std::string markup(bool stop) {
  const std::string kind = stop ? "stop" : "start";
  const std::string label = stop ? "停止" : "开始";
  const std::string icon = "<img class=\"button-icon\" alt=\"\" src=\"" + iconAddress(stop) + "\">";
  static constexpr const char* kLayers[][2] = {{"0s", "25s"},     {"0.15s", "15.9s"}, {"0.53s", "26.4s"},
                                               {"0.45s", "17.8s"}, {"1.6s", "19.2s"},  {"1.6s", "29.2s"},
                                               {"1.6s", "20.2s"}};
  std::string out = "<div class=\"button-shell\"><div class=\"btn-wrapper " + kind + "\" id=\"" + kind + "\">";
  out += "<div class=\"light\"></div>";
  for (const auto& layer : kLayers) {
    out += std::string("<div class=\"gradient-layer\" style=\"animation-delay:") + layer[0] +
           ";animation-duration:" + layer[1] + "\"></div>";
  }
  out += "<button class=\"gradient-btn\" aria-label=\"" + label + "\">" + icon + label + "</button>";
  out += "<div class=\"text-overlay\" aria-hidden=\"true\">" + icon + label + "</div>";
  out += "</div></div>";
  return out;
}

}  // namespace

const std::string& V3LiquidButtonSurface::styles() {
  static const std::string css = makeStyles();
  return css;
}

std::string V3LiquidButtonSurface::pageText(bool stop) {
  return std::string(kHeader) + styles() + "</style>" + markup(stop);
}

std::string V3LiquidButtonSurface::syncScript(bool running, bool hovering) {
  return std::string("document.querySelector('.btn-wrapper').classList.toggle('running', ") +
         (running ? "true" : "false") +
         "); document.querySelector('.btn-wrapper').classList.toggle('hovering', " + (hovering ? "true" : "false") +
         ");";
}

V3LiquidButtonSurface::V3LiquidButtonSurface(bool stop)
    : surface_(std::make_unique<browser::V3LiquidButtonSurface>(pageText(stop), &V3LiquidButtonSurface::syncScript)) {}

V3LiquidButtonSurface::~V3LiquidButtonSurface() = default;

void V3LiquidButtonSurface::setRunning(bool running) { surface_->setRunning(running); }
void V3LiquidButtonSurface::setHovered(bool hovered) { surface_->setHovered(hovered); }
GtkWidget* V3LiquidButtonSurface::widget() const { return surface_->widget(); }
WebKitWebView* V3LiquidButtonSurface::webViewForValidation() const { return surface_->webViewForValidation(); }
bool V3LiquidButtonSurface::isReadyForValidation() const { return surface_->isReadyForValidation(); }
int V3LiquidButtonSurface::syncCountForValidation() const { return surface_->syncCountForValidation(); }

}  // namespace orv::ui
