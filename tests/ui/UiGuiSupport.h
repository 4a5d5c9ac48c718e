#pragma once

// Helpers of the kit's display tests: GTK set up once with a fixed font set (the Noto CJK fonts only)
// and fixed text rendering, the main loop run until a condition holds, the kit's widgets driven through
// their own controllers' signals, and screenshots compared with golden pictures.

#include "support/DisplayStart.h"
#include "support/LeakCheck.h"
#include "support/MainLoop.h"

#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/settings.h>
#include <gtkmm/widget.h>
#include <gtkmm/widgetpaintable.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orv::ui::testing {

inline void initializeGtkOnce() {
  static bool done = [] {
    // Only the Noto CJK fonts (and the flip clock's Bebas Neue), whatever else the machine has, so that
    // text renders alike everywhere.
    auto folder = std::filesystem::temp_directory_path() / ("orv-ui-fonts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "cache");
    std::ofstream(folder / "fonts.conf")
        << "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
        << "<dir>/usr/share/fonts/opentype/noto</dir><dir>/usr/share/fonts/opentype/bebas-neue</dir><cachedir>" << (folder / "cache").string() << "</cachedir>"
        << "<config><rescan><int>0</int></rescan></config></fontconfig>";
    g_setenv("FONTCONFIG_FILE", (folder / "fonts.conf").c_str(), TRUE);
    static std::filesystem::path made = folder;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    ::orv::test::prepareLeakCheck();
    g_setenv("GSK_RENDERER", "cairo", TRUE);
    g_setenv("GDK_SCALE", "1", TRUE);
    g_setenv("GTK_A11Y", "none", TRUE);
    ::orv::test::startGtkOnDisplay();
    Gtk::init_gtkmm_internals();
    auto settings = Gtk::Settings::get_default();
    settings->property_gtk_font_name() = "Noto Sans CJK SC 13";
    g_object_set(settings->gobj(), "gtk-xft-antialias", 1, "gtk-xft-hinting", 1, "gtk-xft-hintstyle", "hintslight",
                 "gtk-xft-rgba", "none", "gtk-enable-animations", TRUE, "gtk-cursor-blink", FALSE, nullptr);
    return true;
  }();
  (void)done;
}

// A base that sets GTK up before the members of a fixture are made.
struct GtkReady {
  GtkReady() { initializeGtkOnce(); }
};

using ::orv::test::runFor;
using ::orv::test::runUntil;

// Lets pending layout and drawing happen.
inline void settle() {
  runFor(std::chrono::milliseconds(60));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// A widget's height with its CSS border and padding (get_height() gives the content box).
inline int outerHeight(Gtk::Widget& widget) {
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget.gobj(), widget.gobj(), &bounds)) return -1;
  return static_cast<int>(bounds.size.height + 0.5);
}

// The controllers of `widget` of a GType, in order.
inline std::vector<GtkEventController*> controllersOf(Gtk::Widget& widget, GType type) {
  std::vector<GtkEventController*> found;
  GListModel* list = gtk_widget_observe_controllers(widget.gobj());
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(list, i));
    if (G_TYPE_CHECK_INSTANCE_TYPE(controller, type)) found.push_back(controller);
    g_object_unref(controller);
  }
  g_object_unref(list);
  return found;
}

// A key press as the widget's key controllers see it: capture-phase controllers first, then the others
// (as GTK delivers an event whose target is `widget`). Returns whether one handled it.
inline bool pressKey(Gtk::Widget& widget, guint keyval, GdkModifierType state = GdkModifierType(0)) {
  auto controllers = controllersOf(widget, GTK_TYPE_EVENT_CONTROLLER_KEY);
  for (bool capture : {true, false}) {
    for (auto* controller : controllers) {
      bool isCapture = gtk_event_controller_get_propagation_phase(controller) == GTK_PHASE_CAPTURE;
      if (isCapture != capture) continue;
      gboolean handled = FALSE;
      g_signal_emit_by_name(controller, "key-pressed", keyval, 0u, state, &handled);
      if (handled) return true;
    }
  }
  return false;
}

// A primary click at (x, y) of the widget through its click gestures: "pressed", then "released".
inline void click(Gtk::Widget& widget, double x = -1, double y = -1, bool release = true) {
  if (x < 0) x = widget.get_width() / 2.0;
  if (y < 0) y = widget.get_height() / 2.0;
  auto gestures = controllersOf(widget, GTK_TYPE_GESTURE_CLICK);
  for (auto* gesture : gestures) g_signal_emit_by_name(gesture, "pressed", 1, x, y);
  if (!release) return;
  for (auto* gesture : gestures) g_signal_emit_by_name(gesture, "released", 1, x, y);
}

// Pointer entry and exit through the widget's motion controllers.
inline void hover(Gtk::Widget& widget, bool inside) {
  for (auto* motion : controllersOf(widget, GTK_TYPE_EVENT_CONTROLLER_MOTION)) {
    if (inside) g_signal_emit_by_name(motion, "enter", 1.0, 1.0);
    else g_signal_emit_by_name(motion, "leave");
  }
}

// A picture in cairo's ARGB32 layout (premultiplied, one uint32 a pixel).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // Un-premultiplied channels of a pixel.
  struct Channels {
    int red, green, blue, alpha;
  };
  Channels channels(int x, int y) const {
    std::uint32_t p = at(x, y);
    int a = static_cast<int>(p >> 24);
    auto un = [a](std::uint32_t c) { return a == 0 ? 0 : static_cast<int>((c * 255 + a / 2) / a); };
    return {un((p >> 16) & 0xff), un((p >> 8) & 0xff), un(p & 0xff), a};
  }
};

inline Picture pictureOf(GdkTexture* texture) {
  Picture picture;
  picture.width = gdk_texture_get_width(texture);
  picture.height = gdk_texture_get_height(texture);
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
  gdk_texture_download(texture, reinterpret_cast<guchar*>(picture.pixels.data()),
                       static_cast<gsize>(picture.width) * 4);
  return picture;
}

// Renders a shown widget with its window's renderer; saves it as PNG when `pngPath` is given. A widget
// that has not drawn its first frame yet (a busy machine) renders nothing: the main loop runs until it does.
inline Picture screenshot(Gtk::Widget& widget, const std::string& pngPath = {}) {
  GdkTexture* texture = nullptr;
  runUntil([&] {
    if (widget.get_width() <= 0 || widget.get_height() <= 0 || gtk_widget_get_native(widget.gobj()) == nullptr) {
      return false;
    }
    auto paintable = Gtk::WidgetPaintable::create(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(GDK_PAINTABLE(paintable->gobj()), snapshot, widget.get_width(), widget.get_height());
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (node == nullptr) return false;
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget.gobj()));
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(widget.get_width()),
                                                static_cast<float>(widget.get_height()));
    if (renderer != nullptr) texture = gsk_renderer_render_texture(renderer, node, &bounds);
    gsk_render_node_unref(node);
    return texture != nullptr;
  });
  if (texture == nullptr) return {};
  if (!pngPath.empty()) gdk_texture_save_to_png(texture, pngPath.c_str());
  Picture picture = pictureOf(texture);
  g_object_unref(texture);
  return picture;
}

inline Picture loadPng(const std::string& path) {
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_filename(path.c_str(), &error);
  if (texture == nullptr) {
    if (error != nullptr) g_error_free(error);
    return {};
  }
  Picture picture = pictureOf(texture);
  g_object_unref(texture);
  return picture;
}

// The share of pixels (0…1) whose channels differ by more than `tolerance`; 1 when the sizes differ.
inline double differingShare(const Picture& a, const Picture& b, int tolerance = 2) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    std::uint32_t p = a.pixels[i];
    std::uint32_t q = b.pixels[i];
    for (int shift = 0; shift < 32; shift += 8) {
      int d = static_cast<int>((p >> shift) & 0xff) - static_cast<int>((q >> shift) & 0xff);
      if (d > tolerance || d < -tolerance) {
        ++differing;
        break;
      }
    }
  }
  return static_cast<double>(differing) / static_cast<double>(a.pixels.size());
}

// Where the golden pictures lie: tests/ui/golden of the checkout that holds the test program's build.
inline std::filesystem::path goldenFolder() {
  std::error_code error;
  auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  for (; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
    if (std::filesystem::is_directory(folder / "tests/ui/golden")) return folder / "tests/ui/golden";
  }
  return "tests/ui/golden";
}

// Compares a screenshot with its golden picture (±2 a channel, at most 0.5 % of the pixels differing),
// once the widget is laid out at the golden picture's size and has painted (on a busy machine that can
// take a few main-loop turns). ORV_UPDATE_GOLDEN=1 writes the golden picture instead (check it by eye
// before committing it).
inline void expectMatchesGolden(Gtk::Widget& widget, const std::string& name) {
  auto path = (goldenFolder() / (name + ".png")).string();
  const char* update = std::getenv("ORV_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    screenshot(widget, path);
    return;
  }
  auto golden = loadPng(path);
  ASSERT_FALSE(golden.pixels.empty()) << "missing golden picture " << path;
  double share = 1;
  runUntil(
      [&] {
        share = differingShare(screenshot(widget), golden, 2);
        return share <= 0.005;
      },
      std::chrono::seconds(10));
  if (share > 0.005) {
    auto saved = (std::filesystem::temp_directory_path() / ("orv-ui-" + name + "-actual.png")).string();
    screenshot(widget, saved);
    ADD_FAILURE() << name << ": " << share * 100 << " % of the pixels differ; see " << saved << " against " << path;
  }
}

}  // namespace orv::ui::testing
