#pragma once

// Helpers of the window chrome's display tests: GTK set up as the kit's display tests do, the main
// loop turned until a condition holds (woken every 50 ms, never spun), and the keyboard focus given to
// a window through the X server (under Xvfb no window manager does it).

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>

#include "../ui/UiGuiSupport.h"
#include "support/Patience.h"

namespace orv::app::chrometest {

inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(::orv::test::kPatience)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  guint ticker = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool met = condition();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    met = condition();
  }
  g_source_remove(ticker);
  return met;
}

inline void settleFor(std::chrono::milliseconds span) { (void)waitFor([] { return false; }, span); }

// Gives the window the X input focus (looked up at run time: the program links no X library of its
// own); false when the display is not X11.
inline bool focusWindow(Gtk::Window& window) {
  using XidOf = unsigned long (*)(GdkSurface*);
  using XDisplayOf = void* (*)(GdkDisplay*);
  using SetFocus = int (*)(void*, unsigned long, int, unsigned long);
  using Sync = int (*)(void*, int);
  auto xid = reinterpret_cast<XidOf>(dlsym(RTLD_DEFAULT, "gdk_x11_surface_get_xid"));
  auto xdisplay = reinterpret_cast<XDisplayOf>(dlsym(RTLD_DEFAULT, "gdk_x11_display_get_xdisplay"));
  auto setFocus = reinterpret_cast<SetFocus>(dlsym(RTLD_DEFAULT, "XSetInputFocus"));
  auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "XSync"));
  auto surface = window.get_surface();
  if (!xid || !xdisplay || !setFocus || !sync || !surface) return false;
  const char* type = G_OBJECT_TYPE_NAME(surface->gobj());
  if (type == nullptr || std::string_view(type).find("X11") == std::string_view::npos) return false;
  void* display = xdisplay(gdk_surface_get_display(surface->gobj()));
  setFocus(display, xid(surface->gobj()), /*RevertToParent*/ 2, /*CurrentTime*/ 0);
  sync(display, 0);
  return true;
}

}  // namespace orv::app::chrometest
